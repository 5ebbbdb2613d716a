// The exported interface without a camera: constants, texts, and calls in the wrong state.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>
#include <zytacam/zytacam.h>

namespace {

// The buffer is filled with 'x' first so the check at index 19 shows how far the call wrote: the
// 18 characters of the version text plus its terminator fill bytes 0 to 18 and leave byte 19
// untouched.
TEST(Exports, ConstantsAndVersionText) {
    EXPECT_EQ(ZYTA_MaxSupportedDeivce(), 2);
    EXPECT_EQ(GetBufferSize(), 1228800);
    char version[32];
    std::memset(version, 'x', sizeof version);
    ZYTA_GetSDKVersion(version);
    EXPECT_STREQ(version, "1.6.6 (Build 0328)");
    EXPECT_EQ(version[19], 'x') << "exactly 19 bytes written";
}

TEST(Exports, WithoutACameraEverythingFailsQuietly) {
    // Points the emulator at a file that does not exist, so no device can be opened; it is unset
    // at the end so later tests in the same process see no leftover setting.
    setenv("ZYTA_EMULATOR", "/nonexistent/no-devices.json", 1);
    // Each slot value, in range or not, returns 0 when no device can be opened.
    EXPECT_EQ(InitZytaCam(nullptr, 1026, -1, 30, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(InitZytaCam(nullptr, 1026, 20, 30, nullptr, nullptr, nullptr), 0) << "slot 2";
    EXPECT_EQ(InitZytaCam(nullptr, 1026, -15, 30, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(InitZytaStereoCam(nullptr, 1026, 11, 30, nullptr, 160, 240, 0), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ZYTA_StartCam(0), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Open Device Failed!"),
              std::string::npos);
    EXPECT_EQ(ZYTA_StartCam(7), 0);
    EXPECT_EQ(ZYTA_IsNewFrame(-1), 0);
    EXPECT_EQ(ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The getters get a real buffer, not null, and must still return nullptr with no frame to
    // copy.
    std::vector<unsigned char> buffer(921640);
    EXPECT_EQ(ZYTA_GetGrayImage(buffer.data(), false, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(ZYTA_GetColorImage(buffer.data(), true, nullptr), nullptr);
    EXPECT_EQ(ZYTA_GetColorDepthImage(nullptr, nullptr, false, nullptr), nullptr);
    ZYTA_GetMaskedImage(nullptr, 0, nullptr);
    ZYTA_SetViewArea(nullptr);
    // Left lies past right and top is negative; the call must take this rectangle without failing.
    RECT odd{500, -3, 20, 1000};
    ZYTA_SetViewArea(&odd);
    EXPECT_EQ(ZYTA_ConvertPoint(nullptr), 0);
    EXPECT_EQ(ZYTA_ConvertRect(nullptr), 0);
    ZYTA_SetZoomArea(nullptr);
    ZYTA_GetZoomArea(nullptr);
    ZYTA_SetResolution(5, 640, 480);
    ZYTA_SetResolution(-1, 640, 480);
    ZYTA_PauseCam(3, true);
    ZYTA_StopCam(-4);
    // Zero-filled, so entry 4 shows what the call wrote even though it returns 0.
    int table[256] = {};
    EXPECT_EQ(ZYTA_LoadZDTable(table, 1), 0);
    EXPECT_EQ(table[4], 7870) << "no camera: the built-in table";
    // These calls are only required to return: with no device there is nothing to check in the
    // text, and the last call passes a null buffer.
    char text[300] = "junk";
    ZYTA_GetFWVersion(text);
    ZYTA_GetSN(text);
    ZYTA_GetPID(text);
    ZYTA_GetFWVersion(nullptr);
    ExitZytaCam();
    unsetenv("ZYTA_EMULATOR");
}

TEST(Exports, TrackerCallsWithoutACameraAreHarmless) {
    EXPECT_EQ(ZYTA_GetTracker(), nullptr);
    float peak[39] = {};
    EXPECT_EQ(ZYTA_GetPeakPos(peak), 0);
    EXPECT_EQ(ZYTA_GetPeakPos(nullptr), 0);
    int w = -1, h = -1;
    // The -1 values show that a null result leaves the width and height outputs untouched.
    EXPECT_EQ(ZYTA_GetSmallImage(&w, &h), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(ZYTA_IsNearObject(), 0);
    ZYTA_SetScale();
    ZYTA_SetEnableNear(false);
    ZYTA_SetNearRange(300);
    ZYTA_SetGestureCallback(nullptr, 0, 0xFF);
    ZYTA_SetSideInGestureCallback(nullptr, 0, 0xFF);
    ZYTA_SetSideInMode(false);
    ZYTA_SetEnableGesture(1);
    EXPECT_EQ(ZYTA_GetGesture(), 0);
    RECT objects[2] = {};
    EXPECT_EQ(ZYTA_GetObject(objects, 2), 0);
    EXPECT_EQ(ZYTA_GetObject(nullptr, 0), 0);
    ZYTA_GetObjectROI(nullptr);
    EXPECT_EQ(ZYTA_LoadObjectTrace(nullptr), 0);
}

} // namespace
