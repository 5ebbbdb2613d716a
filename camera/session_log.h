// The session's log: with logging on, each line is appended to "log.txt" in the folder that
// was current at init, as " [hh:mm:ss:mmm] message"; texts for the debugger output go to the
// platform's debug log. With logging off both cost nothing.
#pragma once

#include <string>

namespace kovadi {

class SessionLog {
public:
    // Turns logging on or off; the file is "log.txt" in `folder`.
    void configure(bool enabled, const std::string& folder);
    bool enabled() const { return enabled_; }
    const std::string& path() const { return path_; }

    // Appends one line. TDI_OK, or TDI_LOG_FILE when the file cannot be opened.
    int line(const char* message) const;
    int linef(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // "<name> enter." and "<name> exit."
    void enter(const char* name) const;
    void exit(const char* name) const;

    // Debugger output, when logging is on.
    void debug(const char* text) const;
    void debugf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    bool enabled_ = false;
    std::string path_;
};

// Writes "<name> enter." now and "<name> exit." when the scope ends.
class LogScope {
public:
    LogScope(const SessionLog& log, const char* name) : log_(log), name_(name) { log_.enter(name_); }
    ~LogScope() { log_.exit(name_); }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    const SessionLog& log_;
    const char* name_;
};

}  // namespace kovadi
