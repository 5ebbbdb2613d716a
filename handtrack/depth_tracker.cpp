#include "depth_tracker.h"

namespace zyta::handtrack {

DepthTracker::DepthTracker() {
    // At most one run per sample of the 80 x 60 run grid, plus one per row: never reallocated
    // while streaming.
    run_list_.reserve(std::size_t(kSmallWidth) * kSmallHeight + kSmallHeight);
}

void DepthTracker::step(unsigned /*frame_counter*/, const uint8_t* /*disparity*/,
                        const uint8_t* /*luma*/, int /*near_count*/, uint32_t /*now_ms*/) {
    grid_width_ = kGridWidth;
    grid_height_ = kGridHeight;
    near_found_ = 0;
}

} // namespace zyta::handtrack
