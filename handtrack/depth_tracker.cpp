/*
 * Runs per-frame tracking on the run list the depth conversion filled. step sorts the runs nearest
 * first and searches for a near object when near tracking is on and something is close. It then
 * takes the near or the normal path, and finish_step feeds the outcome to the peak tracks and
 * gestures. The near path bounds the object and finds near points, or freezes them while the hand
 * holds still; the normal path clusters all runs into cells and keeps one point. near_state_ holds
 * the tick of the last near frame (0 when off) and, with the other time fields, carries mode
 * timing between steps.
 */
#include "depth_tracker.h"

#include "near_object.h"

#include <algorithm>
#include <cstring>

namespace zyta::handtrack {
namespace {

constexpr uint32_t kNearStateTimeoutMs = 2000; // near mode is forgotten after this
constexpr uint32_t kNearStateHoldMs = 500;     // normal mode takes over after this
constexpr uint32_t kPushTickMs = 1000;
// Outside near mode, the near search runs only when more grid pixels than this lie nearer than the
// near range.
constexpr int kNearCountToLook = 500;    // near grid pixels that make the near test run
constexpr unsigned kNearFromFrame = 200; // near mode only once the camera settled
constexpr uint32_t kQuickSwipeMs = 2000;
constexpr uint32_t kNearRectTimeoutMs = 1600;
// Near mode must have lasted longer than this before a still hand freezes the points.
constexpr uint32_t kHoldAfterMs = 999;
constexpr uint32_t kActivityTimeoutMs = 500;
// A near box must exceed this in both width and height, in tracker pixels, to count as an object.
constexpr int kMinNearRectPx = 30;
constexpr int kNormalMinMm = 300;
constexpr int kNearMinMm = 250;
constexpr int kNormalCellSpanMm = 500;
constexpr int kNormalMaxCells = 2;
constexpr int kMaxNearRange = 4999;
// A far limit of exactly this value makes peak_pos report nothing.
constexpr int kTrackerOffFarLimit = 3000;

} // namespace

// At most one run per sample of the 80 x 60 run grid, plus one per row: never reallocated while
// streaming.
constexpr std::size_t kMaxRuns = std::size_t(kSmallWidth) * kSmallHeight + kSmallHeight;

// Both lists reserve room for the most runs a frame can produce (4860 on the 80 x 60 grid), so
// filling them while streaming does not reallocate.
DepthTracker::DepthTracker() : run_sorter_(kMaxRuns) {
    run_list_.reserve(kMaxRuns);
    near_list_.reserve(run_list_.capacity());
}

// Out-of-range values are dropped silently; the atomic lets the conversion read the range without
// the data lock.
void DepthTracker::set_near_range(int mm) {
    if (mm >= 1 && mm <= kMaxNearRange) near_range_.store(mm);
}

void DepthTracker::set_near_enable(bool on) {
    // Only an actual change of the switch clears near mode, so repeated calls with the same value
    // keep it.
    if (on != near_enable_) near_state_.store(0);
    near_enable_ = on;
}

// Every counted object gets the same rectangle, since the tracker keeps only one. max <= 0 means
// no limit, and a null out copies nothing and returns 0. Example: count 1 with max 0 copies one
// rectangle and returns 1.
int DepthTracker::objects(RECT* out, int max) const {
    const int count = object_count();
    int copied = 0;
    for (; copied < count && (max <= 0 || copied < max); ++copied)
        if (out != nullptr) out[copied] = object_rect_;
    return out != nullptr ? copied : 0;
}

int DepthTracker::peak_pos(float* out, uint32_t tick, bool hand_out_push) {
    if (far_limit() == kTrackerOffFarLimit) return 0;
    return tracks_.read(out, tick, near_found_, near_enable_, hand_out_push);
}

SmallImageView DepthTracker::small_view() {
    // Scales below 4 are raised to 4 so the view fits the small image: scale 4 gives 80 x 60 and
    // scale 5 gives 64 x 48.
    const float scale = std::max(scale_.load(), 4.0f); // the image holds 80 x 60 at most
    return {small_image_.data(), int(float(kTrackerWidth) / scale),
            int(float(kTrackerHeight) / scale), int(scale)};
}

void DepthTracker::step(unsigned frame_counter, const uint8_t* disparity, const uint8_t* luma,
                        int near_count, TrackerTime now) {
    // near_list_ is rebuilt every step, and only the near search fills it.
    near_list_.clear();
    uint32_t near_state = near_state_.load();
    // Unsigned differences keep these timeouts correct across tick wrap-around. Near mode lapses
    // 2000 ms after the last near frame, and a push tick after 1000 ms.
    if (near_state != 0 && now.tick - near_state > kNearStateTimeoutMs) near_state_.store(0);
    if (tracks_.push_tick != 0 && now.tick - tracks_.push_tick > kPushTickMs) tracks_.push_tick = 0;
    grid_width_ = kGridWidth;
    grid_height_ = kGridHeight;
    run_sorter_.sort(run_list_);

    bool near = false;
    // Reloaded because the timeout above may have cleared it.
    near_state = near_state_.load();
    if (near_enable_ && disparity != nullptr && !run_list_.empty() &&
        (near_state != 0 || near_count > kNearCountToLook)) {
        NearSearch search;
        search.near_range = near_range();
        search.min_disparity = minimum_disparity(zd_);
        search.near_mode = near_state != 0;
        search.tracked_depth = tracks_.current.position[0][2];
        near = find_near_object(run_list_, disparity, zd_, search, near_list_);
    }
    // Before frame 200 the search result is discarded, though near_list_ keeps what was found.
    if (frame_counter < kNearFromFrame) near = false;
    // near_mode rejects a too-small object, and the same frame then takes the normal path.
    if (near) near = near_mode(disparity, luma, now);
    if (!near) normal_mode(now);
    finish_step(near, now);
}

// Returns false when the near object is too small to count: the frame then goes on in normal
// mode.
bool DepthTracker::near_mode(const uint8_t* disparity, const uint8_t* luma, TrackerTime now) {
    if (near_rect_time_ != 0 && now.process - near_rect_time_ > kNearRectTimeoutMs)
        near_rect_time_ = 0;
    const float scale = scale_.load();
    clusterer_.set_params(ClusterParams::near_mode(near_range(), scale));
    clusterer_.build_points(near_list_, kNearMinMm, PointClusterer::Grouping::Near);

    RECT box = clusterer_.bounding_box();
    // Grows the box by 4 x scale on the left, top and right and by 2 x scale at the bottom, each
    // only where it stays inside the tracker frame. Example at scale 4: the margins are 16 and 8,
    // and a left edge at 10 stays at 10.
    const int margin = int(4 * scale), below = int(2 * scale);
    if (box.left > margin) box.left -= margin;
    if (box.top > margin) box.top -= margin;
    if (box.right < kTrackerWidth - margin) box.right += margin;
    if (box.bottom < kTrackerHeight - below) box.bottom += below;
    // Zeroed first, so a rejected box leaves no object reported.
    object_count_.store(0);
    if (clusterer_.accepted().empty() || box.right - box.left <= kMinNearRectPx ||
        box.bottom - box.top <= kMinNearRectPx)
        return false;
    object_rect_ = box;
    object_count_.store(1);
    near_rect_time_ = now.process;

    // The entry time is stamped only with gestures enabled, so the quick-swipe check in
    // normal_mode runs only then. The ring is cleared while no entry is pending.
    if (near_enter_time_ == 0) {
        near_ring_.clear();
        if (gestures_.enabled()) near_enter_time_ = now.process;
    }
    // On the first near frame the seen flags are cleared. After more than 999 ms in near mode, a
    // hand the motion image finds still keeps its peak positions and skips the point search and
    // motion update.
    if (near_state_.load() == 0) {
        tracks_.current.seen[0] = tracks_.current.seen[1] = 0;
    } else if (near_enter_time_ != 0 && now.process - near_enter_time_ > kHoldAfterMs &&
               motion_image_.holds_still(tracks_.current, object_rect_, tracks_.region, luma)) {
        freeze_points();
        return true;
    }
    point_count_ = near_points_.find(object_rect_, disparity, luma, zd_, near_range(), clusterer_,
                                     small_view(), points_.data());
    // The first point feeds the ring that normal_mode checks for a quick swipe.
    if (point_count_ > 0) near_ring_.push(points_[0]);
    motion_image_.update(tracks_.current, luma);
    return true;
}

// The hand holds still: its points stay where the current peak has them.
void DepthTracker::freeze_points() {
    PeakRecord& peak = tracks_.current;
    point_count_ = 0;
    // Only seen tracks produce points, so when only track 1 is seen it lands in points_[0]; each
    // copied track is marked pressed.
    for (int k = 0; k < 2; ++k) {
        if (peak.seen[k] == 0) continue;
        TrackPoint& p = points_[std::size_t(point_count_++)];
        p = TrackPoint{};
        p.x = peak.position[k][0];
        p.y = peak.position[k][1];
        p.depth = peak.position[k][2];
        p.cell_x = peak.cell[k][0];
        p.cell_y = peak.cell[k][1];
        p.cell_z = peak.cell[k][2];
        p.luma = peak.luma[k];
        p.box = peak.box[k];
        p.hits = 1;
        peak.press[k] = 1;
    }
}

void DepthTracker::normal_mode(TrackerTime now) {
    if (near_enter_time_ != 0) {
        // A near spell shorter than 2000 ms may be a quick swipe. An unrecognised ring is retried
        // on later frames until 2000 ms have passed, then dropped.
        if (now.process - near_enter_time_ < kQuickSwipeMs) {
            const int code = gestures_.quick_swipe(near_ring_);
            if (code > 0) {
                gestures_.accept_quick(code, now.process);
                near_ring_.clear();
                near_enter_time_ = 0;
            }
        } else {
            near_enter_time_ = 0;
        }
    }

    near_rect_time_ = 0;
    const float scale = scale_.load();
    clusterer_.set_params(ClusterParams::normal(scale));
    // Normal mode uses the whole run list, not the near list, with a 300 mm minimum.
    clusterer_.build_points(run_list_, kNormalMinMm, PointClusterer::Grouping::Normal);
    const SmallImageView small = small_view();
    // Points are drawn into the small image before holes are filled inside their bounding box, and
    // only then grouped into cells.
    draw_points(small, clusterer_.accepted());
    fill_holes(small, clusterer_.bounding_box());
    clusterer_.group_cells(kNormalCellSpanMm, kNormalMaxCells);

    point_count_ = 0;
    const int size = clusterer_.params().cell_size;
    // Only the first valid cell becomes a point, since the loop breaks after it. Positions are
    // cell sums divided by hits, projected at the mean depth. The box spans the cell's corner to
    // one cell size further, projected at its nearest depth raised to at least 1.
    for (const DepthCell& c : clusterer_.cells()) {
        if (!c.valid) continue;
        TrackPoint& p = points_[0];
        p = TrackPoint{};
        const float hits = float(c.hits);
        p.nearest_depth = int(c.z0);
        p.nearest_depth_far = int(c.z0) + size;
        p.mean_depth = int(c.sum_z / hits);
        p.hits = c.hits;
        p.depth = c.sum_z / hits;
        p.x = mm_to_pixel(c.sum_x / hits, p.depth, kTrackerWidth / 2);
        p.y = mm_to_pixel(c.sum_y / hits, p.depth, kTrackerHeight / 2);
        const float z0 = std::max(c.z0, 1.0f);
        p.box = {int(mm_to_pixel(c.x0, z0, kTrackerWidth / 2)),
                 int(mm_to_pixel(c.y0, z0, kTrackerHeight / 2)),
                 int(mm_to_pixel(c.x0 + float(size), z0, kTrackerWidth / 2)),
                 int(mm_to_pixel(c.y0 + float(size), z0, kTrackerHeight / 2))};
        point_count_ = 1;
        break;
    }
    // With no valid cell, the object count and rectangle keep their earlier values.
    if (point_count_ > 0) {
        object_count_.store(1);
        object_rect_ = clusterer_.bounding_box();
    }
}

void DepthTracker::finish_step(bool near, TrackerTime now) {
    gestures_.expire(now.process);
    PeakRecord& peak = tracks_.current;
    if (!near) {
        const uint32_t near_state = near_state_.load();
        // Near state is held for 500 ms after the last near frame, and during that hold a non-near
        // frame records nothing.
        if (near_state != 0 && now.tick - near_state > kNearStateHoldMs) near_state_.store(0);
        if (near_state_.load() == 0) {
            tracks_.drop_push(0); // near mode is over: no push is under way
            tracks_.drop_push(1);
            // Activity is stamped only when a point was found while runs also lay within the near
            // range.
            if (!near_list_.empty() && point_count_ > 0) activity_tick_ = now.tick;
            tracks_.record_normal(points_.data(), point_count_, now.tick);
        }
    } else {
        // The first near frame restarts the near tracks before they are updated.
        if (near_state_.load() == 0) tracks_.restart_near();
        tracks_.update_two_tracks(points_.data(), point_count_, object_rect_, now.tick);
        // With no track seen, activity lapses 500 ms after the last frame that saw one.
        if (peak.seen[0] == 0 && peak.seen[1] == 0) {
            if (activity_tick_ != 0 && now.tick - activity_tick_ > kActivityTimeoutMs)
                activity_tick_ = 0;
        } else {
            activity_tick_ = now.tick;
            const PeakRecord& push = tracks_.push;
            // A trajectory is classified only while track 0 alone is seen and no push is ready on
            // the push record.
            const bool push_pending = push.seen[0] != 0 && push.valid[0] >= kPushReady;
            if (!push_pending && peak.seen[0] != 0 && peak.seen[1] == 0) {
                const int code =
                    gestures_.classify(tracks_.history, true, near_found_, now.process);
                if (code != 0) gestures_.set_code(code);
            }
        }
    }
    gestures_.post_pending(now.process);
    near_found_ = near;
    // The next steps measure their timeouts from this tick. Outside near mode, the region returns
    // to the whole grid.
    if (near) near_state_.store(now.tick);
    if (near_state_.load() == 0) tracks_.region = {0, 0, grid_width_, grid_height_};
}

} // namespace zyta::handtrack
