/*
 * Measures the font once and converts dialog units to pixels, rounding to nearest; rect() converts
 * edges, so neighbouring controls meet without gaps.
 */
#include "dialog_units.h"

#include <QFontMetrics>
#include <algorithm>

namespace quiltra {

DialogUnits::DialogUnits(const QFont& font, QSize minimum) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average width: an advance of 364 gives 14, then 7.
    const int average = (letters / 26 + 1) / 2; // the 52 letters' average, rounded
    base_ = QSize(std::max(average, minimum.width()), std::max(metrics.height(), minimum.height()));
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    const int l = x(left);
    const int t = y(top);
    return QRect(l, t, x(left + width) - l, y(top + height) - t);
}

} // namespace quiltra
