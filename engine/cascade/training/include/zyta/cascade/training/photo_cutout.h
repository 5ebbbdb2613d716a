// Hand photographs as training material: cut out of their backdrop, turned upright, the hand
// told apart from the wrist and arm it is attached to, then turned, scaled and mirrored into
// training pictures with their box and palm centre.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <zyta/cascade/image_file.h>
#include <zyta/cascade/training/labelled_images.h>

namespace zyta::cascade::training {

// A cut-out photograph. Per pixel: blue, green, red, coverage (alpha), and the hand channel:
// 255 where the pixel belongs to the hand itself (palm, fingers, thumb), 0 on its wrist and
// arm and off the shape. Both masks are resampled like the colours.
struct Cutout {
    static constexpr int kChannels = 5;
    static constexpr int kAlpha = 3;
    static constexpr int kHand = 4;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // kChannels bytes per pixel, rows top first

    uint8_t* at(int x, int y) {
        return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * kChannels];
    }
    const uint8_t* at(int x, int y) const {
        return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * kChannels];
    }
};

// The photograph cut out: with a PNG's own transparency when it has one; otherwise keyed off
// its plain, neutral backdrop (skin is coloured, the backdrop gray however its brightness
// falls off), keeping only the largest connected piece. Every opaque pixel starts as hand.
Cutout cut_out(const Image& photo);

// The palm: the middle of the shape's thickest part (the opaque points whose distance to the
// outline is at least 90% of the largest), and that largest distance in pixels. Nothing when
// no pixel is opaque.
struct Palm {
    Point centre;
    double radius = 0;
};
std::optional<Palm> find_palm(const Cutout& cutout);

// For an upright hand (fingers up): the opaque pixels more than `reach` palm radii below the
// palm's centre are wrist and arm, not hand.
void mark_wrist_below(Cutout& cutout, const Palm& palm, double reach);

// `in` turned by `degrees` clockwise as seen (y down) about its centre and scaled by `scale`
// (bilinear), then mirrored left-right when `mirror`, into a new cutout just big enough.
// `point`, in `in`'s pixel coordinates (pixel centres at +0.5), is carried into the result's.
Cutout transform_cutout(const Cutout& in, double degrees, double scale, bool mirror,
                        Point* point = nullptr);

// The box of the pixels whose hand channel is at least half, right and bottom exclusive;
// nothing when there are none.
std::optional<Box> hand_box(const Cutout& cutout);

} // namespace zyta::cascade::training
