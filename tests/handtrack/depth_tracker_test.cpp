// The tracker step on synthetic depth scenes, frame by frame at 30 fps.
#include "tracker_scene.h"

#include <gtest/gtest.h>
#include <zyta/message_queue.h>

namespace zyta::handtrack {
namespace {

using testing::TrackerScene;

constexpr uint32_t kFrameMs = 33;

class Tracker : public ::testing::Test {
protected:
    Tracker() { testing::prepare(tracker); }

    // One frame of `draw`n scene.
    template <class Draw> void frame(Draw draw) {
        scene.clear();
        draw(scene);
        now.tick += kFrameMs;
        now.process += kFrameMs;
        scene.step(tracker, counter++, now);
    }
    int peak(float* out) { return tracker.peak_pos(out, now.tick); }

    TrackerScene scene;
    DepthTracker tracker;
    TrackerTime now{7000000, 90000};
    unsigned counter = 1000;
};

// An open hand held up: palm, fingers pointing up, the forearm down to the bottom edge; one
// finger (at `finger_x`) nearer than the others. Offsets move the hand, not the arm.
struct Hand {
    int x = 160, y = 100;  // top of the pointing finger
    int depth = 400;       // of the pointing finger; the palm is 30 mm behind
    int second_finger = 0; // > 0: a second pointing finger this far to the right (pixels)

