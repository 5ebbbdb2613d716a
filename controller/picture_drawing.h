// Drawing picture blocks onto the screen's pictures: what the dialog's preview and the feedback
// window show. A picture block has bottom-up rows, 3 bytes per pixel, packed back to back.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <zyta/platform_types.h>

namespace quiltra {

// An upright picture, seen the camera's way round, comes out mirrored left to right (as the
// player sees himself); `turned` also turns it upside down (for top-down data such as the
// depth view). The picture is scaled to the target's size by nearest pixels. The target is a
// BGR888 image of its own (not shared), so that drawing allocates nothing.
void draw_mirrored(const BITMAPINFOHEADER& header, const uint8_t* pixels, std::size_t pixel_bytes,
                   bool turned, QImage& target);

// A fresh target for draw_mirrored: width x height, black.
QImage make_canvas(int width, int height);

} // namespace quiltra
