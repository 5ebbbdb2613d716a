// Images for the host: whole buffers by kind, and the rendered gray, colour, colour-with-depth
// and masked images. All read the frame the frame thread finished last, under the data lock.
#include "library.h"

#include <algorithm>
#include <cstring>

namespace zyta::handtrack {
namespace {

constexpr int kMaskMargin = 40; // the rightmost view columns are never masked
constexpr uint8_t kWhite = 255;
constexpr uint8_t kLightGray = 220;
// Below this frame count the gray, colour and colour-depth getters return null.
constexpr int kMinFrames = 10;

void put_white(uint8_t* p) {
    p[0] = p[1] = p[2] = kWhite;
}

// In gray mode the first byte, blue, is repeated into all three channels.
void put_pixel(uint8_t* dst, const uint8_t* src, bool gray) {
    dst[0] = src[0];
    dst[1] = gray ? src[0] : src[1];
    dst[2] = gray ? src[0] : src[2];
}

// A host's region, kept inside the view; null means the whole view.
RECT region_in_view(const RECT* region, int vw, int vh) {
    if (region == nullptr) return {0, 0, vw, vh};
    return {std::clamp(region->left, 0, vw), std::clamp(region->top, 0, vh),
            std::clamp(region->right, 0, vw), std::clamp(region->bottom, 0, vh)};
}

BITMAPINFOHEADER header_of(const uint8_t* buffer) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, buffer, sizeof h);
    return h;
}

// With no tracker every small-image value reads 0, so the nothing-near tests compare 0 against the
// minimum disparity.
const std::array<uint8_t, kSmallWidth * kSmallHeight> kBlankSmallImage{};

// The small image's value at a small-image position; a pixel outside the frame has nothing
// near (0).
uint8_t small_at(const std::array<uint8_t, kSmallWidth * kSmallHeight>& small, int position) {
    // Table positions below 0 mark grid pixels that fall outside the frame.
    return position < 0 ? 0 : small[std::size_t(position)];
}

} // namespace

const std::array<uint8_t, kSmallWidth * kSmallHeight>& Library::small_image() const {
    return tracker_ ? tracker_->small_image() : kBlankSmallImage;
}

int Library::get_image(BITMAPINFOHEADER* out, int kind, int* frame_counter, int* blackout) {
    CameraSlot& s = current();
    if (!s.running.load()) return 0;
    if (frame_counter != nullptr) *frame_counter = int(s.frame_counter.load());
    if (blackout != nullptr) *blackout = s.blackout_state.load();
    // The counter and the blackout state are written, and the new-frame flag cleared, before out
    // is checked. A call with a null out therefore just polls the slot and returns 1.
    s.new_frame = false;
    if (out == nullptr) return 1;

    std::lock_guard lock(data_mutex_);
    // The pending zoom is applied under the data lock before any copy, so the view image matches
    // the current zoom.
    apply_zoom_if_changed(s);
    auto* dst = reinterpret_cast<uint8_t*>(out);
    const int vw = s.view_area.right - s.view_area.left;
    const int vh = s.view_area.bottom - s.view_area.top;
    // Every copy_block keeps its pixels within one output buffer after the header; the header
    // itself is always copied.
    const std::size_t capacity = kOutputBufferBytes - kHeaderBytes;
    auto copy_block = [&](const uint8_t* buffer, std::size_t bytes) {
        std::memcpy(dst, buffer, kHeaderBytes + std::min(bytes, capacity));
    };
    switch (kind) {
    case 0:
        if (s.output[1] == nullptr) return 0;
        copy_block(s.output[1], header_of(s.output[1]).biSizeImage);
        return 1;
    case 1:
    case 3:
        if (s.output[0] == nullptr) return 0;
        // The view image is the view area at 3 bytes per pixel; a 320 x 240 view gives 230400
        // bytes.
        copy_block(s.output[0], std::size_t(vw) * vh * 3);
        return 1;
    case 2:
    case 4:
        // Kinds 2 and 4 only set the compression field of the caller's header; no pixels are
        // written.
        out->biCompression = ZYTA_BI_RGB;
        return 1;
    case 6: {
        if (s.output[2] == nullptr) return 0;
        const BITMAPINFOHEADER h = header_of(s.output[2]);
        // Negative header sizes count as 0, so only the header is copied then.
        copy_block(s.output[2], std::size_t(std::max(h.biWidth, 0)) * std::max(h.biHeight, 0));
        return 1;
    }
    case 7:
    case 8: {
        if (s.output[1] == nullptr || !s.frame_buffers[0]) return 0;
        // Kinds 7 and 8 take their header from the colour-frame header block, then copy raw pixels
        // of the frame the frame thread finished last.
        std::memcpy(dst, s.output[1], kHeaderBytes);
        const uint8_t* frame = s.finished_frame();
        if (kind == 7) {
            std::memcpy(dst + kHeaderBytes, frame, std::size_t(s.width) * s.height * 3);
        } else {
            const BITMAPINFOHEADER h = header_of(s.output[1]);
            // The depth frame starts color_size bytes into the finished frame. The copy is the
            // header's width times height, capped at depth_size.
            const std::size_t bytes =
                std::min<std::size_t>(std::size_t(std::max(h.biWidth, 0)) * std::max(h.biHeight, 0),
                                      std::size_t(s.depth_size));
            std::memcpy(dst + kHeaderBytes, frame + s.color_size, bytes);
        }
        return 1;
    }
    default:
        return 0;
    }
}

