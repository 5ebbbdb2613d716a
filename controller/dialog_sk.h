// CDialogSK, the skinned dialog: a background picture (at the corner, tiled, centred or
// stretched) and, by default, dragged by a press anywhere in it. The loading splash is one.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>

namespace quiltra {

class CDialogSK : public QDialog {
    Q_OBJECT
public:
    enum BackgroundStyle { kAtCorner = 0, kTiled = 1, kCentred = 2, kStretched = 3 };

    explicit CDialogSK(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Replaces the background picture; false (and no background) for a null picture.
    bool set_background_bitmap(const QImage& bitmap);
    void set_background_style(int style);
    void set_drag_anywhere(bool on) { drag_anywhere_ = on; }

    const QImage& background() const { return background_; }
    int background_style() const { return style_; }

protected:
    // Draws the background; subclasses paint over it.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool drag_anywhere_ = true;
    QImage background_;
    int style_ = kAtCorner;
    bool dragging_ = false;
    QPoint grab_; // press position minus the window's top-left corner
};

} // namespace quiltra
