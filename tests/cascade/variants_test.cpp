/*
 * Checks ImageVariants against worked numbers. It samples the 256-entry tone curves of variants 6
 * to 9 and compares every entry of 6 and 8 with its formula. It also checks the remap table built
 * by resize, and render with variant 4 (a turn inside a pixel span) and variant 10 (an
 * equalisation). Each test calls resize before remap_table or render.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include <zyta/cascade/image_variants.h>

namespace zyta::cascade {
namespace {

// Entries are truncated, not rounded: variant 8 at 255 gives 295 * 0.7589... = 223.88, stored as
// 223, and at 0 gives 40 * 0.7589... = 30.36, stored as 30.
TEST(ImageVariants, ToneCurvesTruncate) {
    ImageVariants v;
    const struct {
        int variant, in, out;
    } cases[] = {
        {6, 0, 0},  {6, 128, 58},  {6, 255, 255}, {7, 128, 17},  {7, 255, 255},
        {8, 0, 30}, {8, 255, 223}, {9, 0, 55},    {9, 100, 111}, {9, 255, 198},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v.tone_curve(c.variant)[std::size_t(c.in)], c.out) << c.variant << " " << c.in;
    // Straight from the formulas, every value.
    for (int x = 0; x < 256; ++x) {
        // For x = 128 this gives 255 * 0.502^2.128 = 58.8, truncated to the 58 listed above.
        EXPECT_EQ(v.tone_curve(6)[std::size_t(x)],
                  int(255 * std::pow(x / 255.0, 2.1276595798646123)));
        EXPECT_EQ(v.tone_curve(8)[std::size_t(x)], int((x + 40) * 0.7589285714285714));
    }
}

TEST(ImageVariants, MagnificationTableShrinksTowardTheCentre) {
    ImageVariants v;
    v.resize(320, 240);
    const auto& t = v.remap_table();
    auto at = [&](int x, int y) { return t[std::size_t(y) * 320 + x]; };
    EXPECT_EQ(at(160, 120).x, 160);
    EXPECT_EQ(at(160, 120).y, 120);
    // (0 - 160) / 1.3 = -123.08 -> -123; (239 - 120) / 1.3 = 91.5 -> 92.
    EXPECT_EQ(at(0, 0).x, 37);
    EXPECT_EQ(at(0, 239).y, 212);
    // (319 - 160) / 1.3 = 122.3, which comes out as 122.
    EXPECT_EQ(at(319, 0).x, 160 + 122);
}

TEST(ImageVariants, RotationTurnsAboutTheRegionCentre) {
    const int w = 64, h = 48;
    std::vector<uint8_t> gray(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gray[std::size_t(y) * w + x] = uint8_t(x + 3 * y);
    ImageVariants v;
    v.resize(w, h);
    // Filled with 7 so that pixels render leaves alone can be told from written ones.
    std::vector<uint8_t> out(gray.size(), 7);
    const PixelSpan span{10, 8, 40, 30};
    v.render(4, gray.data(), span, {25, 19}, out.data()); // 30 degrees about (25, 19)
    EXPECT_EQ(out[std::size_t(19) * w + 25], gray[std::size_t(19) * w + 25]);
    // From the table: offset (10, 0) from the centre turns to (8.66, 5) -> (8, 5).
    EXPECT_EQ(out[std::size_t(19) * w + 35], gray[std::size_t(19 + 5) * w + 25 + 8]);
    EXPECT_EQ(out[std::size_t(7) * w + 25], 7) << "outside the region nothing is written";
}

TEST(ImageVariants, EqualisationStretchesValuesUpTo253) {
    const int w = 4, h = 2;
    // Values: 0, 10, 10, 20, 100, 254, 255, 253.
    std::vector<uint8_t> gray = {0, 10, 10, 20, 100, 254, 255, 253};
    ImageVariants v;
    v.resize(w, h);
    std::vector<uint8_t> out(gray.size(), 0);
    // Cumulative counts give (c - 1) * 255 / 5 for values up to 253: 10 has c = 3, so 2 * 255 / 5
    // = 102, while 254 comes out as 0 and 255 as 255.
    v.render(10, gray.data(), {0, 0, 3, 1}, {2, 1}, out.data());
    // Cumulative counts: c[0] = 1, c[10] = 3, c[20] = 4, c[100] = 5, c[253] = 6.
    const std::vector<uint8_t> expected = {0,           2 * 255 / 5, 2 * 255 / 5, 3 * 255 / 5,
                                           4 * 255 / 5, 0,           255,         255};
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace zyta::cascade
