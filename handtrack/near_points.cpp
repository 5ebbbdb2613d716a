/*
 * Picks up to three fingertip-like points from a near object's rectangle. Sampling reads every
 * second grid pixel, keeps depths beyond 200 mm and within the depth limit, and lets a hole
 * (disparity 0) through only beside a similar-looking neighbour that is in range. Each kept value
 * is averaged with the one stored at that position last frame. The clusterer then groups the
 * samples nearest first and builds cells, and find walks those cells, skipping invalid ones and
 * ones near a point already chosen.
 */
#include "near_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zyta::handtrack {
namespace {

constexpr int kSampleStep = 2;
constexpr int kPreviousWidth = kTrackerWidth / kSampleStep;
constexpr int kMinMm = 200;      // samples must lie beyond this
constexpr int kSimilarLuma = 30; // a hole borrows from a neighbour of about its brightness
constexpr int kCellSpanMm = 60;  // cells are grouped this far behind the nearest
constexpr int kMaxCells = 20;
constexpr float kApartMm = 30; // points from cells closer than this are one point
constexpr float kApartPx = 16;

// A hole inside the border survives when a neighbour lies in range and looks alike.
bool hole_survives(int x, int y, const uint8_t* disparity, const uint8_t* luma, const ZdTable& zd,
                   int depth_limit) {
    // Without brightness no hole can be matched, so every hole is dropped.
    if (luma == nullptr) return false;
    // Border pixels are refused because their four neighbours would fall outside the grid.
    if (x <= 0 || y <= 0 || x >= kTrackerWidth - 1 || y >= kTrackerHeight - 1) return false;
    const int g = y * kTrackerWidth + x;
    for (int n : {g - 1, g + 1, g + kTrackerWidth, g - kTrackerWidth}) {
        const int mm = zd[disparity[n]];
        if (mm > kMinMm && mm <= depth_limit &&
            std::abs(int(luma[n]) - int(luma[g])) < kSimilarLuma)
            return true;
    }
    return false;
}

bool close_to(const DepthCell& c, float half, const TrackPoint& p) {
    const float cx = c.x0 + half, cy = c.y0 + half, cz = c.z0 + half;
    // Either test suffices: centres within 30 mm laterally and vertically, or projected pixels
    // within 16 of the point's.
    if (std::hypot(cx - p.cell_x, cy - p.cell_y) <= kApartMm) return true;
    const float ix = mm_to_pixel(cx, cz, kTrackerWidth / 2);
    const float iy = mm_to_pixel(cy, cz, kTrackerHeight / 2);
    return std::hypot(ix - p.x, iy - p.y) <= kApartPx;
}

} // namespace

// previous_ starts at zero, so the first frame at a position halves its disparity: 40 there gives
// a mean of 20.
NearPoints::NearPoints() : previous_(std::size_t(kPreviousWidth) * (kTrackerHeight / 2), 0) {}

void NearPoints::sample(const RECT& rect, const uint8_t* disparity, const uint8_t* luma,
                        const ZdTable& zd, int depth_limit, std::vector<DepthSample>& points) {
    points.clear();
    const int top = std::max<int>(rect.top, 0), bottom = std::min<int>(rect.bottom, kTrackerHeight);
    const int left = std::max<int>(rect.left, 0), right = std::min<int>(rect.right, kTrackerWidth);
    for (int y = top; y < bottom; y += kSampleStep) {
        for (int x = left; x < right; x += kSampleStep) {
            const int g = y * kTrackerWidth + x;
            const int v = disparity[g];
            const int mm = zd[std::size_t(v)];
            // Anything nearer than 200 mm goes; the depth limit applies only to real disparities,
            // since holes are judged by their neighbours next.
            if (mm <= kMinMm - 1 || (v != 0 && mm > depth_limit)) continue;
            if (v == 0 && !hole_survives(x, y, disparity, luma, zd, depth_limit)) continue;
            // Halving x and y indexes the half-resolution store even when the rectangle starts on
            // an odd pixel; the raw value is stored and the mean used, so stored 40 and now 60
            // give 50.
            uint8_t& previous = previous_[std::size_t(y / 2) * kPreviousWidth + std::size_t(x / 2)];
            const int mean = (previous + v) / 2;
            previous = uint8_t(v);
            DepthSample p{};
            p.disparity = mean;
            p.x = x;
            p.y = y;
            p.length = kSampleStep;
            p.luma = luma != nullptr ? luma[g] : 0;
            p.distance = zd[std::size_t(mean)];
            p.lateral = pixel_to_mm(x, kTrackerWidth / 2, p.distance);
            p.vertical = pixel_to_mm(y, kTrackerHeight / 2, p.distance);
            p.position = g;
            points.push_back(p);
        }
    }
}

int NearPoints::find(const RECT& rect, const uint8_t* disparity, const uint8_t* luma,
                     const ZdTable& zd, int near_range, PointClusterer& clusterer,
                     const SmallImageView& small, TrackPoint out[kMaxNearPoints]) {
    const ClusterParams params = ClusterParams::near_points(near_range);
    clusterer.set_params(params);
    // Sampling fills the clusterer's own input, so group_near(true) has to sort it before
    // grouping.
    sample(rect, disparity, luma, zd, params.depth_limit, clusterer.input_points());
    clusterer.group_near(true);
    draw_points(small, clusterer.accepted());
    clusterer.group_cells(kCellSpanMm, kMaxCells);

    const auto& accepted = clusterer.accepted();
    const float size = float(params.cell_size), half = size / 2;
    int count = 0;
    std::size_t look = 0; // accepted points before this lie nearer than every cell still to come
    for (const DepthCell& c : clusterer.cells()) {
        if (count == kMaxNearPoints) break;
        if (!c.valid) continue;
        // A cell near a point already chosen adds nothing; out[0] and out[1] are compared only
        // once written.
        if (count >= 1 && close_to(c, half, out[0])) continue;
        if (count >= 2 && close_to(c, half, out[1])) continue;
        while (look < accepted.size() && float(accepted[look].distance) < c.z0) ++look;
        // A cell counts only if the next unused accepted point lies in its depth slice: with z0
        // 612 and a cell size of 6, a point at 612 to 617 mm; one at 620 leaves the cell out. Each
        // accepted point backs at most one cell.
        if (look == accepted.size() || float(accepted[look].distance) >= c.z0 + size) continue;
        ++look;
        TrackPoint& p = out[count++];
        p = TrackPoint{};
        p.cell_x = c.x0 + half;
        p.cell_y = c.y0 + half;
        p.cell_z = c.z0 + half;
        p.x = mm_to_pixel(p.cell_x, p.cell_z, kTrackerWidth / 2);
        p.y = mm_to_pixel(p.cell_y, p.cell_z, kTrackerHeight / 2);
        p.depth = p.cell_z;
        p.luma = c.luma;
        p.box = {int(c.x0), int(c.y0), int(c.x0 + size), int(c.y0 + size)};
        p.nearest_depth = int(c.z0);
        p.nearest_depth_far = int(c.z0 + size);
        // Every cell is created with one hit, so the division is defined.
        p.mean_depth = int(c.sum_z / float(c.hits));
        p.hits = c.hits;
    }
    return count;
}

} // namespace zyta::handtrack
