// What hosts read: the hands smoothed over their recent history, and the two gestures the
// engine finds in that history: a hand stepping back into the search region from one side
// (side-in), and a hand drawing a circle.
#pragma once

#include <cstdint>
#include <vector>
#include <zyta/engine/detection_profile.h>
#include <zyta/engine/detection_state.h>

namespace zyta::engine {

// Smooths the tracked hands over their history into `out` (the host's pair). Each hand's
// centre becomes the mean of its recent entries near it; a hand with no such entry is handed
// out as not valid. The extent boxes of the entries used replace the region fields of the
// engine's own records. Types are reduced to 1 (closed) or 0. Returns false (and leaves `out`)
// while the history is empty.
bool smooth_hands(const DetectionProfile& profile, TrackState& state, HandPair& out, uint32_t now);

// Side-in gesture state: 0 idle; 1, 2 leaving at the right (of the mirrored view); 3, 4 at the
// left; 6, 7 at the top; 8, 9, 10 finished (came back in), waiting for delivery.
struct SideIn {
    int state = 0;
    uint32_t tick = 0; // process clock, 0 = not set
};
// One step with the hand centre (detection image), in the host's default search region.
void side_in_step(SideIn& s, int centre_x, int centre_y, const RECT& region, uint32_t now);
// The summary hosts read: 3 right, 2 left, 1 top, 0 none (or both hands present).
int side_in_summary(SideIn& s, bool both_hands, uint32_t now);

// Gestures found by the output step wait here until the next detection call delivers them.
struct PendingGestures {
    SideIn side_in;
    int circle = 0; // -1, +1: a circle waits; 0 none
    int last_posted_circle = 0;
    int repeat_count = 0;     // of the same circle result, posted as wParam
    uint32_t circle_tick = 0; // process clock of the last pending circle, 0 = none
};
// Gesture bits of the window message's lParam.
inline constexpr int kCircleMinusBit = 0x40;
inline constexpr int kCirclePlusBit = 0x80;
inline constexpr int kSideInRightBit = 0x400;
inline constexpr int kSideInLeftBit = 0x800;
inline constexpr int kSideInTopBit = 0x1000;
// Takes what waits: the lParam bits of the finished side-in or circle (a circle wins), 0 when
// nothing waits. Counts repeats of the same circle result and clears the pending gestures.
int take_pending_gesture(PendingGestures& g);

// Circle found in hand 0's detected positions of the last 1200 ms: -1 or +1 (the two turning
// directions), 0 for none. `points` is scratch space.
struct CirclePoint {
    int32_t x, y, depth;
};
int detect_circle(const HandHistory& history, uint32_t now_tick, int width, int height,
                  std::vector<CirclePoint>& points);

} // namespace zyta::engine
