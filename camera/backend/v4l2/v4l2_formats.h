// Stream modes between V4L2 and the library: pixel-format codes, frame intervals and frame
// rates, and which capture node of a camera is the colour one.
#pragma once

#include "backend/device_backend.h"

#include <cstdint>
#include <vector>

namespace kovadi::v4l2 {

// V4L2's YUYV is the library's YUY2; MJPEG has the same code in both; others pass through.
uint32_t library_fourcc(uint32_t v4l2_pixelformat);
uint32_t v4l2_pixelformat(uint32_t library_fourcc);

// The frame rate a frame interval gives, as the average time per frame in 100-ns units gives
// it: 10,000,000 / (10,000,000 * numerator / denominator). 0 for an empty interval.
int fps_from_interval(uint32_t numerator, uint32_t denominator);

// The order in which a camera's capture nodes become pins: the node whose widest mode is
// widest comes first (colour), ties keep the nodes' order. Nodes without modes go last.
std::vector<int> pin_order(const std::vector<std::vector<StreamFormat>>& node_formats);

}  // namespace kovadi::v4l2
