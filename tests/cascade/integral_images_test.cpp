#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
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

} // namespace
} // namespace zyta::cascade
