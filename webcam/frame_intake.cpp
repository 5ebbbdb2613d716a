#include "frame_intake.h"

#include <algorithm>
#include <cstring>

namespace zyta::webcam {

using view::flipped_index;
using view::grid_index;
using view::kGridHeight;
using view::kGridWidth;

std::optional<FrameSize> frame_size_of(const BITMAPINFOHEADER& header) {
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biBitCount != 24 ||
        header.biCompression != ZYTA_BI_RGB)
        return std::nullopt;
    const FrameSize size{header.biWidth, header.biHeight};
    if (size != FrameSize{320, 240} && size != FrameSize{640, 480}) return std::nullopt;
    if (header.biSizeImage != 0 && header.biSizeImage < size.bytes()) return std::nullopt;
    return size;
}

namespace {

inline int luma_of(const uint8_t* bgr) {
    return (601 * bgr[1] + 306 * bgr[2] + 117 * bgr[0]) >> 10;
}

// Every pixel becomes its luma in all three bytes (whose luma is the same value again).
void to_gray(uint8_t* bgr, std::size_t bytes) {
    for (uint8_t* p = bgr; p < bgr + bytes; p += 3) p[0] = p[1] = p[2] = uint8_t(luma_of(p));
}

// The grid rows and columns the ROI filter lets through, in grid pixels.
struct GridWindow {
    int top = 0;
    int bottom = kGridHeight;
    int left = 0;
    int right = kGridWidth;
};

GridWindow roi_window(const FrameSize& size, const IntakeSettings& s) {
    GridWindow w;
    const int scale = size.width / kGridWidth; // frame pixels per grid pixel
    const RECT& z = s.zoom_area;
    if (s.roi_filter_mode == 1) {
        w.top = std::clamp(z.top / scale, 0, kGridHeight);
        w.left = std::clamp(z.left / scale, 0, kGridWidth);
        w.right = std::clamp(z.right / scale, w.left, kGridWidth);
    } else if (s.roi_filter_mode == 2) {
        w.bottom = std::clamp(z.bottom / scale, 0, kGridHeight);
    }
    return w;
}

// The walk over the grid, specialised on the frame size so that the 320-wide direct path
// looks nothing up.
template <bool kWide>
DarkCounts walk_grid(const IntakeSettings& settings, const IntakeBuffers& b, const GridWindow& w) {
    DarkCounts counts;
    for (int row = w.top; row < w.bottom; ++row) {
        const bool corner_row = row % 8 == 7;
        uint8_t* gray_row = b.gray + row * kGridWidth;
        uint8_t* view_row = b.view + std::size_t(flipped_index(row, 0)) * 3;
        const int32_t* source_row =
            kWide ? b.tables->color_source.data() + row * kGridWidth : nullptr;
        for (int column = w.left; column < w.right; ++column) {
            // Bottom-up frames: grid row 0 is the frame's top row, stored last.
            const std::size_t src =
                kWide ? std::size_t(source_row[column]) : std::size_t(flipped_index(row, column));
            const uint8_t* pixel = b.frame + src * 3;
            const int luma = luma_of(pixel);
            uint8_t* view = view_row + std::size_t(column) * 3;
            view[0] = pixel[0];
            view[1] = pixel[1];
            view[2] = pixel[2];
            if (corner_row && column % 8 == 7) {
                const int o = grid_index(row, column);
                view::check_block(*b.background, o, view::block_mean(b.gray, row, column, luma),
                                  view::kWebcamBackgroundRule, -1);
            }
            gray_row[column] = static_cast<uint8_t>(luma);
            if (settings.count_dark) {
                ++counts.total;
                if (luma < view::kDarkLuma) ++counts.dark;
            }
        }
    }
    return counts;
}

} // namespace

DarkCounts take_frame_in(const FrameSize& size, const IntakeSettings& settings,
                         const IntakeBuffers& buffers) {
    // The whole frame is kept (gray in grayscale mode), not only the grid's pixels: the
    // zoomed images and the frame copy for the host read every pixel of it.
    std::memcpy(buffers.frame, buffers.source, size.bytes());
    if (settings.grayscale) to_gray(buffers.frame, size.bytes());
    const GridWindow window = roi_window(size, settings);
    return size.wide() ? walk_grid<true>(settings, buffers, window)
                       : walk_grid<false>(settings, buffers, window);
}

} // namespace zyta::webcam
