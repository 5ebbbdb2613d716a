/*
 * Keeps the tracked hands current and decides where the next detection pass searches. housekeeping
 * drops hands unseen for too long, or all of them after 600 ms without a detection, and refreshes
 * each survivor's extent box from the history. plan_search_regions then fills the job's slots by
 * the profile's planning rule: around each tracked hand or face while a detection is under way,
 * else one slot chosen by the fallback cycle, which the caller keeps between passes. Every active
 * region is then clamped to the detection image, and an out-of-range centre depth is reset to 0.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <zyta/engine/planning.h>

namespace zyta::engine {

namespace {

// A detection older than 600 ms drops every hand; with drop_few_moves, a hand that made fewer than
// 4 moves within 2000 ms of first being seen is dropped as well.
constexpr uint32_t kAllDroppedAfterMs = 600;
constexpr uint32_t kFewMovesAfterMs = 2000;
constexpr int kFewMoves = 4;

RECT widen(const RECT& r, int dx, int dy) {
    return {r.left - dx, r.top - dy, r.right + dx, r.bottom + dy};
}

RECT reflect_outward(const RECT& r) {
    // Extends the rectangle by its own width and height on each side, same centre: {100, 50, 140,
    // 90} becomes {60, 10, 180, 130}.
    return {2 * r.left - r.right, 2 * r.top - r.bottom, 2 * r.right - r.left, 2 * r.bottom - r.top};
}

CentreDepth centre_of(const RECT& r, int depth) {
    return {r.left + width_of(r) / 2, r.top + height_of(r) / 2, depth};
}

// Moves the region's edges outward by `step` in the directions the movement flags name.
void grow_by_flags(RECT& r, int flags, int step) {
    if (flags & kMovingLeft) r.left -= step;
    if (flags & kMovingRight) r.right += step;
    if (flags & kMovingUp) r.top -= step;
    if (flags & kMovingDown) r.bottom += step;
}

// Centres of the history entries of `slot` seen within `window_ms`, and the hand's own.
RECT centre_extent(const HandHistory& history, int slot, const HandObject& hand, uint32_t now,
                   uint32_t window_ms) {
    // The box starts at the hand's own centre, so it is never empty; an entry older than window_ms
    // answers false and adds nothing.
    RECT box{hand.centre_x, hand.centre_y, hand.centre_x, hand.centre_y};
    history.walk_newest_first([&](const HandPair& entry) {
        const HandObject& e = entry[std::size_t(slot)];
        if (now - e.last_seen > window_ms) return false;
        box.left = std::min(box.left, e.centre_x);
        box.top = std::min(box.top, e.centre_y);
        box.right = std::max(box.right, e.centre_x);
        box.bottom = std::max(box.bottom, e.centre_y);
        return true;
    });
    return box;
}

float distance_squared(POINT p, int x, int y) {
    const float dx = float(p.x - x);
    const float dy = float(p.y - y);
    return dx * dx + dy * dy;
}

void clamp_region(RECT& r, int width, int height) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    // Right and bottom may end up equal to width and height, one past the last pixel.
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
}

// Slot 1 looks for the other hand on the mirrored side of slot 0's region, at its height.
void mirror_slot0(DetectionJob& job) {
    job.max_size[1] = job.max_size[0];
    job.min_size[1] = job.min_size[0];
    const RECT& r0 = job.search_region[0];
    // A slot 0 centre left of the default region's middle gives slot 1 the span from r0's right
    // edge to the image's right edge, else from 0 to r0's left edge. The centre mirrors about 320,
    // so x 100 becomes 220.
    const int middle = (job.default_region.left + job.default_region.right) / 2;
    job.search_region[1] = job.centre[0].x < middle ? RECT{r0.right, r0.top, kImageWidth, r0.bottom}
                                                    : RECT{0, r0.top, r0.left, r0.bottom};
    job.centre[1] = {kImageWidth - job.centre[0].x, job.centre[0].y, job.centre[0].depth};
    job.type[1] = 0;
    job.variant[1] = 0;
    job.flags[1] = 0;
    job.active[1] = 1;
}

// Depth camera: a slot around a tracked hand, helped by the depth peak that matches it.
struct PeakMatch {
    int best = 0;
    bool used = false;
};

PeakMatch match_peak(const HandObject& hand, const MotionModel& motion, const PeakQuery& peaks,
                     int& n, const ViewMapping& mapping, uint32_t now) {
    PeakMatch m;
    if (n <= 0) return m;
    auto mapped = [&](int i) {
        const PeakPoint& p = peaks.points[std::size_t(i)];
        return mapping.map_point(p.x, p.y);
    };
    // Peak 0 is the starting best whatever its seen flag; later peaks count only when seen. The
    // peak nearest the hand's centre in the detection image wins.
    float d2 = distance_squared(mapped(0), hand.centre_x, hand.centre_y);
    for (int i = 1; i < n; ++i) {
        if (peaks.points[std::size_t(i)].seen == 0) continue;
        const float d = distance_squared(mapped(i), hand.centre_x, hand.centre_y);
        if (d < d2) {
            d2 = d;
            m.best = i;
        }
    }
    // A best peak more than 100 mm from the hand's depth sets n to 0. n is shared across both
    // slots in plan_depth_tracked, so slot 1 then matches no peak and no other-peak slot is
    // planned.
    if (std::abs(int(peaks.points[std::size_t(m.best)].depth) - hand.depth) > 100) {
        n = 0;
        return m;
    }
    // Without an initialised motion model the peak is matched but not used.
    if (!motion.initialised) return m;
    const float dt = float(now - motion.last_move_tick);
    const float d = std::sqrt(d2);
    // Used only when the distance fits both components' reach over the time since the last move:
    // 50 ms at velocity plus acceleration 0.4 allows 20 pixels.
    m.used = d <= dt * (motion.velocity[0] + motion.acceleration[0]) &&
             d <= dt * (motion.velocity[1] + motion.acceleration[1]);
    return m;
}

void plan_tracked_hand(const TrackState& state, DetectionJob& job, int s, bool both,
                       const PeakQuery& peaks, int& n, PeakMatch& match, const ViewMapping& mapping,
                       uint32_t now) {
    const HandObject& hand = state.hands[std::size_t(s)];
    const bool closed = is_closed_type(hand.type);
    job.variant[std::size_t(s)] = hand.variant;
    match = match_peak(hand, state.motion[std::size_t(s)], peaks, n, mapping, now);

    RECT& peak_box = job.peak_box[std::size_t(s)];
    if (match.used) {
        peak_box = mapping.map_rect(peaks.points[std::size_t(match.best)].box);
        // A peak box taller than wide is cut to a square from its top.
        if (height_of(peak_box) > width_of(peak_box))
            peak_box.bottom = peak_box.top + width_of(peak_box);
    } else {
        peak_box = hand.rect; // an ignored peak widens nothing
    }
    job.previous_rect[std::size_t(s)] = hand.rect;
    int32_t& flags = job.flags[std::size_t(s)];
    flags = hand.flags;

    const RECT& r = hand.rect;
    const int w = width_of(r);
    const int h = height_of(r);
    RECT& region = job.search_region[std::size_t(s)];
    // Carried hands widen by half (closed) or a quarter of their size per side; detected hands and
    // two-hand tracks by a quarter; a lone closed hand by half. A lone open hand in any other mode
    // spans the peak box or half a width beyond itself, whichever reaches further, and its
    // movement flags are replaced by kRegionWidened.
    if (hand.mode == kModeCarried) {
        region = closed ? widen(r, w / 2, h / 2) : widen(r, w / 4, h / 4);
    } else if (hand.mode == kModeDetected || both) {
        region = widen(r, w / 4, h / 4);
    } else if (closed) {
        region = widen(r, w / 2, h / 2);
    } else {
        region = {std::min(peak_box.left, r.left - w / 2), r.top - h / 2,
                  std::max(peak_box.right, r.right + w / 2), r.bottom + h / 2};
        flags = kRegionWidened;
    }

    // Window sizes follow the hand's depth at the job's zoom, and both slots use this scale.
    const WindowRange sizes = window_sizes_for_depth(hand.depth, job.zoom);
    job.min_size[std::size_t(s)] = sizes.min;
    job.max_size[std::size_t(s)] = sizes.max;
    job.centre[std::size_t(s)] = hand.mode == kModeCarried
                                     ? CentreDepth{hand.centre_x, hand.centre_y, hand.depth}
                                     : centre_of(region, hand.depth);
    // After more than 9 consecutive detections the flagged edges move by max/q: with max 150 and q
    // 4 that is 37 pixels, and a hand unseen for over 300 ms gets the full 150.
    int q = hand.mode != kModeNone ? 4 : 2;
    if (now - hand.last_seen > 300) q = 1;
    if (state.consecutive > 9) grow_by_flags(region, flags, sizes.max / q);
    job.type[std::size_t(s)] = hand.type;
    job.active[std::size_t(s)] = 1;
}

// A second hand: a slot around the other depth peak. True when that slot is big enough to
// end planning.
bool plan_from_other_peak(DetectionJob& job, const PeakQuery& peaks, int n, int matched,
                          const ViewMapping& mapping, const PlanningInputs& in) {
    int other = -1;
    int best_gap = 0;
    // Takes the seen peak, other than slot 0's match, whose mapped top lies nearest slot 0's
    // region top, a hand at about the same height.
    for (int i = 0; i < n; ++i) {
        if (i == matched || peaks.points[std::size_t(i)].seen == 0) continue;
        const RECT box = mapping.map_rect(peaks.points[std::size_t(i)].box);
        const int gap = std::abs(box.top - job.search_region[0].top);
        if (other < 0 || gap < best_gap) {
            other = i;
            best_gap = gap;
        }
    }
    if (other < 0) return false;
    const RECT box = mapping.map_rect(peaks.points[std::size_t(other)].box);
    // Without a depth image the centre depth is 0.
    const int depth =
        in.depth_image != nullptr
            ? depth_of_rect(box, false, in.depth_image, job.width, job.height, job.depth_table)
            : 0;
    job.min_size[1] = job.min_size[0];
    job.max_size[1] = job.max_size[0];
    job.centre[1] = centre_of(box, depth);
    const int half = job.max_size[1] / 2;
    RECT& r1 = job.search_region[1];
    // A square of side max_size around the peak's centre: max 150 with centre (200, 120) gives
    // {125, 45, 275, 195}.
    r1 = {job.centre[1].x - half, job.centre[1].y - half, job.centre[1].x + half,
          job.centre[1].y + half};
    job.type[1] = 0;
    job.variant[1] = 0;
    job.flags[1] = 0;
    job.active[1] = 1;
    const RECT& r0 = job.search_region[0];
    // The slot is stretched to cover slot 0's rows and opened to the image edge on the side away
    // from slot 0.
    r1.top = std::min(r0.top, r1.top);
    r1.bottom = std::max(r0.bottom, r1.bottom);
    const int middle = (job.default_region.left + job.default_region.right) / 2;
    if (job.centre[0].x < middle)
        r1.right = kImageWidth;
    else
        r1.left = 0;
    const RECT& hand0 = job.previous_rect[0];
    // A slot no larger than hand 0's last rectangle returns false, and the caller's mirror_slot0
    // then overwrites slot 1.
    return height_of(r1) > height_of(hand0) && width_of(r1) > width_of(hand0);
}

bool second_hand_wanted(const TrackState& state, int slots, int two_hand_mode, uint32_t now) {
    // A second slot is added only early in a track (under 20 consecutive detections), within 800
    // ms of the last detection, in two-hand mode, with one slot planned and no loss recorded.
    return state.consecutive < 20 && now - state.last_detection < 800 && two_hand_mode != 0 &&
           slots == 1 && state.lost_time == 0;
}

int plan_depth_tracked(const TrackState& state, DetectionJob& job, const PlanningInputs& in) {
    const ViewMapping mapping = view_mapping(job);
    int n = in.peaks.count;
    const bool both = state.hands[0].valid && state.hands[1].valid;
    std::array<PeakMatch, kSlotCount> match{};
    int slots = 0;
    for (int s = 0; s < kSlotCount; ++s) {
        if (s == 1) job.variant[0] = 0;
        job.active[std::size_t(s)] = 0;
        if (!state.hands[std::size_t(s)].valid) continue;
        plan_tracked_hand(state, job, s, both, in.peaks, n, match[std::size_t(s)], mapping, in.now);
        ++slots;
    }
    // A lone hand 1 keeps its own slot: searching for a hand 0 beside it would replace hand
    // 1's slot by a mirror of the new one.
    if (job.active[0] && second_hand_wanted(state, slots, in.two_hand_mode, in.now)) {
        // n is still above 0 only while slot 0's peak agreed in depth; otherwise, or when that
        // slot is too small, slot 1 mirrors slot 0.
        if (n > 0 && plan_from_other_peak(job, in.peaks, n, match[0].best, mapping, in)) return 2;
        mirror_slot0(job);
        return 2;
    }
    return slots;
}

int plan_webcam_tracked(const TrackState& state, DetectionJob& job, const PlanningInputs& in) {
    const bool both = state.hands[0].valid && state.hands[1].valid;
    int slots = 0;
    for (int s = 0; s < kSlotCount; ++s) {
        job.active[std::size_t(s)] = 0;
        const HandObject& hand = state.hands[std::size_t(s)];
        if (!hand.valid) continue;
        const bool closed = is_closed_type(hand.type);
        job.variant[std::size_t(s)] = hand.variant;
        job.previous_rect[std::size_t(s)] = hand.rect;
        job.peak_box[std::size_t(s)] = hand.rect;
        int32_t& flags = job.flags[std::size_t(s)];
        flags = hand.flags;
        const RECT& r = hand.rect;
        const int w = width_of(r);
        const int h = height_of(r);
        RECT& region = job.search_region[std::size_t(s)];
        bool grow = true;
        // Mode 3 widens by half the hand's size per side.
        if (hand.mode == 3) {
            region = widen(r, w / 2, h / 2);
        } else if (hand.mode == kModeNone && !both) {
            if (closed) {
                region = widen(r, w / 2, h / 2);
            } else {
                // A lone open hand with no mode widens by three quarters per side, takes
                // kRegionWidened as its flags and is not grown further.
                region = widen(r, 3 * w / 4, 3 * h / 4);
                flags = kRegionWidened;
                grow = false;
            }
        } else if (hand.mode == kModeDetected || hand.mode == kModeCarried || both) {
            region = closed ? widen(r, w / 2, h / 2) : widen(r, w / 4, h / 4);
        } // any other mode keeps the region as it was

        // The webcam has no depth, so both the window sizes and the centre depth of 0 come from
        // the hand's width alone.
        const WindowRange sizes = window_sizes_for_width(w);
        job.min_size[std::size_t(s)] = sizes.min;
        job.max_size[std::size_t(s)] = sizes.max;
        job.centre[std::size_t(s)] = hand.mode == kModeCarried
                                         ? CentreDepth{hand.centre_x, hand.centre_y, 0}
                                         : centre_of(region, 0);
        if (grow) {
            // Flagged edges grow by 1.5 widths by default; a steady track (over 9 detections, seen
            // within 200 ms) grows by 2 widths over 4 or 2 parts, halved again on kJump. With w
            // 60: 90 pixels, else 30, or 15 after a jump.
            int length = 3 * w / 2;
            int parts = 1;
            if (state.consecutive > 9 && in.now - hand.last_seen <= 200) {
                length = 2 * w;
                parts = hand.mode != kModeNone ? 4 : 2;
                if (flags & kJump) parts *= 2;
            }
            grow_by_flags(region, flags, length / parts);
        }
        job.type[std::size_t(s)] = hand.type;
        job.active[std::size_t(s)] = 1;
        ++slots;
    }
    if (job.active[0] && second_hand_wanted(state, slots, in.two_hand_mode, in.now)) {
        mirror_slot0(job);
        return 2;
    }
    return slots;
}

// A tracked face: one slot around it (around its last search region when it was missed).
int plan_face_tracked(const TrackState& state, DetectionJob& job) {
    const HandObject& face = state.hands[0];
    job.active = {0, 0};
    if (!face.valid) return 0;
    const RECT& r = face.rect;
    const int w = width_of(r);
    const int h = height_of(r);
    RECT& region = job.search_region[0];
    if (face.mode == kModeNone)
        region = widen(region, w / 2, h / 2);
    else if (face.mode == kModeCarried)
        region = widen(r, w / 4, h / 4);
    else
        region = widen(r, w / 3, h / 3);
    const WindowRange sizes =
        face_window_sizes(face.depth, width_of(job.zoom_area), job.view_width);
    job.min_size[0] = sizes.min;
    job.max_size[0] = sizes.max;
    job.previous_rect[0] = r;
    job.peak_box[0] = r;
    job.flags[0] = face.flags;
    job.type[0] = 0;
    job.variant[0] = 0;
    job.centre[0] = face.mode == kModeCarried
                        ? CentreDepth{face.centre_x, face.centre_y, face.depth}
                        : centre_of(region, face.depth);
    // After more than 9 consecutive detections the flagged edges grow by half the largest window.
    if (state.consecutive > 9) grow_by_flags(region, face.flags, sizes.max / 2);
    job.active[0] = 1;
    return 1;
}

// No tracked face: the last face again while its loss is recent, else the fallback cycle.
void plan_face_search(const TrackState& state, DetectionJob& job, int& cycle,
                      const PlanningInputs& in) {
    const HandObject& face = state.hands[0];
    job.type[0] = 0;
    job.variant[0] = 0;
    job.flags[0] = 0;
    job.active = {1, 0};
    RECT& region = job.search_region[0];
    // The margin uses the max size still in the job from earlier planning.
    const int margin = job.max_size[0] / 6;
    // A recent loss with no hits searches the last face again; this branch leaves the cycle and
    // the window sizes unchanged.
    if (state.lost_time != 0 && face.hits == 0) {
        region = widen(face.rect, margin, margin);
        job.centre[0] = {face.centre_x, face.centre_y, face.depth};
        return;
    }
    // Cycle 0 with a tracker object searches around it, 60 pixels wider on each side and 30 above;
    // cycle 0 without objects and cycle 2 fall to the full-height band of the default region.
    if (cycle == 0 && in.object_count > 0) {
        const RECT box = view_mapping(job).map_rect(in.first_object);
        const int depth =
            in.depth_image != nullptr
                ? face_depth_of_rect(box, in.depth_image, job.plane_width, job.plane_height,
                                     view_mapping(job), job.depth_table)
                : 0;
        region = {box.left - 60, box.top - 30, box.right + 60, box.bottom};
        job.min_size[0] = 60;
        job.max_size[0] = face_window_sizes(depth, width_of(job.zoom_area), job.view_width).max;
        job.centre[0] = centre_of(box, depth);
    } else if (cycle == 1) {
        // Cycle 1 searches the last face rectangle again, keeping the job's window sizes.
        region = widen(face.rect, margin, margin);
        job.centre[0] = {face.centre_x, face.centre_y, face.depth};
    } else {
        region = {job.default_region.left, 0, job.default_region.right, kImageHeight};
        job.min_size[0] = 40;
        job.max_size[0] = 180;
        job.centre[0] = {face.centre_x, face.centre_y, face.depth};
    }
    cycle = (cycle + 1) % 3;
}

// No tracked hand: one slot by the fallback cycle.
void plan_search(const DetectionProfile& profile, const TrackState& state, DetectionJob& job,
                 int& cycle, const PlanningInputs& in) {
    job.type[0] = 0;
    job.variant[0] = 0;
    job.flags[0] = 0;
    job.active[0] = 1;
    job.active[1] = 0;
    // Depth hands cycle through 0, 1, 2; other profiles through 0 and 1, so cycle 0 only ever
    // gives them the band.
    const int strategies = profile.planning == PlanningRule::kDepthHands ? 3 : 2;
    const HandObject& hand0 = state.hands[0];
    RECT& region = job.search_region[0];
    if (profile.planning == PlanningRule::kDepthHands && cycle == 0 && in.object_count > 0) {
        const RECT box = view_mapping(job).map_rect(in.first_object);
        const int depth =
            in.depth_image != nullptr
                ? depth_of_rect(box, false, in.depth_image, job.width, job.height, job.depth_table)
                : 0;
        // Without a depth image the depth is 0, and window_sizes_for_depth(0) gives a max of 180.
        const WindowRange sizes = window_sizes_for_depth(depth, job.zoom);
        region = {box.left - 60, box.top - 30, box.right + 60, box.bottom};
        job.min_size[0] = 60;
        job.max_size[0] = sizes.max;
        job.centre[0] = centre_of(box, depth);
        if (in.peaks.count > 0)
            job.peak_box[0] = view_mapping(job).map_rect(in.peaks.points[0].box);
    } else {
        if (cycle == 1 && state.lost_time != 0) {
            // Cycle 1 after a loss searches three times hand 0's last rectangle, keeping the job's
            // window sizes.
            region = reflect_outward(hand0.rect);
        } else {
            region = {job.default_region.left, 0, job.default_region.right, kImageHeight};
            job.min_size[0] = 40;
            job.max_size[0] = 180;
        }
        job.centre[0] = {hand0.centre_x, hand0.centre_y, hand0.depth};
    }
    cycle = (cycle + 1) % strategies;
}

} // namespace

ViewMapping view_mapping(const DetectionJob& job) {
    return {job.zoom_area, job.view_width, job.view_height, job.width, job.height};
}

void housekeeping(const DetectionProfile& profile, TrackState& state, uint32_t now) {
    // With no detection under way only lost_time may expire, and the per-hand checks below still
    // run.
    if (state.last_detection == 0) {
        if (state.lost_time != 0 && now - state.lost_time > profile.lost_time_keep_ms)
            state.lost_time = 0;
    } else if (now - state.last_detection > kAllDroppedAfterMs) {
        for (HandObject& hand : state.hands) {
            hand.valid = 0;
            hand.last_seen = 0;
        }
        if (profile.lost_time_always || state.consecutive > profile.lost_time_min_count)
            state.lost_time = now;
        state.consecutive = 0;
        state.last_detection = 0;
        state.best_time = 0;
        for (MotionModel& m : state.motion) m.initialised = false;
        return;
    }
    for (int s = 0; s < kSlotCount; ++s) {
        HandObject& hand = state.hands[std::size_t(s)];
        if (!hand.valid) continue;
        // A hand is dropped when unseen for longer than drop_unseen_ms or, with drop_few_moves,
        // when it has made too few moves too long after first being seen.
        if (now - hand.last_seen > profile.drop_unseen_ms ||
            (profile.drop_few_moves && hand.moves < kFewMoves &&
             now - hand.first_seen > kFewMovesAfterMs)) {
            hand.valid = 0;
            continue;
        }
        // Each surviving hand's extent covers its recent centres within extent_window_ms.
        hand.extent = centre_extent(state.history, s, hand, now, profile.extent_window_ms);
    }
}

int plan_search_regions(const DetectionProfile& profile, const TrackState& state, DetectionJob& job,
                        int& cycle, const PlanningInputs& in) {
    job.variant[0] = 0;
    int slots = 0;
    // Tracked planning needs a detection under way; a rule that plans no slot falls through to the
    // fallback search, which always plans one.
    if (state.last_detection != 0) {
        switch (profile.planning) {
        case PlanningRule::kDepthHands:
            slots = plan_depth_tracked(state, job, in);
            break;
        case PlanningRule::kWebcamHands:
            slots = plan_webcam_tracked(state, job, in);
            break;
        case PlanningRule::kFace:
            slots = plan_face_tracked(state, job);
            break;
        }
    }
    if (slots == 0) {
        if (profile.planning == PlanningRule::kFace)
            plan_face_search(state, job, cycle, in);
        else
            plan_search(profile, state, job, cycle, in);
        slots = 1;
    }
    // Clamping comes after any growth, so regions grown past the image are cut back to it.
    for (int s = 0; s < kSlotCount; ++s)
        if (job.active[std::size_t(s)])
            clamp_region(job.search_region[std::size_t(s)], job.width, job.height);
    const int depth = job.centre[0].depth;
    // Only slot 0's depth is checked; outside the profile's range it becomes 0, the value used
    // when no depth is known.
    if (depth != 0 && (depth > profile.depth_max_mm || depth < profile.depth_min_mm))
        job.centre[0].depth = 0;
    job.slot_count = slots;
    return slots;
}

} // namespace zyta::engine
