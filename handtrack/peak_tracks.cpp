// The peak history in normal mode and the host's read of the peaks.
#include "peak_tracks.h"

#include <cstring>

namespace zyta::handtrack {
namespace {

constexpr uint32_t kSeenTimeoutMs = 1000; // a point not seen for this long no longer counts
constexpr int kEstablishedHits = 4;       // hits above this make point 1 a second peak

bool older_than(uint32_t seen, uint32_t tick, uint32_t ms) {
    return seen != 0 && tick - seen > ms;
}

} // namespace

void PeakTracks::record_normal(const TrackPoint* points, int count, uint32_t tick) {
    PeakRecord& entry = history.next_entry();
    if (history.empty()) {
        // Nothing to continue from: whatever the slot held before is not a position.
        entry.seen[0] = entry.seen[1] = 0;
    } else {
        PeakRecord& previous = history.newest();
        for (uint32_t& seen : previous.seen)
            if (older_than(seen, tick, kSeenTimeoutMs)) seen = 0;
        entry = previous;
    }
    for (int k = 0; k < 2; ++k) {
        entry.hits[k] = 0;
        if (k >= count) continue;
        const TrackPoint& p = points[k];
        const float now[3] = {p.x, p.y, p.depth};
        for (int i = 0; i < 3; ++i) {
            float& stored = entry.position[k][i];
            stored = entry.seen[k] == 0 ? now[i] : stored + (now[i] - stored) * 0.5f;
        }
        entry.rect[k] = p.box;
        entry.valid[k] = 1;
        entry.hits[k] = 1;
        entry.seen[k] = tick;
        entry.near_marker = 0;
    }
    current = entry;
    history.advance();
}

int PeakTracks::read(float* out, uint32_t tick, bool near_found, bool near_enable,
                     bool hand_out_push) {
    if (push.seen[0] != 0 || push.seen[1] != 0) {
        if (out != nullptr) std::memcpy(out, &push, sizeof push);
        if (hand_out_push)
            for (int32_t& state : push.valid)
                if (state == kPushed) state = kPushIdle;
        return 1;
    }
    for (uint32_t& seen : current.seen)
        if (older_than(seen, tick, kSeenTimeoutMs)) seen = 0;
    if (current.seen[0] != 0 || current.seen[1] != 0) {
        if (out != nullptr) std::memcpy(out, &current, sizeof current);
        const bool two =
            current.seen[0] != 0 && current.seen[1] != 0 && current.hits[1] > kEstablishedHits;
        return two ? 2 : 1;
    }
    if (!near_found || !near_enable || history.empty()) return 0;
    if (out != nullptr) {
        // Positions, hits, valid flags, last-seen ticks, rectangles and boxes; the cell centres,
        // press levels, lumas and marker of `out` stay as the caller had them.
        const PeakRecord& newest = history.newest();
        PeakRecord copy;
        std::memcpy(&copy, out, sizeof copy);
        std::memcpy(copy.position, newest.position, sizeof copy.position);
        std::memcpy(copy.hits, newest.hits, sizeof copy.hits);
        std::memcpy(copy.valid, newest.valid, sizeof copy.valid);
        std::memcpy(copy.seen, newest.seen, sizeof copy.seen);
        std::memcpy(copy.rect, newest.rect, sizeof copy.rect);
        std::memcpy(copy.box, newest.box, sizeof copy.box);
        std::memcpy(out, &copy, sizeof copy);
    }
    return 1;
}

void PeakTracks::restart_near() {
    history.clear();
    motion[0].started = false;
}

void PeakTracks::drop_push(int k) {
    if (push.seen[k] == 0 || push.valid[k] == kPushed) return;
    push.seen[k] = 0;
    push.valid[k] = kPushIdle;
    push.hits[k] = 0;
}

} // namespace zyta::handtrack
