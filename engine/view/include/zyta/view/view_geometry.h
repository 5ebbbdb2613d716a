// How the 320 x 240 analysis grid is tied to the camera frame: the base map (grid to a
// 640 x 480 frame at scale 2), the zoom map (view pixels to frame pixels for a zoom factor),
// the pixel index tables every per-pixel pass reads, and the conversion of grid points and
// rectangles into view coordinates. Both hand libraries analyse their frames through it: the
// depth library's camera slots and the webcam library's frames of 320 x 240 or 640 x 480.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include <zyta/platform_types.h>

namespace zyta::view {

constexpr int kGridWidth = 320;
constexpr int kGridHeight = 240;
constexpr int kGridSize = kGridWidth * kGridHeight;
constexpr int kSmallWidth = 80; // the depth tracker's small image: the grid at scale 4
constexpr int kSmallHeight = 60;

// Grid index and the same row in a bottom-up image.
constexpr int grid_index(int row, int column) {
    return row * kGridWidth + column;
}
constexpr int flipped_index(int row, int column) {
    return (kGridHeight - 1 - row) * kGridWidth + column;
}

struct MapPoint {
    int32_t x;
    int32_t y;
};

// One int per grid index; -1 marks "outside the frame".
struct PixelTables {
    std::vector<int32_t> depth_position;  // byte of the depth frame
    std::vector<int32_t> output_position; // grid index in the output maps
    std::vector<int32_t> color_source;    // pixel of the bottom-up colour frame
    std::vector<int32_t> color_output;    // pixel of the bottom-up view image
    std::vector<int32_t> zoomed_color_a;  // colour frame pixel through the zoom map
    std::vector<int32_t> zoomed_color_b;
    std::vector<int32_t> zoomed_grid_a; // grid pixel through the zoom map
    std::vector<int32_t> zoomed_grid_b;
    std::vector<int32_t> small_position; // pixel of the 80 x 60 small image under B
    std::vector<int32_t> block_corner;   // grid index of the 8 x 8 block's last pixel

    PixelTables();
};

// Everything the geometry depends on that belongs to the camera slot.
struct SlotGeometry {
    int width = 320; // colour frame size: 320 x 240 or 640 x 480
    int height = 240;
    RECT view_area{0, 0, kGridWidth, kGridHeight};
    bool upside_down = false;

    int view_width() const { return view_area.right - view_area.left; }
    int view_height() const { return view_area.bottom - view_area.top; }
};

class ViewGeometry {
public:
    ViewGeometry();

    // Grid to 640 x 480 frame at scale 2.
    void build_base_map();
    // Zoom map for the slot's view area at the last applied zoom; recomputes the zoom area.
    void build_zoom_map(const SlotGeometry& slot);
    void build_pixel_tables(const SlotGeometry& slot);

    // The zoom the maps were built for differs (in whole percent) from `zoom`.
    bool zoom_changed(float zoom) const;
    // Remembers `zoom` as applied and rebuilds the zoom map and the tables.
    void apply_zoom(float zoom, const SlotGeometry& slot);

    float last_applied_zoom() const { return last_applied_zoom_; }
    const RECT& zoom_area() const { return zoom_area_; }
    void set_zoom_area(const RECT& area) { zoom_area_ = area; }
    MapPoint map_centre() const { return centre_; }
    const std::vector<MapPoint>& base_map() const { return base_map_; }
    const std::vector<MapPoint>& zoom_map() const { return zoom_map_; }
    const PixelTables& tables() const { return tables_; }

    POINT convert_point(POINT p, const SlotGeometry& slot) const;
    RECT convert_rect(RECT r, const SlotGeometry& slot) const;

private:
    MapPoint zoom_at(int index) const;

    std::vector<MapPoint> base_map_;
    std::vector<MapPoint> zoom_map_;
    PixelTables tables_;
    RECT zoom_area_{0, 0, kGridWidth, kGridHeight};
    MapPoint centre_{kGridWidth / 2, kGridHeight / 2};
    float last_applied_zoom_ = 1.0f;
};

} // namespace zyta::view
