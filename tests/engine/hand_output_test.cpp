// What hosts read: the smoothed hands, and the side-in and circle gestures.
#include "engine_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include <zyta/engine/hand_output.h>

namespace zyta::engine {
namespace {

using testing::hand_at;

// Time of the newest commit in every history built below.
constexpr uint32_t kNow = 60000;

// Commits hand 0 at the given centres (oldest first), 30 ms apart, ending at kNow, for a
// track that began `age_ms` ago.
TrackState history_of(const std::vector<POINT>& centres, int moves = 10, uint32_t age_ms = 1000) {
    TrackState s;
    // Chosen so the last centre lands on kNow: five centres start at 60000 - 120 = 59880.
    uint32_t t = kNow - uint32_t(30 * (centres.size() - 1));
    for (const POINT& c : centres) {
        // A 60 x 80 box with c.x at its middle and c.y at the two-thirds point hand_at uses: top
        // c.y - 53, plus 2 * 80 / 3 = 53.
        HandObject h = hand_at({c.x - 30, c.y - 53, c.x + 30, c.y + 27});
        h.centre_x = c.x;
        h.centre_y = c.y;
        h.last_seen = t;
        h.first_seen = kNow - age_ms;
        h.moves = moves;
        h.type = 3;
        s.hands[0] = h;
        // Each centre becomes its own history entry, holding both hands, before the ring advances.
        s.history.current() = s.hands;
        s.history.advance();
        t += 30;
    }
    s.last_detection = kNow;
    return s;
}

TEST(HandOutput, IsAllZeroBeforeTheFirstCommit) {
    TrackState s;
    HandPair out{};
    EXPECT_FALSE(smooth_hands(kDepthHandProfile, s, out, kNow));
    for (const HandObject& h : out) EXPECT_EQ(h.valid, 0);
}

// With a track age of 150 ms, the output averages the newest three centres: (103 + 106 + 109) / 3
// = 106 and (100 + 103 + 106) / 3 = 103. The state's region widens to their span, 103..109. At an
// age of 1000 ms only the newest centre, 109, is used. Type 3 is handed out as 1.
TEST(HandOutput, AYoungTrackIsAveragedOverItsLastThreeCentres) {
    const std::vector<POINT> path{{10, 10}, {100, 100}, {103, 100}, {106, 103}, {109, 106}};
    TrackState young = history_of(path, 10, 150);
    HandPair out{};
    ASSERT_TRUE(smooth_hands(kDepthHandProfile, young, out, kNow));
    EXPECT_EQ(out[0].valid, 1);
    EXPECT_EQ(out[0].centre_x, (103 + 106 + 109) / 3);
    EXPECT_EQ(out[0].centre_y, (100 + 103 + 106) / 3);
    EXPECT_EQ(out[0].type, 1) << "a rotated fist is handed out as closed";
    EXPECT_EQ(young.hands[0].region.left, 103) << "the extent of the centres used";
    EXPECT_EQ(young.hands[0].region.right, 109);

    TrackState old = history_of(path, 10, 1000);
    smooth_hands(kDepthHandProfile, old, out, kNow);
    EXPECT_EQ(out[0].centre_x, 109) << "an established track: the newest centre alone";
}

// The entries sit at x 100 and 102 while the live record says 200. The output marks hand 0 invalid
// with last_seen 0, but the state's record stays valid.
TEST(HandOutput, AHandFarFromAllItsEntriesIsHandedOutAsGone) {
    TrackState s = history_of({{100, 100}, {102, 100}});
    s.hands[0].centre_x = 200; // the record moved away from everything in the history
    HandPair out{};
    ASSERT_TRUE(smooth_hands(kDepthHandProfile, s, out, kNow));
    EXPECT_EQ(out[0].valid, 0);
    EXPECT_EQ(out[0].last_seen, 0u);
    EXPECT_EQ(s.hands[0].valid, 1) << "the engine still tracks it";
}

// With a moves count of 3, every entry of hand 0 is left out, so nothing is handed out.
TEST(HandOutput, EntriesOfAStillHandDoNotCount) {
    TrackState s = history_of({{100, 100}, {102, 100}, {104, 100}}, 3);
    HandPair out{};
    smooth_hands(kDepthHandProfile, s, out, kNow);
    EXPECT_EQ(out[0].valid, 0) << "hand 0's entries with 3 moves or fewer are skipped";
}

// Side-in: a hand (mirrored x' = 320 - x) in region {40, 0, 280, 240} (W 240, H 240).
struct Step {
    int x_mirrored, y;
    uint32_t dt;
};
// Advances the time by each step's dt before the call, mirrors x back into camera coordinates, and
// returns the final state.
int run_side_in(const std::vector<Step>& steps) {
    SideIn s;
    uint32_t now = 1000;
    for (const Step& st : steps) {
        now += st.dt;
        side_in_step(s, 320 - st.x_mirrored, st.y, {40, 0, 280, 240}, now);
    }
    return s.state;
}

// In mirrored coordinates the region spans 40..280 across. Leaving past 280 and coming back gives
// 8, the left edge gives 9 and the top gives 10. Staying outside 900 ms or riding as high as y 60
// ends at 0; leaving without coming back stays at 2.
TEST(SideIn, AHandThatLeavesAtOneEdgeAndComesBackIsAGesture) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int state;
    } cases[] = {
        {"right: in, out, back",
         {{250, 200, 30}, {260, 200, 30}, {290, 200, 30}, {270, 200, 30}},
         8},
        {"left: in, out, back", {{70, 200, 30}, {60, 200, 30}, {30, 200, 30}, {60, 200, 30}}, 9},
        {"top: in, out, back", {{160, 20, 30}, {160, 30, 30}, {160, -5, 30}, {160, 10, 30}}, 10},
        {"right, but out too long",
         {{250, 200, 30}, {260, 200, 30}, {290, 200, 30}, {295, 200, 900}, {270, 200, 30}},
         0},
        {"right, but high up", {{250, 60, 30}, {290, 60, 30}, {270, 60, 30}}, 0},
        {"right, out but not back", {{250, 200, 30}, {290, 200, 30}, {295, 200, 30}}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(run_side_in(c.steps), c.state) << c.what;
}

TEST(SideIn, SummaryNamesTheEdge) {
    SideIn s;
    for (auto [state, summary] : {std::pair{1, 3}, {8, 3}, {4, 2}, {9, 2}, {7, 1}, {10, 1}}) {
        // The state's second member is a time, 100 ms before the query at 5100.
        s = {state, 5000};
        EXPECT_EQ(side_in_summary(s, false, 5100), summary) << state;
    }
    s = {8, 5000};
    EXPECT_EQ(side_in_summary(s, true, 5100), 0) << "not while both hands are present";
    // At 7001 - 5000 = 2001 ms after the state's time, the summary is 0 and the state is reset.
    EXPECT_EQ(side_in_summary(s, false, 7001), 0) << "forgotten after 2 s";
    EXPECT_EQ(s.state, 0);
}

// Hand 0 drawing a circle of radius 40 about (160, 120), 20 positions a turn.
TrackState circle_history(int points, bool clockwise) {
    std::vector<POINT> centres;
    for (int i = 0; i < points; ++i) {
        // Twenty steps of 2π/20 make a turn, so 22 positions close the loop with two to spare. The
        // sign of the angle picks the direction.
        const double a = (clockwise ? 1 : -1) * 2 * M_PI * i / 20;
        centres.push_back(
            {160 + int(std::lround(40 * std::cos(a))), 120 + int(std::lround(40 * std::sin(a)))});
    }
    // 22 entries 30 ms apart end at kNow, so the oldest is 630 ms old.
    TrackState s = history_of(centres);
    return s;
}

TEST(Circle, AClosedLoopOfHand0GivesItsTurningDirection) {
    std::vector<CirclePoint> scratch;
    const TrackState cw = circle_history(22, true);
    const TrackState ccw = circle_history(22, false);
    const int a = detect_circle(cw.history, kNow, 320, 240, scratch);
    const int b = detect_circle(ccw.history, kNow, 320, 240, scratch);
    EXPECT_NE(a, 0);
    EXPECT_EQ(a, -b) << "the two directions";
    EXPECT_EQ(detect_circle(circle_history(15, true).history, kNow, 320, 240, scratch), 0)
        << "fewer than 16 positions";
    // At kNow + 2000 even the newest entry is 2000 ms old, so none is counted.
    EXPECT_EQ(detect_circle(cw.history, kNow + 2000, 320, 240, scratch), 0)
        << "positions older than 1200 ms do not count";
}

} // namespace
} // namespace zyta::engine
