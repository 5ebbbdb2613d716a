// The depth library's C boundary: every export runs its body through `guarded`, which turns an
// exception into the export's failure value and a "Zytacam_CAM: <function>: <what>" debug line
// (zyta/c_boundary.h).
#pragma once

#include <type_traits>
#include <utility>
#include <zyta/c_boundary.h>

namespace zyta::handtrack {

inline constexpr const char* kLibraryName = "Zytacam_CAM";

template <class Body>
auto guarded(const char* function, std::invoke_result_t<Body> failure, Body&& body) noexcept {
    return platform::guarded_export(kLibraryName, function, failure, std::forward<Body>(body));
}

// For exports without a result.
template <class Body> void guarded(const char* function, Body&& body) noexcept {
    platform::guarded_export(kLibraryName, function, std::forward<Body>(body));
}

} // namespace zyta::handtrack
