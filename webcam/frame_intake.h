// Frame intake: a caller's 24-bit bottom-up bitmap becomes the library's frame buffer, the
// luma of the 320 x 240 analysis grid (the gray buffer), the view image (output buffer 1) and
// the background counters, and yields the dark-pixel counts of the blackout check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <zyta/platform_types.h>
#include <zyta/view/background.h>
#include <zyta/view/view_geometry.h>

namespace zyta::webcam {

// The frame sizes the analysis grid can be tied to: 320 x 240 (one frame pixel per grid
// pixel, read directly) and 640 x 480 (through the pixel index tables, at scale 2).
struct FrameSize {
    int width = 0;
    int height = 0;
    bool wide() const { return width == 640; }
    // Bytes of the pixels: rows of width * 3 bytes (a multiple of 4 for both sizes).
    std::size_t bytes() const { return std::size_t(width) * std::size_t(height) * 3; }
    bool operator==(const FrameSize&) const = default;
};

// The frame size a caller's header describes, or nothing when the library cannot take such a
// frame in: another header size, not 24 bits, compressed, top-down, a size the grid cannot be
// tied to, or a declared image size smaller than its pixels.
std::optional<FrameSize> frame_size_of(const BITMAPINFOHEADER& header);

struct IntakeSettings {
    int roi_filter_mode =
        0; // 0 off; 1: only the zoom area's rows and columns; 2: rows to its bottom
    RECT zoom_area{0, 0, 320, 240}; // frame pixels
    bool grayscale = false;         // the frame's pixels become their luma
    bool count_dark = false;        // count the pixels (and the dark ones) for the blackout check
};

struct IntakeBuffers {
    const uint8_t* source = nullptr; // the caller's pixels
    uint8_t* frame = nullptr;        // the frame buffer: a copy of the source
    uint8_t* gray = nullptr;         // luma, grid layout (320-byte rows, top row first)
    uint8_t* view = nullptr;         // 24-bit bottom-up 320 x 240 view image
    view::BackgroundState* background = nullptr;
    const view::PixelTables* tables = nullptr; // source pixel of each grid pixel (640 x 480)
};

struct DarkCounts {
    int dark = 0;
    int total = 0;
};

// Takes one frame in: the whole frame into the frame buffer, then per grid pixel its luma,
// its view pixel, the background check at block corners and the dark count. The ROI filter
// leaves the grid pixels it skips as they were.
DarkCounts take_frame_in(const FrameSize& size, const IntakeSettings& settings,
                         const IntakeBuffers& buffers);

} // namespace zyta::webcam
