// The peak history, the host's read of it, and the near-mode tracks with push detection.
#include "peak_tracks.h"
#include "tracker_scene.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace zyta::handtrack {
namespace {

// Frame ticks start here and advance by kFrameMs, about 30 fps, so tick differences in the tests
// are multiples of 33 ms.
constexpr uint32_t kStart = 500000;
constexpr uint32_t kFrameMs = 33;

// Builds a point at image (x, y) with cell_z equal to depth, a 6-wide box whose left edge is
// cell_x, and 5 hits.
TrackPoint point_at(float x, float y, float cell_x = 0, float depth = 400) {
    TrackPoint p{};
    p.x = x;
    p.y = y;
    p.depth = depth;
    p.cell_x = cell_x;
    p.cell_z = depth;
    p.box = {int(cell_x), 0, int(cell_x) + 6, 6};
    p.hits = 5;
    return p;
}

// Near-mode frames at 30 fps.
class Tracks : public ::testing::Test {
protected:
    // The tick is advanced before the update, so the first frame is stamped kStart + 33. An empty
    // vector gives a count of 0, which is how the tests feed frames with no point.
    void frame(std::vector<TrackPoint> points, RECT rect = {100, 60, 220, 239}) {
        tick += kFrameMs;
        int count = int(points.size());
        tracks.update_two_tracks(points.data(), count, rect, tick);
    }
    // Reads track 0's push state, which is kept in push.valid.
    int state() const { return tracks.push.valid[0]; }

