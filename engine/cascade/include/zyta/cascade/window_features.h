// The arithmetic of one detection window at one scale: where its inner (variance) rectangle
// lies, how a feature's rectangles become corner offsets in an integral image with weights
// over the inner area, and the sums a window's features and normalisation take. The scan
// (ScaledCascade) and the cascade trainer both evaluate windows through these, so that what
// is trained is what runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <zyta/cascade/haar_cascade.h>
#include <zyta/cascade/integral_images.h>
#include <zyta/cascade/scale_plan.h>

namespace zyta::cascade {

// Corner offsets are relative to the window's top-left corner in an integral image of row
// stride `stride`: offset = dy * stride + dx.
struct WindowGeometry {
    double factor = 0;
    int stride = 0;
    WindowSize window;         // round(W f) x round(H f)
    double inverse_area = 0;   // 1 / inner area
    int32_t inner[4] = {};     // corners of the inner rectangle (inset round(f), size (W-2) f)
    // Extent of every corner used so far, relative to the window's corner (integral pixels).
    int min_dx = 0, max_dx = 0, min_dy = 0, max_dy = 0;
    // When non-zero, offsets address the column-parity layout of an integral image (see
    // IntegralSet::parity_sum) from a window on an even column: odd columns lie this far on.
    int parity_half = 0;

    // Offset of integral position (dx, dy) from the window's corner; widens the extent.
    int32_t offset(int dx, int dy);
};

// The geometry of a W x H base window at factor `f`; false when the window cannot be
// evaluated (an edge of 2 pixels or less, or so large that it is plainly not a cascade).
bool make_window_geometry(int32_t base_width, int32_t base_height, double f, int stride,
                          WindowGeometry& out);

// One feature at one scale: three rectangles (a missing third one has weight 0 and all
// corners at the window's corner, so it adds nothing) as corner offsets, and the threshold.
// Exactly one cache line.
struct alignas(64) FeatureTaps {
    int32_t corner[HaarNode::kMaxRects][4]; // rectangle sum = c0 + c3 - c1 - c2
    float weight[HaarNode::kMaxRects];
    float threshold;
};

// Scales a node's rectangles by the geometry's factor into `out`: corners in the upright or
// tilted integral image, weights over the inner area (halved for tilted features), the first
// weight balancing the others over the scaled areas so that a flat window gives 0 whatever
// rounding did. False for coordinates far outside any window.
bool scale_feature(const HaarNode& node, WindowGeometry& geometry, FeatureTaps& out);

// Sum of a feature's weighted rectangles at window origin `p` (the sum or tilted integral
// image of the feature's kind, offset to the window's corner); rectangles are added in
// order, as doubles.
inline double feature_sum(const int32_t* p, const FeatureTaps& f) {
    const auto& c = f.corner;
    double s = double(p[c[0][0]] + p[c[0][3]] - p[c[0][1]] - p[c[0][2]]) * f.weight[0];
    s += double(p[c[1][0]] + p[c[1][3]] - p[c[1][1]] - p[c[1][2]]) * f.weight[1];
    if (f.weight[2] != 0.0f) s += double(p[c[2][0]] + p[c[2][3]] - p[c[2][1]] - p[c[2][2]]) * f.weight[2];
    return s;
}

// The variance normalisation of the window at integral offset `origin`: the standard
// deviation of its inner rectangle, or 1 for a flat window. A node goes left when its
// feature sum is below norm x threshold.
inline double window_norm(const IntegralSet& set, int32_t origin, const WindowGeometry& g) {
    const int32_t* sum = set.sum.data() + origin;
    const double* sq = set.squared.data() + origin;
    const int32_t* in = g.inner;
    const double mean = double(sum[in[0]] + sum[in[3]] - sum[in[1]] - sum[in[2]]) * g.inverse_area;
    const double variance =
        (sq[in[0]] + sq[in[3]] - sq[in[1]] - sq[in[2]]) * g.inverse_area - mean * mean;
    return variance > 0 ? std::sqrt(variance) : 1.0;
}

} // namespace zyta::cascade
