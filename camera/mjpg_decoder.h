// MJPG frames to bottom-up 24-bit BGR, for colour streams opened with `RGB output`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovadi {

class MjpgDecoder {
public:
    MjpgDecoder();
    ~MjpgDecoder();
    MjpgDecoder(const MjpgDecoder&) = delete;
    MjpgDecoder& operator=(const MjpgDecoder&) = delete;

    // Decodes a width x height JPEG into `bgr` (width * 3 bytes per row, last row first).
    // False for a corrupt frame or one of another size.
    bool decode(const uint8_t* jpeg, std::size_t bytes, int width, int height, uint8_t* bgr);

private:
    void* handle_;
};

}  // namespace kovadi
