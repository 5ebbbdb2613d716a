// Near mode: continuing two tracks of near points through the peak history, push detection on
// each track, and the tracks' motion.
#include "peak_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zyta::handtrack {
namespace {

// A track whose newest history entry saw it longer ago than this gives an empty scan, so it has no
// speed, spread or mean.
constexpr uint32_t kTrackTimeoutMs = 600; // a track not seen for this long has no history
constexpr uint32_t kSlotTimeoutMs = 400;  // a slot not seen for this long is cleared
// At most this many history entries are walked per track, newest first.
constexpr int kScanEntries = 9;
// Pixels per millisecond, from the newest position to the mean of the older ones over the time
// since the track was last seen; faster than this counts as moving.
constexpr float kFastPxPerMs = 1.2f;
constexpr float kWanderPx = 16; // extent beyond which a track is not holding still
constexpr int kFirmPress = 7;   // from this press level a track only takes close points
// A firmly pressed track rejects a point farther than these from its stored position, in image
// pixels and in depth.
constexpr float kJumpPx = 60;
constexpr float kJumpMm = 30;
constexpr float kNoSmoothingMm = 300; // nearer points are not smoothed
constexpr int kMaxPress = 20;
constexpr int kMaxHits = 5;

// Push detection.
constexpr uint32_t kReadyAfterMs = 300;
// An armed push is cancelled if the track has moved this far sideways, or has not moved more than
// kDownPx down (y grows), from where it was armed.
constexpr float kSidewaysPx = 32;
constexpr float kDownPx = 16;
// The object rectangle's vertical centre must stay within this of its centre at arming for the
// push to fire.
constexpr int kRectShiftPx = 32;
constexpr float kPushPxPerMs = 0.3f;
constexpr float kCancelWidthPx = 31;

constexpr float kStillComponent = 0.06f; // velocity and acceleration below this are 0

int centre_y(const RECT& r) {
    return (r.top + r.bottom) / 2;
}

float distance(float ax, float ay, float bx, float by) {
    return std::hypot(ax - bx, ay - by);
}

// |a - b| truncated to an int, as the matching compares.
int diff(float a, float b) {
    return int(std::fabs(a - b));
}

} // namespace

// Grows the shared region to take in the point; the coordinates are truncated toward zero as ints.
void PeakTracks::widen_region(float x, float y) {
    const int ix = int(x), iy = int(y);
    region.left = std::min(region.left, ix);
    region.top = std::min(region.top, iy);
    region.right = std::max(region.right, ix);
    region.bottom = std::max(region.bottom, iy);
}

// Walks the history back from the newest entry while the track was seen in it: the newest
// entry must have seen it within 600 ms. Track 0 restarts the region at its newest position;
// both widen it with every position visited.
TrackScan PeakTracks::scan(int k, uint32_t tick) {
    TrackScan s;
    float sum[2] = {};
    for (int i = 0; i < history.size() && s.entries < kScanEntries; ++i) {
        const PeakRecord& e = history.from_newest(i);
        const uint32_t seen = e.seen[k];
        // Stops at the first entry without the track, so a gap ends the scan. A newest entry older
        // than 600 ms gives entries 0. Unsigned subtraction keeps the age right across a tick
        // wrap.
        if (seen == 0 || (i == 0 && tick - seen > kTrackTimeoutMs)) break;
        const float x = e.position[k][0], y = e.position[k][1];
        // The newest position sets min, max and last but stays out of the mean. Example: x 100
        // (newest), 90, 80 gives min 80, max 100, mean 85.
        if (i == 0) {
            s.last[0] = s.min[0] = s.max[0] = x;
            s.last[1] = s.min[1] = s.max[1] = y;
            s.first_tick = seen;
            // Only track 0 resets the region, so scan(0) must run before scan(1); otherwise track
            // 1's widening would be lost.
            if (k == 0) region = {int(x), int(y), int(x), int(y)};
        } else {
            if (i == 1) {
                s.second[0] = x;
                s.second[1] = y;
            }
            sum[0] += x;
            sum[1] += y;
            s.min[0] = std::min(s.min[0], x);
            s.min[1] = std::min(s.min[1], y);
            s.max[0] = std::max(s.max[0], x);
            s.max[1] = std::max(s.max[1], y);
        }
        widen_region(x, y);
        ++s.entries;
    }
    // The mean divides by the older entries only; with a single entry it keeps its default.
    if (s.entries > 1) {
        s.mean[0] = sum[0] / float(s.entries - 1);
        s.mean[1] = sum[1] / float(s.entries - 1);
    }
    return s;
}

