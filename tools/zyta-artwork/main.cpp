// zyta-artwork: draws the controller's pictures (icon, cursor picture, guide overlays, splash
// background) and the game's sample pictures, so that every picture the programs ship is our
// own and can be made again. Usage: zyta-artwork FOLDER (writes FOLDER/bitmaps/*.png and
// FOLDER/sample/*.jpg; data/quiltra holds the committed result).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <system_error>

namespace {

// The hand's active area as the player sees it (mirrored x), in 320 x 240 picture pixels.
const QRect kActiveArea(60, 40, 220, 160);

// A jigsaw piece of side `s` at `origin`: tabs out on the right and bottom, blanks left and top
// as the flags say.
QPainterPath jigsaw_piece(QPointF origin, double s, bool tab_right, bool tab_bottom,
                          bool blank_left, bool blank_top) {
    // For s = 56, as in icon, k is 10.08: each tab or blank is a half circle of that radius on the
    // middle of its edge, so on the top edge the indent spans x + 17.92 to x + 38.08.
    const double k = s * 0.18; // tab radius
    QPainterPath p;
    const double x = origin.x(), y = origin.y();
    // The outline runs clockwise on screen from the top-left corner; each arc starts where the
    // line before it ended, so no stray segment joins them.
    p.moveTo(x, y);
    // top edge
    p.lineTo(x + s / 2 - k, y);
    // Qt counts arc angles counterclockwise from three o'clock: starting at 180 and sweeping +180
    // passes the bottom of the circle, so the top edge dips into the piece.
    if (blank_top)
        p.arcTo(QRectF(x + s / 2 - k, y - k, 2 * k, 2 * k), 180, 180);
    else
        p.lineTo(x + s / 2 + k, y);
    p.lineTo(x + s, y);
    // right edge
    p.lineTo(x + s, y + s / 2 - k);
    // From 90 with a sweep of -180 the arc passes three o'clock, bulging out past the right edge.
    if (tab_right)
        p.arcTo(QRectF(x + s - k, y + s / 2 - k, 2 * k, 2 * k), 90, -180);
    else
        p.lineTo(x + s, y + s / 2 + k);
    p.lineTo(x + s, y + s);
    // bottom edge
    p.lineTo(x + s / 2 + k, y + s);
    // From 0 sweeping -180 passes six o'clock, below the bottom edge, so the tab bulges outward.
    if (tab_bottom)
        p.arcTo(QRectF(x + s / 2 - k, y + s - k, 2 * k, 2 * k), 0, -180);
    else
        p.lineTo(x + s / 2 - k, y + s);
    p.lineTo(x, y + s);
    // left edge
    p.lineTo(x, y + s / 2 + k);
    // From 270 sweeping +180 passes three o'clock, inside the piece, so the left edge is indented.
    if (blank_left)
        p.arcTo(QRectF(x - k, y + s / 2 - k, 2 * k, 2 * k), 270, 180);
    else
        p.lineTo(x, y + s / 2 - k);
    p.closeSubpath();
    return p;
}

// An open hand, palm towards the viewer, fitting a box of height h with its wrist at `base`.
QPainterPath open_hand(QPointF base, double h) {
    QPainterPath p;
    p.setFillRule(Qt::WindingFill); // the fingers overlap the palm
    // The palm is a square 0.42 h on a side, standing on base and centred on it; for the icon's h
    // = 58 that is 24.36 px, and a finger is 24.36 / 4.6 = 5.30 px wide.
    const double palm_w = h * 0.42, palm_h = h * 0.42;
    const QRectF palm(base.x() - palm_w / 2, base.y() - palm_h, palm_w, palm_h);
    p.addRoundedRect(palm, palm_w * 0.25, palm_w * 0.25);
    const double finger_w = palm_w / 4.6;
    const double lengths[4] = {0.46, 0.55, 0.52, 0.40};
    for (int i = 0; i < 4; ++i) {
        // Fingers sit at 12, 37, 62 and 87 percent of the palm width, each shifted 0.3 of a finger
        // width right of centring on that point.
        const double fx = palm.left() + palm_w * (0.12 + 0.25 * i) - finger_w / 2 + finger_w * 0.3;
        const double fl = h * lengths[i];
        // Each finger's bottom lies one finger width below the palm's top, so finger and palm
        // overlap and no gap shows between them.
        p.addRoundedRect(QRectF(fx, palm.top() - fl + finger_w, finger_w, fl), finger_w / 2,
                         finger_w / 2);
    }
    QPainterPath thumb;
    // The thumb is built pointing along +x from a pivot at the origin, 0.34 h long and 1.2 finger
    // widths thick, so one rotation can aim it.
    thumb.addRoundedRect(QRectF(-finger_w / 2, -finger_w * 0.6, h * 0.34, finger_w * 1.2),
                         finger_w * 0.6, finger_w * 0.6);
    QTransform t;
    t.translate(palm.left() + palm_w * 0.18, palm.bottom() - palm_h * 0.3);
    // On a y-down picture rotate turns clockwise, so -128 degrees aims the thumb up and to the
    // left from its pivot near the palm's lower left.
    t.rotate(-128);
    p.addPath(t.map(thumb));
    // simplified returns one outline without the inner edges where palm, fingers and thumb
    // overlap.
    return p.simplified();
}

// An open hand in `hand` with `arcs` waves beside it in `waves`: the first wave's box is
// `first` x `first` at `wave_at`, each next one 20 pixels larger round the same corner.
void waving_hand(QPainter& p, QPointF base, double height, QColor hand, QPointF wave_at,
                 double first, int arcs, int span_degrees, QColor waves) {
    p.setPen(Qt::NoPen);
    p.setBrush(hand);
    p.drawPath(open_hand(base, height));
    // drawArc takes sixteenths of a degree, hence the * 16; each arc starts at three o'clock and
    // opens counterclockwise, so a 90 degree span covers the top-right quarter.
    p.setPen(QPen(waves, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Box i starts 10 px further up and left and is 20 px larger, so all arcs share the centre
    // wave_at + (first / 2, first / 2) with radii 10 px apart: for the icon, (88, 34) and 26 give
    // centre (101, 47) and radii 13 and 23.
    for (int i = 0; i < arcs; ++i)
        p.drawArc(
            QRectF(wave_at.x() - 10 * i, wave_at.y() - 10 * i, first + 20 * i, first + 20 * i), 0,
            span_degrees * 16);
}

QImage icon() {
    // ARGB32 filled transparent, so everything outside the rounded tile stays see-through.
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 128);
    bg.setColorAt(0, QColor(40, 90, 170));
    bg.setColorAt(1, QColor(15, 35, 80));
    p.setBrush(bg);
    p.setPen(Qt::NoPen);
    // The tile leaves a 4 px transparent margin with 24 px corner radii, shaded by the gradient
    // from top to bottom.
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);
    p.setBrush(QColor(255, 150, 40));
    // A 56 px piece with a tab on the right and a blank on top; the hand, drawn after it, lies
    // over it where they overlap.
    p.drawPath(jigsaw_piece(QPointF(26, 46), 56, true, false, false, true));
    waving_hand(p, QPointF(86, 112), 58, Qt::white, QPointF(88, 34), 26, 2, 90,
                QColor(255, 255, 255, 200));
    return image;
}

// The cursor picture: white is see-through, so it is drawn with hard edges (no blending into
// white) in saturated colours.
QImage cursor_picture() {
    // RGB888 has no alpha: the see-through part is carried by the white colour itself.
    QImage image(128, 128, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPointF c(64, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    // Each disc is painted over the last, leaving from the outside in a dark rim from 55 to 60 px,
    // orange from 40 to 55, white from 36 to 40, dark from 32 to 36, white inside 32 and the red
    // dot of radius 11.
    p.drawEllipse(c, 60, 60);
    p.setBrush(QColor(255, 120, 0));
    p.drawEllipse(c, 55, 55);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 40, 40);
    p.setBrush(QColor(40, 40, 40));
    p.drawEllipse(c, 36, 36);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 32, 32);
    // The hot spot.
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(c, 11, 11);
    p.setBrush(QColor(40, 40, 40));
    // Four dark ticks 6 px wide run from radius 32 inward to 18; setTransform replaces the
    // previous turn rather than adding to it, so tick i is turned by exactly 90 * i degrees.
    for (int i = 0; i < 4; ++i) {
        QTransform t;
        t.translate(64, 64);
        t.rotate(90 * i);
        p.setTransform(t);
        p.drawRect(QRectF(-3, -32, 6, 14));
    }
    return image;
}

// A guide overlay: brackets at the corners of the hand's active area, dark elsewhere (dark
// overlay pixels leave the camera picture visible). Drawn as seen and then mirrored, because
// the program shows pictures mirrored.
QImage guide_overlay(QColor colour) {
    // The size of the halved camera frame, the pixels kActiveArea is given in.
    QImage image(320, 240, QImage::Format_RGB888);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // QRect's right and bottom are inclusive, 279 and 199 here; one less puts the corners at (60,
    // 40), (278, 40), (278, 198) and (60, 198).
    const QRect a = kActiveArea.adjusted(0, 0, -1, -1);
    const int arm = 22;
    const QPoint corners[4] = {a.topLeft(), a.topRight(), a.bottomRight(), a.bottomLeft()};
    // The signs turn each 22 px bracket arm from its corner toward the inside of the area.
    const int sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        p.drawLine(corners[i], corners[i] + QPoint(sx[i] * arm, 0));
        p.drawLine(corners[i], corners[i] + QPoint(0, sy[i] * arm));
    }
    // darker(130) divides the colour's brightness by 1.3 for the 1 px dotted outline that joins
    // the brackets.
    p.setPen(QPen(colour.darker(130), 1, Qt::DotLine));
    p.drawRect(a);
    // A small open hand in the top-right corner: where to hold it.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The hand's palm, about 12 px wide, is centred at x = 300, right of the area; mirroring moves
    // it to about x = 19.
    p.drawPath(open_hand(QPointF(300, 34), 28));
    // Ending the painter puts all its drawing into the image before the mirrored copy is taken.
    p.end();
    // mirrored(true, false) flips left to right only: x becomes 319 - x, so the area's x range 60
    // to 278 lands at 41 to 259 in the file.
    return image.mirrored(true, false);
}

