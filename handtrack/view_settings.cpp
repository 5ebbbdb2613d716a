// View area, zoom, mounting and depth settings set by the host.
#include "library.h"

#include <algorithm>
#include <cstring>

namespace zyta::handtrack {
namespace {

// Keeps a host's view area inside the grid: every per-pixel pass indexes the grid with it.
// An empty or inverted area is the default one.
RECT clip_to_grid(const RECT* area) {
    // Example: a left of -10 becomes 0. The area {50, 0, 20, 10} has right ≤ left after clamping,
    // so it falls back to the whole grid.
    if (area == nullptr) return {0, 0, kGridWidth, kGridHeight};
    RECT r{std::clamp(area->left, 0, kGridWidth), std::clamp(area->top, 0, kGridHeight),
           std::clamp(area->right, 0, kGridWidth), std::clamp(area->bottom, 0, kGridHeight)};
    if (r.right <= r.left || r.bottom <= r.top) return {0, 0, kGridWidth, kGridHeight};
    return r;
}

void set_header_size(uint8_t* buffer, int width, int height, int bits) {
    if (buffer == nullptr) return;
    BITMAPINFOHEADER h;
    // The header is copied out and back with memcpy, so the buffer need not be aligned for
    // BITMAPINFOHEADER; a null buffer is skipped.
    std::memcpy(&h, buffer, sizeof h);
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = uint16_t(bits);
    // The size is width × height × bits / 8: 320 × 240 at 24 bits gives 230400 bytes.
    h.biSizeImage = uint32_t(width * height * bits / 8);
    std::memcpy(buffer, &h, sizeof h);
}

} // namespace

void Library::update_output_headers(CameraSlot& s) {
    // Output widths and heights follow the clipped view area, not the camera size.
    const int vw = s.view_area.right - s.view_area.left;
    const int vh = s.view_area.bottom - s.view_area.top;
    set_header_size(s.output[0], vw, vh, 24);
    // The disparity map holds one byte per pixel; its header says so.
    set_header_size(s.output[2], vw, vh, 8);
}

void Library::set_view_area(const RECT* area) {
    CameraSlot& s = current();
    std::lock_guard lock(data_mutex_);
    // The area is clipped under the data lock, before apply_zoom_if_changed sees it.
    s.view_area = clip_to_grid(area);
    apply_zoom_if_changed(s);
    // Headers are rewritten only for slots not marked stereo.
    if (!s.stereo) update_output_headers(s);
}

int Library::set_zoom(int percent) {
    const CameraSlot& s = current();
    float zoom = zoom_factor_.load();
    // At width 320 the zoom is always set, to at least 75%. At other widths a percent of 0 or less
    // keeps the stored zoom.
    if (s.width == 320) {
        zoom = float(std::max(percent, 75)) / 100.0f;
    } else if (percent > 0) { // 0 (or a negative value) keeps the zoom
        zoom = float(percent) / 100.0f;
    }
    zoom_factor_ = zoom;
    // Width 640 doubles the effective zoom. Example: 150 gives zoom 1.5 and effective 3.0, and the
    // call returns 150, the zoom rounded to a whole percent.
    effective_zoom_ = s.width == 640 ? 2 * zoom : zoom;
    return static_cast<int>(zoom * 100.0f + 0.5f);
}

void Library::set_zoom_area(const RECT& area) {
    std::lock_guard lock(data_mutex_);
    geometry_.set_zoom_area(area);
}

RECT Library::zoom_area() {
    std::lock_guard lock(data_mutex_);
    return geometry_.zoom_area();
}

bool Library::convert_point(POINT* p) {
    if (p == nullptr) return false;
    // A null pointer returns false without taking the lock; otherwise the shared geometry is read
    // under the data lock.
    std::lock_guard lock(data_mutex_);
    *p = geometry_.convert_point(*p, current().geometry());
    return true;
}

bool Library::convert_rect(RECT* r) {
    if (r == nullptr) return false;
    std::lock_guard lock(data_mutex_);
    *r = geometry_.convert_rect(*r, current().geometry());
    return true;
}

void Library::set_upside_down(bool on) {
    CameraSlot& s = current();
    std::lock_guard lock(data_mutex_);
    s.upside_down = on;
    // The pixel tables are rebuilt at once from the slot's new geometry.
    geometry_.build_pixel_tables(s.geometry());
}

void Library::set_roi(const RECT* region) {
    if (hand_detector_) hand_detector_->set_default_region(region);
}

int Library::load_zd_table(int* out, int index) {
    // The table is reread first and then copied out under the lock. The result is 1 only for index
    // 0.
    reread_zd_table(index);
    std::lock_guard lock(data_mutex_);
    if (out != nullptr) std::copy(zd_.begin(), zd_.end(), out);
    return index == 0 ? 1 : 0;
}

void Library::set_depth_range(int near_mm, int far_mm) {
    CameraSlot& s = current();
    s.near_limit = near_mm;
    s.far_limit = far_mm;
    // The tracker, when there is one, is told only the far limit.
    if (tracker_) tracker_->set_far_limit(far_mm);
}

void Library::enable_depth_log(bool on) {
    CameraSlot& s = current();
    s.depth_log_enabled = on;
    // Every call, whether it turns the log on or off, also sets the reset flag.
    s.depth_log_reset = true;
}

} // namespace zyta::handtrack