void PeakTracks::update_two_tracks(TrackPoint* points, int& count, const RECT& object_rect,
                                   uint32_t tick) {
    const bool was_empty = history.empty();
    PeakRecord& entry = history.next_entry();
    // With an empty history the new entry and the region start from zero; otherwise the entry is
    // overwritten from the newest one below.
    if (was_empty) {
        entry = PeakRecord{};
        region = RECT{};
    }
    // Both scans read the history before the entry is filled, and in this order for the region's
    // sake.
    TrackScan scans[2] = {scan(0, tick), scan(1, tick)};
    // The new entry starts as a copy of the newest one, so a track that takes no point this frame
    // keeps its last state.
    if (!was_empty) entry = history.newest();
    for (int k = 0; k < 2; ++k) {
        // A slot unseen, or last seen over 400 ms ago, loses its hits and press, so the checks
        // below treat its next point as a fresh start at press 2.
        if (entry.seen[k] == 0 || tick - entry.seen[k] > kSlotTimeoutMs) {
            entry.seen[k] = 0;
            entry.hits[k] = 0;
            entry.press[k] = 0;
            drop_push(k); // the track has ended: a point taken now starts another one
        }
    }

    // With both tracks in the last result every track counts as moving, which keeps push arming
    // off.
    const bool both_seen = current.seen[0] != 0 && current.seen[1] != 0;
    for (int k = 0; k < 2; ++k) {
        const TrackScan& s = scans[k];
        // Clamped to 1 ms so that a track seen at this very tick does not divide by zero.
        const float elapsed = float(std::max<uint32_t>(tick - s.first_tick, 1));
        const float speed =
            s.entries > 1 ? distance(s.last[0], s.last[1], s.mean[0], s.mean[1]) / elapsed : 0;
        // In detect_push, moving decides whether a push may arm (only when still) or is checked
        // against its armed position.
        const bool moving = s.young() || both_seen || was_empty || speed > kFastPxPerMs ||
                            s.width() > kWanderPx || s.height() > kWanderPx;

        // With no history the first point starts track 0; otherwise each track looks for its own.
        const int m =
            was_empty ? (k == 0 && count > 0 ? 0 : -1) : match(k, points, count, entry, tick);
        // No point for this track: its copied state stays, and its hits are not raised.
        if (m < 0) continue;
        TrackPoint& p = points[m];

        float* stored = entry.position[k];
        // Below press 7 any matched point continues the track. From 7 on it must lie within 60 px
        // and 30 mm of the stored position, so a firm track ignores jumps instead of following
        // them.
        const bool continues =
            entry.press[k] < kFirmPress || (distance(p.x, p.y, stored[0], stored[1]) <= kJumpPx &&
                                            std::fabs(p.depth - stored[2]) <= kJumpMm);
        if (!continues) {
            // A rejected jump weakens the track by one level. After enough rejections it falls
            // below 7 and accepts distant points again.
            entry.press[k] = std::max(entry.press[k] - 1, 0);
            continue;
        }
        // hits 0 marks the point as taken: match drops points with hits 0, so the other track
        // cannot take it too.
        p.hits = 0;
        float x = p.x, y = p.y;
        // Far points (over 300 mm) of an established track are averaged with the stored position:
        // stored x 100 and new x 110 give 105.
        if (p.depth > kNoSmoothingMm && entry.press[k] > 2) {
            x = (x + stored[0]) / 2;
            y = (y + stored[1]) / 2;
        }
        stored[0] = x;
        stored[1] = y;
        stored[2] = p.depth;
        entry.cell[k][0] = p.cell_x;
        entry.cell[k][1] = p.cell_y;
        entry.cell[k][2] = p.cell_z;
        entry.box[k] = p.box;
        entry.luma[k] = p.luma;
        // A new track starts at press 2, so the smoothing above (press over 2) begins with its
        // second point; after that press grows by one up to 20.
        entry.press[k] = entry.press[k] == 0 ? 2 : std::min(entry.press[k] + 1, kMaxPress);
        entry.valid[k] = 1;
        entry.seen[k] = tick;
        widen_region(x, y);
        // After widening, the region is clamped to the tracker image, 0..width-1 and 0..height-1.
        region.left = std::clamp(region.left, 0, kTrackerWidth - 1);
        region.right = std::clamp(region.right, 0, kTrackerWidth - 1);
        region.top = std::clamp(region.top, 0, kTrackerHeight - 1);
        region.bottom = std::clamp(region.bottom, 0, kTrackerHeight - 1);

        // Push detection reads the updated position and press; motion uses the stored, possibly
        // smoothed, position.
        detect_push(k, p, entry, s, moving, object_rect, tick);
        update_motion(k, stored, tick);
        // With an empty history every taken point counts as a first hit.
        entry.hits[k] = was_empty ? 1 : std::min(entry.hits[k] + 1, kMaxHits);
        entry.rect[k] = object_rect;
        entry.near_marker = 1;
    }

    // No track took a point, so the entry is abandoned and the history does not advance. The
    // newest entry's hits are zeroed so the result reports no hit.
    if (entry.hits[0] == 0 && entry.hits[1] == 0) {
        if (!was_empty) {
            PeakRecord& newest = history.newest();
            newest.hits[0] = newest.hits[1] = 0;
            current = newest;
        } else {
            current = entry;
        }
        return;
    }
    // When only track 1 remains it moves into slot 0, so a lone track sits in slot 0 and slot 1 is
    // free for a new second track.
    if (entry.seen[0] == 0 && entry.seen[1] != 0) {
        auto move = [](auto& field) {
            // Each field holds a two-element array, one element per track: element 1 is copied
            // over element 0 and then zeroed.
            std::memcpy(&field[0], &field[1], sizeof field[0]);
            std::memset(&field[1], 0, sizeof field[1]);
        };
        move(entry.position);
        move(entry.cell);
        move(entry.hits);
        move(entry.valid);
        move(entry.press);
        move(entry.seen);
        move(entry.rect);
        move(entry.box);
        move(entry.luma);
    }
    // The entry becomes the current result, and the history advances only when some track was hit.
    current = entry;
    history.advance();
}