QImage splash_background() {
    // Cyan fills the whole picture first; whatever of it stays outside the panel is the
    // see-through part.
    const QColor key(0, 255, 255); // see-through
    QImage image(550, 425, QImage::Format_RGB888);
    image.fill(key);
    QPainter p(&image);
    // The outline is not blended, so that no half-cyan pixel is left around it.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath panel;
    // The panel is inset 6 px on every side with 28 px corner radii; as the clip path it bounds
    // every later fill and shape, the pieces and the hand included.
    panel.addRoundedRect(QRectF(6, 6, 538, 413), 28, 28);
    QLinearGradient dark(0, 96, 0, 419);
    dark.setColorAt(0, QColor(27, 58, 107));
    dark.setColorAt(1, QColor(12, 26, 56));
    p.setClipPath(panel);
    p.fillRect(image.rect(), dark);
    // A pale band under the credit line (drawn in dark gray).
    QLinearGradient pale(0, 0, 0, 96);
    pale.setColorAt(0, QColor(250, 252, 255));
    pale.setColorAt(1, QColor(222, 232, 244));
    // The pale band covers rows 0 to 95 and the orange rule drawn after it rows 94 to 96, so the
    // rule hides the band's last two rows.
    p.fillRect(QRect(0, 0, 550, 96), pale);
    p.fillRect(QRect(0, 94, 550, 3), QColor(255, 150, 40));
    // A light strip under the progress line (drawn in red).
    p.fillRect(QRect(0, 294, 550, 24), QColor(238, 242, 248));
    // Antialiasing returns only after the flat fills, for the curved pieces and hand, which stay
    // inside the clip.
    p.setRenderHint(QPainter::Antialiasing);
    // Puzzle pieces drifting apart on the right.
    const QColor colours[] = {QColor(255, 150, 40), QColor(60, 190, 170), QColor(240, 80, 110),
                              QColor(120, 150, 255)};
    const struct {
        double x, y, s, angle;
    } pieces[] = {{400, 140, 58, -12}, {462, 188, 50, 18}, {396, 214, 46, 8}, {470, 118, 40, -25}};
    for (int i = 0; i < 4; ++i) {
        QTransform t;
        t.translate(pieces[i].x, pieces[i].y);
        t.rotate(pieces[i].angle);
        // Each piece is built around (0, 0) and setTransform replaces the transform, so every
        // piece turns about its own centre by its own angle only.
        p.setTransform(t);
        p.setPen(QPen(colours[i].darker(150), 2));
        p.setBrush(colours[i]);
        const double s = pieces[i].s;
        // The flags give piece 0 tabs right and bottom, piece 1 only a blank on the left, piece 2
        // tabs right and bottom, piece 3 a bottom tab and a blank on top.
        p.drawPath(jigsaw_piece(QPointF(-s / 2, -s / 2), s, i % 2 == 0, i != 1, i == 1, i == 3));
    }
    // Cleared so the hand and waves are drawn unturned.
    p.resetTransform();
    // A hand in the lower left, waving.
    waving_hand(p, QPointF(420, 286), 70, QColor(255, 255, 255, 60), QPointF(442, 222), 24, 3, 80,
                QColor(255, 255, 255, 80));
    return image;
}

