/*
 * Fills in block headers, checks a header against a block's capacity, and allocates the fixed-size
 * blocks with their header already written.
 */
#include "image_block.h"

#include <new>

namespace quiltra {

BITMAPINFOHEADER picture_header(int width, int height) {
    BITMAPINFOHEADER h{};
    h.biSize = uint32_t(kHeaderBytes);
    h.biWidth = width;
    h.biHeight = height; // positive: rows bottom-up
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = ZYTA_BI_RGB;
    // Example: 640 x 480 gives 921600 bytes; rows are packed, with no padding to four bytes.
    h.biSizeImage = uint32_t(std::size_t(width) * std::size_t(height) * 3);
    return h;
}

std::size_t pixel_count(const BITMAPINFOHEADER& h, std::size_t pixel_capacity) {
    // Tested before the multiply, so a negative size never becomes a huge size_t.
    if (h.biWidth <= 0 || h.biHeight <= 0) return 0;
    const std::size_t count = std::size_t(h.biWidth) * std::size_t(h.biHeight);
    // Both sizes fit in 31 bits, so the product cannot overflow 64 bits.
    return count * 3 <= pixel_capacity ? count : 0;
}

std::unique_ptr<uint8_t[]> allocate_block() {
    std::unique_ptr<uint8_t[]> block;
    try {
        block = std::make_unique<uint8_t[]>(kBlockBytes); // zero-filled
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    write_header(block.get(), block_header());
    return block;
}

} // namespace quiltra
