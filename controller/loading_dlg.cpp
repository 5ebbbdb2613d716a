/*
 * Builds and paints the loading splash around a background picture. The constructor gives the
 * window a provisional size in dialog units and arms a repeating notice timer. `initialize()` then
 * takes the picture's size and masked shape, centres the window on the screen size it was given,
 * sets five text lines, shows it and starts the timer. Each timer event hands the next index to
 * `notice()`, which replaces all lines. `paintEvent` draws the skinned background first, then
 * every current line in bold at its own pixel height, and finally a one-pixel black border.
 */
#include "loading_dlg.h"

#include "dialog_units.h"
#include "texts.h"

#include <QBitmap>
#include <QPainter>
#include <utility>

namespace quiltra {
namespace {

// Cyan pixels of the splash picture are see-through.
QRegion opaque_region(const QImage& picture) {
    const QImage key = picture.convertToFormat(QImage::Format_RGB32)
                           .createMaskFromColor(qRgb(0, 255, 255), Qt::MaskInColor);
    return QRegion(QBitmap::fromImage(key));
}

} // namespace

LoadingDlg::LoadingDlg(QImage background, QSize screen, QWidget* parent)
    : CDialogSK(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      screen_(screen), font_(font()) {
    setObjectName(QStringLiteral("LoadingDlg"));
    setWindowTitle(QStringLiteral("Quiltra - loading")); // never shown: it has no caption
    setAttribute(Qt::WA_ShowWithoutActivating);
    // This size is kept only when the picture is null, because `initialize()` otherwise fixes the
    // window to the picture's size.
    resize(DialogUnits(font()).size(316, 47)); // until the picture gives it its own size
    set_background_bitmap(background);
    set_background_style(kStretched);
    notices_.setInterval(kNoticeIntervalMs);
    // The lambda passes indices 0, 1, 2 and 3 at 4, 8, 12 and 16 s after the start, then stops the
    // timer. Indices 2 and 3 clear the lines and add none.
    connect(&notices_, &QTimer::timeout, this, [this] {
        notice(next_notice_++);
        if (next_notice_ >= kNotices) notices_.stop();
    });
}

void LoadingDlg::initialize() {
    const QImage& picture = background();
    if (!picture.isNull()) {
        setFixedSize(picture.size());
        setMask(opaque_region(picture));
    }
    // For example, a 1920x1080 screen and a 600x300 picture put the top-left corner at (660, 390).
    move((screen_.width() - width()) / 2, (screen_.height() - height()) / 2);
    lines_ = {
        {load_string(kIdsSplashTitle), 44, {20, 100}, QColor(255, 255, 255)},
        {load_string(kIdsSplashTagLine), 24, {20, 160}, QColor(255, 255, 255)},
        {load_string(kIdsSplashCredit), 16, {20, 80}, QColor(80, 80, 80)},
        {load_string(kIdsSplashProgress), 16, {20, 300}, QColor(255, 10, 10)},
        {load_string(kIdsSplashAdvice), 16, {220, 320}, QColor(255, 255, 255)},
    };
    show();
    raise();
    notices_.start();
}

void LoadingDlg::notice(int n) {
    static const char* const kNoticeTexts[] = {
        "Zytacam 3D USBカメラを使うともっと楽しめます",
        "Zytacam 3D USBカメラでタッチレス操作が可能です。",
    };
    lines_.clear();
    // Only two notice texts exist, so any other index leaves the splash with no text at all.
    if (n >= 0 && n < 2)
        lines_.push_back({QString::fromUtf8(kNoticeTexts[n]), 16, {20, 200}, Qt::white});
    update();
}

void LoadingDlg::paintEvent(QPaintEvent* event) {
    CDialogSK::paintEvent(event);
    QPainter p(this);
    for (const Line& line : lines_) {
        // Each line starts from the font captured at construction, so a later font change on the
        // widget does not reach these lines.
        QFont f = font_;
        f.setPixelSize(line.height);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(line.colour);
        // The box runs from the line's x to the right edge and is twice the pixel size tall, so a
        // single line is never cut at the top or bottom.
        p.drawText(QRect(line.at, QSize(width() - line.at.x(), line.height * 2)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line.text);
    }
    p.setPen(QColor(0, 0, 0)); // the thin border
    // Shrinking the rectangle by one keeps the right and bottom edges of the border inside the
    // widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quiltra
