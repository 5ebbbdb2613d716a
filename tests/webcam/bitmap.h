// Frames as a host hands them to the webcam library: a 40-byte header and bottom-up BGR rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>
#include <zyta/platform_types.h>

namespace zyta::webcam::testing {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes; // header, then the pixels

    Bitmap(int w, int h, uint8_t blue = 0, uint8_t green = 0, uint8_t red = 0)
        : width(w), height(h), bytes(sizeof(BITMAPINFOHEADER) + std::size_t(w) * h * 3) {
        const BITMAPINFOHEADER header{40, w, h, 1, 24, ZYTA_BI_RGB, uint32_t(w * h * 3),
                                      0,  0, 0, 0};
        std::memcpy(bytes.data(), &header, sizeof header);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, blue, green, red);
    }

    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
    uint8_t* pixels() { return bytes.data() + sizeof(BITMAPINFOHEADER); }
    // The pixel at (x, y), y counted from the picture's top.
    uint8_t* at(int x, int y) { return pixels() + (std::size_t(height - 1 - y) * width + x) * 3; }
    void set(int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
        uint8_t* p = at(x, y);
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
};

inline int luma(const uint8_t* bgr) {
    return (601 * bgr[1] + 306 * bgr[2] + 117 * bgr[0]) >> 10;
}

} // namespace zyta::webcam::testing
