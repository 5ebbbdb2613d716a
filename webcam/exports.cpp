// The exported C functions: each a thin call into the library object. Nothing here throws
// across the boundary.
#include "library.h"

#include <cstdint>
#include <cstring>
#include <fendral/fendral.h>

using zyta::webcam::library;

namespace {

constexpr char kSdkVersion[] = "1.1.2 (Build 0217)";
static_assert(sizeof kSdkVersion == 19, "the version text is 19 bytes with its NUL");

void set_default_roi(RECT* region) {
    library().set_roi(region);
}

} // namespace

int InitOpenCV(int, int, int, int two_hand) {
    return library().init(two_hand);
}
int ExitOpenCV(void) {
    return library().exit();
}
int DetectionIdle(const BITMAPINFOHEADER* frame) {
    return library().detection_idle(frame);
}
int GetBufferSize(void) {
    return library().buffer_size();
}
void WEBCAM_GetSDKVersion(char* out) {
    if (out != nullptr) std::memcpy(out, kSdkVersion, sizeof kSdkVersion);
}

int IsDetected(void) {
    return library().is_detected();
}
int GetTargetObj(TargetRecord* record) {
    return library().get_target(record);
}
void WEBCAM_GetHandObjects(void* out) {
    library().get_hand_objects(out);
}
void SetDefaultROI(RECT* region) {
    set_default_roi(region);
}
void ZYTA_SetROI(RECT* region) {
    set_default_roi(region);
}
void* WEBCAM_SetHandMode(void* mode) {
    library().set_hand_mode(static_cast<int>(reinterpret_cast<intptr_t>(mode)));
    return mode;
}
int WEBCAM_Set2HandMode(unsigned mode) {
    return library().set_two_hand_mode(mode);
}

void SetGestureCallback(HWND window, UINT message, int mask) {
    library().set_gesture_callback(window, message, mask);
}
void WEBCAM_SetSideInGestureCallback(HWND window, unsigned message, unsigned mask) {
    library().set_side_in_gesture_callback(window, message, static_cast<int>(mask));
}
int WEBCAM_SetSideInMode(unsigned on) {
    return library().set_side_in_mode(on);
}
int WEBCAM_GetSideInState(void) {
    return library().side_in_state();
}

void SetViewArea(int, int, int) {}
void ZYTA_SetImageMode(int, int, int) {}
int WEBCAM_SetZoom(int percent) {
    return library().set_zoom(percent);
}
void WEBCAM_SetZoomArea(RECT* area) {
    library().set_zoom_area(area);
}
void WEBCAM_GetZoomArea(RECT* area) {
    library().get_zoom_area(area);
}
void WEBCAM_ConvertPoint(POINT* point) {
    library().convert_point(point);
}
void WEBCAM_ConvertRect(RECT* rect) {
    library().convert_rect(rect);
}
void WEBCAM_EnableROIFilter(int mode) {
    library().enable_roi_filter(mode);
}
void WEBCAM_SetUpSideDownMode(int upside_down) {
    library().set_upside_down(upside_down != 0);
}
int WEBCAM_EnableGrayscale(int on) {
    library().enable_grayscale((on & 0xFF) != 0);
    return on;
}
void ZYTA_SetColorMode(bool on) {
    library().set_color_mode(on);
}
void ZYTA_EnableCheckBlackout(bool on) {
    library().enable_check_blackout(on);
}

int WEBCAM_GetImage(BITMAPINFOHEADER* out, int kind, int*, int*, int*, int* frame_counter, int*,
                    int* blackout) {
    return library().get_image(out, kind, frame_counter, blackout);
}
unsigned char* WEBCAM_GetGrayImage(unsigned char* out, int, RECT* region, int static_limit) {
    return library().get_gray_image(out, region, static_limit);
}
void* WEBCAM_GetColorImage(void* out, bool, RECT* region) {
    return library().get_color_image(static_cast<uint8_t*>(out), region);
}
ZytaDebugWindow* WEBCAM_SetDebugWnd(ZytaDebugWindow* window) {
    library().set_debug_window(window);
    return window;
}

void WEBCAM_EnableSavePositive(int on) {
    library().enable_save_positive(on);
}
void WEBCAM_SetDataPath(const wchar_t* path) {
    library().set_data_path(path);
}