// ---- Sample pictures (640 x 480)

QImage hills() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The sky gradient ends at y 300; below that its last colour continues to the bottom.
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(40, 60, 140));
    sky.setColorAt(0.6, QColor(240, 130, 90));
    sky.setColorAt(1, QColor(255, 210, 120));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(430, 250), 70);
    sun.setColorAt(0, QColor(255, 250, 210));
    sun.setColorAt(0.5, QColor(255, 220, 120));
    // The outer stop is fully transparent, so the sun fades into the sky rather than ending in a
    // hard edge at radius 70.
    sun.setColorAt(1, QColor(255, 200, 110, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(430, 250), 70, 70);
    const QColor layers[] = {QColor(120, 80, 120), QColor(80, 60, 110), QColor(50, 90, 80),
                             QColor(30, 60, 50)};
    // Layers are drawn back to front: each later layer, on a lower base line (250, 310, 370, 430),
    // covers the one before it.
    for (int l = 0; l < 4; ++l) {
        QPainterPath hill;
        const double base = 250 + l * 60;
        hill.moveTo(0, 480);
        // The ridge is the sum of two sines sampled every 8 px, 81 points from 0 to 640; for layer
        // 1 at x = 0 it is 310 - 40 sin 1.7 - 18 sin 1, about 255.
        for (int x = 0; x <= 640; x += 8)
            hill.lineTo(x, base - 40 * std::sin(x / (90.0 + 25 * l) + l * 1.7) -
                               18 * std::sin(x / 37.0 + l));
        hill.lineTo(640, 480);
        hill.closeSubpath();
        p.setBrush(layers[l]);
        p.drawPath(hill);
    }
    // Birds.
    p.setPen(QPen(QColor(30, 30, 50), 2));
    p.setBrush(Qt::NoBrush);
    for (const QPointF b : {QPointF(150, 90), QPointF(185, 110), QPointF(215, 80)}) {
        // Start 0 and span 180 * 16 draw the upper half of each 12 x 8 ellipse; the two halves
        // meet at x = b.x.
        p.drawArc(QRectF(b.x() - 12, b.y(), 12, 8), 0, 180 * 16);
        p.drawArc(QRectF(b.x(), b.y(), 12, 8), 0, 180 * 16);
    }
    return image;
}

