/*
 * A frameless, always-on-top tool window that never takes focus and only copies an offscreen
 * canvas to the screen when it paints. Callers draw each picture into that canvas, and draw_frame
 * and show_notice add their marks to the same canvas, so a mark stays until the canvas is next
 * redrawn. A left-button drag moves the window by keeping the offset between the cursor and the
 * window's corner at the press.
 */
#include "feedback_wnd.h"

#include "picture_drawing.h"

#include <QMouseEvent>
#include <QPainter>

namespace quiltra {

// No Qt parent is given, so the window is a top-level window of its own; dialog_ is only stored
// here.
CFeedBackWnd::CFeedBackWnd(QWidget* dialog)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      dialog_(dialog), canvas_(make_canvas(kWidth, kHeight)) {
    setObjectName(QStringLiteral("FEEDBACK"));
    setWindowTitle(QStringLiteral("Quiltra - feedback")); // for window lists; it has no caption
    setAttribute(Qt::WA_ShowWithoutActivating);
    // paintEvent covers the whole window with a canvas made at the window's fixed size, so Qt need
    // not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kWidth, kHeight);
}

void CFeedBackWnd::create() {
    move_topmost(POINT{0, 0});
}

void CFeedBackWnd::move_topmost(POINT top_left) {
    move(top_left.x, top_left.y);
    show();
    raise(); // on top also where no window manager keeps it there
}

void CFeedBackWnd::raise_topmost() {
    if (isVisible()) raise();
}

RECT CFeedBackWnd::screen_rect() const {
    const QRect g = geometry();
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

// Two nested one-pixel outlines, the second one pixel further in; RECT right and bottom are
// exclusive, hence the -1. Example: frame {10,10,20,20} outlines pixels 10 to 19, then 11 to 18. A
// frame too small for the inner outline stops after the outer one. No update() here: the caller
// repaints.
void CFeedBackWnd::draw_frame(const RECT& frame, uint32_t rgb) {
    QPainter p(&canvas_);
    const QColor colour(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    for (int inset = 0; inset < 2; ++inset) {
        const QRect r(QPoint(frame.left + inset, frame.top + inset),
                      QPoint(frame.right - 1 - inset, frame.bottom - 1 - inset));
        if (r.width() <= 0 || r.height() <= 0) break;
        p.setPen(colour);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void CFeedBackWnd::show_notice(const QString& text) {
    QPainter p(&canvas_);
    // A 48-pixel band centred vertically (rows 96 to 143 of 240); alpha 190 darkens the picture
    // beneath instead of hiding it.
    const QRect band(0, kHeight / 2 - 24, kWidth, 48);
    p.fillRect(band, QColor(0, 0, 0, 190));
    QFont font = p.font();
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 80, 64));
    p.drawText(band, Qt::AlignCenter, text);
    update();
}

void CFeedBackWnd::paintEvent(QPaintEvent*) {
    QPainter(this).drawImage(QPoint(0, 0), canvas_);
}

void CFeedBackWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        grab_ = event->globalPosition().toPoint() - geometry().topLeft();
    QWidget::mousePressEvent(event);
}

void CFeedBackWnd::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        const QPoint top_left = event->globalPosition().toPoint() - grab_;
        // Moves that land where the window already is are skipped.
        if (top_left != geometry().topLeft()) {
            move(top_left);
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

} // namespace quiltra
