// A depth library for the controller's tests (see fake_libraries.h). FAKE_WITHOUT_INIT leaves out
// InitZytaCam; FAKE_WITHOUT_OPTIONAL leaves out the names the controller calls only per frame
// and only when present (ZYTA_GetGrayImage, ZYTA_GetPeakPos).
#include "fake_libraries.h"

#include <cstdio>
#include <cstring>

namespace {

// Shared with the tests through FakeZyta_State.
FakeZytaState state;

// Fills up to three ints into a line of at most 127 characters. Unused arguments default to 0, and
// the format decides how many appear.
void record(const char* format, int a = 0, int b = 0, int c = 0) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c);
    state.calls.emplace_back(line);
}

// The fixed frame the image fills use whatever the view area is; for example, colour is 320 × 240
// × 3 = 230400 bytes.
constexpr int kWidth = 320, kHeight = 240;
// These hold the buffers handed to InitZytaCam. They stay null until it runs, so a SetViewArea
// before it writes no header.
void* buffers[3] = {};

// As the library does: the view area's size goes into the headers of buffers 1 and 3.
void set_header_size(void* buffer, int width, int height, int bytes_per_pixel) {
    if (buffer == nullptr) return;
    BITMAPINFOHEADER h;
    // Reading the header first keeps its other fields; only the size fields are overwritten.
    std::memcpy(&h, buffer, sizeof h);
    h.biWidth = width;
    h.biHeight = height;
    // For example, 320 × 240 at 3 bytes per pixel gives 230400.
    h.biSizeImage = uint32_t(width * height * bytes_per_pixel);
    std::memcpy(buffer, &h, sizeof h);
}

} // namespace

ZYTA_EXPORT FakeZytaState* FakeZyta_State() {
    return &state;
}

#ifndef FAKE_WITHOUT_INIT
int InitZytaCam(HWND window, UINT message, int device_selector, int frame_rate, void* buffer1,
                void* buffer2, void* buffer3) {
    record("InitZytaCam %d %d %d", int(message), device_selector, frame_rate);
    // A null buffer is only noted; it is still stored, and set_header_size then skips it.
    if (buffer1 == nullptr || buffer2 == nullptr || buffer3 == nullptr) record("null buffer");
    state.window = window;
    state.message = message;
    buffers[0] = buffer1;
    buffers[1] = buffer2;
    buffers[2] = buffer3;
    return state.init_result;
}
#endif
void ExitZytaCam() {
    record("ExitZytaCam");
}
int ZYTA_IsCameraConnected() {
    record("IsCameraConnected");
    return state.camera_connected;
}
int ZYTA_StartCam(int slot) {
    record("StartCam %d", slot);
    return 1;
}
void ZYTA_StopCam(int slot) {
    record("StopCam %d", slot);
}
void ZYTA_SetViewArea(RECT* area) {
    // Logs left, right and bottom; top is used only in the sizes below.
    record("SetViewArea %d %d %d", area->left, area->right, area->bottom);
    // Buffer 1 gets 3 bytes per pixel and buffer 3 gets 1; buffer 2's header is never touched.
    set_header_size(buffers[0], area->right - area->left, area->bottom - area->top, 3);
    set_header_size(buffers[2], area->right - area->left, area->bottom - area->top, 1);
}
void ZYTA_SetDepthRange(int near_mm, int far_mm) {
    record("SetDepthRange %d %d", near_mm, far_mm);
}
int ZYTA_LoadZDTable(int* out, int table_index) {
    record("LoadZDTable %d", table_index);
    // Entry v maps to v × 10 mm, so the default depth_byte 90 reads as 900 mm. out must hold 256
    // ints.
    for (int v = 0; v < 256; ++v) out[v] = v * 10;
    return 1;
}
void ZYTA_EnableDepthLog(bool on) {
    record("EnableDepthLog %d", on);
}
int ZYTA_SetZoom(int percent) {
    record("SetZoom %d", percent);
    state.last_zoom = percent;
    // Reports the requested zoom back unchanged.
    return percent;
}
void ZYTA_DoHandDetect() {
    record("DoHandDetect");
}
unsigned char* ZYTA_GetColorImage(unsigned char* out, bool, RECT*) {
    // Fills the whole 320 × 240 frame regardless of the RECT.
    std::memset(out, state.colour, kWidth * kHeight * 3);
    return out;
}
#ifndef FAKE_WITHOUT_OPTIONAL
unsigned char* ZYTA_GetGrayImage(unsigned char* out, bool, RECT*, unsigned char* depth_out, int) {
    record("GetGrayImage");
    std::memset(out, 0x22, kWidth * kHeight);
    // The gray plane is always 0x22, and the depth plane is the test's depth_byte.
    std::memset(depth_out, state.depth_byte, kWidth * kHeight);
    return out;
}
int ZYTA_GetPeakPos(float* out) {
    // Reports no peaks and zeroes all 39 floats.
    std::memset(out, 0, 39 * sizeof(float));
    return 0;
}
#endif
void ZYTA_GetHandObjects(void* out) {
    // Copies both hand objects as raw bytes.
    std::memcpy(out, state.hands, sizeof state.hands);
}
