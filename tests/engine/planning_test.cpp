// Housekeeping and search-region planning, for the depth camera and the webcam.
#include "engine_fixture.h"

#include <gtest/gtest.h>
#include <zyta/engine/planning.h>

namespace zyta::engine {
namespace {

using testing::hand_at;
using testing::job_320;
using testing::tracked;

// A fixed, nonzero clock value, so that plan() can treat a zero `now` as unset, and large enough
// that every `kNow - n` below (up to 1601) stays positive.
constexpr uint32_t kNow = 100000;

// What one planning call produced: the slot count plan_search_regions returned and the job it
// filled.
struct Planned {
    int slots;
    DetectionJob job;
};

// Plans one job on a fresh job_320, filling in what the caller left unset. `in` is taken by value,
// so the caller's inputs are never changed. Passing `cycle_io` threads the strategy cycle from
// call to call.
Planned plan(const DetectionProfile& profile, const TrackState& state, PlanningInputs in = {},
             int* cycle_io = nullptr) {
    Planned p{0, job_320()};
    int cycle = cycle_io != nullptr ? *cycle_io : 0;
    // A zero `now` stands for unset and becomes kNow.
    in.now = in.now == 0 ? kNow : in.now;
    // A uniform disparity of 70 everywhere, which is 700 mm at 10 mm per step. This matches the
    // 700 mm the hands below are given, so depth checks pass unless a test changes it.
    std::vector<uint8_t> depth(kImageWidth * kImageHeight, 70);
    // The local image is used only when the caller gave none. It outlives the plan_search_regions
    // call that reads it.
    if (in.depth_image == nullptr) in.depth_image = depth.data();
    p.slots = plan_search_regions(profile, state, p.job, cycle, in);
    // Written back so the next call continues the strategy rotation where this one stopped.
    if (cycle_io != nullptr) *cycle_io = cycle;
    return p;
}

// One tracked hand in one slot (two-hand mode off, so that no second slot is planned).
TEST(Planning, RegionAroundATrackedHandDependsOnHowItWasFound) {
    // Worked widths: a quarter around is 15 and 20, so 100 - 15 = 85 and 60 - 20 = 40. Half around
    // is 30 and 40, so 70, 20, 190 and 180.
    const RECT r{100, 60, 160, 140}; // 60 x 80
    struct Case {
        const char* what;
        int mode, type;
        RECT region;
        int flags;
    } cases[] = {
        {"found: a quarter around", kModeDetected, 0, {85, 40, 175, 160}, 0},
        {"carried open: a quarter", kModeCarried, 0, {85, 40, 175, 160}, 0},
        {"carried closed: half", kModeCarried, 1, {70, 20, 190, 180}, 0},
        {"missed closed: half", kModeNone, 1, {70, 20, 190, 180}, 0},
        {"missed open: half, and marked widened", kModeNone, 0, {70, 20, 190, 180}, kRegionWidened},
    };
    for (const Case& c : cases) {
        HandObject h = hand_at(r, 700, c.mode);
        h.type = c.type;
        // Seen at kNow, so no time-based growth applies.
        const TrackState s = tracked(h, kNow);
        PlanningInputs in;
        // Two-hand mode off keeps the plan to the single slot asserted next.
        in.two_hand_mode = 0;
        const Planned p = plan(kDepthHandProfile, s, in);
        ASSERT_EQ(p.slots, 1) << c.what;
        const RECT& g = p.job.search_region[0];
        EXPECT_EQ(g.left, c.region.left) << c.what;
        EXPECT_EQ(g.top, c.region.top) << c.what;
        EXPECT_EQ(g.right, c.region.right) << c.what;
        EXPECT_EQ(g.bottom, c.region.bottom) << c.what;
        EXPECT_EQ(p.job.flags[0], c.flags) << c.what;
        // In every case the window sizes stay 60 to 150 and the slot keeps the hand's type,
        // whatever the mode.
        EXPECT_EQ(p.job.min_size[0], 60) << c.what;
        EXPECT_EQ(p.job.max_size[0], 150) << c.what;
        EXPECT_EQ(p.job.type[0], c.type) << c.what;
    }
}

// A missed open hand's half region ends at 190. A peak at nearly the hand's depth (705 vs 700)
// stretches it to its box's right edge, 230. The left edge stays at 70.
TEST(Planning, AMissedOpenHandsRegionCoversItsDepthPeak) {
    HandObject h = hand_at({100, 60, 160, 140}, 700, kModeNone);
    TrackState s = tracked(h, kNow);
    // The motion record says the hand moved 100 ms ago at (1, 1).
    s.motion[0].initialised = true;
    s.motion[0].last_move_tick = kNow - 100;
    s.motion[0].velocity = {1.0f, 1.0f, 0};
    PlanningInputs in;
    in.two_hand_mode = 0;
    in.peaks.count = 1;
    in.peaks.points[0] = {200, 100, 705, kNow, {190, 80, 230, 120}};
    const Planned p = plan(kDepthHandProfile, s, in);
    EXPECT_EQ(p.job.search_region[0].right, 230) << "reaches over the peak's box";
    EXPECT_EQ(p.job.search_region[0].left, 70);
    // A peak at another depth is no help.
    in.peaks.points[0].depth = 900;
    // At 900 mm the peak is ignored and the plain half region (160 + 30 = 190) comes back.
    EXPECT_EQ(plan(kDepthHandProfile, s, in).job.search_region[0].right, 190);
}

// A detected hand moving right and up, followed for ten passes. Its region grows on the moving
// sides only.
TEST(Planning, AHandUnseenFor300MsGrowsItsRegionByAWholeWindow) {
    HandObject h = hand_at({100, 60, 160, 140}, 700, kModeDetected);
    h.flags = kMovingRight | kMovingUp;
    TrackState s = tracked(h, kNow);
    s.consecutive = 10;
    PlanningInputs in;
    in.two_hand_mode = 0;
    // Seen now: the quarter region's right (175) plus a quarter of the 150 maximum window (integer
    // 37), giving 212.
    EXPECT_EQ(plan(kDepthHandProfile, s, in).job.search_region[0].right, 175 + 150 / 4);
    // 301 ms unseen crosses the 300 ms line and switches to a whole-window growth.
    s.hands[0].last_seen = kNow - 301;
    const Planned p = plan(kDepthHandProfile, s, in);
    EXPECT_EQ(p.job.search_region[0].right, 320) << "175 + 150, cut to the image";
    EXPECT_EQ(p.job.search_region[0].top, 0) << "40 - 150, cut";
    EXPECT_EQ(p.job.search_region[0].bottom, 160) << "no growth where it does not move";
    // Nine consecutive passes fall short of the ten the growth needs.
    s.consecutive = 9;
    EXPECT_EQ(plan(kDepthHandProfile, s, in).job.search_region[0].right, 175)
        << "no growth before ten detecting passes";
}

// With no valid hand, successive calls rotate through the strategies via `cycle`: the tracker's
// object, the lost hand reflected, then the default band. The cycle is back at 0 after the third.
TEST(Planning, WithoutAHandThreeStrategiesTakeTurns) {
    TrackState s;
    s.hands[0] = hand_at({100, 60, 160, 140});
    // Invalid but still holding its rectangle, with a loss 100 ms ago, so the reflection strategy
    // has a lost hand to use.
    s.hands[0].valid = 0;
    s.lost_time = kNow - 100;
    PlanningInputs in;
    in.object_count = 1;
    in.first_object = {120, 50, 180, 130};
    int cycle = 0;
    Planned p = plan(kDepthHandProfile, s, in, &cycle);
    EXPECT_EQ(p.slots, 1);
    EXPECT_EQ(p.job.search_region[0].left, 60) << "around the tracker's object";
    EXPECT_EQ(p.job.search_region[0].top, 20);
    EXPECT_EQ(p.job.search_region[0].bottom, 130);
    EXPECT_EQ(p.job.min_size[0], 60);
    // The depth is 700 from the uniform depth image of 70.
    EXPECT_EQ(p.job.centre[0].depth, 700);
    p = plan(kDepthHandProfile, s, in, &cycle);
    EXPECT_EQ(p.job.search_region[0].left, 40) << "the lost hand reflected outward";
    EXPECT_EQ(p.job.search_region[0].right, 220);
    p = plan(kDepthHandProfile, s, in, &cycle);
    EXPECT_EQ(p.job.search_region[0].top, 0) << "the default band";
    EXPECT_EQ(p.job.search_region[0].bottom, 240);
    // The band uses wider window limits (40 to 180) than a tracked hand (60 to 150).
    EXPECT_EQ(p.job.min_size[0], 40);
    EXPECT_EQ(p.job.max_size[0], 180);
    EXPECT_EQ(cycle, 0);

    // The webcam has two strategies: the band, then the reflection.
    cycle = 0;
    // The webcam profile starts its rotation at the band.
    p = plan(kWebcamHandProfile, s, in, &cycle);
    EXPECT_EQ(p.job.search_region[0].top, 0);
    p = plan(kWebcamHandProfile, s, in, &cycle);
    EXPECT_EQ(p.job.search_region[0].left, 40);
    EXPECT_EQ(cycle, 0);
}

// 150 and 3500 mm give a centre depth of 0 while 2500 is kept, so the accepted range lies between
// them.
TEST(Planning, DepthsOutsideTheSaneRangeCountAsNone) {
    for (int depth : {150, 3500}) {
        TrackState s = tracked(hand_at({100, 60, 160, 140}, depth), kNow);
        PlanningInputs in;
        in.two_hand_mode = 0;
        EXPECT_EQ(plan(kDepthHandProfile, s, in).job.centre[0].depth, 0) << depth;
    }
    TrackState s = tracked(hand_at({100, 60, 160, 140}, 2500), kNow);
    PlanningInputs in;
    in.two_hand_mode = 0;
    EXPECT_EQ(plan(kDepthHandProfile, s, in).job.centre[0].depth, 2500);
}

// The default PlanningInputs leave two-hand mode on. With five consecutive passes a second slot is
// planned.
TEST(Planning, ASecondSlotLooksForTheOtherHand) {
    TrackState s = tracked(hand_at({60, 60, 120, 140}), kNow);
    s.consecutive = 5;
    Planned p = plan(kDepthHandProfile, s);
    ASSERT_EQ(p.slots, 2);
    // 135 is slot 0's quarter-region right edge, 120 + 60 / 4.
    EXPECT_EQ(p.job.search_region[1].left, 135) << "the mirrored side, from slot 0's right";
    EXPECT_EQ(p.job.search_region[1].right, 320);
    EXPECT_EQ(p.job.centre[1].x, 320 - p.job.centre[0].x);

    // A second depth peak: a region of the maximum window around it, open to the far edge.
    PlanningInputs in;
    // The second peak, at x = 230, anchors slot 1 at 230 - 75, half of the 150 maximum window.
    in.peaks.count = 2;
    in.peaks.points[0] = {90, 110, 700, kNow, {70, 70, 110, 120}};
    in.peaks.points[1] = {230, 100, 700, kNow, {210, 60, 250, 130}};
    p = plan(kDepthHandProfile, s, in);
    ASSERT_EQ(p.slots, 2);
    EXPECT_EQ(p.job.search_region[1].left, 230 - 75);
    EXPECT_EQ(p.job.search_region[1].right, 320);
    EXPECT_EQ(p.job.type[1], 0);

    // Twenty consecutive passes or a loss 10 ms ago each suppress the second slot.
    s.consecutive = 20;
    EXPECT_EQ(plan(kDepthHandProfile, s).slots, 1) << "not after 20 detecting passes";
    s.consecutive = 5;
    s.lost_time = kNow - 10;
    EXPECT_EQ(plan(kDepthHandProfile, s).slots, 1) << "not while a lost hand is remembered";
}

// Only hands[1] is valid, so slot 0 stays inactive and slot 1 is planned around it. Its left is
// 200 - 15, a quarter of its 60 width.
TEST(Planning, ALoneSecondHandKeepsItsOwnSlot) {
    TrackState s;
    s.hands[1] = hand_at({200, 60, 260, 140});
    s.hands[1].last_seen = kNow;
    s.last_detection = kNow;
    s.consecutive = 5;
    const Planned p = plan(kDepthHandProfile, s);
    EXPECT_EQ(p.slots, 1);
    EXPECT_FALSE(p.job.active[0]);
    EXPECT_TRUE(p.job.active[1]);
    EXPECT_EQ(p.job.search_region[1].left, 185);
}

// With no depth (0) the webcam sizes windows from the 60-wide hand: 40 to 120. A missed open hand
// gets three quarters around: 100 - 45 = 55 and 140 + 60 = 200.
TEST(Planning, TheWebcamSizesWindowsFromTheHandsWidth) {
    HandObject h = hand_at({100, 60, 160, 140}, 0, kModeNone);
    TrackState s = tracked(h, kNow);
    PlanningInputs in;
    in.two_hand_mode = 0;
    const Planned p = plan(kWebcamHandProfile, s, in);
    EXPECT_EQ(p.job.min_size[0], 40);
    EXPECT_EQ(p.job.max_size[0], 120);
    EXPECT_EQ(p.job.search_region[0].left, 55) << "a missed open hand: three quarters around";
    EXPECT_EQ(p.job.search_region[0].bottom, 200);
    EXPECT_EQ(p.job.flags[0], kRegionWidened);
}

// A 40 x 50 face found gets a third around: 40 / 3 = 13 and 50 / 3 = 16. Its windows run from 50
// to 120, and the face profile plans one slot.
TEST(Planning, AFaceIsSearchedAroundItselfOrWhereItWasLost) {
    HandObject face = hand_at({140, 30, 180, 80}, 1000, kModeDetected); // 40 x 50
    TrackState s = tracked(face, kNow);
    Planned p = plan(kFaceProfile, s);
    ASSERT_EQ(p.slots, 1);
    EXPECT_EQ(p.job.search_region[0].left, 140 - 13) << "found: a third around";
    EXPECT_EQ(p.job.search_region[0].top, 30 - 16);
    EXPECT_EQ(p.job.min_size[0], 50);
    EXPECT_EQ(p.job.max_size[0], 120);
    EXPECT_FALSE(p.job.active[1]) << "one slot";
    s.hands[0].mode = kModeCarried;
    EXPECT_EQ(plan(kFaceProfile, s).job.search_region[0].left, 140 - 10) << "carried: a quarter";

    // Lost recently with no hits: its rectangle again, and the cycle stays.
    TrackState lost;
    lost.hands[0] = face;
    lost.hands[0].valid = 0;
    lost.hands[0].hits = 0;
    lost.lost_time = kNow - 500;
    int cycle = 0;
    p = plan(kFaceProfile, lost, {}, &cycle);
    EXPECT_EQ(p.job.search_region[0].top, 30 - p.job.max_size[0] / 6);
    EXPECT_EQ(cycle, 0);
    lost.hands[0].hits = 3;
    p = plan(kFaceProfile, lost, {}, &cycle);
    EXPECT_EQ(p.job.search_region[0].top, 0) << "cycle 0 without a tracker object: the band";
    EXPECT_EQ(cycle, 1);
}

// The face profile caps depth at 2000 mm and drops anything above, as well as 150 mm.
TEST(Planning, AFaceFartherThan2000MmHasNoDepth) {
    for (auto [depth, expected] : {std::pair{2000, 2000}, {2001, 0}, {150, 0}}) {
        TrackState s = tracked(hand_at({140, 30, 180, 80}, depth), kNow);
        EXPECT_EQ(plan(kFaceProfile, s).job.centre[0].depth, expected) << depth;
    }
}

// The webcam grows a region in the direction the hand moves by 2w / 4 (2w / 2 for a missed
// hand, half that after a jump) while it is followed closely, else by 3w / 2.
TEST(Planning, TheWebcamGrowsRegionsFromTheHandsWidth) {
    // Worked values for w = 60: 2w / 4 = 30, halved after a jump to 15, and 2w / 2 = 60 on the
    // half region's 190. The missed-open three-quarter region (205) does not grow, and 3w / 2 = 90
    // applies when not closely followed.
    const RECT r{100, 60, 160, 140}; // 60 x 80
    struct Case {
        const char* what;
        int mode, type, flags, consecutive;
        uint32_t seen_ms_ago;
        int right;
    } cases[] = {
        {"followed, found", kModeDetected, 0, kMovingRight, 10, 30, 175 + 30},
        {"followed, jumped", kModeDetected, 0, kMovingRight | kJump, 10, 30, 175 + 15},
        {"followed, missed closed", kModeNone, 1, kMovingRight, 10, 30, 190 + 60},
        {"missed open: no growth", kModeNone, 0, kMovingRight, 10, 30, 205},
        {"few passes in a row", kModeDetected, 0, kMovingRight, 9, 30, 175 + 90},
        {"seen 201 ms ago", kModeCarried, 0, kMovingRight, 10, 201, 175 + 90},
        {"not moving", kModeDetected, 0, 0, 10, 30, 175},
    };
    for (const Case& c : cases) {
        HandObject h = hand_at(r, 0, c.mode);
        h.type = c.type;
        h.flags = c.flags;
        TrackState s = tracked(h, kNow - c.seen_ms_ago);
        // Pinned to now so that only the hand's own last_seen varies between cases.
        s.last_detection = kNow;
        s.consecutive = c.consecutive;
        PlanningInputs in;
        in.two_hand_mode = 0;
        const Planned p = plan(kWebcamHandProfile, s, in);
        EXPECT_EQ(p.job.search_region[0].right, c.right) << c.what;
        // The non-moving left edge shows the base region: half (70) for closed hands, three
        // quarters (55) for missed open ones, a quarter (85) otherwise.
        EXPECT_EQ(p.job.search_region[0].left, c.type == 1           ? 70
                                               : c.mode == kModeNone ? 55
                                                                     : 85)
            << c.what << ": only the moving side grows";
    }
}

// Each case sets how long the hand is unseen, its move count and its age, and checks whether
// housekeeping keeps it.
TEST(Housekeeping, DropsHandsNotSeenForAWhile) {
    struct Case {
        const char* what;
        const DetectionProfile& profile;
        uint32_t unseen_ms;
        int moves;
        uint32_t age_ms;
        bool kept;
    } cases[] = {
        {"seen 400 ms ago", kDepthHandProfile, 400, 10, 5000, true},
        {"seen 401 ms ago", kDepthHandProfile, 401, 10, 5000, false},
        {"three moves in 2.1 s", kDepthHandProfile, 10, 3, 2100, false},
        {"three moves in 1.9 s", kDepthHandProfile, 10, 3, 1900, true},
        {"the webcam keeps a still hand", kWebcamHandProfile, 10, 0, 9000, true},
        {"the webcam drops a busy hand seen 401 ms ago", kWebcamHandProfile, 401, 50, 9000, false},
    };
    for (const Case& c : cases) {
        TrackState s = tracked(hand_at({100, 60, 160, 140}), kNow - c.unseen_ms);
        // Kept recent so the state-wide 600 ms clearing of the next test does not fire and only
        // per-hand rules decide.
        s.last_detection = kNow - 10;
        s.hands[0].moves = c.moves;
        s.hands[0].first_seen = kNow - c.age_ms;
        housekeeping(c.profile, s, kNow);
        EXPECT_EQ(s.hands[0].valid != 0, c.kept) << c.what;
    }
}

// After 601 ms without detection every profile clears the hands, the timings and the motion. The
// loss time is kept only where the profile always keeps it or after more than 60 consecutive
// passes.
TEST(Housekeeping, AllHandsGoAfter600MsAndTheLossIsRemembered) {
    for (const auto* profile : {&kDepthHandProfile, &kWebcamHandProfile}) {
        for (int consecutive : {60, 61}) {
            TrackState s = tracked(hand_at({100, 60, 160, 140}), kNow - 601);
            s.consecutive = consecutive;
            s.motion[0].initialised = true;
            housekeeping(*profile, s, kNow);
            EXPECT_EQ(s.last_detection, 0u);
            EXPECT_EQ(s.hands[0].valid, 0);
            EXPECT_EQ(s.hands[0].last_seen, 0u);
            EXPECT_EQ(s.consecutive, 0);
            EXPECT_FALSE(s.motion[0].initialised);
            const bool remembered = profile->lost_time_always || consecutive > 60;
            EXPECT_EQ(s.lost_time, remembered ? kNow : 0u) << profile->name << consecutive;
        }
    }
    // A remembered loss is forgotten after 1200 ms on the depth camera and 1600 ms on the webcam.
    TrackState s;
    s.lost_time = kNow - 1201;
    housekeeping(kDepthHandProfile, s, kNow);
    EXPECT_EQ(s.lost_time, 0u) << "forgotten after 1200 ms";
    s.lost_time = kNow - 1201;
    housekeeping(kWebcamHandProfile, s, kNow);
    EXPECT_EQ(s.lost_time, kNow - 1201) << "the webcam keeps it 1600 ms";
    s.lost_time = kNow - 1601;
    housekeeping(kWebcamHandProfile, s, kNow);
    EXPECT_EQ(s.lost_time, 0u) << "and forgets it after";
}

// Three history entries, seen 300, 150 and 50 ms before kNow at x = 10, 120 and 130. Only the last
// two fall within 200 ms, so the extent is 120 to 130; the current 125 lies inside it.
TEST(Housekeeping, RecordsTheCentresOfTheLast200Ms) {
    TrackState s;
    const uint32_t times[] = {kNow - 300, kNow - 150, kNow - 50};
    const int xs[] = {10, 120, 130};
    for (int i = 0; i < 3; ++i) {
        HandObject h = hand_at({100, 60, 160, 140});
        h.centre_x = xs[i];
        h.last_seen = times[i];
        s.hands[0] = h;
        s.history.current() = s.hands;
        // Each loop stores the current hands as a history entry, then advances, so the entries
        // stack in time order.
        s.history.advance();
    }
    s.last_detection = kNow - 50;
    s.hands[0].centre_x = 125;
    housekeeping(kDepthHandProfile, s, kNow);
    EXPECT_EQ(s.hands[0].extent.left, 120);
    EXPECT_EQ(s.hands[0].extent.right, 130);
}

} // namespace
} // namespace zyta::engine
