#include "puzzle/screen_layout.h"

#include <algorithm>

namespace puzzle {

int GameGeometry::cell_at(QPoint p) const {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].contains(p)) return static_cast<int>(i);
    }
    return -1;
}

int GameGeometry::button_at(QPoint p) const {
    if (again_button.contains(p)) return kPlayAgain;
    if (quit_button.contains(p)) return kQuit;
    return -1;
}

GameGeometry lay_out(QSize window, QSize picture, int rows, int cols) {
    GameGeometry g;
    const int w = std::max(window.width(), 1);
    const int h = std::max(window.height(), 1);
    const int margin = std::max(8, h / 60);
    g.header = QRect(0, 0, w, std::max(40, h / 12));

    // The picture keeps its shape: scale it to fit the free area, centred.
    const QRect area(margin, g.header.bottom() + 1, w - 2 * margin, h - g.header.height() - margin);
    QSize fitted =
        picture.isEmpty() ? area.size() : picture.scaled(area.size(), Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(cols, rows)); // at least a pixel per cell
    g.board = QRect(QPoint(area.x() + (area.width() - fitted.width()) / 2,
                           area.y() + (area.height() - fitted.height()) / 2),
                    fitted);

    // Integer edges so that neighbouring cells share their border exactly.
    for (int r = 0; r < rows; ++r) {
        const int top = g.board.y() + r * g.board.height() / rows;
        const int bottom = g.board.y() + (r + 1) * g.board.height() / rows;
        for (int c = 0; c < cols; ++c) {
            const int left = g.board.x() + c * g.board.width() / cols;
            const int right = g.board.x() + (c + 1) * g.board.width() / cols;
            g.cells.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
    }

    // The win panel: low in the window, so that most of the finished picture shows above it;
    // two large buttons side by side at its foot. Buttons are big targets on purpose: they
    // are hit with a hand-driven cursor.
    const QSize panel(std::max(w / 2, std::min(w, 720)), std::max(h * 2 / 5, std::min(h, 400)));
    g.panel =
        QRect(QPoint((w - panel.width()) / 2, std::max(0, h - panel.height() - h / 16)), panel);
    const int gap = panel.width() / 12;
    const int button_w = (panel.width() - 3 * gap) / 2;
    const int button_h = panel.height() * 2 / 5;
    const int button_y = g.panel.bottom() - gap / 2 - button_h;
    g.again_button = QRect(g.panel.x() + gap, button_y, button_w, button_h);
    g.quit_button = QRect(g.again_button.right() + 1 + gap, button_y, button_w, button_h);
    return g;
}

} // namespace puzzle
