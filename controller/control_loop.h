// The arithmetic of the control loop, from the hand to the cursor, and the pictures made on the
// way. Plain functions over numbers and image blocks, driven by the main dialog once per frame.
//
// Hand coordinates are pixels of the libraries' 320 x 240 detection image, as the camera sees
// it (x right, y down). The picture and the cursor are mirrored left to right against them, so
// that a hand moving to the player's right moves the cursor to the right. Screen coordinates
// are pixels of the primary display. All divisions truncate toward zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <zyta/platform_types.h>

namespace quiltra {

// Where the hand moves the cursor: (xmin, ymin, xmax, ymax); the x limits apply to the
// mirrored x (320 - x).
constexpr RECT kHandActiveArea{60, 40, 280, 200};
// The preview in the dialog's client area, in pixels; its size also scales the feedback frame.
constexpr RECT kPreviewRect{8, 8, 328, 248};
constexpr int kPreviewWidth = 320;
constexpr int kPreviewHeight = 240;
// A hand report keeps the cursor converging for this long (ms).
constexpr uint32_t kHandHoldMs = 800;

// The screen target area: (0, 0, screen width, screen height + 80). The extra 80 rows let the
// bottom screen row be reached before the hand leaves the active area.
RECT screen_target_area(int screen_width, int screen_height);

// The screen point the hand centre (x, y) aims at: whole-number scales from the active area to
// the target area, x mirrored. Not clamped to the screen (the system does that).
POINT cursor_target(const RECT& screen_area, const RECT& active_area, int x, int y);

// One cursor step: half of the way from `cursor` to the target of hand centre (x, y).
POINT cursor_step(const RECT& screen_area, const RECT& active_area, int x, int y, POINT cursor);

// The hand rectangle mirrored left to right and scaled to a width x height feedback window.
RECT feedback_rect(const RECT& hand, int width, int height);

// The hand-seen time after a frame at `now` (process clock, ms): 0 once more than 800 ms have
// passed since the last report, unchanged otherwise (0 stays 0).
uint32_t expire_hand_seen(uint32_t hand_seen, uint32_t now);

// The feedback window's new top-left corner when the cursor comes within 32 pixels of it:
// from the left half of the screen to (screen width - 320, 0), from the right half to (0, 0).
// Nothing when it stays.
std::optional<POINT> feedback_dodge(const RECT& window, POINT cursor, int screen_width);

// The depth view: `pixels` depth bytes (one per pixel, read through the ZD table to
// millimetres) become gray 24-bit pixels. Beyond `limit` mm (the range slider) or without depth
// (a byte below 2) a pixel is white; otherwise 300 mm is 255 and `range` mm is 0, linearly in
// between. Nearer than 300 mm stays 255, and so does everything when `range` is 300 or less.
void build_depth_view(const uint8_t* depth, const int32_t* zd_table, std::size_t pixels, int limit,
                      int range, uint8_t* view);

// How the guide overlay's rows meet the picture's: the same order, or upside down (over the
// depth view, which is drawn turned, so that the overlay stays upright on the screen).
enum class OverlayRows { Same, Flipped };

// Lays the guide overlay (a header and its pixels, at least 24 bits) over a 24-bit picture of at
// least the overlay's size: every overlay pixel with a byte above 30 replaces the picture's
// pixel; darker ones leave the picture visible. Skipped when the overlay does not fit in
// `overlay_bytes` or the picture in `target_bytes`.
void lay_overlay(const BITMAPINFOHEADER& overlay, const uint8_t* overlay_pixels,
                 std::size_t overlay_bytes, uint8_t* target, std::size_t target_bytes,
                 OverlayRows rows);

// Halves a captured picture (a block: header, then packed 24-bit rows) into another block: each
// 2 x 2 square becomes its top-left pixel. The header is copied with half the width and height
// (an odd last row or column is dropped) and the matching image size. False, with the target
// untouched, when the source header is unusable or the half picture does not fit.
bool halve_picture(const uint8_t* source, std::size_t source_bytes, uint8_t* target,
                   std::size_t target_bytes);

} // namespace quiltra
