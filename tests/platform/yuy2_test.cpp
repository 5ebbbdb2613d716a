/*
 * Tests the conversion between YUY2 and 24-bit BGR. Single samples are checked against reference
 * colours. A whole frame is converted there and back in bottom-up row order, and row padding is
 * checked. Both BGR buffers use bgr24_stride, while the YUY2 buffer is packed at two bytes per
 * pixel with no row padding.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zyta/yuy2.h>

namespace zyta::platform {
namespace {

TEST(Yuy2, ReferenceColoursOfStudioRange) {
    // Each case pairs a YUY2 sample with its BGR colour, allowed 2 levels per channel; the last
    // feeds zeros, below studio range, and expects its listed colour too.
    struct Case {
        uint8_t y, u, v;
        Bgr bgr;
    } cases[] = {{16, 128, 128, {0, 0, 0}},   {235, 128, 128, {255, 255, 255}},
                 {81, 90, 240, {0, 0, 255}},  {145, 54, 34, {0, 255, 0}},
                 {41, 240, 110, {255, 0, 0}}, {0, 0, 0, {0, 135, 0}}};
    for (const auto& c : cases) {
        Bgr got = yuv_to_bgr(c.y, c.u, c.v);
        EXPECT_NEAR(got.b, c.bgr.b, 2) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_NEAR(got.g, c.bgr.g, 2) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_NEAR(got.r, c.bgr.r, 2) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
}

TEST(Yuy2, FrameRoundTripIsCloseAndBottomUpFlipsRows) {
    constexpr int kW = 8, kH = 3;
    // With kW = 8 a row is 24 bytes, already a multiple of four, so here the stride adds no
    // padding.
    const std::size_t stride = bgr24_stride(kW);
    std::vector<uint8_t> bgr(stride * kH), yuy2(kW * 2 * kH), back(stride * kH);
    std::mt19937 rng(1);
    for (int row = 0; row < kH; ++row)
        for (int x = 0; x < kW; x += 2) { // pairs share chroma, so give pairs one colour
            uint8_t b = uint8_t(rng()), g = uint8_t(rng()), r = uint8_t(rng());
            for (int k = 0; k < 2; ++k) {
                uint8_t* p = &bgr[row * stride + (x + k) * 3];
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
    // Converting back with the same bottom_up flag restores the row order, so every byte is
    // compared in place, within 3 levels.
    bgr24_to_yuy2(bgr.data(), kW, kH, stride, /*bottom_up=*/true, yuy2.data());
    yuy2_to_bgr24(yuy2.data(), kW, kH, back.data(), stride, /*bottom_up=*/true);
    for (std::size_t i = 0; i < bgr.size(); ++i) EXPECT_NEAR(back[i], bgr[i], 3) << i;

    // The first YUY2 row is the last row of a bottom-up bitmap.
    std::vector<uint8_t> top_down(stride * kH);
    yuy2_to_bgr24(yuy2.data(), kW, kH, top_down.data(), stride, /*bottom_up=*/false);
    for (int row = 0; row < kH; ++row)
        for (std::size_t i = 0; i < kW * 3; ++i)
            EXPECT_EQ(top_down[row * stride + i], back[(kH - 1 - row) * stride + i]);
}

TEST(Yuy2, StrideOfBitmapRowsIsPaddedToFourBytes) {
    EXPECT_EQ(bgr24_stride(640), 1920u);
    // Two pixels take 6 bytes, padded to 8; one pixel takes 3, padded to 4.
    EXPECT_EQ(bgr24_stride(2), 8u);
    EXPECT_EQ(bgr24_stride(1), 4u);
}

} // namespace
} // namespace zyta::platform
