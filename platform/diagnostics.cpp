/*
 * Routes user-facing messages and debug lines either to callbacks the host installs or to standard
 * error. Handlers and their user pointers are swapped under their own mutexes and copied out
 * before the call, so a handler runs with no lock held. Debug output is switched on by the
 * ZYTA_DEBUG environment variable, read on first use and cached. A debug handler receives lines
 * whether or not that variable is set.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <zyta/c_boundary.h>
#include <zyta/diagnostics.h>

namespace zyta::platform {
namespace {

std::mutex box_mutex;
ZytaMessageBoxHandler box_handler = nullptr;
void* box_user = nullptr;

std::mutex output_mutex; // keeps lines from different threads whole

std::mutex debug_handler_mutex;
ZytaDebugHandler debug_handler = nullptr;
void* debug_user = nullptr;
std::atomic<bool> debug_handler_set{false}; // read on every line: no lock when there is none

std::atomic<int> debug_state{-1}; // -1 unknown, 0 off, 1 on

void write_stderr(std::string_view text) {
    std::lock_guard lock(output_mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    // A missing trailing newline is added, so each call writes one whole line.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void message_box(std::string_view caption, std::string_view text) {
    std::string c(caption), t(text);
    ZytaMessageBoxHandler handler = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(box_mutex);
        handler = box_handler;
        user = box_user;
    }
    // The handler is called outside box_mutex, so it may install a new handler without
    // deadlocking.
    if (handler != nullptr) {
        handler(c.c_str(), t.c_str(), user);
    } else {
        write_stderr(c.empty() ? t : c + ": " + t);
    }
    if (debug_enabled()) debug_output("[message box] " + (c.empty() ? t : c + ": " + t));
}

ZytaMessageBoxHandler set_message_box_handler(ZytaMessageBoxHandler handler, void* user) {
    std::lock_guard lock(box_mutex);
    ZytaMessageBoxHandler previous = box_handler;
    box_handler = handler;
    box_user = user;
    return previous;
}

void reload_debug_setting() {
    const char* v = std::getenv("ZYTA_DEBUG");
    // Only the exact value "1" enables debug output; an unset variable or any other value disables
    // it.
    debug_state.store(v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0);
}

bool debug_enabled() {
    // The environment is read on first use; reload_debug_setting rereads it.
    if (debug_state.load() < 0) reload_debug_setting();
    return debug_state.load() == 1;
}

void debug_output(std::string_view text) {
    if (debug_handler_set.load()) {
        ZytaDebugHandler handler = nullptr;
        void* user = nullptr;
        {
            std::lock_guard lock(debug_handler_mutex);
            handler = debug_handler;
            user = debug_user;
        }
        if (handler != nullptr) {
            // Trailing newlines are stripped for the handler. Text made only of newlines gives an
            // empty line, since npos + 1 wraps to 0.
            std::string line(text.substr(0, text.find_last_not_of('\n') + 1));
            handler(line.c_str(), user);
        }
    }
    if (debug_enabled()) write_stderr(text);
}

void debug_printf(const char* format, ...) {
    // Formatting is skipped when nobody would see it. Longer output is truncated to 1023
    // characters.
    if (!debug_enabled() && !debug_handler_set.load()) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    debug_output(buffer);
}

ZytaDebugHandler set_debug_handler(ZytaDebugHandler handler, void* user) {
    std::lock_guard lock(debug_handler_mutex);
    ZytaDebugHandler previous = debug_handler;
    debug_handler = handler;
    debug_user = user;
    debug_handler_set.store(handler != nullptr);
    return previous;
}

void report_caught_exception(const char* library, const char* function, const char* what) noexcept {
    // Formatting or a handler could throw, and this function is noexcept, so the exception is
    // swallowed here.
    try {
        debug_printf("%s: %s: %s", library, function, what);
    } catch (...) {
        // Nowhere left to report to.
    }
}

} // namespace zyta::platform
