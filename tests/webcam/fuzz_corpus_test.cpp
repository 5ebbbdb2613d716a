// Replays the frame intake fuzzer's corpus (including every input that once found a fault).
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

namespace {

TEST(WebcamFuzzCorpus, DetectionIdleInputsRunCleanly) {
    EXPECT_GT(zyta::fuzz::replay_corpus(ZYTA_FIXTURES_DIR, "detection_idle",
                                        zyta::webcam::fuzz::detection_idle),
              0u);
}

} // namespace
