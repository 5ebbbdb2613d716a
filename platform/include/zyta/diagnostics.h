// Message boxes and debug output from the libraries. Libraries never draw: a message box
// goes to the handler a host installed (the controller shows a real dialog), by default to
// standard error. Debug lines go to standard error when ZYTA_DEBUG=1, otherwise nowhere.
#pragma once

#include <string_view>
#include <zyta/export.h>

extern "C" {
// A host's message-box handler; called from whatever thread reports the problem.
typedef void (*ZytaMessageBoxHandler)(const char* caption, const char* text, void* user);
// A host's debug-line handler (one line, without its newline); called from whatever thread
// writes the line, so it must be thread-safe, must not block and must not call the libraries.
typedef void (*ZytaDebugHandler)(const char* line, void* user);
}

namespace zyta::platform {

ZYTA_PLATFORM_API void message_box(std::string_view caption, std::string_view text);

// Installs a handler (null restores the default); returns the previous one.
ZYTA_PLATFORM_API ZytaMessageBoxHandler set_message_box_handler(ZytaMessageBoxHandler handler,
                                                                void* user);

// True when ZYTA_DEBUG is "1" (read once, at the first call).
ZYTA_PLATFORM_API bool debug_enabled();
// Re-reads ZYTA_DEBUG (tests).
ZYTA_PLATFORM_API void reload_debug_setting();

// One debug line; a newline is added when the text lacks one.
ZYTA_PLATFORM_API void debug_output(std::string_view text);
ZYTA_PLATFORM_API void debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a handler that receives every debug line, whether or not ZYTA_DEBUG is set (a tool
// that shows some of them to its user); the lines still go to standard error when it is.
// Null removes it. Returns the previous one.
ZYTA_PLATFORM_API ZytaDebugHandler set_debug_handler(ZytaDebugHandler handler, void* user);

} // namespace zyta::platform
