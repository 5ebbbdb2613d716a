// Camera plug detection: whether a depth camera is on the USB bus (from the platform's USB
// listing, so emulated cameras count), and a background watch that tells a host window when
// one appears.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zyta/platform_types.h>

namespace zyta::handtrack {

// Message wParam posted when a camera is found.
constexpr WPARAM kCameraPluggedWParam = 11;

// True when an instance id names a depth camera (vendor 0x2342, product 0x0064 or 0x0065).
bool is_camera_instance_id(const std::string& instance_id);
bool camera_present(const std::vector<std::string>& instance_ids);
bool camera_present(); // from the platform's USB listing

class PlugWatch {
public:
    struct Delays {
        std::chrono::milliseconds poll{5000};   // between presence tests
        std::chrono::milliseconds settle{2000}; // from seeing the camera to telling the host
    };

    PlugWatch() = default;
    explicit PlugWatch(Delays delays) : delays_(delays) {}
    ~PlugWatch() { stop(); }
    PlugWatch(const PlugWatch&) = delete;
    PlugWatch& operator=(const PlugWatch&) = delete;

    // Starts watching for (window, message); while a watch runs, a new call only changes
    // whom it tells.
    void start(HWND window, UINT message);
    // Stops the watch at once (the waits are interruptible).
    void stop();
    bool running() const;
    // Clears the running state without waiting (the library's first init does this).
    void reset() { stop(); }

private:
    void run();
    // Joins a watch thread that has ended or is about to. The watch thread itself (a host that
    // registers again from the message it was just sent) cannot join itself: it is kept in
    // `retired_` and joined by the next start or stop from another thread.
    void join(std::thread thread);
    // Waits for `delay` unless stopped first; returns false when stopped.
    bool wait(std::chrono::milliseconds delay, std::unique_lock<std::mutex>& lock);

    Delays delays_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    HWND window_ = nullptr;
    UINT message_ = 0;
    std::thread thread_;
    std::thread retired_;
};

} // namespace zyta::handtrack
