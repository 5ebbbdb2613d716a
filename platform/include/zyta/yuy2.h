// YUY2 (Y0 U Y1 V per two pixels) to and from 24-bit BGR, BT.601 studio range (Y 16..235,
// chroma 16..240): the one conversion the camera library's decoder and the emulated cameras'
// encoder share, so that what the emulator encodes decodes to what it rendered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <zyta/export.h>

namespace zyta::platform {

// Bytes per row of a 24-bit bottom-up bitmap: width * 3 rounded up to 4.
constexpr std::size_t bgr24_stride(int width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
}

// Converts a YUY2 frame (`width` even, rows top-down, width * 2 bytes each) to BGR rows of
// `dst_stride` bytes. With `bottom_up` the first YUY2 row becomes the last BGR row, as in a
// device-independent bitmap.
ZYTA_PLATFORM_API void yuy2_to_bgr24(const uint8_t* yuy2, int width, int height, uint8_t* bgr,
                                     std::size_t dst_stride, bool bottom_up);

// Converts BGR rows (`src_stride` bytes apart; `bottom_up` as above) to YUY2, the chroma of
// each pixel pair averaged.
ZYTA_PLATFORM_API void bgr24_to_yuy2(const uint8_t* bgr, int width, int height,
                                     std::size_t src_stride, bool bottom_up, uint8_t* yuy2);

// One pixel, for tests and single values.
struct Bgr {
    uint8_t b, g, r;
};
ZYTA_PLATFORM_API Bgr yuv_to_bgr(uint8_t y, uint8_t u, uint8_t v);
ZYTA_PLATFORM_API void bgr_to_yuv(Bgr pixel, uint8_t& y, uint8_t& u, uint8_t& v);

} // namespace zyta::platform
