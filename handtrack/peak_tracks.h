// The tracked peaks: a short history of peak records, the current peak hosts read, and, in near
// mode, two tracks of fingertip-like points with push detection on each.
//
// A push: a track holds still (armed), stays so for 300 ms (ready), then moves down quickly by
// more than 16 grid pixels without moving sideways (pushed). The push snapshot records where
// each track's push started and its state; hosts read it instead of the current peak while a
// push is under way.
#pragma once

#include "history_ring.h"
#include "tracker_records.h"

#include <array>
#include <cstdint>

namespace zyta::handtrack {

using PeakHistory = HistoryRing<PeakRecord, 32>;

// A track's motion: velocity and acceleration in grid pixels (and millimetres) per millisecond.
struct TrackMotion {
    float last[3]; // x, y, depth
    float velocity[3];
    float acceleration[3];
    float change[3];     // the last position change
    uint32_t moved_tick; // tick of the last non-zero x or y change
    bool started;
};

// What a backward scan of the history found for one track.
struct TrackScan {
    int entries = 0;         // history entries visited (at most 9)
    float last[2] = {};      // position in the newest entry
    float second[2] = {};    // position in the entry before it
    uint32_t first_tick = 0; // when the newest entry saw the track
    float mean[2] = {};      // mean position of the older entries
    float min[2] = {}, max[2] = {};
    bool young() const { return entries <= 5; }
    float width() const { return max[0] - min[0]; }
    float height() const { return max[1] - min[1]; }
};

class PeakTracks {
public:
    // Normal mode: the first point (of at most `count`) becomes slot 0 of a new entry, moved
    // halfway from where slot 0 last was.
    void record_normal(const TrackPoint* points, int count, uint32_t tick);

    // Near mode: continues (or starts) the two tracks with the near points, detects pushes,
    // and makes the new entry the current peak. Points taken into a track get hit count 0.
    void update_two_tracks(TrackPoint* points, int& count, const RECT& object_rect, uint32_t tick);

    // Which near point continues track `k` (-1 for none). Drops points with hit count 0 first
    // (updating `count`). A second track starts only beside a first track that holds still.
    int match(int k, TrackPoint* points, int& count, const PeakRecord& new_entry,
              uint32_t tick) const;

    // The host's read: the push snapshot while a push is under way (a finished push is handed
    // out once), else the current peak, else the newest entry while near. `out` may be null.
    // Returns 0 (nothing), 1, or 2 (two established points).
    int read(float* out, uint32_t tick, bool near_found, bool near_enable,
             bool hand_out_push = true);

    // Empties the history (near mode starts afresh).
    void restart_near();

    // Drops track k's pending push: its snapshot says where a hold began, and once near mode has
    // ended or the track has ended (not continued for 400 ms) that is not where any hand is.
    // A finished push (state 4) stays until the host has read it.
    void drop_push(int k);

    PeakHistory history;
    PeakRecord current{};
    PeakRecord push{};
    std::array<TrackMotion, 2> motion{};
    RECT region{0, 0, kTrackerWidth, kTrackerHeight};
    uint32_t push_tick = 0; // tick of the last push, 0 when none lately

private:
    TrackScan scan(int k, uint32_t tick);
    void detect_push(int k, const TrackPoint& point, const PeakRecord& entry, const TrackScan& s,
                     bool moving, const RECT& object_rect, uint32_t tick);
    void update_motion(int k, const float position[3], uint32_t tick);
    void widen_region(float x, float y);
};

} // namespace zyta::handtrack
