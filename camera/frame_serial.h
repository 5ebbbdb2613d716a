// Frame serials: the number a camera embeds in every frame so that a colour frame and a
// depth frame of the same moment can be paired. Read from the raw frame bytes, before any
// colour conversion (which would lose the low bits that carry it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovadi {

struct SerialSource {
    int chip_family = 0;           // 1, 2, or 0 for other devices
    bool mjpg = false;             // the pin's subtype: MJPG, else YUY2
    bool depth_only_color = false; // the colour pin carrying depth in depth-only mode
    bool sixteen_bit = false;      // family 2: 16-bit serials in YUY2 frames
};

// The serial of a frame:
// - family 1: YUY2 (not the colour pin in depth-only mode): bit k is the lowest bit of byte
//   k, k = 0..7; otherwise the low 8 bits of the pin's frame count;
// - family 2: MJPG: byte 6 * 256 + byte 7; YUY2: bits of bytes 0..15 with the 16-bit flag,
//   0..7 without;
// - other devices: the byte count.
// A frame too short to carry its serial falls back to the frame count.
int frame_serial(const SerialSource& source, const uint8_t* data, std::size_t bytes,
                 uint32_t frame_count);

// True when serial a is newer than serial b, with 8-bit wrap-around: -1 (none) is older than
// any serial; otherwise a - b in 1..128, or below -128.
bool serial_newer(int a, int b);

}  // namespace kovadi