QImage mosaic() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(245, 240, 230));
    // A fixed seed gives the same tiles on every run, so the picture can be made again.
    QRandomGenerator random(20240611);
    const double r = 34;
    // The hexagons have a point at top and bottom (corners at 30 + 60k degrees): across the flat
    // sides they are sqrt(3) r, about 58.9 px, rows are 1.5 r = 51 px apart, and every other row
    // is shifted half a width so they interlock.
    const double w = std::sqrt(3.0) * r;
    // Starting at -1 and running past the edges (column 13 is centred at about x 765, row 11 at y
    // 561) leaves no uncovered border.
    for (int row = -1; row < 12; ++row) {
        for (int column = -1; column < 14; ++column) {
            // In C++ -1 % 2 is -1, which is non-zero, so row -1 is shifted like row 1 and still
            // alternates with row 0.
            const QPointF c(column * w + (row % 2 ? w / 2 : 0), row * 1.5 * r);
            QPolygonF hexagon;
            for (int k = 0; k < 6; ++k) {
                const double a = std::numbers::pi / 3 * k + std::numbers::pi / 6;
                hexagon << c + QPointF(r * std::cos(a), r * std::sin(a));
            }
            // Hue follows position plus 0 to 39 of noise; adding 360 after the first % keeps it in
            // 0..359 for negative centres: the tile centred at (-29.4, -51) gives about -35.8,
            // which with noise 0 truncates to -35 and becomes 325.
            const int hue =
                (int(c.x() * 0.35 + c.y() * 0.5 + random.bounded(40)) % 360 + 360) % 360;
            p.setPen(QPen(QColor(250, 248, 240), 4));
            // Saturation 150..229 and value 200..254; bounded(n) returns 0 to n - 1.
            p.setBrush(QColor::fromHsv(hue, 150 + random.bounded(80), 200 + random.bounded(55)));
            // The generator is drawn in a fixed order per tile (hue, saturation, value, dot), so
            // any change to that order changes every tile after it.
            p.drawPolygon(hexagon);
            // About one tile in three gets a translucent white dot of radius 0.35 r, about 12 px;
            // the next tile sets its pen again.
            if (random.bounded(3) == 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(255, 255, 255, 110));
                p.drawEllipse(c, r * 0.35, r * 0.35);
            }
        }
    }
    return image;
}