    void operator()(TrackerScene& s) const {
        s.box(x - 40, y + 25, x + 30, 240, depth + 60, 150); // forearm and wrist
        s.box(x - 40, y + 20, x + 40, y + 80, depth + 30);   // palm
        s.box(x - 4, y, x + 4, y + 24, depth);               // pointing finger
        if (second_finger > 0)
            s.box(x + second_finger - 4, y, x + second_finger + 4, y + 24, depth);
    }
};

TEST_F(Tracker, NormalModeFollowsTheNearestCellAndBoundsTheObject) {
    auto hand_and_shoulder = [](TrackerScene& s) {
        s.box(140, 60, 180, 110, 600);  // hand
        s.box(200, 100, 320, 240, 900); // shoulder
    };
    frame(hand_and_shoulder);
    frame(hand_and_shoulder);
    ASSERT_EQ(tracker.points().size(), 1u);
    const TrackPoint& p = tracker.points()[0];
    EXPECT_GE(p.x, 140);
    EXPECT_LT(p.x, 180);
    EXPECT_NEAR(p.depth, 600, 10);
    RECT object{};
    ASSERT_EQ(tracker.objects(&object, 0), 1);
    EXPECT_LE(object.left, 140);
    EXPECT_GE(object.right, 300) << "the shoulder lies within 400 mm: part of the object";
    EXPECT_GT(tracker.small_image()[std::size_t(20 * 80 + 40)], 1) << "hand in the small image";

    float out[kPeakRecordWords] = {};
    ASSERT_EQ(peak(out), 1);
    EXPECT_FLOAT_EQ(out[0], p.x);
    EXPECT_EQ(testing::int_word(out, 38), 0) << "normal mode";
    EXPECT_EQ(tracker.near_state(), 0u);

    tracker.set_far_limit(3000);
    EXPECT_EQ(peak(out), 0) << "a far limit of 3000 mm switches the tracker off";
}

TEST_F(Tracker, NearModeOnlyFromTheTwoHundredthFrame) {
    counter = 191;
    for (int i = 0; i < 9; ++i) frame(Hand{});
    EXPECT_EQ(tracker.near_state(), 0u) << "frame 199";
    frame(Hand{});
    EXPECT_EQ(tracker.near_state(), now.tick);
}

TEST_F(Tracker, NearModeFollowsTheFingertip) {
    for (int i = 0; i < 5; ++i) frame(Hand{});
    ASSERT_NE(tracker.near_state(), 0u);
    RECT object{};
    ASSERT_EQ(tracker.objects(&object, 1), 1);
    EXPECT_LE(object.left, 120);
    EXPECT_GE(object.right, 200);
    float out[kPeakRecordWords] = {};
    ASSERT_EQ(peak(out), 1);
    EXPECT_NEAR(out[0], 160, 5);
    EXPECT_NEAR(out[1], 102, 5) << "at the tip";
    EXPECT_NEAR(out[2], 400, 6);
    EXPECT_EQ(testing::int_word(out, 38), 1) << "near mode";

    // Gone: near mode ends 500 ms after the last near frame.
    for (int i = 0; i < 16; ++i) frame([](TrackerScene&) {});
    EXPECT_EQ(tracker.near_state(), 0u);
    EXPECT_EQ(tracker.region().right, 320);
    EXPECT_EQ(tracker.region().bottom, 240);
}

TEST_F(Tracker, NearRangeAndNearSwitch) {
    for (int mm : {0, 5000, -3}) {
        tracker.set_near_range(mm);
        EXPECT_EQ(tracker.near_range(), 500) << mm << " is ignored";
    }
    tracker.set_near_range(4999);
    EXPECT_EQ(tracker.near_range(), 4999);
    tracker.set_near_range(500);

    for (int i = 0; i < 3; ++i) frame(Hand{});
    ASSERT_NE(tracker.near_state(), 0u);
    tracker.set_near_enable(false);
    EXPECT_EQ(tracker.near_state(), 0u) << "switching near mode off leaves it at once";
    frame(Hand{});
    EXPECT_EQ(tracker.near_state(), 0u);
    EXPECT_EQ(tracker.points().size(), 1u) << "the hand is followed in normal mode";
}

TEST_F(Tracker, HeldStillForASecondThePointsFreeze) {
    for (int i = 0; i < 40; ++i) frame(Hand{});
    float before[kPeakRecordWords], after[kPeakRecordWords];
    tracker.peak_pos(before, now.tick); // hands out any push under way first
    ASSERT_EQ(peak(before), 1);
    Hand nearer;
    nearer.depth = 385; // the depth changes, the picture does not
    for (int i = 0; i < 5; ++i) frame(nearer);
    ASSERT_EQ(peak(after), 1);
    EXPECT_FLOAT_EQ(after[2], before[2]);
    EXPECT_FLOAT_EQ(after[0], before[0]);
}

TEST_F(Tracker, PushIsReportedOnce) {
    for (int i = 0; i < 40; ++i) frame(Hand{});
    int pushes = 0;
    float out[kPeakRecordWords];
    for (int i = 1; i <= 20; ++i) {
        Hand h;
        h.y = 100 + 10 * std::min(i, 3);
        frame(h);
        if (peak(out) == 1 && testing::int_word(out, 14) == kPushed) ++pushes;
    }
    EXPECT_EQ(pushes, 1);
}

TEST_F(Tracker, NoPushIsPendingOnceNearModeHasEnded) {
    for (int i = 0; i < 40; ++i) frame(Hand{}); // holding still: a push is armed
    float out[kPeakRecordWords];
    ASSERT_EQ(peak(out), 1);
    ASSERT_GE(testing::int_word(out, 14), kPushArmed);
    Hand away;
    away.x = 80;
    away.depth = 700; // beyond the near range: normal mode after 500 ms
    for (int i = 0; i < 20; ++i) frame(away);
    ASSERT_EQ(tracker.near_state(), 0u);
    ASSERT_EQ(peak(out), 1);
    EXPECT_EQ(testing::int_word(out, 14), 1) << "the normal-mode peak's valid flag";
    EXPECT_EQ(testing::int_word(out, 38), 0) << "a normal-mode record";
    EXPECT_NEAR(out[0], 80, 20) << "where the hand is";
}

struct SideBySideCase {
    int apart_px;
    int expected;
};

class SideBySide : public Tracker, public ::testing::WithParamInterface<SideBySideCase> {};

TEST_P(SideBySide, TwoFingersMakeTwoPeaksWhenCloseEnough) {
    Hand h;
    h.second_finger = GetParam().apart_px;
    for (int i = 0; i < 20; ++i) frame(h);
    EXPECT_EQ(peak(nullptr), GetParam().expected);
}

// At 400 mm, 34 pixels are about 40 mm.
INSTANTIATE_TEST_SUITE_P(Apart, SideBySide,
                         ::testing::Values(SideBySideCase{34, 2}, SideBySideCase{70, 1}));

TEST_F(Tracker, OutAndBackIsASwipePostedToTheHost) {
    platform::MessageQueue host;
    tracker.gestures().set_target(host.hwnd(), 3000, 0x0F);
    Hand h;
    auto rest = [&] {
        for (int i = 0; i < 8; ++i) {
            h.x = 100 + 6 * (i % 2); // a resting hand is never quite still
            frame(h);
        }
    };
    rest();
    for (int x = 120; x <= 240; x += 20) {
        h.x = x;
        frame(h);
    }
    for (int x = 220; x > 100; x -= 20) {
        h.x = x;
        frame(h);
    }
    rest();
    const auto messages = host.drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, 3000u);
    EXPECT_EQ(messages[0].wparam, 1u);
    EXPECT_EQ(messages[0].lparam, 0x01) << "out toward larger x and back: code 2";
    EXPECT_GE(tracker.gestures().trace().size(), 6u);
}

} // namespace
} // namespace zyta::handtrack
