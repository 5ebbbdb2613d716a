#include "c_boundary.h"

#include <zyta/diagnostics.h>

namespace zyta::handtrack {

void report_caught_exception(const char* function, const char* what) noexcept {
    try {
        platform::debug_printf("Zytacam_CAM: %s: %s", function, what);
    } catch (...) {
        // Nowhere left to report to.
    }
}

} // namespace zyta::handtrack
