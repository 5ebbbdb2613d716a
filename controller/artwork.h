// The program's pictures, compiled in from data/quiltra/bitmaps (our own artwork, see the
// licence there), by resource number: 128 the icon, 131 the cursor picture (128 x 128), 132 and
// 134 the guide overlays of depth-camera and webcam mode (320 x 240), 135 the splash background
// (550 x 425).
#pragma once

#include <QIcon>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <zyta/platform_types.h>

namespace quiltra {

enum BitmapId {
    kIconApp = 128,
    kBitmapCursor = 131,
    kBitmapGuideDepth = 132,
    kBitmapGuideWebcam = 134,
    kBitmapSplash = 135,
};

// The picture, or a null image when the program has none by that number.
QImage load_bitmap(int id);
QIcon app_icon();

// A picture as a device-independent bitmap: its 40-byte header (24 bits, uncompressed) and
// bottom-up BGR rows packed back to back.
struct Dib {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size = 0;
    const BITMAPINFOHEADER* header() const {
        return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.get());
    }
    const uint8_t* pixels() const { return bytes.get() + sizeof(BITMAPINFOHEADER); }
    std::size_t pixel_bytes() const { return size - sizeof(BITMAPINFOHEADER); }
};
// Empty (null bytes) for a null image.
Dib dib_from_image(const QImage& image);

} // namespace quiltra
