// The C boundary of a library: every export runs its body through `guarded_export`, so that no
// exception reaches the host. A C caller cannot catch one, and it would end the host's process
// (an allocation or a thread start that fails, a host calling back into the library from a
// message). What was caught goes to the debug output, and the export returns its failure value.
#pragma once

#include <exception>
#include <type_traits>
#include <zyta/export.h>

namespace zyta::platform {

// Writes "<library>: <function>: <what>" to the debug output; never throws.
ZYTA_PLATFORM_API void report_caught_exception(const char* library, const char* function,
                                               const char* what) noexcept;

template <class Body>
auto guarded_export(const char* library, const char* function,
                    std::invoke_result_t<Body> failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        report_caught_exception(library, function, e.what());
    } catch (...) {
        report_caught_exception(library, function, "unknown exception");
    }
    return failure;
}

// For exports without a result.
template <class Body>
void guarded_export(const char* library, const char* function, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        report_caught_exception(library, function, e.what());
    } catch (...) {
        report_caught_exception(library, function, "unknown exception");
    }
}

} // namespace zyta::platform
