// CcursorView, the cursor overlay: while hand control is on, a half-transparent picture that
// follows the system pointer every 30 ms so that it stays visible over a full-screen game. It
// takes no input (a click goes through to the window below), hides while the game hides the
// pointer, and is see-through where the picture is white: blended with a compositing manager,
// cut out by the picture's mask without one. Without a picture it shows a red ripple.
#pragma once

#include "cursor_device.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace quiltra {

class CcursorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRenderIntervalMs = 30;
    static constexpr int kOpacity = 200; // of 255

    // `dialog`: the main dialog; `size`: the overlay size s (screen width x 240 / 1980).
    CcursorView(QWidget* dialog, int size, CursorDevice& cursor);
    ~CcursorView() override;

    // Shows the overlay with `cursor_image` (null: the ripple) and starts following the pointer.
    // Returns 1, or 0 when the window cannot be made.
    int open(const QImage& cursor_image);
    // Stops following and takes the window down.
    void destroy_window();
    // Above every other window again, without moving it.
    void raise_topmost();

    int overlay_size() const { return size_; }
    bool following() const { return render_.isActive(); }
    // One pass of following (the timer runs it every 30 ms).
    void render_pass();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply_picture_shape();

    QWidget* dialog_;
    int size_;
    CursorDevice& cursor_;
    QImage picture_; // the cursor image scaled to s/2, white made transparent
    bool blended_ = false;
    QTimer render_;
    int ripple_ = 16; // ring radius of the ripple animation
};

} // namespace quiltra
