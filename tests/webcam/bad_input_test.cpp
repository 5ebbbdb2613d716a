// The exports that write into a host's buffer, each handed exactly the size the interface
// fixes inside guard margins: after frames, after odd settings (numbers out of range,
// rectangles outside the grid or upside down), before the first frame and after ExitOpenCV;
// and frames the library cannot take in. Nothing may be written outside the buffer, and
// nothing into it where the call fails.
#include "../support/guarded_buffer.h"
#include "bitmap.h"
#include "library.h"
#include "webcam_detection.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <fendral/fendral.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zyta::webcam {
namespace {

using testing::Bitmap;
using zyta::testing::GuardedBuffer;

using zyta::testing::as;
using zyta::testing::Buffers;
using zyta::testing::bytes;
using zyta::testing::Getter;
using zyta::testing::got;
using zyta::testing::Setting;

// The size of BITMAPINFOHEADER as the bitmap frames write it.
constexpr std::size_t kHeader = 40;
constexpr std::size_t kView = 320 * 240; // grid pixels; the frames here are 320 x 240 too

// Global because the getter lambdas capture nothing; odd_settings and restore_defaults change it
// between rounds.
RECT g_region{}; // the region the region getters pass

// Buffer 0 receives header and pixels; buffers 1 and 2 are the two int outputs, so overruns there
// are caught as well.
int get_image(Buffers& b, int kind) {
    return WEBCAM_GetImage(as<BITMAPINFOHEADER>(b, 0), kind, nullptr, nullptr, nullptr,
                           as<int>(b, 1), nullptr, as<int>(b, 2));
}

// Valid kinds get room for header and 320 x 240 BGR pixels. Kind 2 gets the header only. Kinds 6,
// -1 and INT_MAX are listed with 0 where the valid kinds have 1.
std::vector<Getter> getters() {
    return {
        {"GetImage0", {kHeader + kView * 3, 4, 4}, 1, [](Buffers& b) { return get_image(b, 0); }},
        {"GetImage1", {kHeader + kView * 3, 4, 4}, 1, [](Buffers& b) { return get_image(b, 1); }},
        {"GetImage2", {kHeader, 4, 4}, 1, [](Buffers& b) { return get_image(b, 2); }},
        {"GetImage7", {kHeader + kView * 3, 4, 4}, 1, [](Buffers& b) { return get_image(b, 7); }},
        {"GetImageKind6", {kHeader, 4, 4}, 0, [](Buffers& b) { return get_image(b, 6); }},
        {"GetImageKindNegative", {kHeader, 4, 4}, 0, [](Buffers& b) { return get_image(b, -1); }},
        {"GetImageKindHighest",
         {kHeader, 4, 4},
         0,
         [](Buffers& b) { return get_image(b, INT_MAX); }},
        {"GetGrayImage",
         {kView},
         1,
         [](Buffers& b) { return got(WEBCAM_GetGrayImage(bytes(b, 0), 0, nullptr, 0)); }},
        {"GetGrayImageRegion",
         {kView},
         1,
         [](Buffers& b) { return got(WEBCAM_GetGrayImage(bytes(b, 0), 0, &g_region, INT_MAX)); }},
        {"GetColorImage",
         {kView * 3},
         1,
         [](Buffers& b) { return got(WEBCAM_GetColorImage(bytes(b, 0), false, nullptr)); }},
        {"GetColorImageRegion",
         {kView * 3},
         1,
         [](Buffers& b) { return got(WEBCAM_GetColorImage(bytes(b, 0), true, &g_region)); }},
        {"GetTargetObj",
         {sizeof(TargetRecord)},
         -1,
         [](Buffers& b) { return GetTargetObj(as<TargetRecord>(b, 0)); },
         false},
        {"GetHandObjects",
         {2 * 104},
         -1,
         [](Buffers& b) {
             // The export returns nothing, so the lambda returns 1 itself; 2 * 104 bytes hold two
             // hand records.
             WEBCAM_GetHandObjects(bytes(b, 0));
             return 1;
         },
         false},
        {"GetZoomArea",
         {sizeof(RECT)},
         -1,
         [](Buffers& b) {
             WEBCAM_GetZoomArea(as<RECT>(b, 0));
             return 1;
         },
         false},
        {"GetSDKVersion",
         {19},
         -1,
         [](Buffers& b) {
             WEBCAM_GetSDKVersion(as<char>(b, 0));
             return 1;
         },
         false},
    };
}

std::vector<Setting> odd_settings() {
    // Static, because the captureless lambdas can only reach statics, and the zoom-area and
    // search-region calls keep a pointer to them.
    static RECT outside{-500, -500, 5000, 5000}, inverted{300, 200, 10, 20},
        extreme{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    return {
        {"Defaults", [] {}},
        {"RegionOutsideTheGrid", [] { g_region = outside; }},
        {"RegionUpsideDown", [] { g_region = inverted; }},
        {"RegionExtreme", [] { g_region = extreme; }},
        {"ZoomHighest", [] { WEBCAM_SetZoom(INT_MAX); }},
        {"ZoomLowest", [] { WEBCAM_SetZoom(INT_MIN); }},
        {"ZoomAreaExtreme", [] { WEBCAM_SetZoomArea(&extreme); }},
        {"ZoomAreaUpsideDown", [] { WEBCAM_SetZoomArea(&inverted); }},
        {"RoiFilterUnknownMode", [] { WEBCAM_EnableROIFilter(INT_MAX); }},
        {"SearchRegionExtreme", [] { SetDefaultROI(&extreme); }},
        {"UpsideDownAndGray",
         [] {
             // INT_MIN and INT_MAX test the mode switches beyond their usual 0 and 1.
             WEBCAM_SetUpSideDownMode(INT_MIN);
             WEBCAM_EnableGrayscale(INT_MAX);
         }},
        {"ModesOutOfRange",
         [] {
             // The hand mode takes a pointer; -1 gives an address that is neither null nor valid.
             WEBCAM_SetHandMode(reinterpret_cast<void*>(intptr_t(-1)));
             WEBCAM_Set2HandMode(UINT_MAX);
             WEBCAM_SetSideInMode(UINT_MAX);
         }},
    };
}

// Puts back the region, zoom, zoom area, ROI filter, search region, upside-down, grayscale and
// hand mode, so each odd setting is tried mostly alone.
void restore_defaults() {
    g_region = {20, 30, 200, 180};
    WEBCAM_SetZoom(100);
    RECT whole{0, 0, 320, 240};
    WEBCAM_SetZoomArea(&whole);
    WEBCAM_EnableROIFilter(0);
    SetDefaultROI(nullptr);
    WEBCAM_SetUpSideDownMode(0);
    WEBCAM_EnableGrayscale(0);
    WEBCAM_SetHandMode(nullptr);
}

void feed(Bitmap& frame, int count) {
    for (int i = 0; i < count; ++i) {
        DetectionIdle(frame.header());
        // Waiting for the hand detector after each frame keeps the getters from running while a
        // pass is still writing.
        library().hand_detector()->wait_idle();
    }
}

void check_getters(bool with_frames, bool exact_results) {
    zyta::testing::check_getters(getters(), with_frames, exact_results);
}

TEST(WebcamBadInput, GettersWriteOnlyTheirBuffersWhateverTheSettings) {
    ASSERT_EQ(InitOpenCV(0, 0, 0, 0), 1);
    // Before any frame the results must still match exactly, and nothing may be written out of
    // bounds.
    check_getters(false, true); // before the first frame
    Bitmap frame(320, 240, 60, 120, 180);
    // Twelve frames of one plain colour give every getter something to copy.
    feed(frame, 12);
    restore_defaults();
    check_getters(true, true);
    for (const Setting& s : odd_settings()) {
        SCOPED_TRACE(s.name);
        s.apply();
        feed(frame, 2);
        // After odd settings the results may differ, but every write must still stay inside its
        // buffer.
        check_getters(true, false);
        restore_defaults();
    }
    ASSERT_EQ(ExitOpenCV(), 1);
    // After ExitOpenCV the getters must behave as they did before the first frame.
    check_getters(false, true);
    // Once the library has exited, a frame is refused.
    EXPECT_EQ(DetectionIdle(frame.header()), 0) << "after the exit";
}

// Frames whose header the library cannot take, each in a buffer of exactly the bytes the
// header claims: refused, with nothing counted and nothing written back into the frame.
TEST(WebcamBadInput, FramesItCannotTakeAreRefusedUntouched) {
    ASSERT_EQ(InitOpenCV(0, 0, 0, 0), 1);
    // Each header breaks one rule: its size, its height's sign, its width, its bit depth, its
    // compression, or an image size below 320 x 240 x 3.
    const struct {
        const char* name;
        BITMAPINFOHEADER header;
    } cases[] = {
        {"header size 0", {0, 320, 240, 1, 24, ZYTA_BI_RGB, 0, 0, 0, 0, 0}},
        {"negative height", {40, 320, -240, 1, 24, ZYTA_BI_RGB, 0, 0, 0, 0, 0}},
        {"huge width", {40, INT_MAX, 1, 1, 24, ZYTA_BI_RGB, 0, 0, 0, 0, 0}},
        {"32 bits", {40, 320, 240, 1, 32, ZYTA_BI_RGB, 0, 0, 0, 0, 0}},
        {"compressed", {40, 320, 240, 1, 24, 1, 0, 0, 0, 0, 0}},
        {"image size too small", {40, 320, 240, 1, 24, ZYTA_BI_RGB, 320 * 240, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer holds only the 40 header bytes, so any read or write of pixel data would go
        // past it.
        GuardedBuffer frame(kHeader);
        std::memcpy(frame.data(), &c.header, sizeof c.header);
        EXPECT_EQ(DetectionIdle(frame.as<BITMAPINFOHEADER>()), 0);
        // An empty overrun report means the guard margins around the buffer are untouched.
        EXPECT_EQ(frame.overrun(), "");
        EXPECT_EQ(GetBufferSize(), 0) << "no frame taken in";
    }
    // A null frame must be refused the same way.
    EXPECT_EQ(DetectionIdle(nullptr), 0);
    ASSERT_EQ(ExitOpenCV(), 1);
}

} // namespace
} // namespace zyta::webcam
