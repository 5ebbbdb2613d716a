/*
 * Drives the overlay window. open() scales and keys the picture, places the window at the pointer
 * and starts the timer. Each render_pass() moves the window onto the pointer, raises it and
 * repaints, and paintEvent() draws the picture or the ripple. Blending versus masking is settled
 * at open() from compositor_running().
 */
#include "cursor_view.h"

#include <QBitmap>
#include <QPainter>

namespace quiltra {
namespace {

constexpr QRgb kKey = 0xFFFFFFFF;          // white: see-through
constexpr QRgb kRippleColour = 0xFFFF0000; // pure red

} // namespace

CcursorView::CcursorView(QWidget* dialog, int size, CursorDevice& cursor)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
      dialog_(dialog), size_(size), cursor_(cursor) {
    setObjectName(QStringLiteral("Zytacam_Pallio"));
    setWindowTitle(QStringLiteral("Quiltra - cursor")); // for window lists; it has no caption
    setAttribute(Qt::WA_ShowWithoutActivating);
    render_.setInterval(kRenderIntervalMs);
    connect(&render_, &QTimer::timeout, this, &CcursorView::render_pass);
}

CcursorView::~CcursorView() {
    destroy_window();
}

int CcursorView::open(const QImage& cursor_image) {
    // Checked once per open(); a compositor that starts or stops later only counts from the next
    // open().
    blended_ = compositor_running();
    if (blended_) {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowOpacity(kOpacity / 255.0);
    }
    const int s = size_;
    if (!cursor_image.isNull() && s >= 2) {
        // Stretched by nearest pixels; white becomes transparent.
        picture_ = cursor_image.convertToFormat(QImage::Format_ARGB32)
                       .scaled(s / 2, s / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        for (int y = 0; y < picture_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture_.scanLine(y));
            // OR-ing in full alpha compares the colour alone, so white pixels of any alpha become
            // fully transparent.
            for (int x = 0; x < picture_.width(); ++x)
                if ((row[x] | 0xFF000000) == kKey) row[x] = 0;
        }
    } else {
        picture_ = QImage();
    }
    const POINT p = cursor_.position();
    setGeometry(p.x - s / 2, p.y - s / 2, s, s);
    apply_picture_shape();
    show();
    raise();
    if (!isVisible()) return 0;
    render_.start();
    return 1;
}

// Without a compositor, translucency is not there: the window is cut to the picture's shape.
void CcursorView::apply_picture_shape() {
    if (blended_ || picture_.isNull()) return;
    setMask(QBitmap::fromImage(picture_.createAlphaMask()));
}

void CcursorView::destroy_window() {
    render_.stop();
    hide();
}

void CcursorView::raise_topmost() {
    if (isVisible()) raise();
}

void CcursorView::render_pass() {
    // Hidden but still timed: the first pass after the pointer reappears shows the window again.
    if (!cursor_.shown()) {
        hide();
        return;
    }
    const POINT p = cursor_.position();
    const int s = size_;
    // With s = 240 and the pointer at (1000, 500), a picture window covers 940..1059 by 440..559,
    // 120 x 120 centred on the pointer; the ripple window is the full 240 x 240.
    if (!picture_.isNull())
        setGeometry(p.x - s / 4, p.y - s / 4, s / 2, s / 2); // centred on the hot spot
    else
        setGeometry(p.x - s / 2, p.y - s / 2, s, s);
    if (!isVisible()) show();
    // Raised on every pass so a window that comes to the front covers the overlay for one interval
    // at most.
    raise();
    if (picture_.isNull()) {
        // The ring grows from radius 16 to 31 and starts again.
        if (++ripple_ >= 32) ripple_ = 16;
    }
    update();
}

void CcursorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode writes alpha as is instead of blending, so transparent picture pixels stay
    // transparent in a translucent window.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!picture_.isNull()) {
        p.drawImage(QPoint(0, 0), picture_);
        return;
    }
    // The ripple: background and rings in the same colour.
    p.fillRect(rect(), QColor::fromRgba(kRippleColour));
    const int h = 32;
    const int d = h - ripple_;
    int w = d >= 10 ? 10 : d;
    // Pen width over a cycle: radius 16 gives 10, 20 gives 6, 25 gives 1; from 26 it is 32 minus
    // the radius, e.g. 6 at 26 and 1 at 31.
    if (ripple_ < 26) w = 26 - ripple_;
    const QPointF c = QRectF(rect()).center();
    p.setRenderHint(QPainter::Antialiasing);
    if (w > 0) {
        p.setPen(QPen(QColor::fromRgba(kRippleColour), w));
        p.drawEllipse(c, ripple_, ripple_);
    }
    // At radius 23 to 25 and 28 to 31 a thin second ring alternates between radius 16 and 18: w =
    // 2 gives 18, w = 3 gives 16.
    if (d < 10 && w < 5) {
        const int r = 16 + 2 * ((5 - w) % 2);
        p.setPen(QPen(QColor::fromRgba(kRippleColour), 2.0));
        p.drawEllipse(c, r, r);
    }
}

} // namespace quiltra
