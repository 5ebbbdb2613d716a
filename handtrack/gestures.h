// The depth tracker's gestures: swipes (codes 2 to 5) and circles (-1, 1) recognised from the
// trajectory of the first tracked point, and their delivery as posted messages to the host
// window registered for them (wParam = repeat count, lParam = the gesture's mask bit).
#pragma once

#include "history_ring.h"
#include "peak_tracks.h"
#include "tracker_records.h"

#include <algorithm>
#include <span>
#include <vector>
#include <zyta/platform_types.h>

namespace zyta::handtrack {

using NearPointRing = HistoryRing<TrackPoint, 32>;

// One point of the trace hosts can load: image x, y (grid pixels) and depth (mm).
struct TracePoint {
    float x, y, z;
};
static_assert(sizeof(TracePoint) == 12, "three floats");

enum GestureCode : int {
    kSwipeToRight = 2,     // horizontal, toward larger image x
    kSwipeToLeft = 3,      // horizontal, toward smaller image x
    kSwipeUp = 4,          // vertical, toward smaller image y
    kSwipeDown = 5,        // vertical, toward larger image y
    kCircleClockwise = -1, // as the camera sees it (image y downwards)
    kCircleCounterClockwise = 1,
};

// The mask bit (and lParam) of a gesture code; 0 for none.
int gesture_mask_bit(int code);

class Gestures {
public:
    Gestures();

    // Registration: a change of window or mask replaces the target; a null window unregisters.
    // Returns whether the stored target changed.
    bool set_target(HWND window, UINT message, int mask);
    void set_enabled(int enable);
    bool enabled() const { return enable_ != 0; }
    // The pending gesture code when gestures are enabled, else 0.
    int code() const { return enabled() ? code_ : 0; }
    void set_code(int code) { code_ = code; }

    // Classifies the first track's trajectory in the peak history (newest first): a circle, else
    // a swipe. `near_now`: a near object was found in this step; `continuing`: it was found in
    // the previous step too. At most one trajectory gesture per 2000 ms. Returns the code or 0.
    int classify(const PeakHistory& history, bool near_now, bool continuing, uint32_t now_ms);

    // A swipe right after near mode began, from the ring of first near points. Returns 2, 3 or 0.
    int quick_swipe(const NearPointRing& ring);
    // Takes a quick swipe's code as the gesture.
    void accept_quick(int code, uint32_t now_ms);

    // Forgets the repeat count 1600 ms after the last post.
    void expire(uint32_t now_ms);
    // Posts the pending gesture to the registered window (when its bit is in the mask).
    void post_pending(uint32_t now_ms);

    std::span<const TracePoint> trace() const { return trace_; }
    int repeat_count() const { return repeat_; }

    // The rules, on the trace as it stands (exposed for tests).
    int circle_rule();
    int swipe_rule_continuing();
    int swipe_rule_new();

private:
    void start_trace(const TracePoint& p);
    void add_to_trace(const TracePoint& p);
    void cut_trace(std::size_t n) { trace_.resize(std::min(n, trace_.size())); }

    int enable_ = 1;
    int code_ = 0;
    int last_code_ = 0;
    uint32_t last_time_ = 0; // process clock of the last trajectory gesture
    HWND window_ = nullptr;
    UINT message_ = 0;
    int mask_ = 0;
    uint32_t last_post_ = 0; // process clock of the last post
    int repeat_ = 0;

    std::vector<TracePoint> trace_; // newest first
    float sum_[3] = {};
    float mean_[3] = {};
    int min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
};

} // namespace zyta::handtrack
