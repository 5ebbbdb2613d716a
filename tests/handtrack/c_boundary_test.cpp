// No exception leaves an export: the guard turns it into the export's failure value and a
// debug line.
#include "c_boundary.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <zyta/diagnostics.h>

namespace zyta::handtrack {
namespace {

TEST(CBoundary, AnExceptionBecomesTheFailureValueAndADebugLine) {
    setenv("ZYTA_DEBUG", "1", 1);
    platform::reload_debug_setting();
    ::testing::internal::CaptureStderr();
    const int result = guarded("ZYTA_Example", -7, []() -> int {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    });
    guarded("ZYTA_Other", [] { throw 42; });
    const std::string debug = ::testing::internal::GetCapturedStderr();
    unsetenv("ZYTA_DEBUG");
    platform::reload_debug_setting();

    EXPECT_EQ(result, -7);
    EXPECT_NE(debug.find("Zytacam_CAM: ZYTA_Example: "), std::string::npos) << debug;
    EXPECT_NE(debug.find("Zytacam_CAM: ZYTA_Other: unknown exception"), std::string::npos);
    EXPECT_EQ(guarded("ZYTA_Fine", 0, [] { return 3; }), 3);
}

} // namespace
} // namespace zyta::handtrack
