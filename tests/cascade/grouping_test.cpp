#include <gtest/gtest.h>
#include <vector>
#include <zyta/cascade/hit_grouping.h>

namespace zyta::cascade {
namespace {

TEST(HitGrouping, NeighboursAreHitsWithAllFourEdgesClose) {
    // m = 0.2 x (20 + 20) = 8.
    const std::vector<HitRect> near = {{10, 10, 20, 20}, {18, 10, 20, 20}, {10, 18, 20, 20}};
    EXPECT_TRUE(has_confirmed_hit(near, 2));
    EXPECT_FALSE(has_confirmed_hit(near, 3));
    const std::vector<HitRect> apart = {{10, 10, 20, 20}, {19, 10, 20, 20}};
    EXPECT_FALSE(has_confirmed_hit(apart, 1));
    EXPECT_TRUE(has_confirmed_hit(apart, 0));
    EXPECT_FALSE(has_confirmed_hit({}, 0));
}

TEST(HitGrouping, GroupsAreRoundedMeansOfEnoughMembers) {
    GroupingWork work;
    std::vector<HitRect> out;
    // Margin 0.5 x 20 + 0.2 x 20 = 14 from the first of each group.
    const std::vector<HitRect> hits = {{10, 10, 20, 20},
                                       {12, 12, 20, 20},
                                       {100, 100, 30, 30},
                                       {11, 10, 21, 20},
                                       {101, 99, 30, 30}};
    group_hits(hits, 3, out, work);
    ASSERT_EQ(out.size(), 1u);
    // x: (3 + 2 x 33) / 6 = 11; y: (3 + 64) / 6 = 11; w: (3 + 122) / 6 = 20; h: 20.
    EXPECT_EQ(out[0], (HitRect{11, 11, 20, 20}));
    out.clear();
    group_hits(hits, 2, out, work);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], (HitRect{101, 100, 30, 30})); // (2 + 402) / 4 = 101, (2 + 398) / 4 = 100
}

TEST(HitGrouping, AStrongerEnclosingGroupDropsAWeakerOne) {
    const HitRect big{50, 50, 60, 60};
    const struct {
        int big_members, small_members, min_neighbours;
        HitRect small;
        std::size_t kept;
    } cases[] = {
        {6, 3, 3, {60, 60, 20, 20}, 1}, // enclosed, much stronger
        {5, 4, 3, {60, 60, 20, 20}, 1}, // 5 > max(3, 4)
        {4, 4, 3, {60, 60, 20, 20}, 2}, // not more members than the small group
        {3, 3, 3, {60, 60, 20, 20}, 2}, // not more than the neighbours asked for
        {6, 3, 3, {40, 45, 20, 20}, 1}, // sticks out by less than the margin (10)
        {6, 3, 3, {30, 60, 20, 20}, 2}, // sticks out too far
    };
    for (const auto& c : cases) {
        std::vector<HitRect> hits(std::size_t(c.big_members), big);
        hits.insert(hits.end(), std::size_t(c.small_members), c.small);
        std::vector<HitRect> out;
        GroupingWork work;
        group_hits(hits, c.min_neighbours, out, work);
        EXPECT_EQ(out.size(), c.kept)
            << c.big_members << " vs " << c.small_members << " at " << c.small.x;
        if (!out.empty()) {
            EXPECT_EQ(out[0], big);
        }
    }
}

} // namespace
} // namespace zyta::cascade
