#pragma once
// Where everything goes in the game's window: a header strip for texts, the picture's area
// (the largest rectangle of the picture's shape that fits below the header), its cells, and
// the win screen's panel and buttons. Window coordinates, pixels.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace puzzle {

// The win screen's hover-and-hold buttons, as dwell targets.
enum WinButton { kPlayAgain = 0, kQuit = 1 };

struct GameGeometry {
    QRect header;
    QRect board;
    std::vector<QRect> cells; // row by row; together they tile `board` exactly
    QRect panel;              // the win screen's box
    QRect again_button;
    QRect quit_button;

    // The cell under a point, or -1.
    int cell_at(QPoint p) const;
    // The win screen's button under a point (kPlayAgain, kQuit), or -1.
    int button_at(QPoint p) const;
};

GameGeometry lay_out(QSize window, QSize picture, int rows, int cols);

} // namespace puzzle
