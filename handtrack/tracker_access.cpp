// The host's side of the depth tracker: reads and settings, each under the data lock the frame
// thread holds while it converts and tracks a frame.
#include "library.h"

#include <algorithm>
#include <zyta/clock.h>

namespace zyta::handtrack {

// Under the data lock, so the peak read never sees a half-tracked frame; returns 0 without a
// tracker.
int Library::get_peak_pos(float* out) {
    std::lock_guard lock(data_mutex_);
    if (!tracker_) return 0;
    return tracker_->peak_pos(out, platform::tick_count());
}

// Sets the scale without the data lock, unlike most calls here.
void Library::set_tracker_scale() {
    if (tracker_) tracker_->set_scale(4.0f);
}

void Library::set_enable_near(bool on) {
    std::lock_guard lock(data_mutex_);
    if (tracker_) tracker_->set_near_enable(on);
}

void Library::set_near_range(int mm) {
    if (tracker_) tracker_->set_near_range(mm);
}

// The returned pointer stays valid until the next call overwrites host_small_image_.
uint8_t* Library::get_small_image(int* width, int* height) {
    std::lock_guard lock(data_mutex_);
    if (!tracker_) return nullptr;
    const int w = tracker_->small_width(), h = tracker_->small_height();
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    // A copy, so that the frame thread's next step does not change what the host is reading.
    host_small_image_ = tracker_->small_image();
    return host_small_image_.data();
}

// The tracker's gestures and the hand detector get the same target.
void Library::set_gesture_callback(HWND window, UINT message, int mask) {
    std::lock_guard lock(data_mutex_);
    if (tracker_) tracker_->gestures().set_target(window, message, mask);
    if (hand_detector_) hand_detector_->set_gesture_target(window, message, mask);
}

// These two side-in calls run without the data lock.
void Library::set_side_in_gesture_callback(HWND window, UINT message, int mask) {
    if (hand_detector_) hand_detector_->set_side_in_target(window, message, mask);
}

void Library::set_side_in_mode(bool on) {
    if (hand_detector_) hand_detector_->set_side_in_mode(on);
}

void Library::set_enable_gesture(int enable) {
    std::lock_guard lock(data_mutex_);
    if (tracker_) tracker_->gestures().set_enabled(enable);
}

int Library::get_gesture() {
    std::lock_guard lock(data_mutex_);
    return tracker_ ? tracker_->gestures().code() : 0;
}

int Library::get_object(RECT* out, int max_count) {
    std::lock_guard lock(data_mutex_);
    return tracker_ ? tracker_->objects(out, max_count) : 0;
}

void Library::get_object_roi(RECT* out) {
    std::lock_guard lock(data_mutex_);
    if (out != nullptr && tracker_) *out = tracker_->region();
}

// out must hold PeakHistory::kCapacity entries; the return value is the count copied, 0 without a
// tracker.
int Library::copy_object_trace(TracePoint* out) {
    std::lock_guard lock(data_mutex_);
    if (!tracker_) return 0;
    const auto trace = tracker_->gestures().trace();
    const std::size_t n = std::min<std::size_t>(trace.size(), PeakHistory::kCapacity);
    std::copy_n(trace.begin(), n, out);
    return int(n);
}

} // namespace zyta::handtrack
