#include <gtest/gtest.h>
#include <zyta/view/background.h>
#include <zyta/view/view_geometry.h>

namespace zyta::view {
namespace {

struct RuleCase {
    const char* name;
    BackgroundRule rule;
    int last_steady_change; // a mean change that still counts as unchanged
};

class BackgroundRules : public ::testing::TestWithParam<RuleCase> {};

// One corner checked again and again: it counts while its mean stays, up to the cap, and a
// change of the rule's size restarts it (and, by the rule, the corner one row above).
TEST_P(BackgroundRules, CountsAnUnchangedBlockUpToTheCapAndRestartsOnAChange) {
    const RuleCase& c = GetParam();
    BackgroundState state;
    state.allocate(kGridSize);
    const int o = grid_index(15, 15);
    const int above = o - kGridWidth;
    state.block_mean[std::size_t(o)] = 100;
    state.counter[std::size_t(above)] = 7;
    for (int i = 0; i < c.rule.count_cap + 10; ++i)
        check_block(state, o, 100 + (i % 2) * c.last_steady_change, c.rule, above);
    EXPECT_EQ(state.counter[std::size_t(o)], c.rule.count_cap);
    EXPECT_EQ(state.block_mean[std::size_t(o)], 100) << "an unchanged block keeps its mean";

    check_block(state, o, 100 - c.last_steady_change - 1, c.rule, above);
    EXPECT_EQ(state.counter[std::size_t(o)], 0);
    EXPECT_EQ(state.block_mean[std::size_t(o)], 100 - c.last_steady_change - 1);
    EXPECT_EQ(state.counter[std::size_t(above)], c.rule.clear_row_above ? 0 : 7);
}

INSTANTIATE_TEST_SUITE_P(Libraries, BackgroundRules,
                         ::testing::Values(RuleCase{"depth", kDepthBackgroundRule, 2},
                                           RuleCase{"webcam", kWebcamBackgroundRule, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackgroundBlock, MeanTakesTheCurrentPixelsNewLuma) {
    std::vector<uint8_t> luma(kGridSize, 10);
    // The corner itself still holds last frame's 255: the new luma 74 replaces it.
    luma[std::size_t(grid_index(7, 7))] = 255;
    EXPECT_EQ(block_mean(luma.data(), 7, 7, 74), (63 * 10 + 74) / 64);
}

} // namespace
} // namespace zyta::view