uint8_t* Library::get_gray_image(uint8_t* out, bool unmasked, const RECT* region,
                                 uint8_t* depth_out, int static_limit) {
    CameraSlot& s = current();
    if (s.frame_counter.load() < kMinFrames || !s.gray || !s.frame_buffers[0]) return nullptr;
    // The static check reads background counters tied to tracking, so asking for it with no
    // tracker gives null.
    if (!tracker_ && static_limit > 0) return nullptr;
    // While the far limit is still its initial value the tracker is off, so nothing-near masking
    // is forced off.
    if (s.far_limit.load() == kInitialFarLimit) unmasked = true;

    std::lock_guard lock(data_mutex_);
    const int vw = s.view_area.right - s.view_area.left;
    const int vh = s.view_area.bottom - s.view_area.top;
    const uint8_t* frame = s.finished_frame();
    const uint8_t* depth = frame + s.color_size;
    // The fast path applies with no region, zoom 1 and no static check: the stored gray view is
    // copied as it stands, without table lookups.
    if (region == nullptr && geometry_.last_applied_zoom() == 1.0f && static_limit == 0) {
        if (out == nullptr) return nullptr;
        std::memcpy(out, s.gray.get(), std::size_t(vw) * vh);
        if (depth_out == nullptr) return out;
        std::memcpy(depth_out, depth, std::size_t(vw) * vh);
        return s.gray.get();
    }

    // With a null out the stored gray view is rewritten in place and returned.
    uint8_t* target = out != nullptr ? out : s.gray.get();
    const PixelTables& t = geometry_.tables();
    const auto& small = small_image();
    const int m = minimum_disparity(zd_);
    const RECT r = region_in_view(region, vw, vh);
    for (int row = r.top; row < r.bottom; ++row) {
        for (int column = r.left; column < r.right; ++column) {
            const int g = grid_index(row, column);
            const int b = t.zoomed_color_b[g];
            const int a = t.zoomed_color_a[g];
            // A pixel with no depth-frame source is skipped, so its output byte keeps whatever was
            // there.
            if (b < 0) continue;
            const int o = t.output_position[g];
            const bool maskable = column < vw - kMaskMargin;
            uint8_t value = kWhite;
            // The static background test wins first and the nothing-near test second: depth byte
            // below 2 and small image at most the minimum disparity. Both spare the rightmost
            // kMaskMargin columns. Otherwise the pixel takes the blue byte, and stays white when
            // it has no colour source.
            if (static_limit > 0 && maskable &&
                s.background.counter[t.block_corner[g]] > static_limit) {
                value = kWhite;
            } else if (!unmasked && maskable && depth[b] < 2 &&
                       small_at(small, t.small_position[g]) <= m) {
                value = kWhite;
            } else if (a >= 0) {
                value = frame[std::size_t(a) * 3]; // blue
            }
            target[o] = value;
            // The depth byte is copied for every pixel that has a source, masked or not.
            if (depth_out != nullptr) depth_out[o] = depth[b];
        }
    }
    return target;
}

