/*
 * Checks the diagnostics hooks. message_box goes to an installed handler, or else to standard
 * error as caption, colon, space and text. Debug lines reach standard error only when ZYTA_DEBUG
 * was set at the last reload_debug_setting, and they reach an installed debug handler either way.
 * Each setter returns the handler it replaces, so a test can put the earlier one back.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zyta/diagnostics.h>

namespace zyta::platform {
namespace {

struct Box {
    std::string caption, text;
};

// The user pointer is the vector given when the handler was installed.
void capture(const char* caption, const char* text, void* user) {
    static_cast<std::vector<Box>*>(user)->push_back({caption, text});
}

TEST(Diagnostics, MessageBoxGoesToInstalledHandlerOrStandardError) {
    std::vector<Box> boxes;
    set_message_box_handler(&capture, &boxes);
    message_box("", "Open Device Failed!");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Open Device Failed!");
    EXPECT_EQ(set_message_box_handler(nullptr, nullptr), &capture);

    ::testing::internal::CaptureStderr();
    message_box("Error", " Cannot Run Graph!");
    // The text starts with a space, so two spaces follow the colon.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error:  Cannot Run Graph!\n");
}

TEST(Diagnostics, DebugLinesOnlyWithZytaDebug) {
    // The variable takes effect only through reload_debug_setting, so each change to it is
    // followed by one.
    unsetenv("ZYTA_DEBUG");
    reload_debug_setting();
    ::testing::internal::CaptureStderr();
    debug_printf("frame %d", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    setenv("ZYTA_DEBUG", "1", 1);
    reload_debug_setting();
    ::testing::internal::CaptureStderr();
    debug_printf("frame %d", 2);
    debug_output("line\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "frame 2\nline\n");
    // Unset again so that later tests start without debug output.
    unsetenv("ZYTA_DEBUG");
    reload_debug_setting();
}

void keep_line(const char* line, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

TEST(Diagnostics, AnInstalledHandlerGetsEveryDebugLine) {
    unsetenv("ZYTA_DEBUG");
    reload_debug_setting();
    std::vector<std::string> lines;
    EXPECT_EQ(set_debug_handler(&keep_line, &lines), nullptr);
    ::testing::internal::CaptureStderr();
    debug_printf("table %d", 1);
    // The handler receives "line" without its newline, as the expected list shows.
    debug_output("line\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
        << "standard error only with ZYTA_DEBUG";
    EXPECT_EQ(set_debug_handler(nullptr, nullptr), &keep_line);
    // After removal nothing more reaches the vector.
    debug_printf("after");
    EXPECT_EQ(lines, (std::vector<std::string>{"table 1", "line"}));
}

} // namespace
} // namespace zyta::platform
