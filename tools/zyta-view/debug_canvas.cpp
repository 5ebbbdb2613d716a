/*
 * Turns the library's debug-drawing callbacks into a 320 x 240 BGR picture that starts white. The
 * constructor fills window_.base with captureless lambdas, and each one finds its canvas through
 * of(), which reads the pointer stored beside base in window_. Every callback and every reader
 * takes mutex_, because drawing arrives on the detection thread while the tool reads picture() and
 * drawn() from its own. Gray images overwrite the pixels and set drawn_, points and frames paint
 * over them, and texts go to the on_text handler.
 */
#include "debug_canvas.h"

#include <algorithm>

namespace zyta::tools {

DebugCanvas::DebugCanvas() : bgr_(std::size_t(kWidth) * kHeight * 3, 255) {
    window_.canvas = this;
    window_.base.user = this;
    // Each point becomes a 5 x 5 square around it; pixel drops the parts that fall outside the
    // canvas.
    window_.base.draw_points = [](ZytaDebugWindow* w, const POINT* points, int count,
                                  uint32_t rgb) {
        DebugCanvas& c = of(w);
        std::lock_guard lock(c.mutex_);
        for (int i = 0; i < count; ++i)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) c.pixel(points[i].x + dx, points[i].y + dy, rgb);
    };
    // A new detection image starts a new picture: what follows belongs to its pass.
    window_.base.draw_gray_image = [](ZytaDebugWindow* w, const BITMAPINFOHEADER* header,
                                      const uint8_t* pixels, const RECT*) {
        DebugCanvas& c = of(w);
        std::lock_guard lock(c.mutex_);
        // Only the part inside 320 x 240 is copied, but source rows are still stepped by the full
        // biWidth. The absolute value gives the row count whatever the sign of biHeight, and each
        // gray byte fills all three channels.
        const int width = std::min<int>(header->biWidth, kWidth);
        const int height = std::min<int>(std::abs(header->biHeight), kHeight);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t v = pixels[std::size_t(y) * std::size_t(header->biWidth) + x];
                std::fill_n(&c.bgr_[(std::size_t(y) * kWidth + x) * 3], 3, v);
            }
        c.drawn_ = true;
    };
    window_.base.draw_ellipse = nullptr;
    window_.base.draw_frame = [](ZytaDebugWindow* w, const RECT* r, uint32_t rgb) {
        DebugCanvas& c = of(w);
        std::lock_guard lock(c.mutex_);
        // right and bottom are exclusive, so a rectangle 10,10,20,20 outlines columns and rows 10
        // to 19.
        for (int x = r->left; x < r->right; ++x) {
            c.pixel(x, r->top, rgb);
            c.pixel(x, r->bottom - 1, rgb);
        }
        for (int y = r->top; y < r->bottom; ++y) {
            c.pixel(r->left, y, rgb);
            c.pixel(r->right - 1, y, rgb);
        }
    };
    window_.base.draw_text = [](ZytaDebugWindow* w, const char* text, uint32_t, const RECT*) {
        DebugCanvas& c = of(w);
        // The handler is copied under the lock and called after the lock is released, so the mutex
        // is not held while it runs.
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard lock(c.mutex_);
            handler = c.text_handler_;
        }
        if (handler) handler(text);
    };
}

void DebugCanvas::on_text(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    text_handler_ = std::move(handler);
}

// The low byte of rgb goes to p[0], the next to p[1] and the third to p[2]; the top byte is
// unused.
void DebugCanvas::pixel(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = &bgr_[(std::size_t(y) * kWidth + x) * 3];
    p[0] = uint8_t(rgb);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb >> 16);
}

std::vector<uint8_t> DebugCanvas::picture() const {
    std::lock_guard lock(mutex_);
    return bgr_;
}

bool DebugCanvas::drawn() const {
    std::lock_guard lock(mutex_);
    return drawn_;
}

} // namespace zyta::tools