uint8_t* Library::get_color_image(uint8_t* out, bool mask, const RECT* region) {
    CameraSlot& s = current();
    if (s.frame_counter.load() < kMinFrames || out == nullptr || !s.frame_buffers[0])
        return nullptr;
    if (s.far_limit.load() == kInitialFarLimit) mask = false;

    std::lock_guard lock(data_mutex_);
    const int vw = s.view_area.right - s.view_area.left;
    const int vh = s.view_area.bottom - s.view_area.top;
    const uint8_t* frame = s.finished_frame();
    const PixelTables& t = geometry_.tables();
    const auto& small = small_image();
    const int m = minimum_disparity(zd_);
    const bool gray = s.grayscale.load();
    auto masked = [&](int g) { return mask && small_at(small, t.small_position[g]) <= m; };

    // The whole view is written at the tables' colour output positions; the grayscale setting is
    // not applied on this path.
    if (region == nullptr) {
        for (int row = 0; row < vh; ++row) {
            for (int column = 0; column < vw; ++column) {
                const int g = grid_index(row, column);
                uint8_t* dst = out + std::size_t(t.color_output[g]) * 3;
                const int a = t.zoomed_color_a[g];
                if (a < 0 || masked(g))
                    put_white(dst);
                else
                    put_pixel(dst, frame + std::size_t(a) * 3, false);
            }
        }
        return out;
    }
    // The region's own pixels (zoomed colour pixel A, as above; B addresses the bottom-up colour
    // frame at the mirrored row), packed row by row from its top row.
    const RECT r = region_in_view(region, vw, vh);
    // The region's pixels are packed with no gaps: a 10 x 5 region needs 150 bytes.
    uint8_t* dst = out;
    for (int row = r.top; row < r.bottom; ++row) {
        for (int column = r.left; column < r.right; ++column, dst += 3) {
            const int g = grid_index(row, column);
            const int a = t.zoomed_color_a[g];
            if (a < 0 || masked(g))
                put_white(dst);
            else
                put_pixel(dst, frame + std::size_t(a) * 3, gray);
        }
    }
    return out;
}

