/*
 * Writes the session's log lines and debugger texts, and each method returns at once while logging
 * is off. linef, enter and exit format into a 512-byte buffer and hand the text to line. line
 * stamps it with local time to the millisecond and appends it under one process-wide mutex,
 * reopening the file for every line.
 */
#include "session_log.h"

#include <kovadi/kovadi.h>
#include <zyta/diagnostics.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kovadi {
namespace {

std::mutex file_mutex;  // lines from several threads and sessions stay whole

}  // namespace

void SessionLog::configure(bool enabled, const std::string& folder) {
    enabled_ = enabled;
    path_ = enabled ? folder + "/log.txt" : std::string();
}

int SessionLog::line(const char* message) const {
    if (!enabled_) return TDI_OK;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::lock_guard lock(file_mutex);
    // Opening per line keeps no file open between calls, so a failed open loses only this one line
    // and the next call tries again.
    std::FILE* file = std::fopen(path_.c_str(), "a");
    if (file == nullptr) return TDI_LOG_FILE;
    std::fseek(file, 0, SEEK_END);
    std::fprintf(file, " [%02u:%02u:%02u:%03u] %s\n", unsigned(local.tm_hour),
                 unsigned(local.tm_min), unsigned(local.tm_sec),
                 unsigned(now.tv_nsec / 1000000), message);
    std::fclose(file);
    return TDI_OK;
}

int SessionLog::linef(const char* format, ...) const {
    if (!enabled_) return TDI_OK;
    char text[512];
    va_list args;
    va_start(args, format);
    // A formatted text longer than 511 characters is cut short, never overrun.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return line(text);
}

void SessionLog::enter(const char* name) const {
    if (enabled_) linef("%s enter.", name);
}

void SessionLog::exit(const char* name) const {
    if (enabled_) linef("%s exit.", name);
}

void SessionLog::debug(const char* text) const {
    if (enabled_) zyta::platform::debug_output(text);
}

void SessionLog::debugf(const char* format, ...) const {
    // With the platform's debug output off, the text is never formatted.
    if (!enabled_ || !zyta::platform::debug_enabled()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    zyta::platform::debug_output(text);
}

}  // namespace kovadi
