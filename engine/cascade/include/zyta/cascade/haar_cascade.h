// The boosted Haar-feature cascade as read from a cascade file: a base window and stages of
// trees of nodes. Coordinates are pixels of the base window; evaluation never changes it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zyta::cascade {

// One feature rectangle, relative to the base window; weights are whole numbers (a written
// "-1." or "2.5" keeps the part before the point).
struct HaarRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t weight = 0;
};

struct HaarNode {
    static constexpr int kMaxRects = 3;
    std::array<HaarRect, kMaxRects> rects{};
    std::array<float, kMaxRects> weights{}; // the same weights as floats
    int32_t rect_count = 0;
    int32_t tilted = 0; // 1 for a 45-degree feature
    float threshold = 0;
    // Child node indices within the tree; 0 means "leaf": the value below is taken.
    int32_t left_node = 0;
    int32_t right_node = 0;
    double left_value = 0;
    double right_value = 0;
};

using HaarTree = std::vector<HaarNode>; // node 0 is the root

struct HaarStage {
    float threshold = 0;
    int32_t parent = 0;
    int32_t next = 0;
    std::vector<HaarTree> trees;
};

struct HaarCascade {
    int32_t window_width = 0;
    int32_t window_height = 0;
    std::vector<HaarStage> stages;
};

} // namespace zyta::cascade
