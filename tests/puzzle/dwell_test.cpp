// Hover and hold with a wobbling, sweeping cursor, on an injected clock.

#include "puzzle/dwell.h"

#include <gtest/gtest.h>
#include <vector>

namespace puzzle {
namespace {

constexpr std::int64_t kStep = 25; // ms between samples, as the window polls

struct Sample {
    std::int64_t t;
    DwellPoint p;
    int target;
};

// Feeds samples; returns (time, target) of every firing.
std::vector<std::pair<std::int64_t, int>> feed(DwellTracker& dwell,
                                               const std::vector<Sample>& samples) {
    std::vector<std::pair<std::int64_t, int>> fired;
    for (const Sample& s : samples) {
        if (const auto target = dwell.update(s.t, s.p, s.target)) fired.emplace_back(s.t, *target);
    }
    return fired;
}

// A cursor resting near `at` for [from, to), wobbling up to `wobble` px each way.
std::vector<Sample> rest(DwellPoint at, int target, std::int64_t from, std::int64_t to,
                         int wobble) {
    std::vector<Sample> samples;
    const int pattern[] = {0, 1, -1, 1, 0, -1, 1, -1};
    int i = 0;
    for (std::int64_t t = from; t < to; t += kStep, ++i) {
        samples.push_back(
            {t, {at.x + wobble * pattern[i % 8], at.y + wobble * pattern[(i + 3) % 8]}, target});
    }
    return samples;
}

TEST(Dwell, AWobblingRestFiresOnceAfterTheDwellWithTheRingFillingFromItsDelay) {
    DwellTracker dwell; // tolerance 24 px, ring after 200 ms, fires at 800 ms
    // A wobble of 8 px each way on both axes: the anchor is itself a wobbled sample, so two
    // samples lie up to 22.6 px apart, inside 24.
    std::vector<std::optional<double>> rings;
    std::vector<std::pair<std::int64_t, int>> fired;
    for (const Sample& s : rest({500, 400}, 3, 0, 2000, 8)) {
        if (const auto target = dwell.update(s.t, s.p, s.target)) fired.emplace_back(s.t, *target);
        rings.push_back(dwell.ring_progress(s.t));
    }
    ASSERT_EQ(fired.size(), 1U);
    EXPECT_EQ(fired[0], std::make_pair(std::int64_t{800}, 3));

    EXPECT_FALSE(rings[175 / kStep]); // not shown before 200 ms
    ASSERT_TRUE(rings[200 / kStep]);
    EXPECT_DOUBLE_EQ(*rings[200 / kStep], 0.0);
    EXPECT_DOUBLE_EQ(rings[500 / kStep].value_or(-1), 0.5);
    EXPECT_DOUBLE_EQ(rings[775 / kStep].value_or(-1), 575.0 / 600.0);
    EXPECT_FALSE(rings[800 / kStep]); // fired: the ring goes
    EXPECT_FALSE(rings[1900 / kStep]);
}

TEST(Dwell, LeavingTheCircleOrTheTargetStartsAgain) {
    DwellTracker dwell;
    std::vector<Sample> samples = rest({500, 400}, 3, 0, 600, 2);
    samples.push_back({600, {525, 400}, 3}); // 25 px away: out of the circle, same target
    ASSERT_TRUE(feed(dwell, samples).empty());
    EXPECT_FALSE(dwell.ring_progress(600)) << "the ring empties when the rest starts again";
    auto more = rest({525, 400}, 3, 625, 1500, 2);
    EXPECT_EQ(feed(dwell, more), (std::vector<std::pair<std::int64_t, int>>{{1400, 3}}));

    DwellTracker other;
    auto edge = rest({500, 400}, 3, 0, 500, 0);
    edge.push_back({500, {501, 400}, 4}); // a pixel further, but on the next tile
    auto after = rest({501, 400}, 4, 525, 1400, 0);
    edge.insert(edge.end(), after.begin(), after.end());
    EXPECT_EQ(feed(other, edge), (std::vector<std::pair<std::int64_t, int>>{{1300, 4}}));
}

TEST(Dwell, ASweepingCursorShowsNoRingAndFiresNothing) {
    // A hand crossing the board slowly, 4 px per sample (160 px/s): still faster than the
    // tolerance per ring delay.
    DwellTracker dwell;
    for (std::int64_t t = 0, x = 0; t < 5000; t += kStep, x += 4) {
        const int target = static_cast<int>(x / 300);
        EXPECT_FALSE(dwell.update(t, {static_cast<int>(x), 300}, target)) << t;
        EXPECT_FALSE(dwell.ring_progress(t)) << t;
    }
}

TEST(Dwell, AFiredOrClickedRestWaitsForTheCursorToMoveAway) {
    DwellTracker dwell;
    dwell.consume(0, {200, 200}, 1); // a click on target 1
    EXPECT_TRUE(feed(dwell, rest({200, 200}, 1, 25, 3000, 3)).empty());
    EXPECT_FALSE(dwell.ring_progress(2000));

    // Away and back: a new rest.
    EXPECT_FALSE(dwell.update(3000, {400, 200}, 2));
    EXPECT_EQ(feed(dwell, rest({200, 200}, 1, 3025, 4000, 3)),
              (std::vector<std::pair<std::int64_t, int>>{{3825, 1}}));

    // Nothing under the cursor: no rest at all.
    DwellTracker none;
    EXPECT_TRUE(feed(none, rest({10, 10}, kNoTarget, 0, 2000, 0)).empty());
    EXPECT_FALSE(none.ring_progress(1000));
}

TEST(Dwell, ToleranceGrowsWithTheWindow) {
    EXPECT_EQ(DwellRule::for_height(1080).tolerance_px, 27);
    EXPECT_EQ(DwellRule::for_height(2160).tolerance_px, 54);
    EXPECT_EQ(DwellRule::for_height(300).tolerance_px, 12);
}

} // namespace
} // namespace puzzle
