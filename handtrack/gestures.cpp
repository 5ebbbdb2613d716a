#include "gestures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zyta::handtrack {
namespace {

constexpr int kWidth = kTrackerWidth;
constexpr int kHeight = kTrackerHeight;
// Fractions of the grid the rules measure extents with (grid pixels, truncated).
constexpr int kSixthWidth = kWidth / 6;
constexpr int kQuarterWidth = kWidth / 4;
constexpr int kThirdWidth = kWidth / 3;
constexpr int kHalfWidth = kWidth / 2;
constexpr int kQuarterHeight = kHeight / 4;
constexpr int kThirdHeight = kHeight / 3;
constexpr uint32_t kGestureQuietMs = 2000; // one trajectory gesture per this time
constexpr uint32_t kRepeatWindowMs = 1600; // posts closer than this count as repeats
constexpr int kMaxRepeatsToSwitch = 4;     // beyond this, a different gesture counts as the last
constexpr int kMinTracePoints = 6;
constexpr float kSameDepthMm = 200;

// Circle rule.
constexpr int kCircleCheckFrom = 8;
constexpr int kCircleMinPoints = 16;
constexpr float kCircleClosePx = 16;
constexpr float kCircleMinRadius = 26;
constexpr float kCircleRoundness = 0.25f;

// Swipe rules.
constexpr float kSwipeRestPx = 8;
constexpr int kQuickMinEntries = 6;
constexpr float kQuickSameDepthMm = 300;
constexpr int kNewSwipeWalk = 12;
constexpr float kNewSwipeStepPx = 8;
constexpr int kNewSwipeSteps = 4;
constexpr int kNewSwipeDepthMm = 300;

float distance(const TracePoint& a, const TracePoint& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

TracePoint point0(const PeakRecord& r) {
    return {r.position[0][0], r.position[0][1], r.position[0][2]};
}

bool same_place(const TracePoint& a, const TracePoint& b) {
    return a.x == b.x && a.y == b.y;
}

} // namespace

int gesture_mask_bit(int code) {
    switch (code) {
    case kSwipeToRight:
        return 0x01;
    case kSwipeToLeft:
        return 0x02;
    case kSwipeUp:
        return 0x04;
    case kSwipeDown:
        return 0x08;
    case kCircleClockwise:
        return 0x40;
    case kCircleCounterClockwise:
        return 0x80;
    default:
        return 0;
    }
}

Gestures::Gestures() {
    trace_.reserve(PeakHistory::kCapacity);
}

bool Gestures::set_target(HWND window, UINT message, int mask) {
    if (window_ == nullptr && window == nullptr) return false;
    if (window == window_ && mask == mask_) return false;
    window_ = nullptr;
    message_ = 0;
    mask_ = mask;
    if (window != nullptr) {
        window_ = window;
        message_ = message;
    }
    return true;
}

void Gestures::set_enabled(int enable) {
    enable_ = enable;
    last_time_ = 0;
}

void Gestures::start_trace(const TracePoint& p) {
    trace_.clear();
    trace_.push_back(p);
    sum_[0] = p.x;
    sum_[1] = p.y;
    sum_[2] = p.z;
    min_x_ = max_x_ = int(p.x);
    min_y_ = max_y_ = int(p.y);
}

void Gestures::add_to_trace(const TracePoint& p) {
    trace_.push_back(p);
    sum_[0] += p.x;
    sum_[1] += p.y;
    sum_[2] += p.z;
    min_x_ = std::min(min_x_, int(p.x));
    max_x_ = std::max(max_x_, int(p.x));
    min_y_ = std::min(min_y_, int(p.y));
    max_y_ = std::max(max_y_, int(p.y));
}

int Gestures::classify(const PeakHistory& history, bool near_now, bool continuing,
                       uint32_t now_ms) {
    if (!enabled()) return 0;
    if (last_time_ != 0 && now_ms - last_time_ > kGestureQuietMs) {
        last_time_ = 0;
        repeat_ = 0;
    }
    if (last_time_ != 0) return 0;
    trace_.clear();
    if (history.empty()) return 0;

    // Point 0 of every entry, newest first, once per place it stopped at.
    const TracePoint first = point0(history.newest());
    start_trace(first);
    TracePoint reference = first;
    for (int i = 1; i < history.size(); ++i) {
        const TracePoint p = point0(history.from_newest(i));
        if (same_place(p, reference)) continue;
        reference = p;
        if (near_now && std::fabs(p.z - first.z) > kSameDepthMm) continue;
        add_to_trace(p);
    }
    const std::size_t n = trace_.size();
    if (n < std::size_t(kMinTracePoints)) return 0;
    for (int i = 0; i < 3; ++i) mean_[i] = sum_[i] / float(n);

    int code = circle_rule();
    if (code == 0) code = continuing ? swipe_rule_continuing() : swipe_rule_new();
    if (code == 0) return 0;
    if (last_code_ != 0 && last_code_ != code) {
        if (repeat_ <= kMaxRepeatsToSwitch) {
            repeat_ = 0;
        } else {
            code = last_code_;
        }
    }
    last_code_ = code;
    last_time_ = now_ms;
    return code;
}

// A loop: after at least 8 points the trace comes back within 16 pixels of its newest point,
// having spanned more than a sixth of the width and a quarter of the height; at least 16
// points, round enough (distances from the centre vary by less than a quarter of their mean).
int Gestures::circle_rule() {
    const std::size_t n = trace_.size();
    if (n == 0) return 0;
    const TracePoint& p0 = trace_[0];
    float min_x = p0.x, max_x = p0.x, min_y = p0.y, max_y = p0.y;
    std::size_t closed = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const TracePoint& p = trace_[i];
        if (i >= kCircleCheckFrom && distance(p, p0) <= kCircleClosePx &&
            max_x - min_x > float(kSixthWidth) && max_y - min_y > float(kQuarterHeight)) {
            closed = i;
            break;
        }
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    if (closed < std::size_t(kCircleMinPoints)) return 0; // also when it never closed
    cut_trace(closed);
    const TracePoint centre{mean_[0], mean_[1], mean_[2]};
    float radius = 0;
    for (const TracePoint& p : trace_) radius += distance(p, centre);
    radius /= float(closed);
    float spread = 0;
    for (const TracePoint& p : trace_) spread += std::fabs(distance(p, centre) - radius);
    spread /= float(closed);
    if (!(radius > kCircleMinRadius && radius * kCircleRoundness > spread)) return 0;

    // Turning direction of the oldest points kept.
    const std::size_t i = closed;
    auto x = [&](std::size_t j) { return trace_[j].x; };
    auto y = [&](std::size_t j) { return trace_[j].y; };
    float t = (y(i - 3) - y(i - 4)) * (x(i - 1) - x(i - 3)) -
              (x(i - 3) - x(i - 4)) * (y(i - 1) - y(i - 3));
    if (t == 0) {
        t = (x(i - 1) - x(i - 3)) * (y(i - 4) - y(i - 5)) -
            (y(i - 1) - y(i - 3)) * (x(i - 4) - x(i - 5));
    }
    if (t == 0) return 0;
    return t < 0 ? kCircleCounterClockwise : kCircleClockwise;
}

// While near mode continues: the trace came to rest (two points in a row within 8 pixels of the
// newest) after spanning more than a quarter of the width (or a third of the height) while
// staying flat in the other direction.
int Gestures::swipe_rule_continuing() {
    const std::size_t n = trace_.size();
    if (n < 2) return 0;
    const TracePoint& p0 = trace_[0];
    int min_x = int(p0.x), max_x = min_x, min_y = int(p0.y), max_y = min_y;
    TracePoint previous{0, 0, 0};
    for (std::size_t i = 1; i < n; ++i) {
        const TracePoint& p = trace_[i];
        if (distance(p, p0) <= kSwipeRestPx && distance(p, previous) <= kSwipeRestPx) {
            const int ex = std::abs(max_x - min_x), ey = std::abs(max_y - min_y);
            if (ex > kQuarterWidth && ey < kThirdHeight) {
                cut_trace(i);
                return previous.x < mean_[0] ? kSwipeToRight : kSwipeToLeft;
            }
            if (ey > kThirdHeight && ex < kThirdWidth) {
                cut_trace(i);
                return previous.y < mean_[1] ? kSwipeDown : kSwipeUp;
            }
        }
        previous = p;
        min_x = std::min(min_x, int(p.x));
        max_x = std::max(max_x, int(p.x));
        min_y = std::min(min_y, int(p.y));
        max_y = std::max(max_y, int(p.y));
    }
    return 0;
}

// A hand that just came near at one side of the picture: the recent points, at about its
// height and depth, moved steadily one way across more than half the width.
int Gestures::swipe_rule_new() {
    if (trace_.empty()) return 0;
    const TracePoint p0 = trace_[0];
    if (float(kQuarterWidth) < p0.x && p0.x < float(kWidth - kQuarterWidth)) return 0;
    std::size_t kept = 1;
    for (std::size_t j = 1; j < trace_.size(); ++j) {
        const TracePoint& p = trace_[j];
        if (std::fabs(p.y - p0.y) <= float(kQuarterHeight) &&
            std::abs(int(p.z) - int(p0.z)) <= kNewSwipeDepthMm)
            trace_[kept++] = p;
    }
    cut_trace(kept);

    int min_x = int(p0.x), max_x = min_x;
    int direction = 0, steps = 0;
    float start_x = p0.x;
    const std::size_t walk = std::min(trace_.size(), std::size_t(kNewSwipeWalk));
    for (std::size_t i = 0; i < walk; ++i) {
        const TracePoint& p = trace_[i];
        min_x = std::min(min_x, int(p.x));
        max_x = std::max(max_x, int(p.x));
        if (i < 2) continue;
        const TracePoint& a = trace_[i - 2];
        const TracePoint& b = trace_[i - 1];
        const float dx = p.x - b.x;
        const int now = dx > kNewSwipeStepPx    ? kSwipeToLeft
                        : dx < -kNewSwipeStepPx ? kSwipeToRight
                                                : 0;
        if (now == 0 && direction == 0) {
            steps = 0;
            continue;
        }
        if (now != 0 && now != direction) {
            direction = now;
            start_x = p.x;
            steps = 0;
        }
        const float dot = (b.x - a.x) * (p.x - b.x) + (b.y - a.y) * (p.y - b.y);
        if (dot > 0) ++steps;
        if (steps > kNewSwipeSteps && std::fabs(p.x - start_x) > float(kHalfWidth)) {
            if (min_x < kHalfWidth && max_x < kHalfWidth) return 0; // one side only: not across
            if (min_x > kHalfWidth && max_x > kHalfWidth) return 0;
            cut_trace(i);
            if (direction == kSwipeToLeft) return kSwipeToLeft;
            return p.x < mean_[0] ? kSwipeToRight : kSwipeToLeft;
        }
    }
    return 0;
}

// Right after near mode began and ended again: the first near points crossed the middle of the
// picture from one side to the other at about the same height and depth.
int Gestures::quick_swipe(const NearPointRing& ring) {
    if (!enabled()) return 0;
    trace_.clear();
    if (ring.empty()) return 0;
    auto at = [&](int i) {
        const TrackPoint& t = ring.from_newest(i);
        return TracePoint{t.x, t.y, t.depth};
    };
    const TracePoint first = at(0);
    start_trace(first);
    TracePoint last = first;
    int counted = 1;
    for (int i = 1; i < ring.size(); ++i) {
        const TracePoint p = at(i);
        if (same_place(p, last)) {
            ++counted;
        } else if (std::fabs(p.z - first.z) <= kQuickSameDepthMm) {
            add_to_trace(p);
            last = p;
            ++counted;
        }
    }
    if (counted < kQuickMinEntries || min_x_ > 100 || max_x_ <= 219 || max_y_ - min_y_ > 120)
        return 0;
    return last.x > first.x ? kSwipeToLeft : kSwipeToRight;
}

void Gestures::accept_quick(int code, uint32_t now_ms) {
    if (code != last_code_) repeat_ = 0;
    code_ = code;
    last_code_ = code;
    last_time_ = now_ms;
}

void Gestures::expire(uint32_t now_ms) {
    if (last_post_ != 0 && now_ms - last_post_ > kRepeatWindowMs) {
        last_post_ = 0;
        repeat_ = 0;
    }
}

void Gestures::post_pending(uint32_t now_ms) {
    if (code_ == 0 || window_ == nullptr || message_ == 0) return;
    const int bit = gesture_mask_bit(code_);
    if ((bit & mask_) != 0) {
        ++repeat_;
        zyta_post_message(window_, message_, WPARAM(repeat_), LPARAM(bit));
        last_post_ = now_ms;
    }
    code_ = 0;
}

} // namespace zyta::handtrack
