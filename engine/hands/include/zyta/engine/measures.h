// The small measures detection planning and passes use: mapping depth-tracker positions into
// the detection image, the cascade window sizes for a depth, the depth of a rectangle, and the
// motion check between the current and the previous gray image.
#pragma once

#include <cstdint>
#include <zyta/engine/detection_host.h>
#include <zyta/engine/detection_profile.h>
#include <zyta/platform_types.h>

namespace zyta::engine {

inline constexpr int kImageWidth = 320; // the detection image
inline constexpr int kImageHeight = 240;

// Maps positions of the tracker's 320-wide grid into the detection image, which shows the
// zoom area (full-view pixels) of a view `view_width` x `view_height` pixels large.
struct ViewMapping {
    RECT zoom_area{0, 0, kImageWidth, kImageHeight};
    int view_width = kImageWidth;
    int view_height = kImageHeight;
    int width = kImageWidth; // detection image
    int height = kImageHeight;

    // Truncated, clamped to 0..width and 0..height.
    POINT map_point(float x, float y) const;
    RECT map_rect(const RECT& r) const;
};

struct WindowRange {
    int min = 0;
    int max = 0;
};
// Cascade window edges for a hand at `depth_mm` seen at zoom `zoom`.
WindowRange window_sizes_for_depth(int depth_mm, float zoom);
// The webcam has no depth: windows follow the hand's width.
WindowRange window_sizes_for_width(int hand_width);
// A face at `depth_mm` in a view whose zoom area is `zoom_width` of `view_width` pixels wide.
WindowRange face_window_sizes(int depth_mm, int zoom_width, int view_width);

// Depth in millimetres of the square (at most 17 pixels) around the rectangle's centre: the
// most frequent value of the 8-bit depth image there, through `table`. `upper_half` measures
// only the square's upper half.
int depth_of_rect(const RECT& r, bool upper_half, const uint8_t* depth_image, int width, int height,
                  const DepthTable& table);

// Depth in millimetres of a face: the most frequent disparity of the host's plane
// (`plane_width` x `plane_height`, the unzoomed view) in a disc of radius 8 around the
// rectangle's centre, mapped back from the detection image through `mapping`.
int face_depth_of_rect(const RECT& r, const uint8_t* plane, int plane_width, int plane_height,
                       const ViewMapping& mapping, const DepthTable& table);

// Percentage (0..100) of changed pixels inside `r` between `gray` and `previous`, over the
// part of `r` the shape names. Stops early with 100 once the changed share exceeds the
// shape's stop share, or (hands) the threshold for `sensitivity` at `depth_mm`.
struct MotionInputs {
    int sensitivity = 0;
    float zoom = 1.0f;
    MotionShape shape{4, 6, 0, 20, 0, 0};
};
int motion_check(const RECT& r, int depth_mm, const uint8_t* gray, const uint8_t* previous,
                 int width, int height, const MotionInputs& in);

// Copies the rectangle's pixels (edges inclusive) from `gray` into `previous` and clears the
// same columns of the rows just above and below it.
void update_previous_gray(const RECT& r, const uint8_t* gray, uint8_t* previous, int width,
                          int height);

} // namespace zyta::engine
