// The near points: up to three fingertip-like points on a near object, the nearest small cubes
// (6 mm) of the object's surface, sampled every second grid pixel inside its rectangle.
#pragma once

#include "point_clusterer.h"
#include "small_image.h"
#include "tracker_records.h"
#include "zd_table.h"

#include <cstdint>
#include <vector>

namespace zyta::handtrack {

constexpr int kMaxNearPoints = 3;

class NearPoints {
public:
    NearPoints();

    // Samples `rect` (grid pixels) of the disparity map, averages each sample with the value
    // seen there last time, keeps the points with enough close neighbours, draws them into the
    // small image, and picks points from distinct cells. Returns the number written to `out`.
    int find(const RECT& rect, const uint8_t* disparity, const uint8_t* luma, const ZdTable& zd,
             int near_range, PointClusterer& clusterer, const SmallImageView& small,
             TrackPoint out[kMaxNearPoints]);

private:
    void sample(const RECT& rect, const uint8_t* disparity, const uint8_t* luma, const ZdTable& zd,
                int depth_limit, std::vector<DepthSample>& points);

    // The disparity seen at each sampled position (every second row and column) last time.
    std::vector<uint8_t> previous_;
};

} // namespace zyta::handtrack
