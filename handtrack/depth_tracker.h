// The depth tracker: finds the nearest object in every depth frame of slot 0 from the depth
// conversion's run list, and follows it. This header holds the state the rest of the library
// reads and writes; the tracking step itself works on that state.
#pragma once

#include "depth_sample.h"
#include "view_geometry.h"
#include "zd_table.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zyta::handtrack {

constexpr int kSmallWidth = 80; // the small image: the disparity map at scale 4
constexpr int kSmallHeight = 60;

class DepthTracker {
public:
    DepthTracker();

    // One tracking step on the frame thread of slot 0, after the depth conversion filled the
    // run list: `disparity` and `luma` are the 320 x 240 maps, `near_count` the grid pixels
    // nearer than the near range, `now_ms` the process clock.
    void step(unsigned frame_counter, const uint8_t* disparity, const uint8_t* luma, int near_count,
              uint32_t now_ms);

    // Filled by the depth conversion of slot 0; emptied at the start of each conversion.
    std::vector<DepthSample>& run_list() { return run_list_; }

    int near_range() const { return near_range_.load(); }
    void set_near_range(int mm) { near_range_.store(mm); }

    int far_limit() const { return far_limit_.load(); }
    void set_far_limit(int mm) { far_limit_.store(mm); }

    int object_count() const { return object_count_.load(); }
    void set_object_count(int count) { object_count_.store(count); }

    // Tick time of the last frame in near mode; 0 when not in near mode.
    uint32_t near_state() const { return near_state_.load(); }

    float scale() const { return scale_.load(); }
    void set_scale(float scale) { scale_.store(scale); }

    // 80 x 60 disparity bytes, written by the step.
    const std::array<uint8_t, kSmallWidth * kSmallHeight>& small_image() const {
        return small_image_;
    }

    ZdTable& zd_table() { return zd_; }

private:
    int grid_width_ = kGridWidth;
    int grid_height_ = kGridHeight;
    int near_found_ = 0;
    std::vector<DepthSample> run_list_;
    std::atomic<int> near_range_{500};
    std::atomic<int> far_limit_{3000};
    std::atomic<int> object_count_{0};
    std::atomic<uint32_t> near_state_{0};
    std::atomic<float> scale_{4.0f};
    std::array<uint8_t, kSmallWidth * kSmallHeight> small_image_{};
    ZdTable zd_{};
};

} // namespace zyta::handtrack
