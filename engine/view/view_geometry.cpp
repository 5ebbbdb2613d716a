#include <algorithm>
#include <cmath>
#include <cstdint>
#include <zyta/view/view_geometry.h>

namespace zyta::view {
namespace {

// Round half to even, as the frame mapping is defined.
int round_even(double v) {
    return static_cast<int>(std::nearbyint(v));
}

int percent(float zoom) {
    return static_cast<int>(zoom * 100.0f);
}

// Toward zero, held inside int range: hosts may pass any coordinates.
int truncate(double v) {
    if (v > 1e9) return 1000000000;
    if (v < -1e9) return -1000000000;
    return static_cast<int>(v);
}

// Frame pixels per view pixel; an empty zoom area or view (a host's odd setting) maps 1:1
// rather than dividing by zero.
float scale_of(int zoom_extent, int view_extent) {
    if (zoom_extent <= 0 || view_extent <= 0) return 1.0f;
    return float(zoom_extent) / float(view_extent);
}

// Frame pixels to view pixels, truncated. The division is made in single precision on purpose:
// the view scale is a float, and dividing by it in double would keep its rounding error, so a
// frame position that maps exactly onto a view pixel at zoom 1.5 or 1.2 would land one pixel
// short of it (119.99999 instead of 120).
int to_view(int64_t frame_offset, float scale) {
    return truncate(double(float(frame_offset) / scale));
}

} // namespace

PixelTables::PixelTables()
    : depth_position(kGridSize, -1), output_position(kGridSize, -1), color_source(kGridSize, -1),
      color_output(kGridSize, -1), zoomed_color_a(kGridSize, -1), zoomed_color_b(kGridSize, -1),
      zoomed_grid_a(kGridSize, -1), zoomed_grid_b(kGridSize, -1), small_position(kGridSize, -1),
      block_corner(kGridSize, -1) {}

ViewGeometry::ViewGeometry() : base_map_(kGridSize), zoom_map_(kGridSize, MapPoint{-1, -1}) {
    build_base_map();
}

void ViewGeometry::build_base_map() {
    for (int row = 0; row < kGridHeight; ++row) {
        for (int column = 0; column < kGridWidth; ++column) {
            int x = round_even((column - 160) * 2.0) + 320;
            int y = round_even((row - 120) * 2.0) + 240;
            base_map_[grid_index(row, column)] = {(x >= 0 && x < 640) ? x : -1,
                                                  (y >= 0 && y < 480) ? y : -1};
        }
    }
}

bool ViewGeometry::zoom_changed(float zoom) const {
    return percent(zoom) != percent(last_applied_zoom_);
}

void ViewGeometry::apply_zoom(float zoom, const SlotGeometry& slot) {
    last_applied_zoom_ = zoom;
    build_zoom_map(slot);
    build_pixel_tables(slot);
}

void ViewGeometry::build_zoom_map(const SlotGeometry& slot) {
    const int w = slot.width, h = slot.height;
    const int vw = slot.view_width(), vh = slot.view_height();
    const float z = last_applied_zoom_ > 0 ? last_applied_zoom_ : 1.0f;
    int cx = w / 2, cy = h / 2;
    if (vw / z <= w) {
        // A window of (vw / z) x (vh / z) frame pixels centred on the map centre, pushed back
        // inside the frame at the edges.
        const float zw = vw / z, zh = vh / z;
        int left = static_cast<int>(cx - zw / 2);
        if (left < 0) {
            left = 0;
            cx = static_cast<int>(zw / 2);
        }
        int right = static_cast<int>(left + zw);
        if (right > w) {
            right = w;
            left = static_cast<int>(w - zw);
            cx = static_cast<int>(left + zw / 2);
        }
        int top = static_cast<int>(cy - zh / 2);
        if (top < 0) {
            top = 0;
            cy = static_cast<int>(zh / 2);
        }
        int bottom = static_cast<int>(top + zh);
        if (bottom > h) {
            bottom = h;
            top = static_cast<int>(h - zh);
            cy = static_cast<int>(top + zh / 2);
        }
        zoom_area_ = {left, top, right, bottom};
    }
    centre_ = {cx, cy};
    const std::size_t count = static_cast<std::size_t>(vw > 0 ? vw : 0) * (vh > 0 ? vh : 0);
    zoom_map_.assign(count < std::size_t(kGridSize) ? std::size_t(kGridSize) : count, {-1, -1});
    for (int j = 0; j < vh; ++j) {
        for (int i = 0; i < vw; ++i) {
            int x = round_even((i + (w - vw) / 2 - cx) / double(z)) + cx;
            int y = round_even((j + (h - vh) / 2 - cy) / double(z)) + cy;
            zoom_map_[std::size_t(j) * vw + i] = {(x >= 0 && x < w) ? x : -1,
                                                  (y >= 0 && y < h) ? y : -1};
        }
    }
}

MapPoint ViewGeometry::zoom_at(int index) const {
    return index >= 0 && std::size_t(index) < zoom_map_.size() ? zoom_map_[std::size_t(index)]
                                                               : MapPoint{-1, -1};
}

void ViewGeometry::build_pixel_tables(const SlotGeometry& slot) {
    const bool wide = slot.width == 640;
    const int frame_width = wide ? 640 : 320;
    const int frame_height = wide ? 480 : 240;
    PixelTables& t = tables_;
    for (int row = 0; row < kGridHeight; ++row) {
        for (int column = 0; column < kGridWidth; ++column) {
            const int g = grid_index(row, column), f = flipped_index(row, column);
            const int a = slot.upside_down ? g : f;
            const int b = slot.upside_down ? f : g;
            const int depth_source = slot.upside_down ? f : g;
            if (wide) {
                const MapPoint d = base_map_[depth_source], c = base_map_[f];
                t.depth_position[g] = d.x < 0 || d.y < 0 ? -1 : d.y * 640 + d.x;
                t.color_source[g] = c.x < 0 || c.y < 0 ? -1 : c.y * 640 + c.x;
            } else {
                t.depth_position[g] = depth_source;
                t.color_source[g] = f;
            }
            t.output_position[g] = g;
            t.color_output[g] = f;
            const MapPoint za = zoom_at(a), zb = zoom_at(b);
            const bool a_ok = za.x >= 0 && za.y >= 0, b_ok = zb.x >= 0 && zb.y >= 0;
            t.zoomed_color_a[g] = a_ok ? za.y * frame_width + za.x : -1;
            t.zoomed_color_b[g] = b_ok ? zb.y * frame_width + zb.x : -1;
            if (wide) {
                t.zoomed_grid_a[g] = a_ok ? (za.y / 2) * kGridWidth + za.x / 2 : -1;
                t.zoomed_grid_b[g] = b_ok ? (zb.y / 2) * kGridWidth + zb.x / 2 : -1;
            } else {
                t.zoomed_grid_a[g] = t.zoomed_color_a[g];
                t.zoomed_grid_b[g] = t.zoomed_color_b[g];
            }
            // The small image covers the whole frame whatever its width: scale the frame
            // position down, so that a 640-wide frame does not index past the 80 x 60 bytes.
            t.small_position[g] = b_ok ? (zb.y * kSmallHeight / frame_height) * kSmallWidth +
                                             zb.x * kSmallWidth / frame_width
                                       : -1;
            t.block_corner[g] = (8 * (row / 8) + 7) * kGridWidth + 8 * (column / 8) + 7;
        }
    }
}

POINT ViewGeometry::convert_point(POINT p, const SlotGeometry& slot) const {
    const int s = slot.width / kGridWidth;
    const float sx = scale_of(zoom_area_.right - zoom_area_.left, slot.view_width());
    const float sy = scale_of(zoom_area_.bottom - zoom_area_.top, slot.view_height());
    int x = to_view(int64_t(p.x) * s - zoom_area_.left, sx);
    int y = to_view(int64_t(p.y) * s - zoom_area_.top, sy);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x > 319) x = 320;
    if (y > 239) y = 240;
    return {x, y};
}

