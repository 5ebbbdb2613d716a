// Detection passes without cascades (searches find nothing, so what a pass does shows in how
// the tracked hand is carried or left), and with the shipped open-hand cascade on a rendered
// hand.
#include "engine_fixture.h"

#include <gtest/gtest.h>
#include <vector>
#include <zyta/clock.h>
#include <zyta/engine/detection_pass.h>
#include <zyta/engine/planning.h>

namespace zyta::engine {
namespace {

using testing::FakeHost;
using testing::hand_at;
using testing::job_320;
using testing::tracked;

constexpr uint32_t kNow = 80000;

struct PassRig {
    PassRig() : clock(kNow) {
        images.gray.assign(kImageWidth * kImageHeight, 128);
        images.depth.assign(kImageWidth * kImageHeight, 70);
        images.previous_gray = images.gray;
    }
    // One pass over a hand followed in slot 0; returns how it ended.
    PassEnd run(TrackState& state, uint32_t counter, int slot_type = 0,
                DetectionSettings settings = {},
                const DetectionProfile& profile = kDepthHandProfile) {
        state.pass_counter = counter - 1;
        int cycle = 0;
        PlanningInputs in;
        in.now = kNow;
        in.two_hand_mode = 0;
        in.depth_image = images.depth.data();
        job = job_320();
        job.plane_width = kImageWidth;
        job.plane_height = kImageHeight;
        plan_search_regions(profile, state, job, cycle, in);
        job.type[0] = slot_type;
        PassContext context{profile, job, state, images, model, work, settings, host};
        return run_detection_pass(context);
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    FakeHost host;
    DetectionJob job;
    WorkImages images;
    cascade::CHaarLike model; // no cascades: searches find nothing
    PassWork work;
};

TEST(DetectionPass, WithNoHandAndNothingFoundNothingChanges) {
    PassRig rig;
    TrackState s;
    const HandHistory before = s.history;
    EXPECT_EQ(rig.run(s, 1), PassEnd::kNotCommitted);
    EXPECT_EQ(s.history.index, before.index);
    EXPECT_EQ(s.hands[0].valid, 0);
    EXPECT_EQ(s.pass_counter, 1u);
}

TEST(DetectionPass, AStillHandIsCarriedExceptOnForcedSearches) {
    // Counter values and what the pass does with a still, well-followed hand: carry it over
    // (mode 2) or search (nothing found here, so the hand is left: mode 0).
    // The webcam also searches on every tenth pass.
    struct Case {
        uint32_t counter;
        int type;
        int expected_mode;
        const DetectionProfile& profile = kDepthHandProfile;
    } cases[] = {{7, 0, kModeCarried},
                 {40, 0, kModeCarried},
                 {400, 0, kModeNone},
                 {40, 1, kModeNone},
                 {41, 1, kModeCarried},
                 {800, 0, kModeNone},
                 {19999, 0, kModeCarried},
                 {41, 0, kModeCarried, kWebcamHandProfile},
                 {50, 0, kModeNone, kWebcamHandProfile}};
    for (const Case& c : cases) {
        PassRig rig;
        HandObject h = hand_at({100, 60, 160, 140}, c.profile.depth == DepthRule::kNone ? 0 : 700);
        h.type = c.type;
        TrackState s = tracked(h, kNow - 30, 2);
        rig.run(s, c.counter, c.type, {}, c.profile);
        EXPECT_EQ(s.history.previous()[0].mode, c.expected_mode)
            << c.profile.name << " pass " << c.counter << " type " << c.type;
    }
}

TEST(DetectionPass, FollowingNeedsEnoughHitsNoJumpNoMotionAndTheSameDepth) {
    struct Case {
        const char* what;
        int hits;
        int flags;
        uint8_t depth_value; // of the whole depth image (mm / 10)
        bool moved;
        int expected_mode;
    } cases[] = {
        {"followed", 9, 0, 70, false, kModeCarried},
        {"too few hits", 8, 0, 70, false, kModeNone},
        {"jumped", 9, kJump, 70, false, kModeNone},
        {"depth changed by 110 mm", 9, 0, 81, false, kModeNone},
        {"depth changed by 100 mm", 9, 0, 80, false, kModeCarried},
        {"the picture changed", 9, 0, 70, true, kModeNone},
    };
    for (const Case& c : cases) {
        PassRig rig;
        HandObject h = hand_at({100, 60, 160, 140});
        h.hits = c.hits;
        h.flags = c.flags;
        TrackState s = tracked(h, kNow - 30, 2);
        std::fill(rig.images.depth.begin(), rig.images.depth.end(), c.depth_value);
        if (c.moved)
            std::fill(rig.images.previous_gray.begin(), rig.images.previous_gray.end(), 20);
        rig.run(s, 3);
        EXPECT_EQ(s.history.previous()[0].mode, c.expected_mode) << c.what;
    }
}

TEST(DetectionPass, AFaceIsFollowedOnlyWhileItHoldsStillAndKeepsItsDistance) {
    struct Case {
        const char* what;
        uint8_t depth_value;
        uint32_t unseen_ms;
        uint32_t counter;
        bool moved;
        int expected_mode;
    } cases[] = {
        {"still", 70, 30, 3, false, kModeCarried},
        {"20 mm away: still followed", 72, 30, 3, false, kModeCarried},
        {"30 mm away", 73, 30, 3, false, kModeNone},
        {"not seen for 1.3 s", 70, 1300, 3, false, kModeNone},
        {"moving", 70, 30, 3, true, kModeNone},
    };
    for (const Case& c : cases) {
        PassRig rig;
        // The face's plane is the engine's depth image: disparity 70 (700 mm) around its centre.
        HandObject face = hand_at({140, 30, 180, 80}, 700);
        face.last_seen = kNow - c.unseen_ms;
        TrackState s = tracked(face, kNow - c.unseen_ms, 2);
        s.hands[0].last_seen = kNow - c.unseen_ms;
        std::fill(rig.images.depth.begin(), rig.images.depth.end(), c.depth_value);
        if (c.moved)
            std::fill(rig.images.previous_gray.begin(), rig.images.previous_gray.end(), 20);
        rig.run(s, c.counter, 0, {}, kFaceProfile);
        EXPECT_EQ(s.history.previous()[0].mode, c.expected_mode) << c.what;
    }
}

TEST(DetectionPass, ThePassCounterRestartsAt101) {
    PassRig rig;
    TrackState s;
    rig.run(s, kPassCounterLast);
    EXPECT_EQ(s.pass_counter, kPassCounterLast);
    rig.run(s, kPassCounterLast + 1);
    EXPECT_EQ(s.pass_counter, 101u);
}

TEST(DetectionPass, ACarriedHandKeepsItsPlaceAndCountsHits) {
    PassRig rig;
    TrackState s = tracked(hand_at({100, 60, 160, 140}), kNow - 30, 2);
    ASSERT_EQ(rig.run(s, 3), PassEnd::kCommitted);
    const HandObject& h = s.hands[0];
    EXPECT_EQ(h.mode, kModeCarried);
    EXPECT_EQ(h.rect.left, 100);
    EXPECT_EQ(h.hits, 11);
    EXPECT_EQ(h.last_seen, kNow);
    EXPECT_EQ(s.last_detection, kNow);
    EXPECT_EQ(h.flags, 0);
    // A second carry in a one-slot pass is not committed (the history keeps one entry).
    const int index = s.history.index;
    EXPECT_EQ(rig.run(s, 4), PassEnd::kNotCommitted);
    EXPECT_EQ(s.history.index, index);
    EXPECT_EQ(s.hands[0].hits, 12) << "the hand record itself still counts";
}

} // namespace
} // namespace zyta::engine
