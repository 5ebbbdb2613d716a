// The exports that write into a host's buffer, each handed exactly the size the interface
// fixes inside guard margins: while the camera streams, after odd settings (numbers out of
// range, rectangles outside the grid or upside down), and after ExitZytaCam. Nothing may be
// written outside the buffer, and after the exit nothing into the image buffers either.
#include "../support/guarded_buffer.h"
#include "emulated_camera.h"

#include <chrono>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <zytacam/zytacam.h>

namespace {

using namespace std::chrono_literals;
using zyta::testing::GuardedBuffer;

using zyta::testing::as;
using zyta::testing::Buffers;
using zyta::testing::bytes;
using zyta::testing::Getter;
using zyta::testing::got;
using zyta::testing::Setting;

// Size of the BITMAPINFOHEADER at the front of every GetImage buffer. Kinds 2 and the rejected
// kinds get only this; kinds 6 and 8 get one byte per grid pixel on top of it, and the others
// three.
constexpr std::size_t kHeader = 40;
constexpr std::size_t kView = 320 * 240; // grid pixels: the view, and 320 x 240 frames
// The same two-record size is handed to both GetHandObjects and GetFaceObjects.
constexpr std::size_t kHandRecords = 2 * sizeof(ZytaHandObject);

// The getter lambdas capture nothing, so the region they pass lives here, where a setting can
// change it and restore_defaults puts it back to {20, 30, 200, 180}.
RECT g_region{}; // the region the region getters pass

// The header or pixel buffer is buffer 0, and the sixth and eighth arguments take the two int
// buffers. The sixth is the slot the test body polls as a counter while it waits for frames.
int get_image(Buffers& b, int kind) {
    return ZYTA_GetImage(as<BITMAPINFOHEADER>(b, 0), kind, nullptr, nullptr, nullptr, as<int>(b, 1),
                         nullptr, as<int>(b, 2));
}

// Each entry pairs a name and the byte sizes of its fenced buffers with an expected value and the
// call. Calls that return nothing report a fixed 1, so only the buffer bounds are judged for them.
std::vector<Getter> getters() {
    return {
        {"GetImage0", {kHeader + kView * 3, 4, 4}, 1, [](Buffers& b) { return get_image(b, 0); }},
        {"GetImage1", {kHeader + kView * 3, 4, 4}, 1, [](Buffers& b) { return get_image(b, 1); }},
        {"GetImage2", {kHeader, 4, 4}, 1, [](Buffers& b) { return get_image(b, 2); }},
        {"GetImage6", {kHeader + kView, 4, 4}, 1, [](Buffers& b) { return get_image(b, 6); }},
        {"GetImage7", {kHeader + kView * 3, 4, 4}, 1, [](Buffers& b) { return get_image(b, 7); }},
        {"GetImage8", {kHeader + kView, 4, 4}, 1, [](Buffers& b) { return get_image(b, 8); }},
        {"GetImageKind5", {kHeader, 4, 4}, 0, [](Buffers& b) { return get_image(b, 5); }},
        {"GetImageKindNegative", {kHeader, 4, 4}, 0, [](Buffers& b) { return get_image(b, -1); }},
        {"GetImageKindHighest",
         {kHeader, 4, 4},
         0,
         [](Buffers& b) { return get_image(b, INT_MAX); }},
        {"GetGrayImage",
         {kView, kView},
         1,
         [](Buffers& b) {
             // The fourth argument gets a second grid-sized buffer, so both outputs are fenced.
             return got(ZYTA_GetGrayImage(bytes(b, 0), false, nullptr, bytes(b, 1), 0));
         }},
        {"GetGrayImageRegion",
         {kView},
         1,
         [](Buffers& b) {
             // With the region flag set, the output must still fit in one grid-sized buffer,
             // whatever rectangle the current setting left in g_region.
             return got(ZYTA_GetGrayImage(bytes(b, 0), true, &g_region, nullptr, 0));
         }},
        {"GetColorImage",
         {kView * 3},
         1,
         [](Buffers& b) { return got(ZYTA_GetColorImage(bytes(b, 0), true, nullptr)); }},
        {"GetColorImageRegion",
         {kView * 3},
         1,
         [](Buffers& b) { return got(ZYTA_GetColorImage(bytes(b, 0), false, &g_region)); }},
        {"GetColorDepthImage",
         {kView * 3, kView},
         1,
         [](Buffers& b) {
             // Colour takes three bytes per grid pixel and depth one, matching the two buffer
             // sizes above.
             return got(ZYTA_GetColorDepthImage(bytes(b, 0), bytes(b, 1), true, nullptr));
         }},
        {"GetColorDepthImageRegion",
         {kView * 3, kView},
         1,
         [](Buffers& b) {
             return got(ZYTA_GetColorDepthImage(bytes(b, 0), bytes(b, 1), false, &g_region));
         }},
        {"GetMaskedImageMode0",
         {kView * 3},
         1,
         [](Buffers& b) {
             ZYTA_GetMaskedImage(bytes(b, 0), 0, &g_region);
             return 1;
         }},
        {"GetMaskedImageMode1",
         {kView * 3},
         1,
         [](Buffers& b) {
             ZYTA_GetMaskedImage(bytes(b, 0), 1, nullptr);
             return 1;
         }},
        {"GetMaskedImageModeHighest",
         {kView * 3},
         1,
         [](Buffers& b) {
             // INT_MAX as the mode: the masked image must stay within its buffer even for an
             // unknown mode.
             ZYTA_GetMaskedImage(bytes(b, 0), INT_MAX, nullptr);
             return 1;
         }},
        {"GetPeakPos",
         {39 * 4},
         -1,
         [](Buffers& b) { return ZYTA_GetPeakPos(as<float>(b, 0)) > 0; },
         false},
        {"GetObjectOne",
         {sizeof(RECT)},
         -1,
         [](Buffers& b) { return ZYTA_GetObject(as<RECT>(b, 0), 1) > 1; },
         false},
        {"GetObjectROI",
         {sizeof(RECT)},
         1,
         [](Buffers& b) {
             ZYTA_GetObjectROI(as<RECT>(b, 0));
             return 1;
         },
         false},
        {"GetHandObjects",
         {kHandRecords},
         1,
         [](Buffers& b) {
             ZYTA_GetHandObjects(bytes(b, 0));
             return 1;
         },
         false},
        {"GetFaceObjects",
         {kHandRecords},
         1,
         [](Buffers& b) {
             ZYTA_GetFaceObjects(bytes(b, 0));
             return 1;
         },
         false},
        {"GetZoomArea",
         {sizeof(RECT)},
         1,
         [](Buffers& b) {
             ZYTA_GetZoomArea(as<RECT>(b, 0));
             return 1;
         },
         false},
        {"LoadZDTableIndexHighest",
         {256 * 4},
         0,
         [](Buffers& b) { return ZYTA_LoadZDTable(as<int>(b, 0), INT_MAX); },
         false},
        {"LoadZDTableIndexNegative",
         {256 * 4},
         0,
         [](Buffers& b) { return ZYTA_LoadZDTable(as<int>(b, 0), -1); },
         false},
        {"GetSmallImageSizes",
         {4, 4},
         1,
         [](Buffers& b) { return got(ZYTA_GetSmallImage(as<int>(b, 0), as<int>(b, 1))); },
         false},
        {"GetFWVersion",
         {256},
         1,
         [](Buffers& b) {
             // The string getters get exactly the sizes the interface fixes: 256, 64 and 12 bytes.
             ZYTA_GetFWVersion(as<char>(b, 0));
             return 1;
         },
         false},
        {"GetSN",
         {64},
         1,
         [](Buffers& b) {
             ZYTA_GetSN(as<char>(b, 0));
             return 1;
         },
         false},
        {"GetPID",
         {12},
         1,
         [](Buffers& b) {
             ZYTA_GetPID(as<char>(b, 0));
             return 1;
         },
         false},
    };
}

// Settings out of range, each applied before all getters run again.
std::vector<Setting> odd_settings() {
    // outside reaches past the 320 x 240 grid on every side, and inverted has left > right and top
    // > bottom. In extreme, right - left and bottom - top do not fit in an int. empty has zero
    // width and height.
    static RECT outside{-500, -500, 5000, 5000}, inverted{300, 200, 10, 20},
        extreme{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, empty{100, 100, 100, 100};
    // The test restores defaults after each entry, so the settings never stack. Defaults shows the
    // getters under the restored state without exact results.
    return {
        {"Defaults", [] {}},
        {"RegionOutsideTheGrid", [] { g_region = outside; }},
        {"RegionUpsideDown", [] { g_region = inverted; }},
        {"RegionExtreme", [] { g_region = extreme; }},
        {"ViewAreaOutsideTheGrid", [] { ZYTA_SetViewArea(&outside); }},
        {"ViewAreaUpsideDown", [] { ZYTA_SetViewArea(&inverted); }},
        {"ViewAreaExtreme", [] { ZYTA_SetViewArea(&extreme); }},
        {"ViewAreaEmpty", [] { ZYTA_SetViewArea(&empty); }},
        {"ZoomHighest", [] { ZYTA_SetZoom(INT_MAX); }},
        {"ZoomLowest", [] { ZYTA_SetZoom(INT_MIN); }},
        {"ZoomAreaExtreme", [] { ZYTA_SetZoomArea(&extreme); }},
        {"ZoomAreaUpsideDown", [] { ZYTA_SetZoomArea(&inverted); }},
        {"DepthRangeReversed", [] { ZYTA_SetDepthRange(INT_MAX, INT_MIN); }},
        {"DepthRangeNegative", [] { ZYTA_SetDepthRange(-5, -1); }},
        {"NearRangeOutOfRange", [] { ZYTA_SetNearRange(INT_MIN); }},
        {"RoiFilterUnknownMode", [] { ZYTA_EnableROIFilter(INT_MAX); }},
        {"RoiDetectionExtreme", [] { ZYTA_SetROI(&extreme); }},
        {"HandModeAndSensitivity",
         [] {
             // Lowest and highest ints for the hand mode, the two-hand mode and the sensitivity,
             // all in one setting.
             ZYTA_SetHandMode(INT_MIN);
             ZYTA_Set2HandMode(INT_MAX);
             ZYTA_SetSensitivity(INT_MIN);
         }},
        {"SavingModeUnknown", [] { ZYTA_SetSavingMode(INT_MIN); }},
        {"SlotsOutOfRange",
         [] {
             // Device slots far outside any device; IsNewFrame and StartCam must answer 0 for such
             // slots.
             ZYTA_SwitchDevice(-1);
             ZYTA_SwitchDevice(INT_MAX);
             ZYTA_SetResolution(INT_MIN, 640, 480);
             ZYTA_SetResolution(0, INT_MAX, INT_MAX);
             ZYTA_PauseCam(INT_MAX, true);
             ZYTA_StopCam(INT_MIN);
             EXPECT_EQ(ZYTA_IsNewFrame(INT_MAX), 0);
             EXPECT_EQ(ZYTA_StartCam(INT_MIN), 0);
         }},
    };
}

// Only these settings are reset. The near range, two-hand mode, sensitivity, device and resolution
// keep whatever the last setting left.
void restore_defaults() {
    g_region = {20, 30, 200, 180};
    ZYTA_SetViewArea(nullptr);
    ZYTA_SetZoom(100);
    RECT whole{0, 0, 320, 240};
    ZYTA_SetZoomArea(&whole);
    ZYTA_SetDepthRange(500, 2000);
    ZYTA_EnableROIFilter(0);
    ZYTA_SetROI(nullptr);
    ZYTA_SetSavingMode(0);
    ZYTA_SetHandMode(0);
}

// A fresh getter list is built on each call.
void check_getters(bool running, bool exact_results) {
    zyta::testing::check_getters(getters(), running, exact_results);
}

TEST(ZytacamBadInput, GettersWriteOnlyTheirBuffersWhateverTheSettings) {
    zyta::handtrack::testing::EmulatedDevices devices("bad-input");
    // One emulated depth camera at 240 fps drawing a pattern. Init passes no host window, so there
    // is no queue to post to.
    ASSERT_EQ(devices.use(R"([{"kind": "depth-camera", "fps": 240, "scene": "pattern:"}])"), "");
    ASSERT_EQ(InitZytaCam(nullptr, 1026, -1, 240, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    restore_defaults();
    // Before the exact pass, wait up to 10 s until GetImage's counter output reaches 12, so that
    // frames have been converted.
    const auto end = std::chrono::steady_clock::now() + 10s;
    int counter = 0;
    while (counter < 12 && std::chrono::steady_clock::now() < end) {
        ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_GE(counter, 12);

    // Only this first pass, under the defaults, checks exact results; after an odd setting the
    // results may legitimately differ.
    check_getters(true, true);
    for (const Setting& s : odd_settings()) {
        SCOPED_TRACE(s.name);
        s.apply();
        // Let the frame thread convert a frame or two under the setting.
        std::this_thread::sleep_for(20ms);
        // Under each setting, with the camera still streaming, only the buffer bounds are judged.
        check_getters(true, false);
        restore_defaults();
    }
    ZYTA_StopCam(0);
    ExitZytaCam();
    // After the exit the getters run again with running false, with no camera and no frames.
    check_getters(false, false);
}

} // namespace
