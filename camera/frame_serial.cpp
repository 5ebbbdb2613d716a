/*
 * Reads a frame's serial by chip family, from bits or bytes embedded in the frame or else from the
 * low byte of the frame count, and compares serials with 8-bit wrap-around.
 */
#include "frame_serial.h"

namespace kovadi {
namespace {

int bit_serial(const uint8_t* data, std::size_t bits) {
    int serial = 0;
    // Gathers bit 0 of each of the first `bits` bytes; for example, bytes 1, 0, 1 give serial 5.
    for (std::size_t k = 0; k < bits; ++k) serial |= (data[k] & 1) << k;
    return serial;
}

}  // namespace

int frame_serial(const SerialSource& s, const uint8_t* data, std::size_t bytes,
                 uint32_t frame_count) {
    const int counted = static_cast<int>(frame_count & 0xFF);
    switch (s.chip_family) {
    case 1:
        if (!s.mjpg && !s.depth_only_color && bytes >= 8) return bit_serial(data, 8);
        return counted;
    case 2:
        if (s.mjpg) return bytes >= 8 ? data[6] * 256 + data[7] : counted;
        if (s.sixteen_bit) return bytes >= 16 ? bit_serial(data, 16) : counted;
        return bytes >= 8 ? bit_serial(data, 8) : counted;
    default:
        return static_cast<int>(bytes);
    }
}

bool serial_newer(int a, int b) {
    if (a == -1) return false;
    if (b == -1) return true;
    const int d = a - b;
    // For example, a = 2 and b = 250 give d = -248, which is below -128, so 2 is newer after the
    // wrap.
    return (d >= 1 && d <= 128) || d < -128;
}

}  // namespace kovadi
