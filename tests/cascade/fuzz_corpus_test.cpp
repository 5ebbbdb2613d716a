// Replays the fuzzers' corpora (including every input that once found a fault).
#include "fuzz/fuzz_targets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;

std::size_t replay(const char* name, void (*target)(const uint8_t*, std::size_t)) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZYTA_FIXTURES_DIR) / "fuzz" / name)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        target(bytes.data(), bytes.size());
        ++n;
    }
    return n;
}

TEST(FuzzCorpus, CascadeReaderInputsRunCleanly) {
    EXPECT_GT(replay("cascade_reader", zyta::cascade::fuzz::cascade_reader), 0u);
}

TEST(FuzzCorpus, ArchiveInputsRunCleanly) {
    EXPECT_GT(replay("archive", zyta::cascade::fuzz::archive), 0u);
}

} // namespace
