// The depth tracker: finds the nearest object in every depth frame of slot 0 from the depth
// conversion's run list, and follows it.
//
// Normal mode: the run list becomes 3D points; the points with enough neighbours form the
// object (its rectangle and a reduced disparity image), and the nearest 40 mm cube of them is
// the tracked point, kept in the peak history. Near mode (something nearer than the near
// range): the near object is bounded, up to three fingertip-like points are picked on it and
// followed as two tracks, pushes are detected, and the first track's trajectory is classified
// into swipes and circles, posted to the host.
//
// Threads: `step` runs on the frame thread; everything else is called by the host. The library
// serialises the two (its data lock), so the tracker itself holds no lock; the few values the
// frame thread or the depth conversion reads without that lock are atomics.
#pragma once

#include "depth_sample.h"
#include "gestures.h"
#include "grid.h"
#include "history_ring.h"
#include "motion_image.h"
#include "near_points.h"
#include "peak_tracks.h"
#include "point_clusterer.h"
#include "tracker_records.h"
#include "zd_table.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace zyta::handtrack {

// The two clocks the tracker works with, both in milliseconds: the tick counter (times hosts
// see in peak records) and the process clock (gesture timing).
struct TrackerTime {
    uint32_t tick = 0;
    uint32_t process = 0;
};

class DepthTracker {
public:
    DepthTracker();

    // One tracking step after the depth conversion filled the run list: `disparity` and `luma`
    // are the 320 x 240 maps (`luma` may be null), `near_count` the grid pixels of runs nearer
    // than the near range, `frame_counter` the slot's count of new frames (near mode needs 200).
    void step(unsigned frame_counter, const uint8_t* disparity, const uint8_t* luma, int near_count,
              TrackerTime now);

    // Filled by the depth conversion of slot 0; emptied at the start of each conversion.
    std::vector<DepthSample>& run_list() { return run_list_; }

    int near_range() const { return near_range_.load(); }
    // Millimetres; values outside 1..4999 are ignored.
    void set_near_range(int mm);
    void set_near_enable(bool on);
    bool near_enable() const { return near_enable_; }

    int far_limit() const { return far_limit_.load(); }
    void set_far_limit(int mm) { far_limit_.store(mm); }

    int object_count() const { return object_count_.load(); }
    void set_object_count(int count) { object_count_.store(count); }
    // Copies up to `max` object rectangles (all for max <= 0); returns how many.
    int objects(RECT* out, int max) const;
    const RECT& region() const { return tracks_.region; }

    // Tick time of the last frame in near mode; 0 when not in near mode.
    uint32_t near_state() const { return near_state_.load(); }
    bool near_found() const { return near_found_; }

    float scale() const { return scale_.load(); }
    void set_scale(float scale) { scale_.store(scale); }

    // The host's peak read (see PeakTracks::read); 0 while the tracker is off (far limit 3000).
    // Without `hand_out_push` a finished push stays for the host's next read.
    int peak_pos(float* out, uint32_t tick, bool hand_out_push = true);

    // Points of the last step (near points in near mode, one point in normal mode).
    std::span<const TrackPoint> points() const {
        return {points_.data(), std::size_t(point_count_)};
    }
    const PeakTracks& tracks() const { return tracks_; }
    Gestures& gestures() { return gestures_; }
    const Gestures& gestures() const { return gestures_; }
    uint32_t activity_tick() const { return activity_tick_; }

    // 80 x 60 disparity bytes, written by the step.
    const std::array<uint8_t, kSmallWidth * kSmallHeight>& small_image() const {
        return small_image_;
    }
    int small_width() const { return kTrackerWidth / int(scale()); }
    int small_height() const { return kTrackerHeight / int(scale()); }

    ZdTable& zd_table() { return zd_; }

private:
    SmallImageView small_view();
    bool near_mode(const uint8_t* disparity, const uint8_t* luma, TrackerTime now);
    void normal_mode(TrackerTime now);
    void freeze_points();
    void finish_step(bool near, TrackerTime now);

    int grid_width_ = kGridWidth;
    int grid_height_ = kGridHeight;
    bool near_found_ = false;
    std::vector<DepthSample> run_list_;
    NearestFirstSorter run_sorter_;
    std::vector<DepthSample> near_list_;
    RECT object_rect_{};
    std::atomic<int> object_count_{0};
    std::atomic<float> scale_{4.0f};
    bool near_enable_ = true;
    uint32_t near_enter_time_ = 0; // process clock when near mode began, 0 when not pending
    std::atomic<int> near_range_{500};
    uint32_t near_rect_time_ = 0; // process clock of the last near rectangle
    uint32_t activity_tick_ = 0;  // tick of the last frame with tracked points
    std::atomic<uint32_t> near_state_{0};
    std::atomic<int> far_limit_{3000};
    std::array<TrackPoint, kMaxNearPoints> points_{};
    int point_count_ = 0;
    PeakTracks tracks_;
    NearPointRing near_ring_;
    std::array<uint8_t, kSmallWidth * kSmallHeight> small_image_{};
    Gestures gestures_;
    MotionImage motion_image_;
    NearPoints near_points_;
    PointClusterer clusterer_;
    ZdTable zd_{};
};

} // namespace zyta::handtrack
