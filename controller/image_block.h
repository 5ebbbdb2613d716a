// Image blocks: a 40-byte BITMAPINFOHEADER followed by 24-bit pixels, 3 bytes per pixel and rows
// packed back to back. The controller's output and working images are blocks of one fixed size,
// allocated once at start-up; per frame they are only rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <zyta/platform_types.h>

namespace quiltra {

constexpr std::size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr int kBlockWidth = 640;
constexpr int kBlockHeight = 480;
constexpr std::size_t kBlockPixelBytes = std::size_t(kBlockWidth) * kBlockHeight * 3;
constexpr std::size_t kBlockBytes = kHeaderBytes + kBlockPixelBytes; // 921640

// The header of a 24-bit, uncompressed width x height picture with packed rows.
BITMAPINFOHEADER picture_header(int width, int height);
// The header of a fresh block: 640 x 480.
inline BITMAPINFOHEADER block_header() {
    return picture_header(kBlockWidth, kBlockHeight);
}

// Header access by copy: the bytes of a block are not a BITMAPINFOHEADER object.
inline BITMAPINFOHEADER read_header(const uint8_t* block) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, block, kHeaderBytes);
    return h;
}
inline void write_header(uint8_t* block, const BITMAPINFOHEADER& h) {
    std::memcpy(block, &h, kHeaderBytes);
}

// Width x height of a header when they describe a picture that fits in `pixel_capacity` bytes
// at 3 bytes per pixel; 0 otherwise (negative, zero or oversized sizes).
std::size_t pixel_count(const BITMAPINFOHEADER& h, std::size_t pixel_capacity);

// One zero-filled block with its header written, or null when the memory cannot be had.
std::unique_ptr<uint8_t[]> allocate_block();

} // namespace quiltra
