// What the streaming tools say when a camera stops delivering: "camera unplugged" when it left
// the USB bus, "no frames for N s" when it is still there but sends nothing new (stalled, or
// never started). Times are given by the caller, so the rules run without a camera or clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zyta::tools {

class StreamWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Streaming began at `start`; `quiet_limit` without a new frame (from the start when none
    // came at all) is a stall.
    StreamWatch(Clock::time_point start, std::chrono::milliseconds quiet_limit);

    // A frame the stream had not delivered before (a new serial or frame count).
    void new_frame(Clock::time_point now);
    // The stream itself shows that it ended (reads find no frame any more): the camera's
    // presence is looked at straight away.
    void stream_ended() { ended_ = true; }

    // Whether the stream has failed, and how to say it: "camera unplugged" or "no frames for
    // N s". `present` tells whether the camera is still plugged in; it is asked only once
    // frames have paused for a moment, and then at most a few times a second.
    std::optional<std::string> check(Clock::time_point now, const std::function<bool()>& present);

    // Seconds of the quiet limit, as the message says it.
    int quiet_seconds() const;

private:
    Clock::time_point last_new_;
    Clock::time_point last_presence_check_;
    std::chrono::milliseconds quiet_limit_;
    bool ended_ = false;
};

} // namespace zyta::tools