QImage balloons() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(90, 170, 235));
    sky.setColorAt(1, QColor(200, 235, 255));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    // White at alpha 200, so the sky shows faintly through the three overlapping ellipses of each
    // cloud.
    p.setBrush(QColor(255, 255, 255, 200));
    for (const QPointF c : {QPointF(120, 380), QPointF(480, 110), QPointF(540, 400)}) {
        p.drawEllipse(c, 60, 22);
        p.drawEllipse(c + QPointF(-35, 8), 40, 18);
        p.drawEllipse(c + QPointF(38, 6), 44, 18);
    }
    const struct {
        double x, y, r;
        QColor colour;
    } balloons[] = {{170, 170, 62, QColor(230, 60, 60)},  {300, 120, 75, QColor(250, 190, 40)},
                    {430, 200, 58, QColor(60, 160, 90)},  {250, 280, 50, QColor(90, 90, 220)},
                    {520, 300, 44, QColor(220, 80, 180)}, {90, 290, 40, QColor(250, 130, 40)}};
    // In array order, so later balloons lie over earlier ones.
    for (const auto& b : balloons) {
        p.setPen(QPen(QColor(90, 90, 90), 1.5));
        // The string is drawn before the balloon, from 1.15 r below the centre, inside the knot,
        // 120 px down and 10 px right: for r = 62 at (170, 170) from (170, 241.3) to (180, 361.3).
        p.drawLine(QPointF(b.x, b.y + b.r * 1.15), QPointF(b.x + 10, b.y + b.r * 1.15 + 120));
        // The gradient's centre sits up and left of the balloon's centre, lighter there and darker
        // toward the rim.
        QRadialGradient shade(QPointF(b.x - b.r * 0.35, b.y - b.r * 0.4), b.r * 1.4);
        shade.setColorAt(0, b.colour.lighter(160));
        shade.setColorAt(1, b.colour.darker(120));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawEllipse(QPointF(b.x, b.y), b.r * 0.9, b.r * 1.1);
        QPolygonF knot;
        // The knot's top at 1.08 r lies just inside the balloon's bottom at 1.1 r, so the two join
        // without a gap.
        knot << QPointF(b.x, b.y + b.r * 1.08) << QPointF(b.x - 7, b.y + b.r * 1.2)
             << QPointF(b.x + 7, b.y + b.r * 1.2);
        p.setBrush(b.colour.darker(130));
        p.drawPolygon(knot);
    }
    return image;
}

