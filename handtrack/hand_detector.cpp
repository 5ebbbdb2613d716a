/*
 * Keeps the hand detector's default search region and its gesture target behind one mutex, so a
 * host call that sets them and a worker that reads them always see whole values. The gesture and
 * side-in registrations share one window and message and go through the same retarget rule, each
 * storing its own mask.
 */
#include "hand_detector.h"

namespace zyta::handtrack {

RECT HandDetector::default_region() const {
    std::lock_guard lock(mutex_);
    return default_region_;
}

void HandDetector::set_default_region(const RECT* region) {
    std::lock_guard lock(mutex_);
    // A null region falls back to the whole 320 x 240 grid.
    default_region_ = region != nullptr ? *region : RECT{0, 0, 320, 240};
}

GestureTarget HandDetector::gesture_target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

namespace {

// Nothing changes when both windows are null, or when the window and the mask are unchanged.
// Otherwise the mask is stored and the window and message are replaced. A null window from either
// registration clears the shared window, which silences the other registration too.
void retarget(GestureTarget& target, int& stored_mask, HWND window, UINT message, int mask) {
    if (target.window == nullptr && window == nullptr) return;
    if (window == target.window && mask == stored_mask) return;
    target.window = nullptr;
    target.message = 0;
    stored_mask = mask;
    if (window != nullptr) {
        target.window = window;
        target.message = message;
    }
}

} // namespace

void HandDetector::set_gesture_target(HWND window, UINT message, int gesture_mask) {
    std::lock_guard lock(mutex_);
    retarget(target_, target_.gesture_mask, window, message, gesture_mask);
}

void HandDetector::set_side_in_target(HWND window, UINT message, int side_in_mask) {
    std::lock_guard lock(mutex_);
    retarget(target_, target_.side_in_mask, window, message, side_in_mask);
}

} // namespace zyta::handtrack
