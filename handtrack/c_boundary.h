// The C boundary of the library: every export runs its body through `guarded`, so that no
// exception reaches the host. A C caller cannot catch one, and it would end the host's process
// (an allocation or a thread start that fails, a host calling back into the library from a
// message). What was caught goes to the debug output, and the export returns its failure value.
#pragma once

#include <exception>
#include <type_traits>

namespace zyta::handtrack {

// Writes "Zytacam_CAM: <function>: <what>" to the debug output; never throws.
void report_caught_exception(const char* function, const char* what) noexcept;

template <class Body>
auto guarded(const char* function, std::invoke_result_t<Body> failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        report_caught_exception(function, e.what());
    } catch (...) {
        report_caught_exception(function, "unknown exception");
    }
    return failure;
}

// For exports without a result.
template <class Body> void guarded(const char* function, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        report_caught_exception(function, e.what());
    } catch (...) {
        report_caught_exception(function, "unknown exception");
    }
}

} // namespace zyta::handtrack
