/*
 * Converts between packed YUY2 and 24-bit BGR with integer BT.601 studio-range arithmetic. Each
 * 4-byte YUY2 group holds Y0, U, Y1 and V for two pixels that share one chroma pair. Decoding adds
 * terms from tables computed at compile time, with 8 fraction bits, and clamps through a lookup
 * table. Encoding multiplies and shifts directly. Both row converters can flip a bottom-up BGR
 * buffer, while the YUY2 side is always top-down with a stride of exactly width*2 bytes.
 */
#include <array>
#include <zyta/yuy2.h>

namespace zyta::platform {
namespace {

// Fixed point with 8 fraction bits; coefficients of the studio-range BT.601 matrix.
struct DecodeTables {
    std::array<int32_t, 256> y;                   // 298 * (Y - 16) + 128 (rounding)
    std::array<int32_t, 256> rv;                  // 409 * (V - 128)
    std::array<int32_t, 256> gu;                  // -100 * (U - 128)
    std::array<int32_t, 256> gv;                  // -208 * (V - 128)
    std::array<int32_t, 256> bu;                  // 516 * (U - 128)
    // Sums reach at most about -277 to 534 after the shift: for example, Y=255 with U=255 gives
    // (71350+65532)>>8 = 534. The 1024-entry margins on each side therefore keep every index in
    // range.
    std::array<uint8_t, 1024 + 256 + 1024> clamp; // index value + 1024

    constexpr DecodeTables() : y{}, rv{}, gu{}, gv{}, bu{}, clamp{} {
        for (int i = 0; i < 256; ++i) {
            y[i] = 298 * (i - 16) + 128;
            rv[i] = 409 * (i - 128);
            gu[i] = -100 * (i - 128);
            gv[i] = -208 * (i - 128);
            bu[i] = 516 * (i - 128);
        }
        for (int i = 0; i < int(clamp.size()); ++i) {
            int v = i - 1024;
            clamp[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    uint8_t sat(int32_t fixed) const {
        // Example: a fixed value of -300 shifts to -2, reaching index 1022, which clamps to 0.
        const int index = (fixed >> 8) + 1024; // arithmetic shift: floor division
        return clamp[static_cast<std::size_t>(index)];
    }
};

constexpr DecodeTables kDecode;

inline uint8_t clamp8(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

// Example: Y=235 with U=V=128 gives (298*219+128)>>8 = 255 in every channel, which is white, while
// Y=16 gives 0, which is black.
Bgr yuv_to_bgr(uint8_t y, uint8_t u, uint8_t v) {
    const int32_t yy = kDecode.y[y];
    return {kDecode.sat(yy + kDecode.bu[u]), kDecode.sat(yy + kDecode.gu[u] + kDecode.gv[v]),
            kDecode.sat(yy + kDecode.rv[v])};
}

void bgr_to_yuv(Bgr p, uint8_t& y, uint8_t& u, uint8_t& v) {
    // White (255,255,255) gives Y = ((220*255+128)>>8)+16 = 235, and U = V = 128 because the
    // chroma coefficients sum to zero.
    y = clamp8(((66 * p.r + 129 * p.g + 25 * p.b + 128) >> 8) + 16);
    u = clamp8(((-38 * p.r - 74 * p.g + 112 * p.b + 128) >> 8) + 128);
    v = clamp8(((112 * p.r - 94 * p.g - 18 * p.b + 128) >> 8) + 128);
}

void yuy2_to_bgr24(const uint8_t* yuy2, int width, int height, uint8_t* bgr, std::size_t dst_stride,
                   bool bottom_up) {
    // Source rows are packed with no padding, while the BGR stride comes from the caller and must
    // cover width*3 bytes.
    const std::size_t src_stride = static_cast<std::size_t>(width) * 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = yuy2 + src_stride * static_cast<std::size_t>(row);
        uint8_t* d =
            bgr + dst_stride * static_cast<std::size_t>(bottom_up ? height - 1 - row : row);
        // Pixels are handled in pairs, so with an odd width the last pixel of each row is never
        // written.
        for (int x = 0; x + 1 < width; x += 2, s += 4, d += 6) {
            // s[1] is U and s[3] is V, and both pixels of the pair use the same chroma terms.
            const int32_t b = kDecode.bu[s[1]];
            const int32_t g = kDecode.gu[s[1]] + kDecode.gv[s[3]];
            const int32_t r = kDecode.rv[s[3]];
            const int32_t y0 = kDecode.y[s[0]];
            const int32_t y1 = kDecode.y[s[2]];
            d[0] = kDecode.sat(y0 + b);
            d[1] = kDecode.sat(y0 + g);
            d[2] = kDecode.sat(y0 + r);
            d[3] = kDecode.sat(y1 + b);
            d[4] = kDecode.sat(y1 + g);
            d[5] = kDecode.sat(y1 + r);
        }
    }
}

void bgr24_to_yuy2(const uint8_t* bgr, int width, int height, std::size_t src_stride,
                   bool bottom_up, uint8_t* yuy2) {
    const std::size_t dst_stride = static_cast<std::size_t>(width) * 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* s =
            bgr + src_stride * static_cast<std::size_t>(bottom_up ? height - 1 - row : row);
        uint8_t* d = yuy2 + dst_stride * static_cast<std::size_t>(row);
        for (int x = 0; x + 1 < width; x += 2, s += 6, d += 4) {
            // Chroma is taken from the pair's average. Using sums doubles the values, so the shift
            // is 9 instead of 8 and the rounding term is 256. Example: a pure blue pixel beside a
            // black one gives U = ((112*255+256)>>9)+128 = 184, halfway between 240 and 128.
            const int b = s[0] + s[3], g = s[1] + s[4], r = s[2] + s[5]; // pair sums
            d[0] = clamp8(((66 * s[2] + 129 * s[1] + 25 * s[0] + 128) >> 8) + 16);
            d[2] = clamp8(((66 * s[5] + 129 * s[4] + 25 * s[3] + 128) >> 8) + 16);
            d[1] = clamp8(((-38 * r - 74 * g + 112 * b + 256) >> 9) + 128);
            d[3] = clamp8(((112 * r - 94 * g - 18 * b + 256) >> 9) + 128);
        }
    }
}

} // namespace zyta::platform
