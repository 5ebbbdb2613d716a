/*
 * Pure per-frame helpers: map a hand centre to an eased cursor position, mirror the hand box into
 * the feedback window, expire stale hand reports, move the feedback window away from the cursor,
 * and build the depth, overlay and half-size pictures.
 */
#include "control_loop.h"

#include "image_block.h"

#include <algorithm>
#include <cstring>

namespace quiltra {

RECT screen_target_area(int screen_width, int screen_height) {
    // Example: a 1920 x 1080 screen gives (0, 0, 1920, 1160).
    return RECT{0, 0, screen_width, screen_height + 80};
}

POINT cursor_target(const RECT& screen_area, const RECT& active_area, int x, int y) {
    const int active_width = active_area.right - active_area.left;
    const int active_height = active_area.bottom - active_area.top;
    // An empty or inverted active area sends the cursor to the target area's corner and avoids
    // dividing by zero.
    if (active_width <= 0 || active_height <= 0) return POINT{screen_area.left, screen_area.top};
    // Whole-number scales on purpose: a 1920 x 1080 screen gives 8 and 1160 / 160 = 7.
    const int sx = (screen_area.right - screen_area.left) / active_width;
    const int sy = (screen_area.bottom - screen_area.top) / active_height;
    // Example on 1920 x 1080 with the default active area: hand (160, 120) gives x = 8 * (260 -
    // 160) = 800 and y = 7 * (120 - 40) = 560.
    return POINT{screen_area.left + sx * ((kPreviewWidth - active_area.left) - x),
                 screen_area.top + sy * (y - active_area.top)};
}

POINT cursor_step(const RECT& screen_area, const RECT& active_area, int x, int y, POINT cursor) {
    const POINT t = cursor_target(screen_area, active_area, x, y);
    // Truncation means 7 pixels away moves 3, and 1 pixel away moves 0.
    return POINT{cursor.x + (t.x - cursor.x) / 2, cursor.y + (t.y - cursor.y) / 2};
}

RECT feedback_rect(const RECT& hand, int width, int height) {
    // Example: hand (60, 40, 100, 80) in a 160 x 120 window gives (110, 20, 130, 40).
    return RECT{width - hand.right * width / kPreviewWidth, hand.top * height / kPreviewHeight,
                width - hand.left * width / kPreviewWidth, hand.bottom * height / kPreviewHeight};
}

uint32_t expire_hand_seen(uint32_t hand_seen, uint32_t now) {
    // A hand_seen of 0 means no report, so it is left as it is and never expires.
    return hand_seen > 0 && now - hand_seen > kHandHoldMs ? 0 : hand_seen;
}

std::optional<POINT> feedback_dodge(const RECT& window, POINT cursor, int screen_width) {
    constexpr int kNear = 32;
    if (window.left < screen_width / 2) {
        // Any cursor left of right + 32 and above bottom + 32 counts as near, including one over
        // the window. Example: window (0, 0, 320, 240) with the cursor at (300, 100) on a
        // 1920-wide screen moves the window to (1600, 0).
        if (cursor.x - window.right < kNear && cursor.y - window.bottom < kNear)
            return POINT{screen_width - kPreviewWidth, 0};
    } else if (window.left - cursor.x < kNear && cursor.y - window.bottom < kNear) {
        return POINT{0, 0};
    }
    return std::nullopt;
}

void build_depth_view(const uint8_t* depth, const int32_t* zd_table, std::size_t pixels, int limit,
                      int range, uint8_t* view) {
    constexpr int kNearest = 300; // mm drawn brightest
    const int span = range - kNearest;
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t v = depth[i];
        // The table is indexed by a byte, so it must hold 256 entries; view must hold pixels * 3
        // bytes.
        const int d = zd_table[v];
        uint8_t* out = view + i * 3;
        if (d > limit || v < 2) {
            std::memset(out, 255, 3);
            continue;
        }
        // Saturated rather than wrapped: a hand nearer than 300 mm stays bright instead of
        // turning dark, and a zero span (range at its minimum) never divides.
        const int g = span > 0 ? (kNearest - d) * 255 / span + 255 : 255;
        std::memset(out, std::clamp(g, 0, 255), 3);
    }
}

void lay_overlay(const BITMAPINFOHEADER& overlay, const uint8_t* overlay_pixels,
                 std::size_t overlay_bytes, uint8_t* target, std::size_t target_bytes,
                 OverlayRows rows) {
    constexpr uint8_t kDark = 30;
    const int b = overlay.biBitCount / 8;
    const int ow = overlay.biWidth;
    const int oh = overlay.biHeight;
    if (overlay_pixels == nullptr || b < 3 || ow <= 0 || oh <= 0) return;
    const std::size_t count = std::size_t(ow) * std::size_t(oh);
    // Both sizes are checked before writing: a 320 x 240 overlay at 24 bits needs 230400 bytes in
    // each buffer.
    if (count * std::size_t(b) > overlay_bytes || count * 3 > target_bytes) return;
    for (int r = 0; r < oh; ++r) {
        const int source_row = rows == OverlayRows::Flipped ? oh - 1 - r : r;
        const uint8_t* s = overlay_pixels + std::size_t(source_row) * std::size_t(ow) * b;
        uint8_t* d = target + std::size_t(r) * std::size_t(ow) * 3;
        // Rows are taken as packed and the target as ow pixels wide. Only the first three bytes of
        // each pixel are copied, so a fourth byte is dropped.
        for (int k = 0; k < ow; ++k, s += b, d += 3)
            if (s[0] > kDark || s[1] > kDark || s[2] > kDark) std::memcpy(d, s, 3);
    }
}

bool halve_picture(const uint8_t* source, std::size_t source_bytes, uint8_t* target,
                   std::size_t target_bytes) {
    if (source_bytes < kHeaderBytes || target_bytes < kHeaderBytes) return false;
    const BITMAPINFOHEADER sh = read_header(source);
    const std::size_t source_pixels = pixel_count(sh, source_bytes - kHeaderBytes);
    if (source_pixels == 0 || sh.biBitCount != 24) return false;
    const int sw = sh.biWidth;
    // Odd sizes truncate: a width of 641 gives 320, taken from columns 0, 2, …, 638.
    const int dw = sh.biWidth / 2;
    const int dh = sh.biHeight / 2;
    const std::size_t half_bytes = std::size_t(dw) * std::size_t(dh) * 3;
    // This subtraction cannot wrap because target_bytes was checked against kHeaderBytes at the
    // start.
    if (half_bytes > target_bytes - kHeaderBytes) return false;

    BITMAPINFOHEADER th = sh;
    th.biWidth = dw;
    th.biHeight = dh;
    th.biSizeImage = uint32_t(half_bytes);
    write_header(target, th);
    const uint8_t* s = source + kHeaderBytes;
    uint8_t* d = target + kHeaderBytes;
    for (int r = 0; r < dh; ++r) {
        // Reads source row 2r and column 2k, with a packed stride of sw * 3.
        const uint8_t* row = s + std::size_t(2 * r) * std::size_t(sw) * 3;
        for (int k = 0; k < dw; ++k, d += 3) std::memcpy(d, row + std::size_t(2 * k) * 3, 3);
    }
    return true;
}

} // namespace quiltra
