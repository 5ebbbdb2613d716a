/*
 * Supplies the picture the board is cut from: the image file at the given path when it decodes,
 * otherwise a landscape painted in code. load_picture checks that the file exists, has
 * QImageReader apply the EXIF orientation and cap the decoded size, and reports any fallback
 * through PictureSource with the problem word "missing" or "unreadable", which the window turns
 * into its notice. builtin_picture paints layers onto a 1600 x 1200 image in a fixed order, sky
 * first and shore last, so each later layer covers the earlier ones. Its only randomness comes
 * from a fixed-state generator, so every run yields the same pixels.
 */
#include "puzzle/picture.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdint>

namespace puzzle {

LoadedPicture load_picture(const QString& path) {
    // isFile is false both for a missing path and for a directory, and both are reported as
    // "missing".
    if (!QFileInfo(path).isFile()) return {builtin_picture(), {true, "missing"}};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // No screen needs more than this; a camera's 50-megapixel photograph is read scaled down
    // instead of taking hundreds of megabytes.
    constexpr int kLongestSide = 4096;
    // size() reads only the header. For example, an 8000 x 6000 photograph is scaled to 4096 x
    // 3072, keeping its shape. When the size cannot be read it is invalid (negative), and no
    // scaling is requested.
    const QSize size = reader.size();
    if (size.width() > kLongestSide || size.height() > kLongestSide) {
        reader.setScaledSize(size.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read(); // a null image for any fault, including too large a picture
    // The width and height checks also reject an image that decodes but has no pixels.
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        return {builtin_picture(), {true, "unreadable"}};
    }
    return {std::move(image), {}};
}

namespace {

// A fixed little generator: the picture must be the same on every run and machine.
class Scatter {
public:
    // Each call advances a 32-bit multiply-add state, which wraps modulo 2^32 through unsigned
    // arithmetic. It drops the lowest eight bits and reduces the rest modulo bound, so results lie
    // in 0..bound-1; bound must be positive.
    int next(int bound) {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(bound));
    }

private:
    // Fixed starting state: changing it moves, recolours and resizes every flower.
    std::uint32_t state_ = 20240611u;
};

void draw_sky(QPainter& p) {
    // Diagonal, so that tiles of open sky side by side differ too.
    QLinearGradient sky(0, 0, 1600, 720);
    // The sky covers rows 0-719; the mountains drawn later cover its lower part.
    sky.setColorAt(0.0, QColor(0x1d, 0x3b, 0x72));
    sky.setColorAt(0.55, QColor(0x6c, 0x8e, 0xc7));
    sky.setColorAt(1.0, QColor(0xf7, 0xb2, 0x67));
    p.fillRect(QRect(0, 0, 1600, 720), sky);

    // The gradient's radius equals the ellipse's, and it fades to fully transparent at the rim, so
    // the sun has a soft edge rather than a hard disc.
    QRadialGradient sun(1180, 420, 150);
    sun.setColorAt(0.0, QColor(0xff, 0xfb, 0xe0));
    sun.setColorAt(0.6, QColor(0xff, 0xd1, 0x5c));
    sun.setColorAt(1.0, QColor(0xff, 0xd1, 0x5c, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(1180, 420), 150, 150);

    p.setBrush(QColor(255, 255, 255, 220));
    // Each cloud is four overlapping, slightly translucent ellipses around one centre.
    for (const QPointF c : {QPointF(260, 170), QPointF(820, 110), QPointF(1390, 200)}) {
        p.drawEllipse(c, 110, 42);
        p.drawEllipse(c + QPointF(-70, 14), 70, 34);
        p.drawEllipse(c + QPointF(80, 10), 80, 36);
        p.drawEllipse(c + QPointF(10, -26), 60, 40);
    }

    QPen bird(QColor(0x20, 0x20, 0x30), 5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(bird);
    p.setBrush(Qt::NoBrush);
    // Each bird is two quadratic curves meeting at its centre, stroked with round caps and no
    // fill.
    for (const QPointF c : {QPointF(620, 300), QPointF(690, 260), QPointF(740, 330)}) {
        QPainterPath wing(c + QPointF(-26, -10));
        wing.quadTo(c + QPointF(-12, -16), c);
        wing.quadTo(c + QPointF(12, -16), c + QPointF(26, -10));
        p.drawPath(wing);
    }
}

void draw_balloon(QPainter& p) {
    const QPointF c(330, 340);
    const QRectF envelope(c.x() - 95, c.y() - 120, 190, 220);
    p.setPen(Qt::NoPen);
    const QColor stripes[] = {QColor(0xd6, 0x28, 0x28), QColor(0xf7, 0xd0, 0x38),
                              QColor(0x2a, 0x9d, 0x8f), QColor(0xf7, 0xd0, 0x38),
                              QColor(0xd6, 0x28, 0x28)};
    // The envelope ellipse is intersected with five equal vertical bands, each filled in its own
    // colour, so the stripes follow the ellipse's outline; with a width of 190 each band is 38
    // pixels.
    for (int i = 0; i < 5; ++i) {
        QPainterPath clip;
        clip.addEllipse(envelope);
        QPainterPath band;
        band.addRect(envelope.x() + i * envelope.width() / 5, envelope.y(), envelope.width() / 5,
                     envelope.height());
        p.setBrush(stripes[i]);
        p.drawPath(clip.intersected(band));
    }
    p.setPen(QPen(QColor(0x40, 0x30, 0x20), 3));
    // The ropes run from inside the envelope (y 428, above its bottom at 440) down to the basket's
    // top edge at y 490.
    p.drawLine(c + QPointF(-50, 88), c + QPointF(-22, 150));
    p.drawLine(c + QPointF(50, 88), c + QPointF(22, 150));
    p.setBrush(QColor(0x8b, 0x5a, 0x2b));
    p.drawRect(QRectF(c.x() - 24, c.y() + 150, 48, 36));
}

// A mountain range lit from the sun's side: every stretch of it has its own shade.
void draw_range(QPainter& p, const QColor& west, const QColor& east, const QPolygonF& outline) {
    // The gradient runs across the full 1600-pixel width and is constant vertically, so colour
    // depends only on x.
    QLinearGradient shade(0, 0, 1600, 0);
    shade.setColorAt(0.0, west);
    shade.setColorAt(1.0, east);
    p.setBrush(shade);
    p.drawPolygon(outline);
}

void draw_mountains(QPainter& p) {
    p.setPen(Qt::NoPen);
    // clang-format off
    draw_range(p, QColor(0x4a, 0x4c, 0x86), QColor(0xa8, 0x8f, 0xc0),
               {{{0, 720}, {180, 470}, {330, 600}, {560, 380}, {760, 620}, {980, 440},
                 {1250, 660}, {1450, 500}, {1600, 600}, {1600, 760}, {0, 760}}});
    // The snow polygons start at the far range's peak points (560,380) and (980,440).
    p.setBrush(Qt::white); // snow on the two highest peaks
    p.drawPolygon(QPolygonF({{560, 380}, {510, 428}, {540, 420}, {565, 440}, {600, 418}}));
    p.drawPolygon(QPolygonF({{980, 440}, {935, 478}, {970, 470}, {995, 488}, {1030, 480}}));
    // The nearer, darker range is drawn after the far one and the snow, so it covers their lower
    // parts.
    draw_range(p, QColor(0x25, 0x36, 0x5c), QColor(0x6a, 0x7f, 0x9e),
               {{{0, 780}, {260, 600}, {470, 740}, {700, 640}, {900, 760}, {1120, 620},
                 {1400, 770}, {1600, 700}, {1600, 800}, {0, 800}}});
    // clang-format on
}

void draw_lake(QPainter& p) {
    QLinearGradient water(0, 780, 1600, 980);
    water.setColorAt(0.0, QColor(0x3f, 0xa8, 0xb0));
    water.setColorAt(1.0, QColor(0x1f, 0x3e, 0x79));
    p.setPen(Qt::NoPen);
    p.setBrush(water);
    // The water spans rows 780-999; the shore drawn later covers its lower edge.
    p.drawRect(QRect(0, 780, 1600, 220));
    // The sun's reflection: short bright strokes under it.
    p.setPen(QPen(QColor(0xff, 0xe0, 0x8a, 200), 6, Qt::SolidLine, Qt::RoundCap));
    // Nine strokes 20 pixels apart from y 800 downward, centred on the sun's x of 1180, each
    // narrower by 8 on each side, with the right end also cut by (i % 3) * 20. For example, i = 4
    // gives half 58 and a line from x 1122 to 1218.
    for (int i = 0; i < 9; ++i) {
        const int y = 800 + i * 20;
        const int half = 90 - i * 8;
        p.drawLine(1180 - half, y, 1180 + half - (i % 3) * 20, y);
    }
    // A sailing boat.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7a, 0x3b, 0x1e));
    p.drawPolygon(QPolygonF({{640, 880}, {800, 880}, {770, 915}, {670, 915}}));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({{722, 870}, {722, 720}, {800, 870}}));
    p.setBrush(QColor(0xe7, 0x6f, 0x51));
    p.drawPolygon(QPolygonF({{714, 870}, {714, 750}, {655, 870}}));
}

void draw_pine(QPainter& p, QPointF base, double size) {
    p.setBrush(QColor(0x5b, 0x3a, 0x1a));
    p.drawRect(QRectF(base.x() - size * 0.08, base.y() - size * 0.25, size * 0.16, size * 0.25));
    p.setBrush(QColor(0x1f, 0x5f, 0x3a));
    for (int i = 0; i < 3; ++i) {
        const double y = base.y() - size * (0.2 + 0.28 * i);
        const double half = size * (0.42 - 0.1 * i);
        p.drawPolygon(
            QPolygonF({{base.x() - half, y}, {base.x() + half, y}, {base.x(), y - size * 0.45}}));
    }
}

void draw_shore(QPainter& p) {
    QLinearGradient meadow(0, 960, 0, 1200);
    meadow.setColorAt(0.0, QColor(0x6a, 0xb0, 0x4c));
    meadow.setColorAt(1.0, QColor(0x2f, 0x6b, 0x2a));
    p.setPen(Qt::NoPen);
    p.setBrush(meadow);
    // Two cubic curves form a wavy bank across the full width, and the path then closes along the
    // bottom corners.
    QPainterPath ground(QPointF(0, 930));
    ground.cubicTo(300, 900, 500, 1010, 800, 990);
    ground.cubicTo(1100, 970, 1300, 900, 1600, 940);
    ground.lineTo(1600, 1200);
    ground.lineTo(0, 1200);
    p.drawPath(ground);

    for (const auto& [x, y, s] : {std::tuple{90.0, 960.0, 260.0},
                                  {210.0, 990.0, 200.0},
                                  {320.0, 960.0, 150.0},
                                  {1490.0, 980.0, 230.0}}) {
        draw_pine(p, QPointF(x, y), s);
    }

    // A house on the right bank.
    p.setBrush(QColor(0xc8, 0x3e, 0x3e));
    p.drawRect(QRectF(1130, 880, 190, 130));
    p.setBrush(QColor(0x5a, 0x2d, 0x1e));
    p.drawPolygon(QPolygonF({{1110, 885}, {1225, 800}, {1340, 885}}));
    p.setBrush(QColor(0xff, 0xe6, 0x99));
    p.drawRect(QRectF(1150, 910, 44, 40));
    p.drawRect(QRectF(1256, 910, 44, 40));
    p.setBrush(QColor(0x4a, 0x2a, 0x14));
    p.drawRect(QRectF(1205, 940, 40, 70));

    // Flowers scattered over the meadow.
    Scatter scatter;
    const QColor petals[] = {QColor(0xff, 0xff, 0xff), QColor(0xf9, 0xc7, 0x4f),
                             QColor(0xe5, 0x6b, 0x9f), QColor(0x9b, 0x5d, 0xe5)};
    // Each of the 160 flowers draws its x in 0..1599, its y in 1030..1199, a radius of 5..10 and
    // one of four petal colours, plus a centre of radius r / 2.5. Adding or removing next() calls
    // changes every later flower.
    for (int i = 0; i < 160; ++i) {
        const QPointF c(scatter.next(1600), 1030 + scatter.next(170));
        const double r = 5 + scatter.next(6);
        p.setBrush(petals[scatter.next(4)]);
        p.drawEllipse(c, r, r);
        p.setBrush(QColor(0xf4, 0xa2, 0x61));
        p.drawEllipse(c, r / 2.5, r / 2.5);
    }
}

} // namespace

QImage builtin_picture() {
    // A new QImage's pixels are uninitialised, so the black fill defines any pixel no layer
    // paints.
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_sky(p);
    draw_balloon(p);
    draw_mountains(p);
    draw_lake(p);
    draw_shore(p);
    return image;
}

} // namespace puzzle
