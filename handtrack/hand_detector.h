// The cascade hand detector's state that the camera side of the library reads and writes:
// detection times, the default search region and the gesture target. Detection itself runs
// when the host asks for it.
#pragma once

#include "zd_table.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <zyta/platform_types.h>

namespace zyta::handtrack {

struct GestureTarget {
    HWND window = nullptr;
    UINT message = 0;
    int gesture_mask = 0;
    int side_in_mask = 0;
};

class HandDetector {
public:
    // Attaches the library's ZD table (read by the detection for distances).
    void initialize(const ZdTable* zd) { zd_ = zd; }

    // Tick time of the last detection (0 = none) and of the hand's loss (0 = not lost).
    uint32_t last_detection_time() const { return last_detection_.load(); }
    void set_last_detection_time(uint32_t tick) { last_detection_.store(tick); }
    uint32_t lost_time() const { return lost_.load(); }
    void set_lost_time(uint32_t tick) { lost_.store(tick); }
    bool hand_seen() const { return last_detection_time() != 0 || lost_time() != 0; }

    RECT default_region() const;
    void set_default_region(const RECT* region); // null: the whole grid

    // Where the detector's gestures go. Registering a different window or mask replaces the
    // window and message (a null window unregisters); the gesture and side-in registrations
    // share the window and message and keep their own masks.
    GestureTarget gesture_target() const;
    void set_gesture_target(HWND window, UINT message, int gesture_mask);
    void set_side_in_target(HWND window, UINT message, int side_in_mask);

    // Whether the side-in gestures are looked for (on by default).
    bool side_in_mode() const { return side_in_mode_.load(); }
    void set_side_in_mode(bool on) { side_in_mode_.store(on); }

private:
    const ZdTable* zd_ = nullptr;
    std::atomic<uint32_t> last_detection_{0};
    std::atomic<uint32_t> lost_{0};
    std::atomic<bool> side_in_mode_{true};
    mutable std::mutex mutex_; // region and target are set by the host, read by workers
    RECT default_region_{0, 0, 320, 240};
    GestureTarget target_;
};

class FaceDetector {
public:
    void initialize(const ZdTable* zd) { zd_ = zd; }

private:
    const ZdTable* zd_ = nullptr;
};

} // namespace zyta::handtrack
