// The exported C functions: each a thin call into the library object, guarded so that no
// exception crosses into the host.
#include "c_boundary.h"
#include "library.h"

#include <array>
#include <cstring>
#include <zytacam/zytacam.h>

using zyta::handtrack::guarded;
using zyta::handtrack::library;

namespace {

// The version text is held here rather than fetched from the library object, so its export needs
// no init.
constexpr char kSdkVersion[] = "1.6.6 (Build 0328)";
// The host's buffer must hold these 19 bytes, terminator included.
static_assert(sizeof kSdkVersion == 19, "the version text is 19 bytes with its NUL");

} // namespace

int InitZytaCam(HWND window, UINT message, int device_selector, int frame_rate, void* buffer1,
                void* buffer2, void* buffer3) {
    // The 0 handed to guarded is what the host receives when the library call throws. The three
    // buffers are passed on as given.
    return guarded(__func__, 0, [&] {
        return library().init(window, message, device_selector, frame_rate, buffer1, buffer2,
                              buffer3);
    });
}

int InitZytaStereoCam(HWND window, UINT message, int device_selector, int frame_rate, void* buffer1,
                      int eye_width, int height, int format) {
    // The stereo start takes one buffer plus the per-eye width, height and format in place of the
    // second and third buffers.
    return guarded(__func__, 0, [&] {
        return library().init_stereo(window, message, device_selector, frame_rate, buffer1,
                                     eye_width, height, format);
    });
}

void ExitZytaCam(void) {
    // Void exports use the guarded form without a fallback value, so a throwing call simply
    // returns.
    guarded(__func__, [&] { library().exit(); });
}
int ZYTA_StartCam(int slot) {
    // The slot selects the camera, and the library's result goes straight back to the host.
    return guarded(__func__, 0, [&] { return library().start(slot); });
}
void ZYTA_PauseCam(int slot, bool pause) {
    guarded(__func__, [&] { library().pause(slot, pause); });
}
void ZYTA_StopCam(int slot) {
    guarded(__func__, [&] { library().stop(slot); });
}
void ZYTA_SetResolution(int slot, int width, int height) {
    guarded(__func__, [&] { library().set_resolution(slot, width, height); });
}
int ZYTA_SwitchDevice(int slot) {
    return guarded(__func__, 0, [&] { return library().switch_device(slot); });
}
// Answers 2 without touching the library object, so it needs no guard and works before init.
int ZYTA_MaxSupportedDeivce(void) {
    return 2;
}
int GetBufferSize(void) {
    // A compile-time constant, so the host can size its three frame buffers before calling
    // InitZytaCam.
    return zyta::handtrack::kFrameBufferBytes;
}

void ZYTA_GetSDKVersion(char* out) {
    // Copies all 19 bytes with the terminator and ignores a null pointer. Nothing here can throw,
    // so no guard is used.
    if (out != nullptr) std::memcpy(out, kSdkVersion, sizeof kSdkVersion);
}
void ZYTA_GetFWVersion(char* out) {
    // How many bytes the host's buffer must hold is decided by the library's copy routine.
    guarded(__func__, [&] { library().copy_firmware_version(out); });
}
void ZYTA_GetSN(char* out) {
    guarded(__func__, [&] { library().copy_serial_number(out); });
}
void ZYTA_GetPID(char* out) {
    guarded(__func__, [&] { library().copy_product_id(out); });
}

// These four exports accept their arguments and do nothing.
void ZYTA_SetImageMode(int, int, int) {}
void ZYTA_DoAdjust(void) {}
void ZYTA_SetDetected(bool) {}
void ZYTA_SetColorMode(bool) {}

int ZYTA_IsNewFrame(int slot) {
    // Reports the library's answer for the slot, or 0 if the call throws.
    return guarded(__func__, 0, [&] { return library().is_new_frame(slot); });
}
int ZYTA_GetFPS(void) {
    return guarded(__func__, 0, [&] { return library().fps(); });
}
void ZYTA_SetSavingMode(int mode) {
    guarded(__func__, [&] { library().set_saving_mode(mode); });
}
void ZYTA_SetAutoAdjust(bool on) {
    guarded(__func__, [&] { library().set_auto_adjust(on); });
}

