// The eleven image variants a cascade can run on: 0 the gray image itself, 1 magnified by
// 1.3 about the image centre, 2 to 5 rotated about the search region's centre by 20, -20,
// 30 and -30 degrees, 6 to 9 passed through a tone curve, 10 histogram-equalised over the
// region. The tables behind them depend only on the image size and are built once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include <zyta/cascade/integral_images.h>

namespace zyta::cascade {

inline constexpr int kVariantCount = 11;
inline constexpr double kRemapScale = 1.3;

// Source pixel of a table entry.
struct SourcePixel {
    int32_t x;
    int32_t y;
};

class ImageVariants {
public:
    ImageVariants();

    // Makes the tables fit an image size (rebuilt only when it changes).
    void resize(int width, int height);

    // Writes the pixels of variant 1..10 over `span` (inclusive, within the image) into
    // `out` (the same layout as `gray`); other pixels of `out` are left alone. Rotations
    // turn about `centre`, the centre of the search region.
    void render(int variant, const uint8_t* gray, const PixelSpan& span, SourcePixel centre,
                uint8_t* out);

    const std::array<uint8_t, 256>& tone_curve(int variant) const {
        return tone_curves_[variant - 6];
    }
    const std::vector<SourcePixel>& remap_table() const { return remap_; }
    const std::vector<SourcePixel>& rotation_table(int variant);

private:
    void render_rotated(int variant, const uint8_t* gray, const PixelSpan& span, SourcePixel centre,
                        uint8_t* out);
    void render_equalised(const uint8_t* gray, const PixelSpan& span, uint8_t* out) const;

    int width_ = 0;
    int height_ = 0;
    std::array<std::array<uint8_t, 256>, 4> tone_curves_{};
    std::vector<SourcePixel> remap_;
    std::array<std::vector<SourcePixel>, 4> rotations_; // variants 2..5, built on first use
};

} // namespace zyta::cascade
