// The small image: the tracker's accepted points as disparity bytes on a grid reduced by the
// scale (80 x 60 at scale 4), with short gaps inside the object filled from their neighbours.
#pragma once

#include "depth_sample.h"

#include <cstdint>
#include <span>
#include <zyta/platform_types.h>

namespace zyta::handtrack {

struct SmallImageView {
    uint8_t* pixels;
    int width;  // 320 / scale
    int height; // 240 / scale
    int scale;  // grid pixels per small pixel
};

// Clears the image and writes the low byte of the disparity of every point above 1.
void draw_points(const SmallImageView& image, std::span<const DepthSample> points);

// Fills holes (values below 2) that follow a value of 2 or more on their row, inside `box`
// (grid pixels): each takes the nearest value within 3 small pixels to its left and right (the
// right one when both exist), else the nearest above and below (the lower one), else stays.
void fill_holes(const SmallImageView& image, const RECT& box);

// The value a hole at (column, row) would take; 0 when it stays a hole.
int hole_fill_value(const SmallImageView& image, int column, int row);

} // namespace zyta::handtrack
