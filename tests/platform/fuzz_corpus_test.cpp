// Replays the settings fuzzer's corpus (including every input that once found a fault).
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformFuzzCorpus, SettingsFileInputsRunCleanly) {
    EXPECT_GT(zyta::fuzz::replay_corpus(ZYTA_FIXTURES_DIR, "settings_file",
                                        zyta::platform::fuzz::settings_file),
              0u);
}

} // namespace
