// A webcam library for the controller's tests (see fake_libraries.h). FAKE_WITHOUT_INIT leaves
// out InitOpenCV.
#include "fake_libraries.h"

#include <cstring>

namespace {
// One state object for the whole library. Tests reach it through FakeFendral_State and set
// init_result, detected and target before the controller calls in.
FakeFendralState state;
}

// Default visibility keeps these names in the shared library's dynamic symbol table, so the
// controller can bind them by name.
#define FAKE_EXPORT __attribute__((visibility("default")))

extern "C" {

FAKE_EXPORT FakeFendralState* FakeFendral_State() {
    return &state;
}

#ifndef FAKE_WITHOUT_INIT
FAKE_EXPORT int InitOpenCV(int a, int b, int c, int two_hands) {
    // Records all four arguments as one space-separated line.
    state.calls.push_back("InitOpenCV " + std::to_string(a) + " " + std::to_string(b) + " " +
                          std::to_string(c) + " " + std::to_string(two_hands));
    return state.init_result;
}
#endif
FAKE_EXPORT int DetectionIdle(const void* image) {
    // Copies only the leading BITMAPINFOHEADER, so image must hold at least that many bytes.
    std::memcpy(&state.last_header, image, sizeof state.last_header);
    ++state.detection_calls;
    return 1;
}
FAKE_EXPORT int IsDetected() {
    return state.detected;
}
FAKE_EXPORT int GetTargetObj(void* record) {
    std::memcpy(record, state.target, sizeof state.target);
    // All 36 words (144 bytes) go to record, and the word at index 4 becomes the return value.
    return state.target[4];
}
}
