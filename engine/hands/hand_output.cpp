/*
 * Turns the tracked hands and their history into smoothed output and gesture results. smooth_hands
 * walks the history newest first and averages each valid slot over consecutive nearby entries,
 * using a Smoothing accumulator per slot. side_in_step moves one SideIn through a state machine as
 * a hand crosses the edges of a region, and side_in_summary maps its state to a side.
 * take_pending_gesture turns a finished side-in state or a circle into a bit, then resets both.
 * detect_circle looks for a closed loop in the recent centres of hand 0 and gives its turning
 * direction.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <zyta/engine/hand_output.h>
#include <zyta/engine/measures.h>

namespace zyta::engine {

namespace {

// Marks a slot that is invalid or has stopped accumulating; smooth_hands skips such slots.
constexpr int kFinished = -1;

struct Smoothing {
    int counter = kFinished;
    int ref_x = 0;
    int ref_y = 0;
    int64_t sum_x = 0;
    int64_t sum_y = 0;
    int64_t sum_depth = 0;
    RECT box{};
    bool added = false;

    // The mean uses integer division, which truncates: a sum of 7 over 2 entries gives 3.
    void finish(HandObject& out) {
        if (counter > 0) {
            out.centre_x = int32_t(sum_x / counter);
            out.centre_y = int32_t(sum_y / counter);
            out.depth = int32_t(sum_depth / counter);
        }
        counter = kFinished;
    }
    void add(const HandObject& e) {
        sum_x += e.centre_x;
        sum_y += e.centre_y;
        sum_depth += e.depth;
        if (!added) {
            // The first entry seeds the box as a single point, so it is never widened from the
            // zeroed initial RECT.
            box = {e.centre_x, e.centre_y, e.centre_x, e.centre_y};
            added = true;
        } else {
            box.left = std::min(box.left, e.centre_x);
            box.top = std::min(box.top, e.centre_y);
            box.right = std::max(box.right, e.centre_x);
            box.bottom = std::max(box.bottom, e.centre_y);
        }
        ++counter;
    }
};

} // namespace

// Returns false only for an empty history, and then leaves out untouched.
bool smooth_hands(const DetectionProfile& profile, TrackState& state, HandPair& out, uint32_t now) {
    if (state.history.empty()) return false;
    out = state.hands;
    std::array<Smoothing, kSlotCount> sm{};
    for (int h = 0; h < kSlotCount; ++h) {
        HandObject& o = out[std::size_t(h)];
        if (!o.valid) continue;
        Smoothing& s = sm[std::size_t(h)];
        s.ref_x = o.centre_x;
        s.ref_y = o.centre_y;
        // Zeroed so that a slot with no usable entry has nothing stale; the loop after the walk
        // marks such a slot invalid.
        o.centre_x = o.centre_y = o.depth = 0;
        // Collapses the type to 1 for closed and 0 for open.
        o.type = is_closed_type(o.type) ? 1 : 0;
        s.counter = 0;
    }
    state.history.walk_newest_first([&](const HandPair& entry) {
        for (int h = 0; h < kSlotCount; ++h) {
            Smoothing& s = sm[std::size_t(h)];
            if (s.counter == kFinished) continue;
            const HandObject& e = entry[std::size_t(h)];
            // Entries with no mode, and slot 0 entries with moves of 3 or less, are skipped but do
            // not end the slot.
            if (e.mode == kModeNone || (h == 0 && e.moves <= 3)) continue;
            HandObject& o = out[std::size_t(h)];
            const float d = std::hypot(float(e.centre_x - s.ref_x), float(e.centre_y - s.ref_y));
            // A slot ends once it holds more than smooth_count entries, or when this entry is
            // older than smooth_age_ms and it holds at least one. "far" compares against rect
            // width over the divisor: a width of 120 and a divisor of 4 give a 30 pixel limit. A
            // far entry before any added one is skipped, and after one it ends the slot.
            const bool enough = s.counter > profile.smooth_count ||
                                (s.counter > 0 && now - e.first_seen > profile.smooth_age_ms);
            const bool far = d > float(width_of(o.rect)) / float(profile.smooth_distance_divisor);
            if (enough || (far && s.counter > 0)) {
                s.finish(o);
                break; // the other hand skips this entry
            }
            if (!far) s.add(e);
        }
        // The walk continues only while some slot is still accumulating.
        return sm[0].counter != kFinished || sm[1].counter != kFinished;
    });
    for (int h = 0; h < kSlotCount; ++h) {
        Smoothing& s = sm[std::size_t(h)];
        HandObject& o = out[std::size_t(h)];
        // A counter of 0 means a valid slot found no usable entry. A positive counter means the
        // history ran out first, and the entries gathered so far are averaged.
        if (s.counter == 0) {
            o.valid = 0;
            o.last_seen = 0;
        } else if (s.counter > 0) {
            s.finish(o);
        }
        // The stored hand's region becomes the box of the averaged centres.
        if (s.added) state.hands[std::size_t(h)].region = s.box;
    }
    return true;
}

// States 1-2 track the right edge, 3-4 the left and 6-7 the top; 8, 9 and 10 are final and left
// unchanged. A tick older than 2000 ms resets the state before the step.
void side_in_step(SideIn& s, int centre_x, int centre_y, const RECT& region, uint32_t now) {
    if (s.tick != 0 && now - s.tick > 2000) s.state = 0;
    if (s.state > 7) return;
    const int x = kImageWidth - centre_x; // mirrored view
    const int y = centre_y;
    const RECT& r = region;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // At exactly the middle height, low and high are both false.
    const bool low = y > r.top + h / 2;
    const bool high = y < r.top + h / 2;
    const int middle_offset = std::abs(x - w / 2 - r.left);
    auto go = [&](int next, bool stamp) {
        s.state = next;
        if (stamp) s.tick = now;
    };
    switch (s.state) {
    case 0:
        // For example, with left 0 and right 300, w/6 is 50, so state 1 needs 250 < x < 284 in the
        // lower half.
        if (r.right - w / 6 < x && x < r.right - 16 && low)
            go(1, false);
        else if (r.left + 16 < x && x < r.left + w / 6 && low)
            go(3, false);
        else if (r.top < y && y < r.top + h / 6 && middle_offset < w / 4)
            go(6, false);
        break;
    case 1:
        if (high || x < r.right - w / 6)
            go(0, false);
        else if (x > r.right)
            go(2, true);
        else
            go(1, true);
        break;
    case 2:
        if (high || x < r.right - w / 6)
            go(0, false);
        else if (x < r.right)
            go(8, true);
        break;
    case 3:
        if (!high && x <= r.left + w / 6)
            go(x < r.left ? 4 : 3, true);
        else
            go(0, false);
        break;
    case 4:
        if (high || x > r.left + w / 6)
            go(0, false);
        else if (r.left < x && x < r.left + w / 6)
            go(9, true);
        break;
    case 6:
        if (middle_offset <= w / 4 && y <= r.top + h / 2)
            go(y < r.top ? 7 : 6, true);
        else
            go(0, false);
        break;
    case 7:
        if (middle_offset > w / 4)
            go(0, false);
        else if (r.top < y && y < r.top + 16)
            go(10, true);
        break;
    default:
        break;
    }
    // Moves that do not stamp keep the old tick, so more than 800 ms without a stamped step
    // returns to state 0.
    if (s.tick != 0 && now - s.tick > 800) s.state = 0;
    if (s.state == 0) s.tick = 0;
}

// Gives 3 for right, 2 for left and 1 for top. It gives 0 when idle, when both hands are seen, or
// after 2000 ms without a tick.
int side_in_summary(SideIn& s, bool both_hands, uint32_t now) {
    if (s.tick != 0 && now - s.tick > 2000) {
        s.state = 0;
        s.tick = 0;
    }
    if (s.state == 0 || both_hands) return 0;
    switch (s.state) {
    case 1:
    case 2:
    case 8:
        return 3;
    case 3:
    case 4:
    case 9:
        return 2;
    case 6:
    case 7:
    case 10:
        return 1;
    default:
        return 0;
    }
}

// Circle bits win over side-in bits because they are assigned later. The repeat count grows while
// the posted circle value stays the same, including 0 for successive side-in posts.
int take_pending_gesture(PendingGestures& g) {
    if (g.side_in.state < 8 && g.circle == 0) return 0;
    int bits = 0;
    if (g.side_in.state == 8) bits = kSideInRightBit;
    if (g.side_in.state == 9) bits = kSideInLeftBit;
    if (g.side_in.state == 10) bits = kSideInTopBit;
    if (g.circle == -1) bits = kCircleMinusBit;
    if (g.circle == 1) bits = kCirclePlusBit;
    g.repeat_count = g.circle == g.last_posted_circle ? g.repeat_count + 1 : 0;
    g.last_posted_circle = g.circle;
    g.side_in = {};
    g.circle = 0;
    return bits;
}

namespace {

// Turning direction at the end of a closed loop; 0 when the last points are collinear.
int64_t cross(const CirclePoint& a, const CirclePoint& b, const CirclePoint& c,
              const CirclePoint& d) {
    return int64_t(a.x - b.x) * (c.y - d.y) - int64_t(a.y - b.y) * (c.x - d.x);
}

} // namespace

// Returns -1, 1 or 0. Points are hand 0 centres, newest first. Entries that are not detected are
// skipped, and the walk stops at the first detected entry older than 1200 ms.
int detect_circle(const HandHistory& history, uint32_t now_tick, int width, int height,
                  std::vector<CirclePoint>& points) {
    points.clear();
    history.walk_newest_first([&](const HandPair& entry) {
        const HandObject& e = entry[0];
        if (e.mode != kModeDetected) return true;
        if (now_tick - e.last_seen > 1200) return false;
        points.push_back({e.centre_x, e.centre_y, e.depth});
        return true;
    });
    if (points.size() < 8) return 0;
    const CirclePoint start = points[0];
    RECT box{start.x, start.y, start.x, start.y};
    int64_t sum_x = start.x;
    int64_t sum_y = start.y;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const CirclePoint& p = points[i];
        const double to_start = std::hypot(double(p.x - start.x), double(p.y - start.y));
        // A loop closes when a point after index 10 comes within 16 pixels of the newest one and
        // the box spans enough: with 640 by 480 that means more than 106 wide and more than 120
        // tall. Here n is the number of points before the closing one.
        if (i > 10 && to_start < 16.0 && box.right - box.left > width / 6 &&
            box.bottom - box.top > height / 4) {
            const std::size_t n = i;
            if (n <= 15) return 0;
            const double cx = double(sum_x) / double(n);
            const double cy = double(sum_y) / double(n);
            points.resize(n);
            double r = 0;
            for (const CirclePoint& q : points) r += std::hypot(q.x - cx, q.y - cy);
            r /= double(n);
            double m = 0;
            for (const CirclePoint& q : points) m += std::abs(std::hypot(q.x - cx, q.y - cy) - r);
            m /= double(n);
            // r is the mean radius and m is the mean absolute deviation from it. For a width of
            // 640, r must exceed 53 and m must stay below half of r.
            if (!(r > double(width / 12) && m < r * 0.5)) return 0;
            const auto& P = points;
            // The points are newest first, so indices near n are the oldest ones in the loop. If
            // they are collinear, one point further back is tried.
            int64_t c = cross(P[n - 1], P[n - 3], P[n - 3], P[n - 4]);
            if (c == 0) c = cross(P[n - 1], P[n - 3], P[n - 4], P[n - 5]);
            if (c == 0) return 0;
            return c >= 0 ? -1 : 1;
        }
        sum_x += p.x;
        sum_y += p.y;
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    return 0;
}

} // namespace zyta::engine
