// The exported C functions: each a thin call into the library object, guarded so that no
// exception crosses the boundary (it becomes the failure value and a debug line).
#include "library.h"

#include <cstdint>
#include <cstring>
#include <fendral/fendral.h>
#include <utility>
#include <zyta/c_boundary.h>

using zyta::webcam::library;

namespace {

// The text WEBCAM_GetSDKVersion copies, NUL included. The static_assert below ties its length to
// the 19 bytes the public header promises, so changing the text also changes what callers must
// allocate.
constexpr char kSdkVersion[] = "1.1.2 (Build 0217)";
static_assert(sizeof kSdkVersion == 19, "the version text is 19 bytes with its NUL");

// SetDefaultROI and ZYTA_SetROI both route through here, so the two exported names reach one
// setter. A null region is passed to set_roi as it is.
void set_default_roi(RECT* region) {
    library().set_roi(region);
}

// The failure value is typed as the body's result. A literal 0 therefore becomes the int failure
// of the int exports, and nullptr becomes the pointer failure of the image exports. "FendralDLL"
// and the function name label what guarded_export reports.
template <class Body>
auto guarded(const char* function, std::invoke_result_t<Body> failure, Body&& body) noexcept {
    return zyta::platform::guarded_export("FendralDLL", function, failure,
                                          std::forward<Body>(body));
}
// Overload for the void exports. There is no result to substitute, so a caught exception leaves
// the caller with nothing but the report.
template <class Body> void guarded(const char* function, Body&& body) noexcept {
    zyta::platform::guarded_export("FendralDLL", function, std::forward<Body>(body));
}

} // namespace

// Only the fourth argument reaches the library. Every path of init returns 1, so a 0 here can only
// come from the guard.
int InitOpenCV(int, int, int, int two_hand) {
    return guarded(__func__, 0, [&] { return library().init(two_hand); });
}
int ExitOpenCV(void) {
    return guarded(__func__, 0, [&] { return library().exit(); });
}
int DetectionIdle(const BITMAPINFOHEADER* frame) {
    return guarded(__func__, 0, [&] { return library().detection_idle(frame); });
}
int GetBufferSize(void) {
    return guarded(__func__, 0, [&] { return library().buffer_size(); });
}
// The copy writes 19 bytes and expects `out` to hold at least that many. A null `out` is skipped
// without any report.
void WEBCAM_GetSDKVersion(char* out) {
    guarded(__func__, [&] {
        if (out != nullptr) std::memcpy(out, kSdkVersion, sizeof kSdkVersion);
    });
}

int IsDetected(void) {
    return guarded(__func__, 0, [&] { return library().is_detected(); });
}
int GetTargetObj(TargetRecord* record) {
    return guarded(__func__, 0, [&] { return library().get_target(record); });
}
void WEBCAM_GetHandObjects(void* out) {
    guarded(__func__, [&] { library().get_hand_objects(out); });
}
void SetDefaultROI(RECT* region) {
    guarded(__func__, [&] { set_default_roi(region); });
}
void ZYTA_SetROI(RECT* region) {
    guarded(__func__, [&] { set_default_roi(region); });
}
// The mode travels as the pointer's value. intptr_t recovers the integer and int narrows it, so a
// pointer whose value is 10 sets mode 10. The pointer is returned unchanged even if the guard
// caught an exception.
void* WEBCAM_SetHandMode(void* mode) {
    guarded(__func__,
            [&] { library().set_hand_mode(static_cast<int>(reinterpret_cast<intptr_t>(mode))); });
    return mode;
}
int WEBCAM_Set2HandMode(unsigned mode) {
    return guarded(__func__, 0, [&] { return library().set_two_hand_mode(mode); });
}

void SetGestureCallback(HWND window, UINT message, int mask) {
    guarded(__func__, [&] { library().set_gesture_callback(window, message, mask); });
}
// The mask is cast to int to match the setter. Gesture bits such as 0x1000 keep their value
// through the cast.
void WEBCAM_SetSideInGestureCallback(HWND window, unsigned message, unsigned mask) {
    guarded(__func__, [&] {
        library().set_side_in_gesture_callback(window, message, static_cast<int>(mask));
    });
}
int WEBCAM_SetSideInMode(unsigned on) {
    return guarded(__func__, 0, [&] { return library().set_side_in_mode(on); });
}
int WEBCAM_GetSideInState(void) {
    return guarded(__func__, 0, [&] { return library().side_in_state(); });
}

// Both names accept their arguments and do nothing. There is no guard because there is nothing
// that could throw.
void SetViewArea(int, int, int) {}
void ZYTA_SetImageMode(int, int, int) {}
int WEBCAM_SetZoom(int percent) {
    return guarded(__func__, 0, [&] { return library().set_zoom(percent); });
}
void WEBCAM_SetZoomArea(RECT* area) {
    guarded(__func__, [&] { library().set_zoom_area(area); });
}
void WEBCAM_GetZoomArea(RECT* area) {
    guarded(__func__, [&] { library().get_zoom_area(area); });
}
void WEBCAM_ConvertPoint(POINT* point) {
    guarded(__func__, [&] { library().convert_point(point); });
}
void WEBCAM_ConvertRect(RECT* rect) {
    guarded(__func__, [&] { library().convert_rect(rect); });
}
void WEBCAM_EnableROIFilter(int mode) {
    guarded(__func__, [&] { library().enable_roi_filter(mode); });
}
void WEBCAM_SetUpSideDownMode(int upside_down) {
    // Any non-zero int counts as upside down, not only 1.
    guarded(__func__, [&] { library().set_upside_down(upside_down != 0); });
}
// Only the low byte decides, so 256 turns grayscale off although it is non-zero. The argument
// itself is returned, not the low byte, whatever the guard does.
int WEBCAM_EnableGrayscale(int on) {
    guarded(__func__, [&] { library().enable_grayscale((on & 0xFF) != 0); });
    return on;
}
void ZYTA_SetColorMode(bool on) {
    guarded(__func__, [&] { library().set_color_mode(on); });
}
void ZYTA_EnableCheckBlackout(bool on) {
    guarded(__func__, [&] { library().enable_check_blackout(on); });
}

// Of the six int pointers, only frame_counter and blackout reach get_image. The other four are
// never read or written.
int WEBCAM_GetImage(BITMAPINFOHEADER* out, int kind, int*, int*, int*, int* frame_counter, int*,
                    int* blackout) {
    return guarded(__func__, 0,
                   [&] { return library().get_image(out, kind, frame_counter, blackout); });
}
unsigned char* WEBCAM_GetGrayImage(unsigned char* out, int, RECT* region, int static_limit) {
    return guarded(__func__, nullptr,
                   [&] { return library().get_gray_image(out, region, static_limit); });
}
// The mask flag is dropped, and the host's void* buffer is handed on as bytes.
void* WEBCAM_GetColorImage(void* out, bool, RECT* region) {
    return guarded(__func__, nullptr,
                   [&] { return library().get_color_image(static_cast<uint8_t*>(out), region); });
}
// The window is returned whether or not the setter threw.
ZytaDebugWindow* WEBCAM_SetDebugWnd(ZytaDebugWindow* window) {
    guarded(__func__, [&] { library().set_debug_window(window); });
    return window;
}

void WEBCAM_EnableSavePositive(int on) {
    guarded(__func__, [&] { library().enable_save_positive(on); });
}
void WEBCAM_SetDataPath(const wchar_t* path) {
    guarded(__func__, [&] { library().set_data_path(path); });
}