QImage sea() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient water(0, 0, 0, 480);
    water.setColorAt(0, QColor(40, 150, 200));
    water.setColorAt(1, QColor(10, 40, 90));
    p.fillRect(image.rect(), water);
    // Light rays.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        QPolygonF ray;
        const double x = 60 + i * 130;
        ray << QPointF(x, 0) << QPointF(x + 50, 0) << QPointF(x + 140, 480) << QPointF(x + 60, 480);
        p.setBrush(QColor(255, 255, 255, 18));
        p.drawPolygon(ray);
    }
    // Sand and weed.
    QPainterPath sand;
    sand.moveTo(0, 480);
    // The sand's top line waves 12 px either side of y 430, sampled every 10 px; the pen is still
    // NoPen from the rays, so it has no outline.
    for (int x = 0; x <= 640; x += 10) sand.lineTo(x, 430 + 12 * std::sin(x / 55.0));
    sand.lineTo(640, 480);
    p.setBrush(QColor(220, 200, 150));
    p.drawPath(sand);
    p.setPen(QPen(QColor(40, 140, 70), 7, Qt::SolidLine, Qt::RoundCap));
    // The weeds start at y 440, inside the sand, and end at 320, 300 or 280 as i % 3 is 0, 1 or 2;
    // with no brush only the open curve is stroked.
    for (int i = 0; i < 9; ++i) {
        const double x = 30 + i * 72;
        QPainterPath weed;
        weed.moveTo(x, 440);
        weed.cubicTo(x - 20, 400, x + 25, 370, x + 5, 320 - (i % 3) * 20);
        p.setBrush(Qt::NoBrush);
        p.drawPath(weed);
    }
    // Fish.
    const struct {
        double x, y, s;
        QColor colour;
        bool left;
    } fish[] = {{200, 150, 1.3, QColor(255, 140, 30), false},
                {420, 230, 1.0, QColor(250, 220, 60), true},
                {310, 330, 0.8, QColor(240, 90, 120), false},
                {520, 120, 0.7, QColor(120, 220, 220), true}};
    for (const auto& f : fish) {
        QTransform t;
        t.translate(f.x, f.y);
        // The fish is drawn facing +x (eye at +24, tail from -40 to -72); a negative x scale turns
        // it to face left, and s sets its size.
        t.scale(f.left ? -f.s : f.s, f.s);
        p.setTransform(t);
        p.setPen(QPen(f.colour.darker(160), 2));
        p.setBrush(f.colour);
        p.drawEllipse(QPointF(0, 0), 46, 26);
        QPolygonF tail;
        tail << QPointF(-40, 0) << QPointF(-72, -24) << QPointF(-72, 24);
        p.drawPolygon(tail);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(24, -6), 7, 7);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(26, -6), 3.5, 3.5);
        p.setPen(QPen(f.colour.darker(140), 3));
        for (int s = 0; s < 2; ++s) p.drawLine(QPointF(-6 + 14 * s, -20), QPointF(-6 + 14 * s, 20));
        // Cleared after each fish so the bubbles drawn afterwards are placed in picture
        // coordinates.
        p.resetTransform();
    }
    // Bubbles.
    p.setPen(QPen(QColor(255, 255, 255, 160), 2));
    p.setBrush(Qt::NoBrush);
    for (const QPointF b : {QPointF(250, 120), QPointF(262, 95), QPointF(255, 70),
                            QPointF(470, 200), QPointF(480, 176)})
        p.drawEllipse(b, 5, 5);
    return image;
}

bool save(const QImage& image, const QString& file, const char* format, int quality = -1) {
    // quality -1 keeps the format's default; the format argument, not the file suffix, picks the
    // encoder.
    if (image.save(file, format, quality)) return true;
    std::fprintf(stderr, "zyta-artwork: cannot write %s\n", file.toLocal8Bit().constData());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // --help is recognised only as the sole argument; it prints the usage to standard error with
    // status 0, and any other count of arguments gets status 2.
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: zyta-artwork FOLDER\n"
                             "Draws the controller's pictures into FOLDER/bitmaps (PNG) and the\n"
                             "game's sample pictures into FOLDER/sample (JPEG).\n");
        return argc == 2 ? 0 : 2;
    }
    // Set before the QGuiApplication is built, since that is when the platform is picked;
    // offscreen lets the tool run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const char* sub : {"bitmaps", "sample"}) {
        std::error_code ec;
        // Both folders are made before any drawing, so one that cannot be created stops the run
        // with status 1 and no file written.
        std::filesystem::create_directories(std::filesystem::path(argv[1]) / sub, ec);
        if (ec) {
            std::fprintf(stderr, "zyta-artwork: cannot create the folder %s/%s (%s)\n", argv[1],
                         sub, ec.message().c_str());
            return 1;
        }
    }
    const QString bitmaps = folder.filePath(QStringLiteral("bitmaps/"));
    const QString sample = folder.filePath(QStringLiteral("sample/"));
    // && stops at the first failed save, so the pictures after it are not written and the status
    // is 1.
    bool ok = save(icon(), bitmaps + "128.png", "PNG") &&
              save(cursor_picture(), bitmaps + "131.png", "PNG") &&
              save(guide_overlay(QColor(90, 230, 120)), bitmaps + "132.png", "PNG") &&
              save(guide_overlay(QColor(80, 200, 255)), bitmaps + "134.png", "PNG") &&
              save(splash_background(), bitmaps + "135.png", "PNG");
    // The JPEG samples, at quality 88, are attempted only when every PNG was saved.
    ok = ok && save(balloons(), sample + "balloons.jpg", "JPG", 88) &&
         save(hills(), sample + "hills.jpg", "JPG", 88) &&
         save(mosaic(), sample + "mosaic.jpg", "JPG", 88) &&
         save(sea(), sample + "sea.jpg", "JPG", 88);
    return ok ? 0 : 1;
}
