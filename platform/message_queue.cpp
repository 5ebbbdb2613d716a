/*
 * Implements the queue behind a host window handle. A library posting through the handle reaches
 * post_thunk, which finds the owning queue and appends the message with its tick, then wakes
 * waiters. pop and wait_for share one search that removes the first matching message; drain and
 * size read the same deque under the same mutex.
 */
#include <algorithm>
#include <zyta/clock.h>
#include <zyta/message_queue.h>

namespace zyta::platform {

// base is first in Window, so the HostWindow* handed to a library is also the Window* that
// post_thunk casts back to reach owner.
MessageQueue::MessageQueue() : window_{{&MessageQueue::post_thunk}, this} {}

void MessageQueue::post_thunk(HostWindow* self, UINT message, WPARAM wparam, LPARAM lparam) {
    reinterpret_cast<Window*>(self)->owner->post(message, wparam, lparam);
}

void MessageQueue::post(UINT message, WPARAM wparam, LPARAM lparam) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, wparam, lparam, tick_count()});
    }
    // notify_all rather than notify_one, because each waiter has its own match and the one woken
    // might not want this message.
    posted_.notify_all();
}

std::optional<Message> MessageQueue::pop(std::chrono::milliseconds timeout) {
    return wait_for([](const Message&) { return true; }, timeout);
}

std::optional<Message> MessageQueue::wait_for(const std::function<bool(const Message&)>& match,
                                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Message> found;
    auto take = [&] {
        auto it = std::find_if(messages_.begin(), messages_.end(), match);
        if (it == messages_.end()) return false;
        found = *it;
        messages_.erase(it);
        return true;
    };
    // take is checked before any waiting, so a queued match returns at once even with the default
    // zero timeout; with no match by the deadline, found stays empty.
    posted_.wait_for(lock, timeout, take);
    return found;
}

std::optional<Message> MessageQueue::wait_for(UINT message, std::chrono::milliseconds timeout) {
    return wait_for([message](const Message& m) { return m.message == message; }, timeout);
}

std::vector<Message> MessageQueue::drain() {
    std::lock_guard lock(mutex_);
    std::vector<Message> all(messages_.begin(), messages_.end());
    messages_.clear();
    return all;
}

std::size_t MessageQueue::size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

} // namespace zyta::platform
