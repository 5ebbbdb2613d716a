// Gesture classification from trajectories and the delivery of gesture messages.
#include "gestures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include <zyta/message_queue.h>

namespace zyta::handtrack {
namespace {

// A point in image pixels (x, y) with its depth z.
struct P {
    float x, y, z;
};

// A history whose point 0 went through `oldest_first`.
PeakHistory history_of(const std::vector<P>& oldest_first) {
    // Only point 0 of each record is filled and marked seen. Records are pushed oldest first, so
    // the last entry of the vector is the newest in the history.
    PeakHistory h;
    for (const P& p : oldest_first) {
        PeakRecord r{};
        r.position[0][0] = p.x;
        r.position[0][1] = p.y;
        r.position[0][2] = p.z;
        r.seen[0] = 1;
        h.push(r);
    }
    return h;
}

// Gives n evenly spaced points from x0 to x1, both ends included, so n must be at least 2. For
// example, line(40, 290, 11) steps by 25: 40, 65, ..., 290.
std::vector<P> line(float x0, float x1, int n, float y = 120, float z = 400) {
    std::vector<P> out;
    for (int i = 0; i < n; ++i) out.push_back({x0 + (x1 - x0) * float(i) / float(n - 1), y, z});
    return out;
}

// `n` points on a circle, turning with increasing angle (clockwise in the image, y down).
std::vector<P> circle(int n, float step_deg, bool clockwise) {
    std::vector<P> out;
    for (int j = 0; j < n; ++j) {
        // The angle is in radians and negated for the counter-clockwise case. circle(22, 18, ...)
        // takes 21 steps of 18 degrees, which is 378 degrees, a little more than one full turn
        // around (160, 120) at radius 40.
        const float a = float(j) * step_deg * 3.14159265f / 180 * (clockwise ? 1.0f : -1.0f);
        out.push_back({160 + 40 * std::cos(a), 120 + 40 * std::sin(a), 400});
    }
    return out;
}

// A fixed clock value in milliseconds; the tests add offsets to it to probe the time windows.
constexpr uint32_t kNow = 100000;

TEST(GestureRules, SixPointReturnIsASwipeWhileNearModeContinues) {
    // Newest first: 100, 150, 200, 150, 103, 100.
    Gestures g;
    // Pushed oldest first as 100, 103, 150, 200, 150, 100, which reads newest first as in the
    // comment above.
    const PeakHistory h = history_of({{100, 120, 400},
                                      {103, 120, 400},
                                      {150, 120, 400},
                                      {200, 120, 400},
                                      {150, 120, 400},
                                      {100, 120, 400}});
    EXPECT_EQ(g.classify(h, true, true, kNow), kSwipeToRight);
    EXPECT_EQ(g.trace().size(), 5u) << "cut where the swipe came to rest";
    // At exactly 2000 ms after the last gesture, classification is still blocked; one millisecond
    // later it is allowed again.
    EXPECT_EQ(g.classify(h, true, true, kNow + 2000), 0) << "one trajectory gesture per 2 s";
    EXPECT_EQ(g.classify(h, true, true, kNow + 2001), kSwipeToRight);
}

// continuing is passed as the third classify argument; code is the expected result, with 0 meaning
// no gesture.
struct TraceCase {
    const char* what;
    std::vector<P> oldest_first;
    bool continuing;
    int code;
};

class Trajectories : public ::testing::TestWithParam<TraceCase> {};

TEST_P(Trajectories, Classify) {
    const TraceCase& c = GetParam();
    Gestures g;
    EXPECT_EQ(g.classify(history_of(c.oldest_first), true, c.continuing, kNow), c.code) << c.what;
}

// Rests at `from`, moves out to `to` in five steps and comes back (x, or y when `vertical`).
std::vector<P> excursion(float from, float to, bool vertical) {
    // For example, excursion(60, 250, false) gives 10 x values: 60, 62, 107.5, 155, 202.5, 250,
    // 202.5, 155, 107.5, 60. The second point, 2 px from the first, is the rest at the start.
    std::vector<P> out;
    auto at = [&](float v) { out.push_back(vertical ? P{160, v, 400} : P{v, 120, 400}); };
    at(from);
    at(from + 2);
    for (int i = 1; i <= 4; ++i) at(from + (to - from) * float(i) / 4);
    for (int i = 3; i >= 0; --i) at(from + (to - from) * float(i) / 4);
    return out;
}

// "Not far enough" covers only 70 px. The "new near mode" cases reuse the same lines with
// continuing false: 40 to 290 ends at 290 and gives a swipe, 40 to 200 ends at 200 and gives none,
// and 160 to 290 ends at 290 but travels only 130 px and gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trajectories,
    ::testing::Values(
        TraceCase{"circle, clockwise in the image", circle(22, 18, true), true, kCircleClockwise},
        TraceCase{"circle, counter-clockwise", circle(22, 18, false), true,
                  kCircleCounterClockwise},
        TraceCase{"a loop of 12 points is too short", circle(14, 30, true), true, 0},
        TraceCase{"five points are too few", line(40, 250, 5), true, 0},
        TraceCase{"out to the left and back", excursion(250, 60, false), true, kSwipeToLeft},
        TraceCase{"out to the right and back", excursion(60, 250, false), true, kSwipeToRight},
        TraceCase{"down and back", excursion(40, 200, true), true, kSwipeDown},
        TraceCase{"up and back", excursion(200, 40, true), true, kSwipeUp},
        TraceCase{"not far enough", excursion(100, 170, false), true, 0},
        TraceCase{"no return: no swipe while near mode continues", line(40, 290, 11), true, 0},
        TraceCase{"new near mode: across the picture into the right quarter", line(40, 290, 11),
                  false, kSwipeToRight},
        TraceCase{"new near mode: into the left quarter", line(290, 40, 11), false, kSwipeToLeft},
        TraceCase{"new near mode: ending in the middle", line(40, 200, 11), false, 0},
        TraceCase{"new near mode: too short a way", line(160, 290, 11), false, 0}));

// Like history_of, but fills a ring of track points, oldest first, with x, y and depth.
NearPointRing ring_of(const std::vector<P>& oldest_first) {
    NearPointRing ring;
    for (const P& p : oldest_first) {
        TrackPoint t{};
        t.x = p.x;
        t.y = p.y;
        t.depth = p.z;
        ring.push(t);
    }
    return ring;
}

TEST(GestureRules, QuickSwipeAcrossTheMiddle) {
    Gestures g;
    EXPECT_EQ(g.quick_swipe(ring_of(line(250, 60, 10))), kSwipeToLeft);
    EXPECT_EQ(g.quick_swipe(ring_of(line(60, 250, 10))), kSwipeToRight);
    EXPECT_EQ(g.quick_swipe(ring_of(line(60, 250, 5))), 0) << "five entries are too few";
    EXPECT_EQ(g.quick_swipe(ring_of(line(60, 200, 10))), 0) << "did not reach the right side";
    std::vector<P> steep = line(60, 250, 10);
    steep.front().y = 0; // 120 pixels up at the start: too steep
    steep.back().y = 121;
    EXPECT_EQ(g.quick_swipe(ring_of(steep)), 0);
    std::vector<P> repeated = line(60, 250, 4);
    // Three copies of the start are added in front of four points, making 7 entries, which is more
    // than the 5 that were rejected above.
    repeated.insert(repeated.begin(), 3, repeated.front()); // standing still counts
    EXPECT_EQ(g.quick_swipe(ring_of(repeated)), kSwipeToRight);
    g.set_enabled(0);
    EXPECT_EQ(g.quick_swipe(ring_of(line(60, 250, 10))), 0);
}

// The repeat count in wparam follows successive posts, not the same gesture. The swipe at kNow
// gets 1, and the circle 1000 ms later gets 2 even though it is a different code. The swipe at
// kNow + 2601, 1601 ms after the circle, gets 1 again, so the count's window ends somewhere
// between 1000 and 1601 ms.
TEST(GesturePosting, PostsMaskedGesturesWithRepeatCounts) {
    platform::MessageQueue queue;
    Gestures g;
    g.set_code(kSwipeToRight);
    g.post_pending(kNow);
    EXPECT_EQ(g.code(), kSwipeToRight) << "without a window the code waits";

    // Returns true because the registration changed from none to this window and mask.
    EXPECT_TRUE(g.set_target(queue.hwnd(), 2000, 0x01 | 0x40));
    g.post_pending(kNow);
    g.set_code(kSwipeToLeft); // 0x02 is not in the mask: dropped, not a repeat
    g.post_pending(kNow + 10);
    EXPECT_EQ(g.code(), 0);
    g.set_code(kCircleClockwise);
    g.expire(kNow + 1000);
    g.post_pending(kNow + 1000);
    g.set_code(kSwipeToRight);
    g.expire(kNow + 2601); // 1601 ms after the last post: the count starts again
    g.post_pending(kNow + 2601);

    // The messages come out in the order they were posted, so the indexes match the trace above.
    const auto messages = queue.drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, 2000u);
    EXPECT_EQ(messages[0].wparam, 1u);
    EXPECT_EQ(messages[0].lparam, 0x01);
    EXPECT_EQ(messages[1].wparam, 2u);
    EXPECT_EQ(messages[1].lparam, 0x40);
    EXPECT_EQ(messages[2].wparam, 1u);
}

