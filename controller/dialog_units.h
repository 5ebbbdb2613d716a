// Dialog units: the layout unit of the dialog templates, a quarter of the dialog font's average
// character width horizontally and an eighth of its height vertically, so that a dialog grows
// with its font.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace quiltra {

class DialogUnits {
public:
    // Base units from `font`; `minimum` (pixels per 4 x 8 units) keeps a small font from
    // drawing the controls into a picture that is fixed in pixels.
    explicit DialogUnits(const QFont& font, QSize minimum = {});

    int x(int units) const { return (units * base_.width() + 2) / 4; }
    int y(int units) const { return (units * base_.height() + 4) / 8; }
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const { return QSize(x(width), this->y(height)); }
    QSize base() const { return base_; }

private:
    QSize base_;
};

} // namespace quiltra
