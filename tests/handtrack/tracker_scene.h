// Depth scenes for the tracker, drawn on the 320 x 240 grid in millimetres and converted by the
// library's own depth conversion (320-wide camera mode), so that the tracker gets the disparity
// map, luma map, run list and near count a camera would give it.
#pragma once

#include "depth_conversion.h"
#include "depth_tracker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zyta::handtrack::testing {

class TrackerScene {
public:
    explicit TrackerScene(int far_limit = 2000)
        : color_(std::size_t(kGridSize) * 3), depth_(kGridSize), disparity_(kGridSize),
          luma_(kGridSize), view_(std::size_t(kGridSize) * 3) {
        geometry_.apply_zoom(1.0f, {320, 240, {0, 0, 320, 240}, false});
        zd_ = builtin_zd_table(1);
        in_.width = 320;
        in_.height = 240;
        in_.tables = &geometry_.tables();
        in_.zd = &zd_;
        in_.far_limit = far_limit;
        in_.zoom_area = geometry_.zoom_area();
        in_.collect_runs = true;
        log_.allocate(depth_.size());
        background_.block_mean.assign(kGridSize, 0);
        background_.counter.assign(kGridSize, 0);
        clear();
    }

    // The disparity whose distance comes nearest to `mm`.
    int disparity_for(int mm) const {
        int best = 2;
        for (int d = 2; d < 250; ++d)
            if (std::abs(zd_[std::size_t(d)] - mm) < std::abs(zd_[std::size_t(best)] - mm))
                best = d;
        return best;
    }

    // A dark wall at `wall_mm` (0: nothing in range). A wall inside the depth window closes the
    // runs of what stands before it, as a real background does, so that they count as near.
    void clear(int wall_mm = 1800, uint8_t gray = 40) {
        const int d = wall_mm > 0 ? disparity_for(wall_mm) : 0;
        for (int g = 0; g < kGridSize; ++g) set(g, d, gray);
    }
    // A box of grid pixels [left, right) x [top, bottom) at `mm`.
    void box(int left, int top, int right, int bottom, int mm, uint8_t gray = 170) {
        const int d = disparity_for(mm);
        for (int y = std::max(top, 0); y < std::min(bottom, kGridHeight); ++y)
            for (int x = std::max(left, 0); x < std::min(right, kGridWidth); ++x)
                set(grid_index(y, x), d, gray);
    }
    // A single grid pixel, by disparity.
    void disparity_pixel(int x, int y, int disparity, uint8_t gray) {
        set(grid_index(y, x), disparity, gray);
    }
    // A single grid pixel.
    void pixel(int x, int y, int mm, uint8_t gray = 170) {
        set(grid_index(y, x), disparity_for(mm), gray);
    }

    // Converts the scene into the tracker's run list; returns the near count.
    int convert(DepthTracker& tracker) {
        in_.near_range = tracker.near_range();
        DepthConversionOutput out;
        out.color_frame = color_.data();
        out.depth_frame = depth_.data();
        out.disparity_map = disparity_.data();
        out.luma_map = luma_.data();
        out.view_image = view_.data();
        out.runs = &tracker.run_list();
        return convert_depth(in_, log_, background_, out);
    }

    // Converts and runs one tracker step.
    void step(DepthTracker& tracker, unsigned frame, TrackerTime now) {
        const int near_count = convert(tracker);
        tracker.step(frame, disparity_.data(), luma_.data(), near_count, now);
    }

    const uint8_t* disparity() const { return disparity_.data(); }
    const uint8_t* luma() const { return luma_.data(); }
    const ZdTable& zd() const { return zd_; }

private:
    void set(int g, int d, uint8_t gray) {
        const PixelTables& t = geometry_.tables();
        depth_[std::size_t(t.depth_position[std::size_t(g)])] = uint8_t(d);
        std::fill_n(color_.begin() + t.color_source[std::size_t(g)] * 3, 3, gray);
    }

    std::vector<uint8_t> color_, depth_, disparity_, luma_, view_;
    ViewGeometry geometry_;
    ZdTable zd_{};
    DepthConversionInput in_;
    DepthLog log_;
    BackgroundState background_;
};

// An int word of a peak record handed out as floats.
inline int32_t int_word(const float* words, int i) {
    int32_t v;
    std::memcpy(&v, words + i, sizeof v);
    return v;
}

// A tracker with the built-in 320-wide ZD table and the controller's far limit.
inline void prepare(DepthTracker& tracker, int far_limit = 2000) {
    tracker.zd_table() = builtin_zd_table(1);
    tracker.set_far_limit(far_limit);
}

} // namespace zyta::handtrack::testing
