// Replays the fuzzers' corpora (including every input that once found a fault).
#include "fuzz/fuzz_targets.h"
#include "fuzz/image_file_target.h"

#include <gtest/gtest.h>

namespace {

std::size_t replay(const char* name, void (*target)(const uint8_t*, std::size_t)) {
    return zyta::fuzz::replay_corpus(ZYTA_FIXTURES_DIR, name, target);
}

TEST(FuzzCorpus, CascadeReaderInputsRunCleanly) {
    EXPECT_GT(replay("cascade_reader", zyta::cascade::fuzz::cascade_reader), 0u);
}

TEST(FuzzCorpus, ArchiveInputsRunCleanly) {
    EXPECT_GT(replay("archive", zyta::cascade::fuzz::archive), 0u);
}

TEST(FuzzCorpus, ImageFileInputsRunCleanly) {
    EXPECT_GT(replay("image_file", zyta::cascade::fuzz::image_file), 0u);
}

} // namespace
