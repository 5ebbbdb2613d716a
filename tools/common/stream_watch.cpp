#include <zyta/tools/stream_watch.h>

namespace zyta::tools {
namespace {

using namespace std::chrono_literals;

// A camera at 30 fps leaves 33 ms between frames; a pause of this much is worth a look at the
// USB bus, which is read from the file system, so not more often than this either.
constexpr auto kPause = 300ms;

} // namespace

StreamWatch::StreamWatch(Clock::time_point start, std::chrono::milliseconds quiet_limit)
    : last_new_(start), last_presence_check_(start - kPause), quiet_limit_(quiet_limit) {}

void StreamWatch::new_frame(Clock::time_point now) {
    last_new_ = now;
    ended_ = false;
}

int StreamWatch::quiet_seconds() const {
    return int((quiet_limit_.count() + 999) / 1000);
}

std::optional<std::string> StreamWatch::check(Clock::time_point now,
                                              const std::function<bool()>& present) {
    const auto quiet = now - last_new_;
    if ((ended_ || quiet >= kPause) && now - last_presence_check_ >= kPause) {
        last_presence_check_ = now;
        if (!present()) return "camera unplugged";
    }
    if (quiet >= quiet_limit_) return "no frames for " + std::to_string(quiet_seconds()) + " s";
    return std::nullopt;
}

} // namespace zyta::tools
