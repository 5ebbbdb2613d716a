/*
 * Recognises the depth camera by its USB instance id and runs a background thread that polls for
 * it, waits a settling delay once it appears, then posts one message to the host window and ends.
 * start and stop hand over the thread under the mutex and join it after releasing the lock,
 * because join itself can take the lock.
 */
#include "plug_watch.h"

#include <utility>
#include <zyta/usb_presence.h>

namespace zyta::handtrack {

// An id shorter than 21 characters compares unequal and gives false.
bool is_camera_instance_id(const std::string& id) {
    // The first 21 characters, exactly and with case.
    return id.compare(0, 21, "USB\\VID_2342&PID_0064") == 0 ||
           id.compare(0, 21, "USB\\VID_2342&PID_0065") == 0;
}

bool camera_present(const std::vector<std::string>& instance_ids) {
    for (const auto& id : instance_ids)
        if (is_camera_instance_id(id)) return true;
    return false;
}

bool camera_present() {
    return camera_present(platform::usb::list_instance_ids());
}

void PlugWatch::start(HWND window, UINT message) {
    std::thread previous, retired;
    {
        std::lock_guard lock(mutex_);
        window_ = window;
        message_ = message;
        // A running watch reads window_ and message_ under the lock just before posting, so only
        // the target changes.
        if (running_) return;
        running_ = true;
        previous = std::move(thread_); // a watch that ended by itself, or is ending
        retired = std::move(retired_);
        thread_ = std::thread([this] { run(); });
    }
    join(std::move(retired));
    join(std::move(previous));
}

void PlugWatch::stop() {
    std::thread current, retired;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        current = std::move(thread_);
        retired = std::move(retired_);
    }
    wake_.notify_all();
    join(std::move(retired));
    join(std::move(current));
}

void PlugWatch::join(std::thread thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() != std::this_thread::get_id()) {
        thread.join();
        return;
    }
    std::thread other;
    {
        std::lock_guard lock(mutex_);
        other = std::exchange(retired_, std::move(thread));
    }
    // other came from an earlier retirement, so it is not the calling thread.
    if (other.joinable()) other.join(); // not this thread: this one is retired now
}

bool PlugWatch::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool PlugWatch::wait(std::chrono::milliseconds delay, std::unique_lock<std::mutex>& lock) {
    return !wake_.wait_for(lock, delay, [this] { return !running_; });
}

void PlugWatch::run() {
    std::unique_lock lock(mutex_);
    while (running_) {
        if (!wait(delays_.poll, lock)) return;
        // The USB listing runs unlocked so start and stop are not held up by it.
        lock.unlock();
        const bool present = camera_present();
        lock.lock();
        if (!present) continue;
        if (!wait(delays_.settle, lock)) return;
        // Clearing running_ before posting lets a start made in reply to the message launch a new
        // watch.
        running_ = false;
        HWND window = window_;
        UINT message = message_;
        lock.unlock();
        zyta_post_message(window, message, kCameraPluggedWParam, 0);
        return;
    }
}

} // namespace zyta::handtrack
