// Finding a near object: the nearest run of the sorted run list that lies inside the near range
// and has enough samples at about its own depth around it in the disparity map.
#pragma once

#include "depth_sample.h"
#include "zd_table.h"

#include <cstdint>
#include <vector>

namespace zyta::handtrack {

// True when more than 50 samples of the 21 x 21 window around grid index `position` (every
// second pixel in both directions) hold a usable disparity within 50 mm of the centre's
// distance, and, with a positive `limit_mm`, no farther than it. Gives up as soon as the rows
// left cannot reach the count.
bool has_near_neighbourhood(int position, const uint8_t* disparity, const ZdTable& zd,
                            int limit_mm);

struct NearSearch {
    int near_range = 500; // millimetres
    int min_disparity = 10;
    bool near_mode = false;  // the tracker was in near mode recently
    float tracked_depth = 0; // depth of the first tracked point (mm), used in near mode
};

// Walks the sorted `runs` up to the near range. The first candidate run that passes the
// neighbourhood test (and, in near mode, is not more than 100 mm nearer than the tracked
// point) starts the near object: it and every following usable run inside the near range are
// marked and copied to `near_list`. Candidates that fail are marked rejected. Returns whether a
// near object was found.
bool find_near_object(std::vector<DepthSample>& runs, const uint8_t* disparity, const ZdTable& zd,
                      const NearSearch& search, std::vector<DepthSample>& near_list);

} // namespace zyta::handtrack
