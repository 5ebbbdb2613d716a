/*
 * Draws the tracker's accepted points into a byte image reduced by the scale and fills short gaps
 * inside the object. draw_points clears the image, then writes each point with a disparity above 1
 * at its grid position divided by the scale, a later point overwriting an earlier one on the same
 * pixel. fill_holes walks each row of the box and, once a row has met a value, asks
 * hole_fill_value for every later hole, which searches up to three pixels left and right, then up
 * and down.
 */
#include "small_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zyta::handtrack {
namespace {

constexpr int kReach = 3; // small pixels looked at on each side of a hole

// 0 and 1 are holes: draw_points clears to 0 and skips disparities of 1 or less.
bool is_value(int v) {
    return v >= 2;
}

} // namespace

void draw_points(const SmallImageView& image, std::span<const DepthSample> points) {
    std::memset(image.pixels, 0, std::size_t(image.width) * image.height);
    for (const DepthSample& p : points) {
        if (p.disparity <= 1) continue;
        const int column = p.x / image.scale, row = p.y / image.scale;
        if (column < 0 || column >= image.width || row < 0 || row >= image.height) continue;
        image.pixels[std::size_t(row) * image.width + column] = uint8_t(p.disparity);
    }
}

int hole_fill_value(const SmallImageView& image, int column, int row) {
    const uint8_t* line = image.pixels + std::ptrdiff_t(row) * image.width;
    int left = 0, right = 0;
    for (int c = column - 1; c >= column - kReach && c >= 0; --c) {
        if (is_value(line[c])) {
            left = line[c];
            break;
        }
    }
    // The right-hand search stops before the last column, as the downward one stops before the
    // last row.
    for (int c = column + 1; c <= column + kReach && c < image.width - 1; ++c) {
        if (is_value(line[c])) {
            right = line[c];
            break;
        }
    }
    // E.g. values 9 at column 3 and 12 at column 7 with a hole at 5: left is 9, right is 12, and
    // the hole takes 12.
    if (left != 0 && right != 0) return right;
    int above = 0, below = 0;
    for (int r = row - 1; r >= row - kReach && r >= 0; --r) {
        const int v = image.pixels[std::size_t(r) * image.width + column];
        if (is_value(v)) {
            above = v;
            break;
        }
    }
    for (int r = row + 1; r <= row + kReach && r < image.height - 1; ++r) {
        const int v = image.pixels[std::size_t(r) * image.width + column];
        if (is_value(v)) {
            below = v;
            break;
        }
    }
    return above != 0 && below != 0 ? below : 0;
}

void fill_holes(const SmallImageView& image, const RECT& box) {
    const int s = image.scale;
    const int top = box.top / s, bottom = std::min(box.bottom / s, image.height);
    const int left = box.left / s, right = std::min(box.right / s, image.width);
    for (int row = std::max(top, 0); row < bottom; ++row) {
        uint8_t* line = image.pixels + std::ptrdiff_t(row) * image.width;
        bool inside = false;
        for (int column = std::max(left, 0); column < right; ++column) {
            if (is_value(line[column])) {
                // inside stays true for the rest of the row, so trailing holes are tried too; they
                // stay holes unless both sides of a direction hold a value within reach.
                inside = true;
            } else if (inside) {
                const int fill = hole_fill_value(image, column, row);
                if (fill > 0) line[column] = uint8_t(fill);
            }
        }
    }
}

} // namespace zyta::handtrack
