/*
 * Builds the integral images of an 8-bit picture over a clipped span, plus their column-parity
 * copies. allocate sizes the three images with read slack and refuses pictures whose sums could
 * overflow. build_integrals clips the span, zeroes what lies above and left of it, and fills the
 * upright and squared sums row by row, then the tilted sum from the two rows before. Every build
 * clears parity_ready, and build_parity_columns then rebuilds the copies once from the current
 * images.
 */
#include <algorithm>
#include <cstring>
#include <zyta/cascade/integral_images.h>

namespace zyta::cascade {

std::string integrals_size_error(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels: the detector sums at most " + std::to_string(kMaxIntegralPixels) +
           " pixels (2052 x 2052, for example)";
}

bool IntegralSet::allocate(int image_width, int image_height) {
    // A refused size resets the whole set, so allocated() reports false and no images from an
    // earlier size remain.
    if (!integrals_fit(image_width, image_height)) {
        *this = IntegralSet{};
        return false;
    }
    width = image_width;
    height = image_height;
    stride = image_width + 1;
    // For example, 640 x 480 gives 641 x 481 + 16 = 308,337 values per image.
    std::size_t n = std::size_t(stride) * std::size_t(image_height + 1) + kReadSlack;
    sum.assign(n, 0);
    squared.assign(n, 0.0);
    tilted.assign(n, 0);
    return true;
}

namespace {

// Zeroes everything above the span's first row and left of its first column.
void clear_outside(const PixelSpan& s, IntegralSet& set) {
    // Integral rows 0..top cover image rows above the span; within the span's rows, integral
    // columns 0..left cover the image columns left of it.
    std::size_t above = std::size_t(s.top + 1) * std::size_t(set.stride);
    std::fill_n(set.sum.begin(), above, 0);
    std::fill_n(set.squared.begin(), above, 0.0);
    std::fill_n(set.tilted.begin(), above, 0);
    for (int y = s.top; y <= s.bottom; ++y) {
        std::size_t row = std::size_t(y + 1) * std::size_t(set.stride);
        std::fill_n(set.sum.begin() + row, s.left + 1, 0);
        std::fill_n(set.squared.begin() + row, s.left + 1, 0.0);
        std::fill_n(set.tilted.begin() + row, s.left + 1, 0);
    }
}

void build_sums(const uint8_t* pixels, const PixelSpan& s, IntegralSet& set) {
    const int stride = set.stride;
    for (int y = s.top; y <= s.bottom; ++y) {
        const uint8_t* p = pixels + std::size_t(y) * std::size_t(set.width);
        int32_t* sum = set.sum.data() + std::size_t(y + 1) * stride + 1;
        double* sq = set.squared.data() + std::size_t(y + 1) * stride + 1;
        const int32_t* sum_above = sum - stride;
        const double* sq_above = sq - stride;
        // Treating the row above as zero makes the sums count from the span's top row, as the
        // integral images declare.
        if (y == s.top) {
            sum_above = nullptr; // the row above the span counts as zero
            sq_above = nullptr;
        }
        int32_t row_sum = 0;
        int64_t row_sq = 0;
        for (int x = s.left; x <= s.right; ++x) {
            int32_t v = p[x];
            row_sum += v;
            row_sq += v * v;
            // The running row sum plus the value straight above gives the upright sum with one
            // addition per pixel.
            sum[x] = row_sum + (sum_above ? sum_above[x] : 0);
            sq[x] = double(row_sq) + (sq_above ? sq_above[x] : 0.0);
        }
    }
}

// T_i[j] = T_{i-1}[j-1] + T_{i-1}[j+1] - T_{i-2}[j] + p_{i-1}[j] + p_i[j], rows before the
// span and columns outside it counting as zero; in the first and last column T_{i-2} is not
// subtracted (the two triangles above do not overlap there once clipped).
void build_tilted(const uint8_t* pixels, const PixelSpan& s, IntegralSet& set) {
    const int stride = set.stride;
    const int left = s.left;
    const int right = s.right;
    for (int y = s.top; y <= s.bottom; ++y) {
        const int i = y - s.top;
        const uint8_t* p = pixels + std::size_t(y) * std::size_t(set.width);
        const uint8_t* p1 = i >= 1 ? p - set.width : nullptr;
        int32_t* t = set.tilted.data() + std::size_t(y + 1) * stride + 1;
        const int32_t* t1 = i >= 1 ? t - stride : nullptr;
        const int32_t* t2 = i >= 2 ? t - 2 * stride : nullptr;
        // In the span's first row the triangle above a pixel is the pixel alone.
        if (!t1) {
            for (int j = left; j <= right; ++j) t[j] = p[j];
            continue;
        }
        // At an edge column the neighbour outside the span counts as zero, and T_{i-2} is not
        // subtracted.
        auto edge = [&](int j) {
            int32_t v = p[j] + p1[j];
            if (j > left) v += t1[j - 1];
            if (j < right) v += t1[j + 1];
            return v;
        };
        t[left] = edge(left);
        // In a one-column span left equals right, so that column is written once.
        if (right > left) t[right] = edge(right);
        if (t2) {
            // On an all-ones picture, row 1 gives 1+1+1+1 = 4, and row 2 gives 4+4-1+1+1 = 9 =
            // 1+3+5, the triangle's pixel count.
            for (int j = left + 1; j < right; ++j)
                t[j] = t1[j - 1] + t1[j + 1] - t2[j] + p1[j] + p[j];
        } else {
            for (int j = left + 1; j < right; ++j) t[j] = t1[j - 1] + t1[j + 1] + p1[j] + p[j];
        }
    }
}

} // namespace

void build_integrals(const uint8_t* pixels, const PixelSpan& span, IntegralSet& set) {
    PixelSpan s = span;
    s.left = std::max(s.left, 0);
    s.top = std::max(s.top, 0);
    s.right = std::min(s.right, set.width - 1);
    s.bottom = std::min(s.bottom, set.height - 1);
    // An empty span returns early and leaves everything untouched, including parity_ready.
    if (s.left > s.right || s.top > s.bottom) return;
    // The parity copies describe the previous build, so they must be rebuilt before the next scan
    // reads them.
    set.parity_ready = false;
    clear_outside(s, set);
    build_sums(pixels, s, set);
    build_tilted(pixels, s, set);
}

void build_parity_columns(IntegralSet& set) {
    if (set.parity_ready || !set.allocated()) return;
    // The slack indices lie past every row the loop writes, so they stay zero.
    set.parity_sum.resize(set.sum.size()); // the slack behind stays zero
    set.parity_tilted.resize(set.tilted.size());
    const int stride = set.stride;
    const int half = set.parity_half();
    for (int y = 0; y <= set.height; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(stride);
        const int32_t* sum = set.sum.data() + row;
        const int32_t* tilted = set.tilted.data() + row;
        int32_t* psum = set.parity_sum.data() + row;
        int32_t* ptilted = set.parity_tilted.data() + row;
        for (int x = 0; x < stride; ++x) {
            // With stride 641 and half 321, column 4 goes to 2 and column 5 goes to 321 + 2 = 323.
            const int to = (x & 1) * half + x / 2;
            psum[to] = sum[x];
            ptilted[to] = tilted[x];
        }
    }
    set.parity_ready = true;
}

} // namespace zyta::cascade
