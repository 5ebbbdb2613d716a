// What the game's fuzzer feeds its input to; the corpus replay test runs the same function.
// Needs a QApplication (the offscreen platform is enough).
#pragma once

#include "../../support/fuzz_support.h"
#include "puzzle/picture.h"
#include "puzzle/screen_layout.h"

#include <QSize>
#include <cstdint>

namespace puzzle::fuzz {

// The picture file the game is started with (image/main.jpg: any file a user puts there), then
// what the game does with it: lays the board out over it and scales it to the board.
inline void picture(const uint8_t* data, std::size_t size) {
    static const zyta::fuzz::TempDir dir;
    const auto file = dir.path() / "main.jpg";
    zyta::fuzz::write_file(file, data, size);
    const LoadedPicture loaded = load_picture(QString::fromStdString(file.string()));
    zyta::fuzz::require(!loaded.image.isNull(), "the game has no picture");
    for (const QSize window : {QSize(1280, 1024), QSize(640, 360)}) {
        const GameGeometry geometry = lay_out(window, loaded.image.size(), 3, 4);
        if (!geometry.board.isEmpty())
            (void)loaded.image.scaled(geometry.board.size(), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    }
}

} // namespace puzzle::fuzz
