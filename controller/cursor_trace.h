// QUILTRA_TRACE=PATH: appends one JSON line per detection request and per cursor step, so that
// how closely and how soon the cursor follows the hand can be measured against a camera's
// ground truth. Times are the platform's tick counter (ms, the monotonic clock).
//
//   {"ev": "detect", "tick": 1234}
//   {"ev": "step", "tick": 1250, "hand_tick": 1240, "hand": [150, 120, 700],
//    "target": [880, 560], "cursor": [440, 280]}
#pragma once

#include <cstdint>
#include <cstdio>
#include <zyta/platform_types.h>

namespace quiltra {

class CursorTrace {
public:
    // Opens the file that QUILTRA_TRACE names, if any.
    CursorTrace();
    ~CursorTrace();
    CursorTrace(const CursorTrace&) = delete;
    CursorTrace& operator=(const CursorTrace&) = delete;

    bool active() const { return file_ != nullptr; }
    void detection(uint32_t tick);
    // `hand_tick`: when the library last saw the hand (0 when it does not say).
    void step(uint32_t tick, uint32_t hand_tick, int x, int y, int depth, POINT target,
              POINT cursor);

private:
    std::FILE* file_ = nullptr;
};

} // namespace quiltra
