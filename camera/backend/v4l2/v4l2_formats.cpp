/*
 * Maps between the library's YUY2 code and V4L2's YUYV code, turns a frame interval into whole
 * frames per second, and orders capture nodes widest first.
 */
#include "backend/v4l2/v4l2_formats.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <numeric>

namespace kovadi::v4l2 {

uint32_t library_fourcc(uint32_t v4l2) {
    return v4l2 == V4L2_PIX_FMT_YUYV ? kFourccYUY2 : v4l2;
}

uint32_t v4l2_pixelformat(uint32_t fourcc) {
    return fourcc == kFourccYUY2 ? V4L2_PIX_FMT_YUYV : fourcc;
}

int fps_from_interval(uint32_t numerator, uint32_t denominator) {
    if (numerator == 0 || denominator == 0) return 0;
    // Integer 100 ns units: 1/30 gives 333333 and then 30 fps; 1001/30000 gives 333666 and then 29
    // fps.
    const uint64_t time_per_frame = uint64_t{10000000} * numerator / denominator;  // 100 ns
    // An interval below 100 ns rounds to 0 and would divide by zero.
    if (time_per_frame == 0) return 0;
    return static_cast<int>(uint64_t{10000000} / time_per_frame);
}

std::vector<int> pin_order(const std::vector<std::vector<StreamFormat>>& node_formats) {
    std::vector<int> order(node_formats.size());
    std::iota(order.begin(), order.end(), 0);
    auto widest = [&](int node) {
        int w = -1;
        for (const StreamFormat& f : node_formats[static_cast<std::size_t>(node)]) w = std::max(w, f.width);
        return w;
    };
    // stable_sort keeps node order among equal widths; a node with no formats counts as width -1
    // and sorts last.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return widest(a) > widest(b); });
    return order;
}

}  // namespace kovadi::v4l2