TEST(GesturePosting, RegistrationChangesOnlyWithWindowOrMask) {
    platform::MessageQueue a, b;
    Gestures g;
    EXPECT_FALSE(g.set_target(nullptr, 5, 0xFF)) << "nothing registered, nothing to clear";
    EXPECT_TRUE(g.set_target(a.hwnd(), 100, 0xFF));
    // Only the message number differs here, and the call returns false; the next call changes the
    // window, and the later post arrives with that call's number, 300.
    EXPECT_FALSE(g.set_target(a.hwnd(), 200, 0xFF)) << "same window and mask: kept";
    EXPECT_TRUE(g.set_target(b.hwnd(), 300, 0xFF));
    g.set_code(kSwipeUp);
    g.post_pending(kNow);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b.pop()->message, 300u);
    EXPECT_EQ(a.size(), 0u);

    EXPECT_TRUE(g.set_target(nullptr, 0, 0xFF)) << "a null window unregisters";
    g.set_code(kSwipeUp);
    g.post_pending(kNow);
    EXPECT_EQ(b.size(), 0u);
    // With no window registered, post_pending leaves the code pending instead of dropping it.
    EXPECT_EQ(g.code(), kSwipeUp);
    g.set_enabled(0);
    EXPECT_EQ(g.code(), 0) << "read as none while gestures are off";
}

} // namespace
} // namespace zyta::handtrack
