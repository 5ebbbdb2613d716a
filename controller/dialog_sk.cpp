/*
 * A QDialog that paints a stored picture under whatever subclasses paint, in one of four
 * placements, and moves itself while the left button drags from a press anywhere in it. The press
 * records the pointer's offset from the frame's top-left corner; each move keeps that offset.
 */
#include "dialog_sk.h"

#include <QMouseEvent>
#include <QPainter>

namespace quiltra {

CDialogSK::CDialogSK(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

bool CDialogSK::set_background_bitmap(const QImage& bitmap) {
    background_ = bitmap;
    update();
    return !background_.isNull();
}

void CDialogSK::set_background_style(int style) {
    style_ = style;
    update();
}

void CDialogSK::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (background_.isNull()) return;
    QPainter p(this);
    const int cw = width();
    const int ch = height();
    const int bw = background_.width();
    const int bh = background_.height();
    switch (style_) {
    case kAtCorner:
    case 4:
        p.drawImage(QPoint(0, 0), background_);
        break;
    case kTiled:
        // Tiles from the top-left corner in steps of the picture's size; the last row and column
        // are cut at the edge.
        for (int y = 0; y < ch; y += bh)
            for (int x = 0; x < cw; x += bw) p.drawImage(QPoint(x, y), background_);
        break;
    case kCentred:
        // A picture larger than the dialog gets a negative offset and loses equal parts on both
        // sides.
        p.drawImage(QPoint((cw - bw) / 2, (ch - bh) / 2), background_);
        break;
    case kStretched:
        p.drawImage(rect(), background_);
        break;
    default:
        break;
    }
}

void CDialogSK::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Repaints because the tiled, centred and stretched placements depend on the size.
    if (!background_.isNull()) update();
}

void CDialogSK::mousePressEvent(QMouseEvent* event) {
    if (drag_anywhere_ && event->button() == Qt::LeftButton) {
        dragging_ = true;
        grab_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void CDialogSK::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - grab_);
    QDialog::mouseMoveEvent(event);
}

void CDialogSK::mouseReleaseEvent(QMouseEvent* event) {
    // A release of any button ends the drag.
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace quiltra