int ZYTA_LoadZDTable(int* out, int table_index) {
    // The table is written through out by the library; the return value is its result, 0 on a
    // throw.
    return guarded(__func__, 0, [&] { return library().load_zd_table(out, table_index); });
}
void ZYTA_SetDepthRange(int near_mm, int far_mm) {
    // Both limits are passed through in millimetres; any range checking is left to the library.
    guarded(__func__, [&] { library().set_depth_range(near_mm, far_mm); });
}
void ZYTA_EnableDepthLog(bool on) {
    guarded(__func__, [&] { library().enable_depth_log(on); });
}
void ZYTA_LowTexture(bool on) {
    guarded(__func__, [&] { library().set_low_texture(on); });
}
void ZYTA_EnableROIFilter(int mode) {
    guarded(__func__, [&] { library().enable_roi_filter(mode); });
}
void ZYTA_EnableCheckBlackout(bool on) {
    guarded(__func__, [&] { library().enable_check_blackout(on); });
}
void ZYTA_EnableGrayscale(bool on) {
    guarded(__func__, [&] { library().enable_grayscale(on); });
}

void ZYTA_SetViewArea(RECT* area) {
    // The area pointer reaches the library unchecked, unlike the zoom-area exports below.
    guarded(__func__, [&] { library().set_view_area(area); });
}
int ZYTA_SetZoom(int percent) {
    // The zoom is given in percent, and the library's result is returned as is.
    return guarded(__func__, 0, [&] { return library().set_zoom(percent); });
}
void ZYTA_SetZoomArea(RECT* area) {
    guarded(__func__, [&] {
        // A null area is ignored inside the guard, leaving the zoom area unchanged.
        if (area != nullptr) library().set_zoom_area(*area);
    });
}
void ZYTA_GetZoomArea(RECT* area) {
    guarded(__func__, [&] {
        // With a null area nothing is written.
        if (area != nullptr) *area = library().zoom_area();
    });
}
int ZYTA_ConvertPoint(POINT* point) {
    // The library's bool result becomes 1 or 0 for the C caller.
    return guarded(__func__, 0, [&] { return library().convert_point(point) ? 1 : 0; });
}
int ZYTA_ConvertRect(RECT* rect) {
    return guarded(__func__, 0, [&] { return library().convert_rect(rect) ? 1 : 0; });
}
void ZYTA_SetUpSideDownMode(bool upside_down) {
    guarded(__func__, [&] { library().set_upside_down(upside_down); });
}
void ZYTA_SetROI(RECT* region) {
    guarded(__func__, [&] { library().set_roi(region); });
}

int ZYTA_GetImage(BITMAPINFOHEADER* out, int kind, int*, int*, int*, int* frame_counter, int*,
                  int* blackout) {
    // Only out, kind, frame_counter and blackout reach the library; the four other int pointers
    // are accepted and ignored.
    return guarded(__func__, 0,
                   [&] { return library().get_image(out, kind, frame_counter, blackout); });
}
unsigned char* ZYTA_GetGrayImage(unsigned char* out, bool unmasked, RECT* region,
                                 unsigned char* depth_out, int static_limit) {
    // Exports returning a pointer fall back to nullptr when the call throws.
    return guarded(__func__, nullptr, [&] {
        return library().get_gray_image(out, unmasked, region, depth_out, static_limit);
    });
}
unsigned char* ZYTA_GetColorImage(unsigned char* out, bool mask, RECT* region) {
    return guarded(__func__, nullptr, [&] { return library().get_color_image(out, mask, region); });
}
unsigned char* ZYTA_GetColorDepthImage(unsigned char* color_out, unsigned char* depth_out,
                                       bool mask_rejected, RECT* region) {
    return guarded(__func__, nullptr, [&] {
        return library().get_color_depth_image(color_out, depth_out, mask_rejected, region);
    });
}
void ZYTA_GetMaskedImage(unsigned char* out, int mode, RECT* region) {
    guarded(__func__, [&] { library().get_masked_image(out, mode, region); });
}
void ZYTA_SetDebugWnd(ZytaDebugWindow* window) {
    guarded(__func__, [&] { library().set_debug_window(window); });
}

