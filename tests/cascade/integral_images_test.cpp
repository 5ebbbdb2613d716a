#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>
#include <zyta/cascade/integral_images.h>

namespace zyta::cascade {
namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> pixels;
    int at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

Picture random_picture(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    Picture p{width, height, std::vector<uint8_t>(std::size_t(width) * height)};
    for (auto& v : p.pixels) v = uint8_t(rng() & 0xFF);
    return p;
}

// The three integrals straight from their definitions, counting only pixels of `s`.
void expect_integrals(const Picture& p, const PixelSpan& s, const IntegralSet& set) {
    auto inside = [&](int x, int y) {
        return x >= s.left && x <= s.right && y >= s.top && y <= s.bottom;
    };
    for (int y = s.top; y <= s.bottom; ++y) {
        for (int x = s.left; x <= s.right; ++x) {
            int64_t sum = 0, squared = 0, tilted = 0;
            for (int yy = s.top; yy <= y; ++yy) {
                for (int xx = s.left; xx <= s.right; ++xx) {
                    if (!inside(xx, yy)) continue;
                    int v = p.at(xx, yy);
                    if (xx <= x) {
                        sum += v;
                        squared += v * v;
                    }
                    if (std::abs(xx - x) <= y - yy) tilted += v;
                }
            }
            std::size_t i = std::size_t(y + 1) * set.stride + x + 1;
            ASSERT_EQ(set.sum[i], sum) << x << "," << y;
            ASSERT_EQ(set.squared[i], double(squared)) << x << "," << y;
            ASSERT_EQ(set.tilted[i], tilted) << x << "," << y;
        }
    }
    // Row and column before the span are zero.
    for (int x = 0; x <= s.right + 1; ++x)
        EXPECT_EQ(set.sum[std::size_t(s.top) * set.stride + x], 0);
    for (int y = 0; y <= s.bottom + 1; ++y) {
        EXPECT_EQ(set.sum[std::size_t(y) * set.stride + s.left], 0);
        EXPECT_EQ(set.tilted[std::size_t(y) * set.stride + s.left], 0);
    }
}

TEST(IntegralImages, MatchTheirDefinitionsOverTheWholePictureAndOverARegion) {
    Picture p = random_picture(23, 17, 7);
    IntegralSet set;
    set.allocate(p.width, p.height);
    // Fill with something else first: a region build must not depend on what was there.
    build_integrals(random_picture(23, 17, 8).pixels.data(), {0, 0, 22, 16}, set);
    build_integrals(p.pixels.data(), {0, 0, 22, 16}, set);
    expect_integrals(p, {0, 0, 22, 16}, set);

    build_integrals(p.pixels.data(), {5, 3, 14, 12}, set);
    expect_integrals(p, {5, 3, 14, 12}, set);
    // Two columns, and a region reaching past the picture (cut to it).
    build_integrals(p.pixels.data(), {9, 2, 10, 16}, set);
    expect_integrals(p, {9, 2, 10, 16}, set);
    build_integrals(p.pixels.data(), {20, 10, 40, 30}, set);
    expect_integrals(p, {20, 10, 22, 16}, set);
}

// The largest white picture the sums hold is summed exactly (the sanitizer build also checks
// that no step overflows); a larger one is not allocated at all.
TEST(IntegralImages, SumsAreExactUpToTheLargestPictureAndLargerOnesAreRefused) {
    const int side = 2052; // 4,210,704 pixels of at most 4,210,751
    ASSERT_TRUE(integrals_fit(side, side));
    const std::vector<uint8_t> white(std::size_t(side) * side, 255);
    IntegralSet set;
    ASSERT_TRUE(set.allocate(side, side));
    build_integrals(white.data(), {0, 0, side - 1, side - 1}, set);
    const std::size_t last_row = std::size_t(side) * std::size_t(set.stride);
    EXPECT_EQ(set.sum[last_row + side], int64_t(255) * side * side);
    EXPECT_EQ(set.squared[last_row + side], 65025.0 * side * side);
    int64_t triangle = 0; // pixels above the middle of the bottom row, clipped to the picture
    const int x = side / 2 - 1;
    for (int d = 0; d < side; ++d) triangle += std::min(side - 1, x + d) - std::max(0, x - d) + 1;
    EXPECT_EQ(set.tilted[last_row + std::size_t(x) + 1], 255 * triangle);

    for (auto [w, h] :
         {std::pair{2053, 2053}, std::pair{4096, 4096}, std::pair{4210752, 1}, std::pair{0, 10}}) {
        EXPECT_FALSE(integrals_fit(w, h)) << w << " x " << h;
        EXPECT_FALSE(set.allocate(w, h)) << w << " x " << h;
        EXPECT_FALSE(set.allocated());
    }
    EXPECT_EQ(integrals_size_error(4096, 4096),
              "4096 x 4096 pixels: the detector sums at most 4210751 pixels (2052 x 2052, for "
              "example)");
}

} // namespace
} // namespace zyta::cascade
