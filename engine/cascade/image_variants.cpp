/*
 * Produces altered copies of a gray frame for extra detection passes: variant 1 magnifies about
 * the frame centre, variants 2 to 5 rotate about a given centre, 6 to 9 apply tone curves, and 10
 * equalises the histogram. The constructor builds the four 256-entry tone curves once. resize must
 * come before render, since it sizes the magnifying map and drops the rotation tables, which
 * rotation_table then rebuilds on first use. render writes only the pixels inside the span, at
 * their frame positions in out, and leaves the rest of out untouched.
 */
#include <cmath>
#include <numbers>
#include <zyta/cascade/image_variants.h>

namespace zyta::cascade {
namespace {

// Exponents and factors of the four tone curves (variants 6..9).
constexpr double kGamma6 = 2.1276595798646123;
constexpr double kGamma7 = 3.8461539872299335;
constexpr double kLift8 = 40, kFactor8 = 0.7589285714285714;           // 255/336
constexpr double kLift9 = 100, kFactor9 = 0.5592105263157894912;       // 255/456
constexpr std::array<double, 4> kRotationDegrees = {20, -20, 30, -30}; // variants 2..5

} // namespace

ImageVariants::ImageVariants() {
    for (int v = 0; v < 256; ++v) {
        double x = v / 255.0;
        // Every curve stays within 0..255 for inputs 0..255; e.g. the lift-40 curve maps 0 to 30
        // and 255 to about 223.
        tone_curves_[0][v] = static_cast<uint8_t>(255.0 * std::pow(x, kGamma6));
        tone_curves_[1][v] = static_cast<uint8_t>(255.0 * std::pow(x, kGamma7));
        tone_curves_[2][v] = static_cast<uint8_t>((v + kLift8) * kFactor8);
        tone_curves_[3][v] = static_cast<uint8_t>((v + kLift9) * kFactor9);
    }
}

void ImageVariants::resize(int width, int height) {
    // The same size with a built map is a no-op, so rotation tables built so far are kept.
    if (width == width_ && height == height_ && !remap_.empty()) return;
    width_ = width;
    height_ = height;
    for (auto& r : rotations_) r.clear();
    // Variant 1 magnifies by 1.3 about the centre: each pixel takes the pixel 1/1.3 as far
    // from the centre.
    const int cx = width / 2;
    const int cy = height / 2;
    remap_.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            remap_[std::size_t(y) * width + x] = {int32_t(std::lround((x - cx) / kRemapScale)) + cx,
                                                  int32_t(std::lround((y - cy) / kRemapScale)) +
                                                      cy};
}

const std::vector<SourcePixel>& ImageVariants::rotation_table(int variant) {
    // variant must be 2 to 5; index variant - 2 picks both the cached table and its angle.
    auto& table = rotations_[variant - 2];
    if (!table.empty()) return table;
    const double theta = kRotationDegrees[variant - 2] * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    table.resize(std::size_t(width_) * std::size_t(height_));
    for (int row = 0; row < height_; ++row) {
        for (int col = 0; col < width_; ++col) {
            double x = col - width_ / 2;
            double y = row - height_ / 2;
            // Each position maps to its source rotated by theta about the image centre, truncated
            // toward zero.
            table[std::size_t(row) * width_ + col] = {int32_t(x * c - y * s + width_ / 2),
                                                      int32_t(x * s + y * c + height_ / 2)};
        }
    }
    return table;
}

void ImageVariants::render(int variant, const uint8_t* gray, const PixelSpan& span,
                           SourcePixel centre, uint8_t* out) {
    const int w = width_;
    if (variant == 1) {
        for (int y = span.top; y <= span.bottom; ++y) {
            for (int x = span.left; x <= span.right; ++x) {
                std::size_t i = std::size_t(y) * w + x;
                SourcePixel s = remap_[i];
                // Sources outside the frame read as white (255) here, while rotation fills them
                // with black (0).
                bool inside = s.x >= 0 && s.y >= 0 && s.x < w && s.y < height_;
                out[i] = inside ? gray[std::size_t(s.y) * w + s.x] : 255;
            }
        }
    } else if (variant >= 2 && variant <= 5) {
        render_rotated(variant, gray, span, centre, out);
    } else if (variant >= 6 && variant <= 9) {
        const auto& curve = tone_curves_[variant - 6];
        for (int y = span.top; y <= span.bottom; ++y)
            for (int x = span.left; x <= span.right; ++x) {
                std::size_t i = std::size_t(y) * w + x;
                out[i] = curve[gray[i]];
            }
    } else if (variant == 10) {
        render_equalised(gray, span, out);
    }
}

// Rotation about the region's centre: the table is centred on the image centre, so positions
// are moved there for the look-up and back afterwards.
void ImageVariants::render_rotated(int variant, const uint8_t* gray, const PixelSpan& span,
                                   SourcePixel centre, uint8_t* out) {
    const auto& table = rotation_table(variant);
    const int w = width_;
    const int h = height_;
    const int mx = centre.x;
    const int my = centre.y;
    for (int y = span.top; y <= span.bottom; ++y) {
        for (int x = span.left; x <= span.right; ++x) {
            // Shifting by the image centre minus the region centre lets one table per angle serve
            // any region centre; e.g. in a 640x480 frame with centre (100, 100), pixel (100, 100)
            // looks up table entry (320, 240).
            int col = w / 2 + x - mx;
            int row = h / 2 + y - my;
            uint8_t v = 0;
            if (col >= 0 && row >= 0 && col < w && row < h) {
                SourcePixel t = table[std::size_t(row) * w + col];
                int sx = mx + t.x - w / 2;
                int sy = my + t.y - h / 2;
                if (sx >= 0 && sy >= 0 && sx < w && sy < h) v = gray[std::size_t(sy) * w + sx];
            }
            out[std::size_t(y) * w + x] = v;
        }
    }
}

// Stretches the cumulative histogram of values 0..253 over 0..255; pure black and white
// stay, 254 becomes 0.
void ImageVariants::render_equalised(const uint8_t* gray, const PixelSpan& span,
                                     uint8_t* out) const {
    const int w = width_;
    std::array<int64_t, 256> count{};
    for (int y = span.top; y <= span.bottom; ++y)
        for (int x = span.left; x <= span.right; ++x) ++count[gray[std::size_t(y) * w + x]];
    // c[v] counts the pixels with value v or below, for v up to 253; values 254 and 255 never
    // enter the range.
    std::array<int64_t, 254> c{};
    int64_t running = 0;
    for (int v = 0; v < 254; ++v) c[v] = running += count[v];
    const int64_t range = c[253] - c[0];
    for (int y = span.top; y <= span.bottom; ++y) {
        for (int x = span.left; x <= span.right; ++x) {
            std::size_t i = std::size_t(y) * w + x;
            uint8_t v = gray[i];
            // range counts the pixels with values 1 to 253; when there are none, the span is
            // copied unchanged.
            if (range == 0 || v == 0 || v == 255)
                out[i] = v;
            else if (v == 254)
                out[i] = 0;
            else
                out[i] = uint8_t(((c[v] - c[0]) * 255 / range) % 256);
        }
    }
}

} // namespace zyta::cascade
