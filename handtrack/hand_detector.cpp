#include "hand_detector.h"

namespace zyta::handtrack {

RECT HandDetector::default_region() const {
    std::lock_guard lock(mutex_);
    return default_region_;
}

void HandDetector::set_default_region(const RECT* region) {
    std::lock_guard lock(mutex_);
    default_region_ = region != nullptr ? *region : RECT{0, 0, 320, 240};
}

GestureTarget HandDetector::gesture_target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

void HandDetector::set_gesture_target(HWND window, UINT message, int gesture_mask) {
    std::lock_guard lock(mutex_);
    target_.window = window;
    target_.message = message;
    target_.gesture_mask = gesture_mask;
}

void HandDetector::set_side_in_target(HWND window, UINT message, int side_in_mask) {
    std::lock_guard lock(mutex_);
    target_.window = window;
    target_.message = message;
    target_.side_in_mask = side_in_mask;
}

} // namespace zyta::handtrack
