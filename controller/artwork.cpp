/*
 * Loads the compiled-in pictures by number and turns any QImage into a Dib: a picture header
 * followed by packed, bottom-up BGR rows.
 */
#include "artwork.h"

#include "image_block.h"

#include <QFile>
#include <QString>
#include <cstring>
#include <new>

namespace quiltra {

QImage load_bitmap(int id) {
    // The path is built from the number, so 131 reads :/bitmaps/131.png; a number with no picture
    // yields a null image.
    return QImage(QStringLiteral(":/bitmaps/%1.png").arg(id));
}

QIcon app_icon() {
    return QIcon(QPixmap::fromImage(load_bitmap(kIconApp)));
}

Dib dib_from_image(const QImage& image) {
    Dib dib;
    if (image.isNull()) return dib;
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    const int w = bgr.width();
    const int h = bgr.height();
    const std::size_t row = std::size_t(w) * 3;
    try {
        dib.bytes = std::make_unique<uint8_t[]>(kHeaderBytes + row * std::size_t(h));
    } catch (const std::bad_alloc&) {
        // On allocation failure the Dib keeps null bytes and size 0, the same as for a null image.
        return dib;
    }
    dib.size = kHeaderBytes + row * std::size_t(h);
    write_header(dib.bytes.get(), picture_header(w, h));
    // Image row y is stored at h - 1 - y, so the top row of the image ends up last.
    for (int y = 0; y < h; ++y)
        std::memcpy(dib.bytes.get() + kHeaderBytes + std::size_t(h - 1 - y) * row,
                    bgr.constScanLine(y), row);
    return dib;
}

} // namespace quiltra
