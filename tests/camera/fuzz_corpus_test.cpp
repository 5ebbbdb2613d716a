// Replays the camera library's fuzz corpora (including every input that once found a fault).
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

namespace {

// Pairs a corpus folder name with the fuzz target that replays it. PrintTo makes gtest show that
// name in test output instead of the struct's raw bytes.
struct Corpus {
    const char* name;
    void (*target)(const uint8_t*, std::size_t);
    friend void PrintTo(const Corpus& c, std::ostream* os) { *os << c.name; }
};

class KovadiFuzzCorpus : public testing::TestWithParam<Corpus> {};

// Requiring more than zero replayed inputs makes an empty or misplaced corpus fail, instead of
// passing with nothing run.
TEST_P(KovadiFuzzCorpus, InputsRunCleanly) {
    EXPECT_GT(zyta::fuzz::replay_corpus(ZYTA_FIXTURES_DIR, GetParam().name, GetParam().target), 0u);
}

// The last argument names each instance after its corpus, as in
// Targets/KovadiFuzzCorpus.InputsRunCleanly/mjpg_frame, so each corpus name must stay a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Targets, KovadiFuzzCorpus,
                         testing::Values(Corpus{"uvc_descriptors", kovadi::fuzz::uvc_descriptors},
                                         Corpus{"mjpg_frame", kovadi::fuzz::mjpg_frame},
                                         Corpus{"sysfs_video", kovadi::fuzz::sysfs_video}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