uint8_t* Library::get_color_depth_image(uint8_t* color_out, uint8_t* depth_out, bool mask,
                                        const RECT* region) {
    CameraSlot& s = current();
    if (s.frame_counter.load() < kMinFrames || !s.frame_buffers[0] || !s.output[2]) return nullptr;
    if (color_out == nullptr && depth_out == nullptr) return nullptr;
    if (s.far_limit.load() == kInitialFarLimit) mask = false;

    std::lock_guard lock(data_mutex_);
    const int vw = s.view_area.right - s.view_area.left;
    const int vh = s.view_area.bottom - s.view_area.top;
    const uint8_t* frame = s.finished_frame();
    const uint8_t* disparity = s.output[2] + kHeaderBytes;
    const PixelTables& t = geometry_.tables();
    const bool gray = s.grayscale.load();

    // One pixel: colour (white where masked or outside) and its disparity.
    auto write = [&](uint8_t* c, uint8_t* d, int colour_pixel, int grid_pixel) {
        // A pixel without a colour or disparity source becomes white, with depth 255.
        if (colour_pixel < 0 || grid_pixel < 0) {
            if (c != nullptr) put_white(c);
            if (d != nullptr) *d = 255;
            return;
        }
        const uint8_t v = disparity[grid_pixel];
        if (c != nullptr) {
            // Masking hides only pixels whose disparity is 1 (rejected); the disparity value is
            // written either way.
            if (mask && v == 1)
                put_white(c);
            else
                put_pixel(c, frame + std::size_t(colour_pixel) * 3, gray);
        }
        if (d != nullptr) *d = v;
    };

    if (region == nullptr) {
        for (int row = 0; row < vh; ++row) {
            for (int column = 0; column < vw; ++column) {
                const int g = grid_index(row, column);
                // The whole view uses each pixel's own colour source and output position. The
                // region path below uses the zoomed tables and packs its pixels from index 0.
                const int o = t.output_position[g];
                write(color_out ? color_out + std::size_t(t.color_output[g]) * 3 : nullptr,
                      depth_out ? depth_out + o : nullptr, t.color_source[g], o);
            }
        }
    } else {
        const RECT r = region_in_view(region, vw, vh);
        std::size_t i = 0;
        for (int row = r.top; row < r.bottom; ++row) {
            for (int column = r.left; column < r.right; ++column, ++i) {
                const int g = grid_index(row, column);
                write(color_out ? color_out + i * 3 : nullptr, depth_out ? depth_out + i : nullptr,
                      t.zoomed_color_a[g], t.zoomed_grid_b[g]);
            }
        }
    }
    // The colour buffer is returned when given, else the depth buffer.
    return color_out != nullptr ? color_out : depth_out;
}

void Library::get_masked_image(uint8_t* out, int mode, const RECT* region) {
    CameraSlot& s = current();
    if (out == nullptr || !s.frame_buffers[0] || !s.output[2] || s.width <= 0) return;

    std::lock_guard lock(data_mutex_);
    const int vw = s.view_area.right - s.view_area.left;
    const int vh = s.view_area.bottom - s.view_area.top;
    const uint8_t* frame = s.finished_frame();
    const uint8_t* disparity = s.output[2] + kHeaderBytes;
    const PixelTables& t = geometry_.tables();
    const auto& small = small_image();
    const int m = minimum_disparity(zd_);
    const bool gray = s.grayscale.load();
    const bool masking = s.far_limit.load() != kInitialFarLimit;
    const RECT r = region_in_view(region, vw, vh);
    const int region_width = r.right - r.left;

    // Each pixel shows its own colour (zoomed colour pixel A) and distance (its own row of the
    // top-down disparity map), where the mask is taken: B and the mirrored row would show the
    // region mirrored about the middle row, under a mask that is not mirrored.
    for (int row = r.top; row < r.bottom; ++row) {
        // Bottom-up: the region's top row is the last row written.
        uint8_t* line = out + std::size_t(r.bottom - 1 - row) * std::size_t(region_width) * 3;
        for (int column = r.left; column < r.right; ++column) {
            const int g = grid_index(row, column);
            const int a = t.zoomed_color_a[g];
            // Pixels without a colour source are left untouched in out, as are all pixels for
            // modes other than 0 and 1.
            if (a < 0) continue;
            uint8_t* dst = line + std::size_t(column - r.left) * 3;
            // Here only values strictly below the minimum disparity are shaded; pixels equal to it
            // still show colour or distance.
            if (masking && small_at(small, t.small_position[g]) < m) {
                dst[0] = dst[1] = dst[2] = kLightGray;
            } else if (mode == 0) {
                put_pixel(dst, frame + std::size_t(a) * 3, gray);
            } else if (mode == 1) {
                const int d = disparity[t.output_position[g]];
                // The level maps the table distance in millimetres onto 0..255: 255 mm gives 0 and
                // 500 mm gives 255.
                const uint8_t level = uint8_t(((zd_[std::size_t(d)] - 255) * 255 / 245) & 0xFF);
                dst[0] = dst[1] = dst[2] = level;
            }
        }
    }
}

} // namespace zyta::handtrack
