/*
 * Picks the first suitable depth run that sits on a solid surface, and gathers it and the runs
 * after it into the near list. find_near_object walks the runs in order and asks
 * has_near_neighbourhood whether enough disparity samples around a candidate lie within 50 mm of
 * its depth. The runs vector is edited in place, so marks and rejections persist for the caller.
 */
#include "near_object.h"

#include "tracker_records.h"

#include <cstdlib>

namespace zyta::handtrack {
namespace {

constexpr int kWindowRadius = 10; // grid pixels; the window is sampled every second pixel
constexpr int kNeededSamples = 50;
constexpr int kSameSurfaceMm = 50;
constexpr int kMinUsable = 11; // disparities outside 11..247 are too unreliable to count
constexpr int kMaxUsable = 247;
constexpr int kMinCandidateMm = 200;
constexpr float kNearerThanTrackMm = -100;

} // namespace

bool has_near_neighbourhood(int position, const uint8_t* disparity, const ZdTable& zd,
                            int limit_mm) {
    const int cx = position % kTrackerWidth;
    const int cy = position / kTrackerWidth;
    // The centre disparity is looked up without the 11..247 check that its neighbours get.
    const int centre_mm = zd[disparity[position]];
    int count = 0;
    // Every second row and column of a 21 x 21 window gives at most 11 x 11 = 121 samples; k
    // counts the sampled rows 0..10.
    for (int k = 0, dy = -kWindowRadius; dy <= kWindowRadius; ++k, dy += 2) {
        const int y = cy + dy;
        if (y < 0 || y >= kTrackerHeight) continue;
        const uint8_t* row = disparity + std::size_t(y) * kTrackerWidth;
        for (int dx = -kWindowRadius; dx <= kWindowRadius; dx += 2) {
            const int x = cx + dx;
            if (x < 0 || x >= kTrackerWidth) continue;
            const int v = row[x];
            if (v < kMinUsable || v > kMaxUsable) continue; // also holes and rejected samples
            const int mm = zd[std::size_t(v)];
            if (limit_mm > 0 && mm > limit_mm) continue;
            if (std::abs(centre_mm - mm) >= kSameSurfaceMm) continue;
            // Returns true on the 51st matching sample, not the 50th.
            if (++count > kNeededSamples) return true;
        }
        // A generous bound on what the remaining rows can still add.
        if ((420 - 42 * k) / 2 < kNeededSamples - count) return false;
    }
    // Reached with 50 or fewer matches. The row bound ends the search early only near the end:
    // after row 8, (420 - 336) / 2 = 42 is below 50 - count only when fewer than 8 samples
    // matched.
    return false;
}

bool find_near_object(std::vector<DepthSample>& runs, const uint8_t* disparity, const ZdTable& zd,
                      const NearSearch& search, std::vector<DepthSample>& near_list) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        DepthSample& run = runs[i];
        // The first run beyond near_range ends the search with no near object, whatever runs
        // follow it.
        if (run.distance > search.near_range) return false;
        // Runs skipped here keep their disparity, so the collection loop can still take later ones
        // of them.
        if (run.disparity < search.min_disparity || run.distance < kMinCandidateMm) continue;
        const bool follows_track =
            !search.near_mode || float(run.distance) - search.tracked_depth >= kNearerThanTrackMm;
        const int position = run.position;
        const bool inside = position >= 0 && position < kTrackerWidth * kTrackerHeight;
        if (follows_track && inside &&
            has_near_neighbourhood(position, disparity, zd, search.near_range)) {
            near_list.clear();
            for (std::size_t j = i; j < runs.size(); ++j) {
                DepthSample& r = runs[j];
                if (r.distance > search.near_range) break;
                // Disparities of 1 or less are left out; this loop only reaches runs from index i
                // on.
                if (r.disparity <= 1) continue;
                r.near_flag = 1;
                r.cleared = 0;
                near_list.push_back(r);
            }
            return true;
        }
        // A refused candidate is marked with disparity 1 in the caller's vector.
        run.disparity = 1;
    }
    return false;
}

} // namespace zyta::handtrack
