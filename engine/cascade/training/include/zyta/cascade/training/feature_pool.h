// The Haar features a cascade can be trained from: upright and 45-degree tilted features of
// two and three rectangles inside a W x H window, in the engine's node form. The first
// rectangle covers the whole feature with weight -1; the second covers one half (weight 2)
// or the middle third (weight 3). The evaluation rebalances the first weight over the scaled
// areas, so every feature is zero on a flat window.
#pragma once

#include <cstdint>
#include <vector>
#include <zyta/cascade/haar_cascade.h>

namespace zyta::cascade::training {

struct FeaturePoolOptions {
    bool upright = true;
    bool tilted = true;
    int min_edge = 2; // smallest width or height of a feature's part, pixels
};

// Every feature of the kinds asked for that lies wholly inside the window (for tilted ones,
// the rotated rectangle itself), in a fixed order.
std::vector<HaarNode> make_feature_pool(int window_width, int window_height,
                                        const FeaturePoolOptions& options = {});

} // namespace zyta::cascade::training
