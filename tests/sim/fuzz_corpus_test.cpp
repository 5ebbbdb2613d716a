// Replays the emulator fuzzers' corpora (including every input that once found a fault).
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

namespace {

// One fuzz target: its corpus directory name under the fixtures and the function each input is fed
// to; PrintTo makes gtest show the name instead of the raw struct.
struct Corpus {
    const char* name;
    void (*target)(const uint8_t*, std::size_t);
    friend void PrintTo(const Corpus& c, std::ostream* os) { *os << c.name; }
};

class SimFuzzCorpus : public testing::TestWithParam<Corpus> {};

TEST_P(SimFuzzCorpus, InputsRunCleanly) {
    // The result of replay_corpus must be above zero, so a corpus that yields nothing fails
    // instead of passing.
    EXPECT_GT(zyta::fuzz::replay_corpus(ZYTA_FIXTURES_DIR, GetParam().name, GetParam().target), 0u);
}

// The name generator gives each instance its corpus name, e.g.
// Targets/SimFuzzCorpus.InputsRunCleanly/recording.
INSTANTIATE_TEST_SUITE_P(Targets, SimFuzzCorpus,
                         testing::Values(Corpus{"scene_file", zyta::sim::fuzz::scene_file},
                                         Corpus{"device_description",
                                                zyta::sim::fuzz::device_description},
                                         Corpus{"recording", zyta::sim::fuzz::recording}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