    PeakTracks tracks;
    uint32_t tick = kStart;
};

// Two records 33 ms apart move x from 100 to 110, and the read gives 105: the new point is taken
// halfway. After an empty record, reading with a null output still returns the count. One
// millisecond later, more than 1000 ms after the last read time, the peak is gone unless the near
// argument is set.
TEST_F(Tracks, NormalModeMovesHalfwayAndForgetsAfterASecond) {
    TrackPoint p = point_at(100, 100);
    p.box = {90, 90, 110, 110};
    tracks.record_normal(&p, 1, tick);
    p.x = 110;
    tracks.record_normal(&p, 1, tick + kFrameMs);
    float out[kPeakRecordWords];
    ASSERT_EQ(tracks.read(out, tick + kFrameMs, false, true), 1);
    EXPECT_FLOAT_EQ(out[0], 105.0f);
    EXPECT_EQ(tracks.current.rect[0].right, 110);
    EXPECT_EQ(tracks.current.near_marker, 0);

    tracks.record_normal(nullptr, 0, tick + 2 * kFrameMs); // nothing tracked any more
    EXPECT_EQ(tracks.read(nullptr, tick + kFrameMs + 1000, false, true), 1);
    EXPECT_EQ(tracks.read(out, tick + kFrameMs + 1001, false, true), 0);
    EXPECT_EQ(tracks.read(out, tick + kFrameMs + 1001, true, true), 1)
        << "while near, the newest history entry is handed out";
}

// Twenty still frames are 660 ms, and press[0] counts them one per frame. The hand then drops 10
// px per frame for four frames and holds. Exactly one frame may report kPushed. When the read that
// follows that frame leaves the state idle, the snapshot it handed out must still carry kPushed in
// word 14.
TEST_F(Tracks, HoldThenQuickDownwardMoveIsOnePush) {
    for (int i = 0; i < 20; ++i) frame({point_at(160, 100)});
    EXPECT_EQ(state(), kPushReady) << "armed once still, ready 300 ms later";
    EXPECT_EQ(tracks.current.press[0], 20);
    EXPECT_EQ(tracks.current.near_marker, 1);

    std::vector<int> states;
    float out[kPeakRecordWords];
    for (int i = 1; i <= 8; ++i) {
        frame({point_at(160, 100 + 10.0f * float(std::min(i, 4)))});
        states.push_back(state());
        tracks.read(out, tick, true, true);
        if (state() == kPushIdle && states.back() == kPushed) {
            EXPECT_EQ(testing::int_word(out, 14), kPushed) << "the snapshot handed out is the push";
        }
    }
    EXPECT_EQ(std::count(states.begin(), states.end(), int(kPushed)), 1);
    EXPECT_NE(tracks.push_tick, 0u);
}

// Each frame moves 12 px sideways against 6 px down, so the move is mostly lateral; no push is
// recorded and push_tick stays 0.
TEST_F(Tracks, SidewaysMoveCancelsThePush) {
    for (int i = 0; i < 20; ++i) frame({point_at(160, 100)});
    ASSERT_EQ(state(), kPushReady);
    for (int i = 1; i <= 8; ++i) frame({point_at(160 + 12.0f * float(i), 100 + 6.0f * float(i))});
    EXPECT_EQ(state(), kPushIdle);
    EXPECT_EQ(tracks.push_tick, 0u);
}

// An armed push belongs to its track: once the track has ended, the host reads where the hand
// is now, not where that track held still.
TEST_F(Tracks, AnEndedTrackDropsItsPendingPush) {
    // The test checks that the pending push is cleared (seen[0] is 0). The next read returns the
    // plain peak with its valid flag of 1 in word 14, and a later point starts a track whose
    // position is read.
    for (int i = 0; i < 20; ++i) frame({point_at(160, 100)});
    ASSERT_EQ(state(), kPushReady);
    for (int i = 0; i < 13; ++i) frame({}); // 429 ms without a point: the track has ended
    EXPECT_EQ(tracks.push.seen[0], 0u) << "no push pending";
    float out[kPeakRecordWords];
    ASSERT_EQ(tracks.read(out, tick, true, true), 1);
    EXPECT_EQ(testing::int_word(out, 14), 1) << "the peak's valid flag, not a push state";
    frame({point_at(220, 150)}); // a new track
    ASSERT_EQ(tracks.read(out, tick, true, true), 1);
    EXPECT_FLOAT_EQ(out[0], 220.0f) << "its point, not the old push snapshot";
}

// After ten still frames the track is firm. A 70 px jump is refused, leaving x at 160 and costing
// one press count. A 40 px step is accepted and averaged with the old position: (160 + 200) / 2 =
// 180.
TEST_F(Tracks, AFirmTrackIgnoresAJump) {
    for (int i = 0; i < 10; ++i) frame({point_at(160, 100)});
    ASSERT_GE(tracks.current.press[0], 7);
    const int press = tracks.current.press[0];
    frame({point_at(230, 100)});
    EXPECT_FLOAT_EQ(tracks.current.position[0][0], 160.0f);
    EXPECT_EQ(tracks.current.press[0], press - 1);
    frame({point_at(200, 100)}); // within 60 pixels: taken, and smoothed halfway
    EXPECT_FLOAT_EQ(tracks.current.position[0][0], 180.0f);
}

// dx_px offsets the second point in image x; dx_mm becomes its cell_x, so the two offsets can be
// set apart.
struct SecondTrackCase {
    float dx_px, dx_mm;
    bool starts;
};

class SecondTrack : public Tracks, public ::testing::WithParamInterface<SecondTrackCase> {};

TEST_P(SecondTrack, StartsBesideAStillFirstTrack) {
    const SecondTrackCase c = GetParam();
    // Both points are fed every frame. A second track starts at ±40 in both offsets, but not at
    // 70, and not when the pixel offset is 40 while the cell offset is only 10. Closeness in
    // either measure is enough to block it.
    for (int i = 0; i < 12; ++i) frame({point_at(160, 120), point_at(160 + c.dx_px, 120, c.dx_mm)});
    EXPECT_EQ(tracks.current.seen[1] != 0, c.starts);
    // read returns how many tracks it reports.
    EXPECT_EQ(tracks.read(nullptr, tick, true, true), c.starts ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Sides, SecondTrack,
                         ::testing::Values(SecondTrackCase{40, 40, true},
                                           SecondTrackCase{-40, -40, true},
                                           SecondTrackCase{70, 70, false},
                                           SecondTrackCase{40, 10, false}));

} // namespace
} // namespace zyta::handtrack
