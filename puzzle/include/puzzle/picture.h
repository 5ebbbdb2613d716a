#pragma once
// The picture to play: image/main.jpg when it can be read, else one of our own.

#include "puzzle/event_log.h"

#include <QImage>
#include <QString>

namespace puzzle {

struct LoadedPicture {
    QImage image; // never null
    PictureSource source;
};

// Reads the picture at `path` (orientation from its EXIF tag applied); a missing, unreadable
// or empty file gives the built-in picture and says why.
LoadedPicture load_picture(const QString& path);

// Our own picture, drawn here: a landscape with distinct shapes and colours in every part,
// so that each tile of even an 8 x 8 board can be told apart. 1600 x 1200 pixels.
QImage builtin_picture();

} // namespace puzzle
