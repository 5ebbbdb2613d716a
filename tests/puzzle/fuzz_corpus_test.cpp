// Replays the game picture fuzzer's corpus (including every input that once found a fault).
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

namespace {

TEST(PuzzleFuzzCorpus, PictureInputsRunCleanly) {
    EXPECT_GT(zyta::fuzz::replay_corpus(ZYTA_FIXTURES_DIR, "puzzle_picture", puzzle::fuzz::picture),
              0u);
}

} // namespace
