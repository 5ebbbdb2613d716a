// Images for the host and for detection: whole buffers by kind, the detection's gray image
// and the view's colour pixels. All read the frame taken in last, under the frame lock.
#include "library.h"

#include <algorithm>
#include <cstring>

namespace zyta::webcam {
namespace {

// gray_image_locked masks only columns below kViewWidth - 40 = 280. A static block at column 280
// or beyond keeps its real pixel.
constexpr int kMaskMargin = 40; // the rightmost view columns are never masked
constexpr uint8_t kWhite = 255;
// Both detection images return null until frame_counter_ reaches 10. After the counter's restart
// value it stays above this.
constexpr int kMinFrames = 10;
constexpr int kViewWidth = view::kGridWidth;
constexpr int kViewHeight = view::kGridHeight;

// A host's region, kept inside the view; null means the whole view.
RECT region_in_view(const RECT* region) {
    // Each edge is clamped on its own. For example, {-5, 10, 400, 300} becomes {0, 10, 320, 240}.
    // An inverted region makes the callers' loops run zero times.
    if (region == nullptr) return {0, 0, kViewWidth, kViewHeight};
    return {std::clamp(region->left, 0, kViewWidth), std::clamp(region->top, 0, kViewHeight),
            std::clamp(region->right, 0, kViewWidth), std::clamp(region->bottom, 0, kViewHeight)};
}

void put_white(uint8_t* p) {
    p[0] = p[1] = p[2] = kWhite;
}

} // namespace

int Library::get_image(BITMAPINFOHEADER* out, int kind, int* frame_counter, int* blackout) {
    std::lock_guard lock(frame_mutex_);
    if (!sized()) return 0;
    // The counters are written before the null check on `out`. A caller can therefore poll them
    // with `out` null and still get 1.
    if (frame_counter != nullptr) *frame_counter = frame_counter_;
    if (blackout != nullptr) *blackout = blackout_state_;
    if (out == nullptr) return 1;
    // Brings the maps up to the current zoom before any kind is copied, as detection_idle does.
    apply_zoom_if_changed();
    auto* dst = reinterpret_cast<uint8_t*>(out);
    switch (kind) {
    case 0: // the frame's header block
        // allocate_for wrote this header with the frame's size, so the copy is 40 + width*height*3
        // bytes. For a 640 x 480 frame that is 40 + 921600.
        std::memcpy(dst, output_[1].get(), kHeaderBytes + size_.bytes());
        return 1;
    case 1:
    case 3: { // the view image, with its own header
        const std::size_t view_bytes = std::size_t(kViewWidth) * kViewHeight * 3;
        out->biBitCount = 24;
        out->biCompression = ZYTA_BI_RGB;
        out->biWidth = kViewWidth;
        out->biHeight = kViewHeight;
        out->biSizeImage = uint32_t(view_bytes);
        // This copy also replaces the header fields set just above. The view copy is 40 + 230400
        // bytes whatever the frame size.
        std::memcpy(dst, output_[0].get(), kHeaderBytes + view_bytes);
        return 1;
    }
    case 2:
    case 4:
        out->biCompression = ZYTA_BI_RGB;
        return 1;
    case 7: // the last frame's pixels behind the caller's own header
        // last_frame_ names the frame buffer filled last. Its width*height*3 bytes go right after
        // the caller's 40-byte header, which the library leaves untouched.
        std::memcpy(dst + kHeaderBytes, frames_[std::size_t(last_frame_)].get(), size_.bytes());
        return 1;
    default:
        return 0;
    }
}

uint8_t* Library::get_gray_image(uint8_t* out, const RECT* region, int static_limit) {
    std::lock_guard lock(frame_mutex_);
    return gray_image_locked(out, region, static_limit);
}

// Passes no region and no mask. At zoom 1.0 this is a plain copy of the gray buffer; it reports
// false until ten frames have arrived.
bool Library::copy_view(uint8_t* gray) {
    std::lock_guard lock(frame_mutex_);
    return gray_image_locked(gray, nullptr, 0) != nullptr;
}

uint8_t* Library::gray_image_locked(uint8_t* out, const RECT* region, int static_limit) {
    if (!sized() || frame_counter_ < kMinFrames) return nullptr;
    // With no region, zoom 1.0 and no masking, the luma grid that take_frame_in left in the gray
    // buffer is copied as is (kGridSize bytes). Here a null `out` yields null rather than the
    // library's buffer.
    if (region == nullptr && geometry_->last_applied_zoom() == 1.0f && static_limit == 0) {
        if (out == nullptr) return nullptr;
        std::memcpy(out, gray_.get(), std::size_t(view::kGridSize));
        return out;
    }
    // On this path a null `out` makes the library's own gray buffer the target, and that buffer is
    // returned.
    uint8_t* target = out != nullptr ? out : gray_.get();
    const uint8_t* frame = frames_[std::size_t(last_frame_)].get();
    const view::PixelTables& t = geometry_->tables();
    const RECT r = region_in_view(region);
    for (int row = r.top; row < r.bottom; ++row) {
        for (int column = r.left; column < r.right; ++column) {
            const int g = view::grid_index(row, column);
            // A negative zoomed_color_b marks a grid pixel outside the zoomed frame. That pixel of
            // the target is left as it was.
            if (t.zoomed_color_b[std::size_t(g)] < 0) continue;
            const int a = t.zoomed_color_a[std::size_t(g)];
            // The pixel turns white when masking is on, the column lies left of the margin, and
            // the counter at its 8 x 8 block corner exceeds the limit. For example, limit 5 and
            // counter 6 give white.
            const bool still =
                static_limit > 0 && column < kViewWidth - kMaskMargin &&
                background_.counter[std::size_t(t.block_corner[std::size_t(g)])] > static_limit;
            target[t.output_position[std::size_t(g)]] =
                still || a < 0 ? kWhite : frame[std::size_t(a) * 3]; // blue
        }
    }
    return target;
}

uint8_t* Library::get_color_image(uint8_t* out, const RECT* region) {
    std::lock_guard lock(frame_mutex_);
    if (out == nullptr || !sized() || frame_counter_ < kMinFrames) return nullptr;
    const uint8_t* frame = frames_[std::size_t(last_frame_)].get();
    const view::PixelTables& t = geometry_->tables();
    // Without a region, color_output places each grid pixel in bottom-up order. A negative
    // zoomed_color_a gives white.
    if (region == nullptr) { // a bottom-up view image
        for (int g = 0; g < view::kGridSize; ++g) {
            uint8_t* dst = out + std::size_t(t.color_output[std::size_t(g)]) * 3;
            const int a = t.zoomed_color_a[std::size_t(g)];
            if (a < 0)
                put_white(dst);
            else
                std::memcpy(dst, frame + std::size_t(a) * 3, 3);
        }
        return out;
    }
    // With a region, rows are packed with no padding, so a 100 x 50 region fills 15000 bytes. This
    // path reads zoomed_color_b, not zoomed_color_a.
    const RECT r = region_in_view(region); // packed, top row first
    uint8_t* dst = out;
    for (int row = r.top; row < r.bottom; ++row) {
        for (int column = r.left; column < r.right; ++column, dst += 3) {
            const int b = t.zoomed_color_b[std::size_t(view::grid_index(row, column))];
            if (b < 0) {
                put_white(dst);
                continue;
            }
            const uint8_t* src = frame + std::size_t(b) * 3;
            dst[0] = src[0];
            // In grayscale mode the blue byte is repeated, so all three bytes match.
            dst[1] = grayscale_ ? src[0] : src[1];
            dst[2] = grayscale_ ? src[0] : src[2];
        }
    }
    return out;
}

} // namespace zyta::webcam
