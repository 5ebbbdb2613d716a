// Integral images of an 8-bit image: the upright sum, the squared sum and the 45-degree
// (tilted) sum, each (width + 1) x (height + 1) values with row 0 and column 0 zero, so that
// the sum of any upright rectangle is four look-ups.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zyta::cascade {

// Pixel rows top..bottom and columns left..right, all inclusive.
struct PixelSpan {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

// The sums are 32-bit integers, exact only while every value they and the steps that build and
// read them take fits: a step adds two sums before it takes a third away, so twice the sum of
// a white picture (255 per pixel), plus two pixels, must fit: 4,210,751 pixels (2052 x 2052
// fits, 2053 x 2053 does not). Larger pictures are refused, never summed wrongly.
inline constexpr int64_t kMaxIntegralPixels = (INT32_MAX - 2 * 255) / (2 * 255);

inline constexpr bool integrals_fit(int width, int height) {
    return width > 0 && height > 0 && int64_t(width) * int64_t(height) <= kMaxIntegralPixels;
}

// The message for a picture that does not fit, e.g. "4096 x 4096 pixels: the detector sums at
// most 4210751 pixels (2052 x 2052, for example)".
std::string integrals_size_error(int width, int height);

struct IntegralSet {
    int width = 0;
    int height = 0;
    int stride = 0; // width + 1
    // sum[(y + 1) * stride + x + 1] = sum of pixels (x', y') with x' <= x, y' <= y.
    std::vector<int32_t> sum;
    std::vector<double> squared;
    // tilted[(y + 1) * stride + x + 1] = sum of pixels (x', y') with y' <= y and
    // |x' - x| <= y - y': the triangle above the pixel, clipped to the image (or region,
    // when that is at least two columns wide).
    std::vector<int32_t> tilted;
    // Each image has this many zero values behind its last one, so that the scan, which
    // evaluates neighbouring windows a few at a time, may read a little past the last window.
    static constexpr std::size_t kReadSlack = 16;
    // The sum and tilted images again with each row's columns dealt out by parity: the even
    // columns first, then the odd ones (column x at x / 2, or parity_half() + x / 2 when x
    // is odd). Windows on every second column then lie side by side. Built on demand by
    // build_parity_columns, and out of date once build_integrals runs again.
    std::vector<int32_t> parity_sum;
    std::vector<int32_t> parity_tilted;
    bool parity_ready = false;
    int parity_half() const { return (stride + 1) / 2; }

    // Sizes the images for a picture; false (nothing allocated) when it does not fit.
    bool allocate(int image_width, int image_height);
    bool allocated() const { return !sum.empty(); }
};

// Builds the three integrals of `pixels` (rows of `width` bytes) over `span` (clipped to the
// image): the sums count from the span's left column and top row, and every value above or
// left of the span is zero. `set` must be allocated for the image size.
void build_integrals(const uint8_t* pixels, const PixelSpan& span, IntegralSet& set);

// Fills the set's parity images from its sum and tilted images (once per build).
void build_parity_columns(IntegralSet& set);

} // namespace zyta::cascade
