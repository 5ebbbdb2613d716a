/*
 * Measures shared by planning and the detection pass. ViewMapping turns tracker-grid positions
 * into detection-image pixels: multiply by the whole number of full-view pixels per tracker pixel,
 * subtract the zoom area's corner, then divide by the zoom area's full-view pixels per detection
 * pixel. Depths are the most frequent 8-bit value near a rectangle's centre, turned into
 * millimetres through the caller's DepthTable, and window sizes come from depth bands.
 * motion_check compares sampled pixels of gray and previous, and update_previous_gray refreshes
 * previous inside a rectangle, zeroing the rows just outside it.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <zyta/engine/measures.h>

namespace zyta::engine {

namespace {

// k is truncated: a 640-wide view gives 2 and a 960-wide view gives 3, while sx and sy stay
// fractional.
struct Scale {
    int k;    // full-view pixels per tracker pixel
    float sx; // full-view pixels per detection pixel
    float sy;
};

Scale scale_of(const ViewMapping& m) {
    return {m.view_width / kImageWidth,
            float(m.zoom_area.right - m.zoom_area.left) / float(m.width),
            float(m.zoom_area.bottom - m.zoom_area.top) / float(m.height)};
}

} // namespace

POINT ViewMapping::map_point(float x, float y) const {
    const Scale s = scale_of(*this);
    // With k 2, zoom area left 160 and sx 1, tracker x 100 maps to full-view 200, then to
    // detection column 40.
    const int mx = int((x * float(s.k) - float(zoom_area.left)) / s.sx);
    const int my = int((y * float(s.k) - float(zoom_area.top)) / s.sy);
    return {std::clamp(mx, 0, width), std::clamp(my, 0, height)};
}

RECT ViewMapping::map_rect(const RECT& r) const {
    const Scale s = scale_of(*this);
    RECT out;
    // Left and top are clipped at the zoom area's corner before scaling, so a box starting left of
    // the zoom area begins at column 0.
    out.left = int(float(std::max(r.left * s.k - zoom_area.left, 0)) / s.sx);
    out.top = int(float(std::max(r.top * s.k - zoom_area.top, 0)) / s.sy);
    const int right = r.right * s.k - zoom_area.left;
    // A right edge within 2 full-view pixels of the view width (counted from the zoom area's left)
    // snaps to the zoom area's whole width, which the next line then limits to width - 1.
    out.right = right >= view_width - 2 ? int(float(zoom_area.right - zoom_area.left) / s.sx)
                                        : int(float(right) / s.sx);
    out.right = std::min(out.right, width - 1);
    const int bottom = r.bottom * s.k - zoom_area.top;
    // The bottom edge snaps the same way, straight to the last row.
    out.bottom = bottom >= view_height - 2 ? height - 1 : int(float(bottom) / s.sy);
    out.bottom = std::min(out.bottom, height - 1);
    // A box that ends before it starts collapses to zero height at its bottom instead of being
    // returned inverted.
    if (out.bottom < out.top || out.right < out.left) out.top = out.bottom;
    return out;
}

WindowRange window_sizes_for_depth(int depth_mm, float zoom) {
    // Bands of depth over zoom: 1000 mm at zoom 2 gives 500, so windows of 80 to 180 pixels;
    // nearer hands get larger windows.
    const float x = float(depth_mm) / zoom;
    if (x < 600) return {80, 180};
    if (x < 700) return {70, 160};
    if (x < 900) return {60, 150};
    if (x < 1100) return {50, 120};
    return {40, 90};
}

WindowRange window_sizes_for_width(int hand_width) {
    // A 60-pixel-wide hand gives windows of 40 to 120.
    return {2 * hand_width / 3, 2 * hand_width};
}

WindowRange face_window_sizes(int depth_mm, int zoom_width, int view_width) {
    // Scales depth by the zoom area's share of the view; the max with 1 avoids dividing by zero.
    // 1200 mm with 320 of 640 pixels gives 600, hence 60 to 150. There is no 700 band here.
    const float x = float(depth_mm) * float(zoom_width) / float(std::max(view_width, 1));
    if (x < 600) return {80, 180};
    if (x < 900) return {60, 150};
    if (x < 1100) return {50, 120};
    return {40, 90};
}

int face_depth_of_rect(const RECT& r, const uint8_t* plane, int plane_width, int plane_height,
                       const ViewMapping& mapping, const DepthTable& table) {
    if (plane == nullptr) return 0;
    // The centre back in the unzoomed view's grid.
    const int k = std::max(mapping.view_width / kImageWidth, 1);
    const float sx = float(mapping.zoom_area.right - mapping.zoom_area.left) / float(mapping.width);
    const float sy =
        float(mapping.zoom_area.bottom - mapping.zoom_area.top) / float(mapping.height);
    const int cx = int(
        (float(mapping.zoom_area.left) + float(r.left + (r.right - r.left) / 2) * sx) / float(k));
    const int cy =
        int((float(mapping.zoom_area.top) + float(r.top + (r.bottom - r.top) / 2) * sy) / float(k));
    std::array<int, 256> counts{};
    bool any = false;
    for (int dy = -7; dy <= 7; ++dy) {
        for (int dx = -7; dx <= 7; ++dx) {
            // Keeps offsets with dx² + dy² below 64, a disc of radius just under 8 inside the
            // 15x15 square.
            if (dx * dx + dy * dy >= 64) continue;
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= plane_width || y >= plane_height) continue;
            const uint8_t v = plane[std::size_t(y) * std::size_t(plane_width) + std::size_t(x)];
            // Values outside 10..240 are skipped, so a disc holding none of them yields depth 0.
            if (v < 10 || v > 240) continue;
            ++counts[v];
            any = true;
        }
    }
    if (!any) return 0;
    // The pair of neighbouring bins with the most values, then the fullest bin beside it.
    int mode = 10;
    int best = -1;
    // Ties keep the lower pair, and counts[241] is always 0. With counts 3, 5, 4 at 100, 101, 102
    // the pairs score 8 and 9, so mode is 101; neither neighbour beats 5, so 101 is looked up.
    for (int v = 10; v <= 240; ++v) {
        const int score = counts[std::size_t(v)] + counts[std::size_t(v + 1)];
        if (score > best) {
            best = score;
            mode = v;
        }
    }
    int chosen = mode;
    for (int v : {mode - 1, mode + 1})
        if (v >= 10 && v <= 240 && counts[std::size_t(v)] > counts[std::size_t(chosen)]) chosen = v;
    return table[std::size_t(chosen)];
}

int depth_of_rect(const RECT& r, bool upper_half, const uint8_t* depth_image, int width, int height,
                  const DepthTable& table) {
    const int cx = r.left + (r.right - r.left) / 2;
    const int cy = r.top + (r.bottom - r.top) / 2;
    // Half-side is 60% of the width clipped at the image's right edge, capped at 8: a 10-wide
    // rectangle gives 6, a 14-wide or wider one gives 8.
    int g = (std::min(r.right, width) - r.left) * 6 / 10;
    if (g > 7) g = 8;
    const int x0 = std::max(cx - g, 0);
    const int x1 = std::min(cx + g, width);
    const int y0 = std::max(cy - g, 0);
    int y1 = std::min(cy + g, height);
    // The upper half keeps the first half of the clipped rows.
    if (upper_half) y1 = y0 + (y1 - y0) / 2;

    std::array<int, 256> counts{};
    const int pixels = width * height;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int i = y * width + x;
            // Guards the flat index only; rows and columns are already clipped to the image above.
            if (i < 0 || i >= pixels) continue;
            const uint8_t v = depth_image[i];
            if (v >= 10 && v <= 250) ++counts[v];
        }
    }
    int best = 0;
    int best_count = 0;
    // Values 240..250 are counted but never chosen, ties go to the smaller value, and with nothing
    // counted best stays 0 and table[0] is returned.
    for (int v = 10; v <= 239; ++v) {
        if (counts[std::size_t(v)] > best_count) {
            best = v;
            best_count = counts[std::size_t(v)];
        }
    }
    return table[std::size_t(best)];
}

namespace {

int motion_threshold(int depth_mm, const MotionInputs& in) {
    // A nonzero stop share in the shape overrides everything. Otherwise sensitivity 2 uses depth
    // bands (480 mm gives 20, 800 mm at zoom 1 gives 40), other nonzero sensitivities give 40, and
    // 0 gives 50.
    if (in.shape.stop_percent != 0) return in.shape.stop_percent;
    if (in.sensitivity == 2) {
        if (depth_mm < 500) return 20;
        if (depth_mm < 600) return 30;
        return float(depth_mm) / in.zoom > 600 ? 40 : 50;
    }
    return in.sensitivity != 0 ? 40 : 50;
}

bool is_extreme(uint8_t v) {
    // Pixels at 0 or 255 are treated apart: two of them compare as nothing, and one against any
    // other value counts as a change.
    return v == 0 || v == 255;
}

} // namespace

int motion_check(const RECT& r, int depth_mm, const uint8_t* gray, const uint8_t* previous,
                 int width, int height, const MotionInputs& in) {
    const MotionShape& shape = in.shape;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // A rectangle as wide as the detection image reports full motion without sampling.
    if (w >= kImageWidth) return 100;
    // The inner box drops w/x_div from each side and h/top_div from the top; bottom_div 0 keeps
    // the bottom edge. x_div and top_div must be nonzero.
    const int x0 = r.left + w / shape.x_div;
    const int x1 = r.right - w / shape.x_div;
    const int y0 = r.top + h / shape.top_div;
    const int y1 = shape.bottom_div != 0 ? r.bottom - h / shape.bottom_div : r.bottom;
    if (x1 - x0 <= 3 || y1 - y0 <= 3) return 100;

    const int t = motion_threshold(depth_mm, in);
    // Only every second row and column is sampled, about a quarter of the box, so the early stop
    // measures changes against that quarter. A 40x40 inner box gives quarter_area 420; at t 40 the
    // check returns 100 on the 173rd change.
    const int quarter_area = (y1 - y0 + 1) * (x1 - x0 + 1) / 4;
    int compared = 0;
    int changed = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); y += 2) {
        for (int x = std::max(x0, 0); x < std::min(x1, width); x += 2) {
            const uint8_t p = previous[y * width + x];
            const uint8_t c = gray[y * width + x];
            bool change;
            if (is_extreme(p)) {
                if (is_extreme(c)) continue;
                change = true;
            } else {
                change = is_extreme(c) || std::abs(int(p) - int(c)) > shape.change;
            }
            ++compared;
            if (change) {
                ++changed;
                if (t < changed * 100 / quarter_area) return 100;
            }
        }
    }
    // Nothing compared (box outside the image, or every sampled pair at 0 or 255) reports full
    // motion.
    if (compared == 0) return 100;
    if (compared == 100) return 0;
    const int percent = changed * 100 / compared;
    // Shares below the shape's floor report no motion.
    return percent < shape.floor_percent ? 0 : percent;
}

void update_previous_gray(const RECT& r, const uint8_t* gray, uint8_t* previous, int width,
                          int height) {
    const int left = std::max(r.left, 0);
    const int right = std::min(r.right, width - 1);
    if (right < left) return;
    const std::size_t columns = std::size_t(right - left + 1);
    for (int y = std::max(r.top, 0); y <= std::min(r.bottom, height - 1); ++y)
        std::memcpy(previous + y * width + left, gray + y * width + left, columns);
    // The zeroed rows read as 0 in previous, so a later motion_check over them counts every
    // current pixel that is not 0 or 255 as changed. Row 0 is not cleared when r.top is 1.
    if (r.top >= 2 && r.top - 1 < height)
        std::memset(previous + (r.top - 1) * width + left, 0, columns);
    if (r.bottom + 1 < height && r.bottom + 1 >= 0)
        std::memset(previous + (r.bottom + 1) * width + left, 0, columns);
}

} // namespace zyta::engine