void PeakTracks::detect_push(int k, const TrackPoint& point, const PeakRecord& entry,
                             const TrackScan& s, bool moving, const RECT& object_rect,
                             uint32_t tick) {
    // push.valid holds each track's push state, and push.seen holds the tick at which the push was
    // armed (0 when none).
    int32_t& state = push.valid[k];
    uint32_t& start = push.seen[k];
    const float x = entry.position[k][0], y = entry.position[k][1];
    // States 2 and 3 only mean something while a push is pending (its start tick is set).
    const bool pending = start != 0;
    // An armed push becomes ready once the track has press above 2 and more than 300 ms have
    // passed since arming.
    if (pending && state == kPushArmed && entry.press[k] > 2 && tick - start > kReadyAfterMs)
        state = kPushReady;
    // A moving track is checked against its armed position. y grows downward, so down is positive
    // when the track moved down.
    if (pending && (state == kPushArmed || state == kPushReady) && moving) {
        const float sideways = std::fabs(x - push.position[k][0]);
        const float down = y - push.position[k][1];
        // Example: armed at (100, 50) and now at (110, 70). Sideways is 10 < 32 and down is 20 >
        // 16, so the push stays alive.
        if (sideways >= kSidewaysPx || !(down > kDownPx)) {
            state = kPushIdle;
        } else {
            const bool rect_still =
                std::abs(centre_y(object_rect) - centre_y(push.rect[k])) < kRectShiftPx;
            const float elapsed = float(std::max<uint32_t>(tick - s.first_tick, 1));
            // This speed uses the distance from the second-newest history position, not from the
            // mean as in update_two_tracks.
            const float speed =
                s.entries > 1 ? distance(x, y, s.second[0], s.second[1]) / elapsed : 0;
            // A ready push fires when the object stays put and the track moves faster than 0.3
            // px/ms. push_tick records it, which also stops match from starting a second track.
            if (state == kPushReady && rect_still && speed > kPushPxPerMs) {
                if (++push.hits[k] >= 1) {
                    state = kPushed;
                    push.hits[k] = 0;
                    push_tick = tick;
                }
            } else if (!rect_still || state != kPushReady) {
                // An unready push, or one whose object shifted, is cancelled once the scanned path
                // spreads more than 16 px high or 31 px wide.
                if (s.height() > kWanderPx || s.width() > kCancelWidthPx) state = kPushIdle;
            }
        }
    }
    // While no push is pending or the state is below kPushed, a still track arms at its current
    // position. A moving track clears the start tick instead, so it re-arms wherever it next holds
    // still.
    if (start == 0 || state < kPushed) {
        if (!moving && start == 0) {
            push.position[k][0] = x;
            push.position[k][1] = y;
            push.position[k][2] = entry.position[k][2];
            push.box[k] = point.box;
            push.hits[k] = 0;
            start = tick;
            state = kPushArmed;
            push.rect[k] = object_rect;
        } else if (moving) {
            start = 0;
        }
    }
}

