// The camera's frame notices for one slot: the camera library calls `callback` on its streaming
// thread as each frame (pair) is complete, so that the frame thread can read a frame as it
// arrives instead of polling on a clock of its own, which drifts against the camera's and at
// times reads just after two frames arrived, losing the first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zyta::handtrack {

class FrameNotice {
public:
    // The camera library's callback; `user` is the FrameNotice. Takes a short lock, never waits.
    static void callback(int /*color_serial*/, int /*depth_serial*/, int /*serial*/, void* user) {
        auto* notice = static_cast<FrameNotice*>(user);
        {
            std::lock_guard lock(notice->mutex_);
            ++notice->count_;
        }
        notice->arrived_.notify_all();
    }

    // Notices so far.
    uint64_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

    // Waits until more than `seen` notices have come, or for at most `ms`.
    void wait(uint64_t seen, uint32_t ms) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count_ != seen; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    uint64_t count_ = 0;
};

} // namespace zyta::handtrack
