// Stand-ins for the two hand libraries, built only for the tests: each exports the names the
// controller binds (some variants leave names out) and records how it is called, so that the
// dialog's binding, its calls and their order can be checked without a camera.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <zytacam/zytacam.h>

struct FakeZytaState {
    int camera_connected = 1;
    int init_result = 1;
    std::vector<std::string> calls; // "SetDepthRange 200 1500", in call order
    HWND window = nullptr;          // what InitZytaCam was given
    UINT message = 0;
    ZytaHandObject hands[2] = {}; // what ZYTA_GetHandObjects reports
    uint8_t colour = 0x40;        // ZYTA_GetColorImage fills the view with this gray
    uint8_t depth_byte = 90;      // ZYTA_GetGrayImage's depth plane (ZD table: 10 mm a step)
    int last_zoom = 0;
};

struct FakeFendralState {
    int init_result = 1;
    int detected = 0;
    int32_t target[36] = {}; // what GetTargetObj writes
    int detection_calls = 0;
    BITMAPINFOHEADER last_header = {}; // of the last picture DetectionIdle got
    std::vector<std::string> calls;
};

extern "C" {
FakeZytaState* FakeZyta_State();
FakeFendralState* FakeFendral_State();
}