void PeakTracks::update_motion(int k, const float position[3], uint32_t tick) {
    TrackMotion& m = motion[std::size_t(k)];
    // The first call only records the position; velocity and acceleration keep their zero
    // defaults.
    if (!m.started) {
        m = TrackMotion{};
        m.started = true;
        std::copy_n(position, 3, m.last);
        m.moved_tick = tick;
        return;
    }
    // Time since the last frame in which x or y changed, at least 1 ms.
    const float elapsed = float(std::max<uint32_t>(tick - m.moved_tick, 1));
    float summed[3];
    for (int i = 0; i < 3; ++i) {
        const float change = position[i] - m.last[i];
        // summed adds this change to the previous one. Example: changes of 2 then 4 px over 20 ms
        // give v 0.3 and a 0.015, and a is zeroed because it is below 0.06.
        summed[i] = change + m.change[i];
        m.change[i] = change;
        m.last[i] = position[i];
        const float v = summed[i] / elapsed;
        const float a = summed[i] / (elapsed * elapsed);
        m.velocity[i] = std::fabs(v) < kStillComponent ? 0 : v;
        m.acceleration[i] = std::fabs(a) < kStillComponent ? 0 : a;
    }
    // Only x or y motion restarts the timer. A depth-only change leaves moved_tick alone, so
    // elapsed keeps growing while the track holds still in the image.
    if (summed[0] != 0 || summed[1] != 0) m.moved_tick = tick;
}

int PeakTracks::match(int k, TrackPoint* points, int& count, const PeakRecord& new_entry,
                      uint32_t tick) const {
    int kept = 0;
    // Compacts the list, in order, to points with nonzero hits and shrinks count to match; the
    // index returned refers to the compacted list.
    for (int i = 0; i < count; ++i)
        if (points[i].hits != 0) points[kept++] = points[i];
    count = kept;
    if (count == 0) return -1;
    // Track 0, or a track already present in the current result, takes the first remaining point.
    if (k == 0 || current.seen[k] != 0) return 0;

    // A second track starts only beside a first track that holds still near the middle.
    const float qx = current.position[0][0], qy = current.position[0][1];
    const float* qc = current.cell[0];
    const TrackMotion& m0 = motion[0];
    const TrackPoint& p0 = points[0];
    // Track 0 must have been seen within 200 ms with press at least 2, with zero x and y velocity
    // and last change, and with no push recorded.
    const bool first_holds = current.seen[0] != 0 && tick - current.seen[0] <= 200 &&
                             current.press[0] >= 2 && m0.started && m0.velocity[0] == 0 &&
                             m0.velocity[1] == 0 && m0.change[0] == 0 && m0.change[1] == 0 &&
                             push_tick == 0;
    // The first remaining point must lie within 80 px of x 160 and within 60 px of y 120.
    const bool central = diff(p0.y, 120) <= 60 && diff(p0.x, 160) <= 80;
    const float* nc = new_entry.cell[0];
    // The new entry's track 0 cell must not have shifted far from the current one's.
    const bool cell_steady =
        diff(nc[0], qc[0]) <= 20 && diff(nc[1], qc[1]) <= 80 && diff(nc[2], qc[2]) <= 40;
    const int side_mm = diff(p0.cell_x, qc[0]);
    // The first point must sit at track 0's height (within 10 px) but 20 to 60 away in cell x, at
    // a similar cell z.
    const bool beside =
        diff(p0.y, qy) <= 10 && side_mm >= 20 && side_mm <= 60 && diff(p0.cell_z, qc[2]) <= 20;
    if (!(first_holds && central && cell_steady && beside)) return -1;

    // Among the rest, a point whose cell x lies within 60 of track 0's and whose y is strictly
    // nearer replaces the pick. Example: track 0 at y 100 and first point at y 105 give best 5;
    // another point at y 102 becomes the pick with best 2.
    int best = diff(p0.y, qy);
    int match = 0;
    for (int i = 1; i < count; ++i) {
        const TrackPoint& p = points[i];
        if (diff(p.cell_x, qc[0]) <= 60 && diff(p.y, qy) < best) {
            best = diff(p.y, qy);
            match = i;
        }
    }
    const TrackPoint& p = points[match];
    const int side_px = diff(p.x, qx);
    // The pick must also lie 20 to 60 px from track 0 in image x. diff truncates, so a 10.9 px y
    // offset passes as 10.
    if (best <= 10 && side_px >= 20 && side_px <= 60 && diff(p.cell_z, qc[2]) <= 20) return match;
    return -1;
}

} // namespace zyta::handtrack
