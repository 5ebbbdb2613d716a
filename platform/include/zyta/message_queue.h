// A host window that queues posted messages: the window handle tests and simple hosts give
// to the libraries. Posting is thread-safe and never blocks; the owner takes messages out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>
#include <zyta/export.h>
#include <zyta/platform_types.h>

namespace zyta::platform {

struct Message {
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    uint32_t tick = 0; // tick counter (ms) when it was posted
};

class ZYTA_PLATFORM_API MessageQueue {
public:
    MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The handle to hand to a library; valid as long as the queue lives.
    HWND hwnd() { return &window_.base; }

    void post(UINT message, WPARAM wparam, LPARAM lparam);

    // Takes the oldest message, waiting up to `timeout` for one.
    std::optional<Message> pop(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

    // Waits up to `timeout` for a message that `match` accepts; messages before it that do not
    // match are kept in order.
    std::optional<Message> wait_for(const std::function<bool(const Message&)>& match,
                                    std::chrono::milliseconds timeout);
    std::optional<Message> wait_for(UINT message, std::chrono::milliseconds timeout);

    // Takes every queued message.
    std::vector<Message> drain();
    std::size_t size() const;

private:
    struct Window {
        HostWindow base; // first member: the handle points here
        MessageQueue* owner;
    };
    static void post_thunk(HostWindow* self, UINT message, WPARAM wparam, LPARAM lparam);

    Window window_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Message> messages_;
};

} // namespace zyta::platform