void ZYTA_DoHandDetect(void) {
    guarded(__func__, [&] { library().do_hand_detect(); });
}
void ZYTA_GetHandObjects(void* out) {
    guarded(__func__, [&] { library().get_hand_objects(out); });
}
int ZYTA_IsHandDetected(void) {
    return guarded(__func__, 0, [&] { return library().is_hand_detected(); });
}
int ZYTA_GetSideInState(void) {
    return guarded(__func__, 0, [&] { return library().side_in_state(); });
}
void ZYTA_SetHandMode(int mode) {
    guarded(__func__, [&] { library().set_hand_mode(mode); });
}
void ZYTA_Set2HandMode(int mode) {
    guarded(__func__, [&] { library().set_two_hand_mode(mode); });
}
void ZYTA_SetSensitivity(int value) {
    guarded(__func__, [&] { library().set_sensitivity(value); });
}
void ZYTA_EnableSavePositive(int value) {
    guarded(__func__, [&] { library().enable_save_positive(value); });
}
void ZYTA_SetDataPath(const wchar_t* path) {
    // The wide-character path is handed over unchanged.
    guarded(__func__, [&] { library().set_data_path(path); });
}
void ZYTA_DoFaceDetect(void) {
    guarded(__func__, [&] { library().do_face_detect(); });
}
void ZYTA_GetFaceObjects(void* out) {
    guarded(__func__, [&] { library().get_face_objects(out); });
}
int ZYTA_IsFaceDetected(void) {
    return guarded(__func__, 0, [&] { return library().is_face_detected(); });
}

int ZYTA_IsCameraConnected(void) {
    return guarded(__func__, 0, [&] { return library().is_camera_connected(); });
}
void ZYTA_SetCameraDetectionCallback(HWND window, UINT message) {
    guarded(__func__, [&] { library().set_camera_detection_callback(window, message); });
}

void* ZYTA_GetTracker(void) {
    // The tracker is handed out only as an opaque pointer.
    return guarded(__func__, nullptr, [&] { return library().tracker_handle(); });
}
int ZYTA_GetPeakPos(float* out) {
    // The host's peak read, with 0 when the call throws.
    return guarded(__func__, 0, [&] { return library().get_peak_pos(out); });
}
void ZYTA_SetScale(void) {
    guarded(__func__, [&] { library().set_tracker_scale(); });
}
void ZYTA_SetEnableNear(bool on) {
    // Passed to the library, which decides how the near switch reaches the tracker.
    guarded(__func__, [&] { library().set_enable_near(on); });
}
void ZYTA_SetNearRange(int mm) {
    guarded(__func__, [&] { library().set_near_range(mm); });
}
int ZYTA_IsNearObject(void) {
    return guarded(__func__, 0, [&] { return library().is_near_object(); });
}
unsigned char* ZYTA_GetSmallImage(int* width, int* height) {
    return guarded(__func__, nullptr, [&] { return library().get_small_image(width, height); });
}

void ZYTA_SetGestureCallback(HWND window, UINT message, int mask) {
    guarded(__func__, [&] { library().set_gesture_callback(window, message, mask); });
}
void ZYTA_SetSideInGestureCallback(HWND window, UINT message, int mask) {
    guarded(__func__, [&] { library().set_side_in_gesture_callback(window, message, mask); });
}
void ZYTA_SetSideInMode(bool on) {
    guarded(__func__, [&] { library().set_side_in_mode(on); });
}
void ZYTA_SetEnableGesture(int enable) {
    guarded(__func__, [&] { library().set_enable_gesture(enable); });
}
int ZYTA_GetGesture(void) {
    return guarded(__func__, 0, [&] { return library().get_gesture(); });
}

int ZYTA_GetObject(RECT* out, int max_count) {
    // Copies at most max_count rectangles as the library decides, with 0 on a throw.
    return guarded(__func__, 0, [&] { return library().get_object(out, max_count); });
}
void ZYTA_GetObjectROI(RECT* out) {
    guarded(__func__, [&] { library().get_object_roi(out); });
}
int ZYTA_LoadObjectTrace(ZytaTraceArray* trace) {
    return guarded(__func__, 0, [&] {
        // Equal sizes let the host's points and the library's points be exchanged one for one.
        static_assert(sizeof(ZytaTracePoint) == sizeof(zyta::handtrack::TracePoint));
        std::array<zyta::handtrack::TracePoint, zyta::handtrack::PeakHistory::kCapacity> copy;
        // The trace is copied into a local array of the history's full capacity first, so the
        // library's lock need not be held while the host sizes its array.
        const int count = library().copy_object_trace(copy.data());
        // Without a trace or a resize callback, only the count is returned, which lets a host ask
        // for the size first.
        if (trace == nullptr || trace->resize == nullptr) return count;
        // The host's array grows outside the data lock: its allocator may take its time.
        ZytaTracePoint* points = trace->resize(trace, count);
        // A failed resize reports 0 points and copies nothing.
        if (points == nullptr) return 0;
        // Each point is copied field by field, x, y and z, into the host's array.
        for (int i = 0; i < count; ++i) points[i] = {copy[i].x, copy[i].y, copy[i].z};
        return count;
    });
}
