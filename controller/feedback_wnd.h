// CFeedBackWnd, the feedback window: 320 x 240 pixels in a top corner of the screen, above
// everything, showing what the camera sees with the guide overlay and the orange hand frame, so
// that the player sees where the camera sees the hand. The player may drag it; the control loop
// moves it out of the cursor's way.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <zyta/platform_types.h>

namespace quiltra {

class CFeedBackWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    // `dialog`: the main dialog that owns it (not its Qt parent: this is a window of its own).
    explicit CFeedBackWnd(QWidget* dialog);

    // Puts the window at (0, 0), on top of everything, shown and not activated.
    void create();
    // Moves the window (same size), on top, shown, not activated.
    void move_topmost(POINT top_left);
    // Back above the other windows while it shows (a game shown later covers it where no
    // window manager keeps it on top).
    void raise_topmost();
    // The window's rectangle on the screen.
    RECT screen_rect() const;

    // What the window shows; the frame handlers draw into it, then call update().
    QImage& canvas() { return canvas_; }
    // A two-pixel frame of the rectangle (feedback window coordinates) in `colour` (0xRRGGBB).
    void draw_frame(const RECT& frame, uint32_t rgb);
    // A notice written across the picture (the camera's failure), kept until the next picture.
    void show_notice(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* dialog_;
    QImage canvas_;
    QPoint grab_; // cursor position minus the window's top-left corner at the press
};

} // namespace quiltra