RECT ViewGeometry::convert_rect(RECT rc, const SlotGeometry& slot) const {
    const int s = slot.width / kGridWidth;
    const int vw = slot.view_width(), vh = slot.view_height();
    const float sx = scale_of(zoom_area_.right - zoom_area_.left, vw);
    const float sy = scale_of(zoom_area_.bottom - zoom_area_.top, vh);
    // Frame offsets in 64 bits: hosts may pass any coordinates.
    const int64_t l = std::max<int64_t>(int64_t(rc.left) * s - zoom_area_.left, 0);
    const int64_t t = std::max<int64_t>(int64_t(rc.top) * s - zoom_area_.top, 0);
    int64_t r = int64_t(rc.right) * s - zoom_area_.left;
    if (r >= slot.width - 2) r = zoom_area_.right - zoom_area_.left;
    int64_t b = int64_t(rc.bottom) * s - zoom_area_.top;
    if (b >= slot.height - 2) b = zoom_area_.bottom - zoom_area_.top;
    RECT out{to_view(l, sx), to_view(t, sy), to_view(r, sx), to_view(b, sy)};
    if (out.right >= vw) out.right = vw - 1;
    if (out.bottom >= vh) out.bottom = vh - 1;
    if (out.bottom < out.top) out.top = out.bottom;
    if (out.right < out.left) out.left = out.right;
    return out;
}

} // namespace zyta::view
