/*
 * Scales a picture block (bottom-up rows, 3 packed bytes per pixel) onto a BGR888 image by nearest
 * pixels, mirrored left to right, and makes the black canvases it draws on.
 */
#include "picture_drawing.h"

#include "image_block.h"

#include <cstring>

namespace quiltra {

void draw_mirrored(const BITMAPINFOHEADER& header, const uint8_t* pixels, std::size_t pixel_bytes,
                   bool turned, QImage& target) {
    const std::size_t count = pixel_count(header, pixel_bytes);
    if (count == 0 || pixels == nullptr || target.isNull() ||
        target.format() != QImage::Format_BGR888)
        return;
    const int w = header.biWidth;
    const int h = header.biHeight;
    const int tw = target.width();
    const int th = target.height();
    for (int y = 0; y < th; ++y) {
        // Nearest row: with h 240 and th 120, target row 1 reads source row 2.
        const int source_y = y * h / th;
        // Memory row 0 is the picture's bottom row; turned, it is drawn at the top.
        const int memory_row = turned ? source_y : h - 1 - source_y;
        const uint8_t* row = pixels + std::size_t(memory_row) * std::size_t(w) * 3;
        uint8_t* out = target.scanLine(y);
        for (int x = 0; x < tw; ++x, out += 3)
            std::memcpy(out, row + std::size_t(w - 1 - x * w / tw) * 3, 3);
    }
}

QImage make_canvas(int width, int height) {
    QImage canvas(width, height, QImage::Format_BGR888);
    canvas.fill(Qt::black);
    return canvas;
}

} // namespace quiltra
