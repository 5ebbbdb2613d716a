/*
 * Runs the game window. A timer polls the global cursor and feeds it, as a dwell target, to the
 * DwellTracker; act() turns a fired target into a game step or a win-screen choice and logs it
 * through EventLog. resizeEvent computes the geometry that painting, hit-testing and the logged
 * screen layout all share. Whenever what lies under the cursor changes without the player moving
 * (a new round, the win, a resize or move, a click), the current rest is consumed, so the new
 * target must be rested on afresh. Logging starts at the first poll that finds the window exposed.
 * Quit is logged once, by whichever of quit() or closeEvent comes first.
 */
#include "puzzle/puzzle_window.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <algorithm>

namespace puzzle {

namespace {

const QColor kBackground(0x1e, 0x26, 0x30);
const QColor kText(0xf2, 0xf2, 0xf2);
const QColor kNotice(0xff, 0xc1, 0x4d);
const QColor kHeld(0xff, 0xd1, 0x3b);
const QColor kRing(0x4d, 0xc3, 0xff);

QFont font_of_height(const QWidget& widget, int pixels, bool bold = false) {
    QFont font = widget.font();
    // Sizes below 8 pixels are raised to 8, so tiny windows still get readable text.
    font.setPixelSize(std::max(pixels, 8));
    font.setBold(bold);
    return font;
}

// Draws text in `box`, wrapped, in the largest font up to `pixels` high that fits it: the
// texts' lengths differ a lot between languages and window sizes.
void draw_fitted(QPainter& p, const QRect& box, int align, const QString& text, int pixels) {
    // Starts from the painter's current font, so a bold face set by the caller carries over. It
    // shrinks one pixel at a time until the wrapped bounding rectangle lies inside box, stopping
    // at 8 pixels even if the text still overflows. The chosen font stays set on the painter.
    QFont font = p.font();
    font.setPixelSize(std::max(pixels, 8));
    const int flags = align | Qt::TextWordWrap;
    while (font.pixelSize() > 8 &&
           !box.contains(QFontMetrics(font).boundingRect(box, flags, text), false)) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    p.setFont(font);
    p.drawText(box, flags, text);
}

} // namespace

QString format_duration(std::int64_t ms) {
    // Negative durations count as zero, and minutes are unpadded below an hour: 65000 ms gives
    // "1:05", and 3723000 ms gives "1:02:03".
    const std::int64_t s = std::max<std::int64_t>(ms, 0) / 1000;
    const auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, u'0'); };
    if (s >= 3600) return QString("%1:%2:%3").arg(s / 3600).arg(two(s / 60 % 60), two(s % 60));
    return QString("%1:%2").arg(s / 60).arg(two(s % 60));
}

PuzzleWindow::PuzzleWindow(Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), game_(setup_.tiles, setup_.tiles, setup_.seed),
      log_(setup_.events) {
    // The default clock counts from construction and captures this, so it is valid only while this
    // window exists.
    if (!setup_.clock) {
        default_clock_.start();
        setup_.clock = [this] { return default_clock_.elapsed(); };
    }
    // "missing" gets its own notice; any other problem word gets the unreadable one.
    if (setup_.picture.source.builtin) {
        notice_ = setup_.picture.source.problem == "missing"
                      ? tr("image/main.jpg was not found: playing the built-in picture.")
                      : tr("image/main.jpg could not be read as a picture: playing the built-in "
                           "picture.");
    }
    setWindowTitle(tr("Picture puzzle"));
    setMouseTracking(true);
    // Strong focus lets Escape reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The round starts at construction, so its time includes any wait before the window first
    // appears.
    game_.new_round(setup_.clock());
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(QCursor::pos()); });
    if (setup_.poll_timer) poll_timer_.start(kPollMs);
}

void PuzzleWindow::poll(QPoint global_cursor) {
    const std::int64_t now = setup_.clock();
    if (!start_logged_) {
        // The first start line waits until the window is on the screen, so that its geometry
        // is where the player sees the cells.
        if (!isVisible() || windowHandle() == nullptr || !windowHandle()->isExposed()) return;
        log_.start(now, game_, setup_.picture.source, screen_layout());
        start_logged_ = true;
        cursor_ = mapFromGlobal(global_cursor);
        // The first poll only records the cursor and consumes its rest; dwelling starts with the
        // next poll.
        screen_changed(now); // the pointer was resting there before the game appeared
        return;
    }
    const QPoint local = mapFromGlobal(global_cursor);
    cursor_ = local;
    // update() returns a target once the rest on it completes, and act() plays it.
    if (const auto fired = dwell_.update(now, {local.x(), local.y()}, target_at(local))) {
        act(*fired, "dwell");
    }
    // Showing or hiding the ring also changes the dashed highlight of the rested-on target, so the
    // whole window is repainted then.
    const bool ring_was_shown = ring_.has_value();
    update_ring(dwell_.ring_progress(now), local);
    if (ring_.has_value() != ring_was_shown) update(); // the rested-on target's highlight

    // The header is repainted only when the whole second changes, for example from 1999 ms (1) to
    // 2000 ms (2). Once the board is solved the time stops, so these repaints stop too.
    const std::int64_t seconds = game_.elapsed_ms(now) / 1000;
    if (seconds != shown_seconds_) {
        shown_seconds_ = seconds;
        update(geometry_.header);
    }
}

int PuzzleWindow::target_at(QPoint local) const {
    // Points outside the window never count as a target.
    if (!rect().contains(local)) return kNoTarget;
    if (game_.solved()) {
        const int button = geometry_.button_at(local);
        // While solved, only the buttons are targets, offset by kButtonBase, so kQuit becomes
        // 1001.
        return button < 0 ? kNoTarget : kButtonBase + button;
    }
    const int cell = geometry_.cell_at(local);
    return cell < 0 ? kNoTarget : cell;
}

void PuzzleWindow::act(int target, std::string_view by) {
    const std::int64_t now = setup_.clock();
    // On the win screen, only the two button targets do anything; other targets are ignored.
    if (game_.solved()) {
        if (target == kButtonBase + kPlayAgain) {
            log_.again(now, by);
            new_round();
        } else if (target == kButtonBase + kQuit) {
            quit(by);
        }
        return;
    }
    // Every step, including Kind::None, is passed to the log with what caused it.
    const GameStep step = game_.activate(target, now);
    log_.step(now, game_, step, by);
    // The solved line records the buttons' screen rectangles. Consuming the rest here keeps a
    // cursor still resting on the last cell from dwelling on whatever now lies under it.
    if (step.solved) {
        log_.solved(now, game_, to_screen(geometry_.again_button),
                    to_screen(geometry_.quit_button));
        screen_changed(now);
    }
    update();
}

void PuzzleWindow::new_round() {
    const std::int64_t now = setup_.clock();
    game_.new_round(now);
    // Before the first start line, the first exposed poll writes it instead.
    if (start_logged_) log_.start(now, game_, setup_.picture.source, screen_layout());
    screen_changed(now);
    update();
}

void PuzzleWindow::screen_changed(std::int64_t now_ms) {
    // What now lies under a resting cursor was not what the player rested on.
    dwell_.consume(now_ms, {cursor_.x(), cursor_.y()}, target_at(cursor_));
    update_ring(std::nullopt, cursor_);
}

void PuzzleWindow::quit(std::string_view by) {
    if (!quit_logged_) {
        log_.quit(setup_.clock(), by);
        quit_logged_ = true;
    }
    close();
}

ScreenRect PuzzleWindow::to_screen(const QRect& local) const {
    // Only the top-left corner is mapped, because the size is the same in both coordinate systems.
    const QPoint at = mapToGlobal(local.topLeft());
    return {at.x(), at.y(), local.width(), local.height()};
}

ScreenLayout PuzzleWindow::screen_layout() const {
    ScreenLayout layout{to_screen(rect()), to_screen(geometry_.board), {}};
    for (const QRect& cell : geometry_.cells) layout.cells.push_back(to_screen(cell));
    return layout;
}

int PuzzleWindow::ring_radius() const {
    // Scales with the window, with a floor of 30: a height of 1080 gives 49.
    return std::max(30, height() / 22);
}

QRect PuzzleWindow::ring_rect(QPoint at) const {
    // The extra 4 pixels and the odd side 2r+1 keep the antialiased stroke inside the repainted
    // area, centred on at.
    const int r = ring_radius() + 4;
    return {at.x() - r, at.y() - r, 2 * r + 1, 2 * r + 1};
}

void PuzzleWindow::update_ring(std::optional<double> ring, QPoint at) {
    // Nothing is repainted when the progress is unchanged and the ring is either hidden or still
    // at the same spot. Otherwise both the old area and the new one are repainted.
    if (ring == ring_ && (!ring || at == ring_at_)) return;
    if (ring_) update(ring_rect(ring_at_));
    if (ring) update(ring_rect(at));
    ring_ = ring;
    ring_at_ = at;
}

void PuzzleWindow::resizeEvent(QResizeEvent* /*event*/) {
    const auto& picture = setup_.picture.image;
    // lay_out gives the board the picture's shape, so stretching with IgnoreAspectRatio only
    // absorbs rounding.
    geometry_ = lay_out(size(), picture.size(), game_.board().rows(), game_.board().cols());
    board_picture_ = QPixmap::fromImage(
        picture.scaled(geometry_.board.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The dwell rule depends on the window's height and is reset on every resize.
    dwell_.set_rule(DwellRule::for_height(height()));
    geometry_changed();
}

void PuzzleWindow::moveEvent(QMoveEvent* /*event*/) {
    geometry_changed();
}

void PuzzleWindow::geometry_changed() {
    // The cells moved under the pointer (a window manager maximising the window, say): a
    // resting pointer did not choose what now lies under it.
    cursor_ = mapFromGlobal(QCursor::pos());
    screen_changed(setup_.clock());
    // Layout lines follow only after the start line, so the log never begins with a layout.
    if (start_logged_) log_.layout(setup_.clock(), screen_layout());
}

void PuzzleWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int target = target_at(at);
    // Clicks on no target are ignored entirely and leave the current rest untouched.
    if (target == kNoTarget) return;
    cursor_ = at;
    // Consumed before acting, so the rest that led to the click cannot fire the same target again.
    dwell_.consume(setup_.clock(), {at.x(), at.y()}, target);
    update_ring(std::nullopt, at);
    act(target, "click");
}

void PuzzleWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        quit("escape");
        return;
    }
    // Other keys go to the base class, keeping its default handling.
    QWidget::keyPressEvent(event);
}

void PuzzleWindow::closeEvent(QCloseEvent* event) {
    if (!quit_logged_) {
        log_.quit(setup_.clock(), "window");
        quit_logged_ = true;
    }
    // Stopping the timer prevents polls, and so dwell actions, after the window has closed.
    poll_timer_.stop();
    QWidget::closeEvent(event);
}

void PuzzleWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    paint_header(p);
    if (game_.solved()) {
        paint_win_screen(p);
    } else {
        paint_board(p);
    }
    // The ring is drawn last so that it lies over the board and the win panel.
    paint_ring(p);
}

void PuzzleWindow::paint_header(QPainter& p) {
    // Margins of a third of the header's height on each side; the counters use 30% of the height.
    // For example, a 90-pixel header gives 30-pixel margins and 27-pixel text.
    const QRect area = geometry_.header.adjusted(geometry_.header.height() / 3, 0,
                                                 -geometry_.header.height() / 3, 0);
    const int line = area.height() * 3 / 10;
    const std::int64_t now = setup_.clock();
    const QString counters = tr("Moves: %1").arg(game_.moves()) + QStringLiteral("    ") +
                             tr("Time: %1").arg(format_duration(game_.elapsed_ms(now)));
    p.setFont(font_of_height(*this, line, true));
    p.setPen(kText);
    p.drawText(area, Qt::AlignRight | Qt::AlignVCenter, counters);
    // The hint may use only the space left of the counters, minus one line's height as a gap.
    const int counters_width = p.fontMetrics().horizontalAdvance(counters) + line;

    const QString hint = game_.solved()
                             ? tr("Rest the cursor on a button to choose.")
                             : tr("Rest the cursor on a tile to pick it up, then on another "
                                  "tile to swap them.");
    const QRect text_area = area.adjusted(0, 0, -counters_width, 0);
    if (notice_.isEmpty()) {
        draw_fitted(p, text_area, Qt::AlignLeft | Qt::AlignVCenter, hint, line);
        return;
    }
    // With a notice, the top half shows it in amber, bottom-aligned, and the bottom half shows the
    // hint, top-aligned at four fifths of the size.
    const QRect top(text_area.x(), text_area.y(), text_area.width(), text_area.height() / 2);
    const QRect bottom = text_area.adjusted(0, text_area.height() / 2, 0, 0);
    p.setPen(kNotice);
    draw_fitted(p, top, Qt::AlignLeft | Qt::AlignBottom, notice_, line);
    p.setPen(kText);
    draw_fitted(p, bottom, Qt::AlignLeft | Qt::AlignTop, hint, line * 4 / 5);
}

void PuzzleWindow::paint_board(QPainter& p) {
    const Board& board = game_.board();
    const QPoint origin = geometry_.board.topLeft();
    for (int cell = 0; cell < board.cell_count(); ++cell) {
        // tile_at(cell) names which part of the picture this cell shows. That part is the
        // same-numbered cell's rectangle moved into the pixmap's coordinates, which works because
        // the cells tile the board exactly and the pixmap has the board's size.
        const QRect to = geometry_.cells[static_cast<std::size_t>(cell)];
        const QRect from =
            geometry_.cells[static_cast<std::size_t>(board.tile_at(cell))].translated(-origin);
        // One pixel of background between tiles shows the grid.
        p.drawPixmap(to.adjusted(1, 1, -1, -1), board_picture_, from.adjusted(1, 1, -1, -1));
    }

    // Line width grows with the window, never below 4 pixels.
    const int edge = std::max(4, height() / 150);
    // The cell being rested on is marked only while its ring shows, like the ring itself.
    const int hovered = ring_ ? dwell_.resting_target() : kNoTarget;
    if (game_.held_cell() >= 0) {
        const QRect held = geometry_.cells[static_cast<std::size_t>(game_.held_cell())];
        p.fillRect(held, QColor(255, 255, 255, 70));
        p.setPen(QPen(kHeld, edge));
        p.setBrush(Qt::NoBrush);
        p.drawRect(held.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2));
    }
    // The held cell already has its own frame, so the dashed mark skips it.
    if (hovered >= 0 && hovered < board.cell_count() && hovered != game_.held_cell()) {
        const QRect cell = geometry_.cells[static_cast<std::size_t>(hovered)];
        p.setPen(QPen(QColor(255, 255, 255, 200), std::max(2, edge / 2), Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell.adjusted(edge, edge, -edge, -edge));
    }
}

void PuzzleWindow::paint_win_screen(QPainter& p) {
    // The solved picture is shown whole, dimmed so the panel stands out.
    p.drawPixmap(geometry_.board, board_picture_);
    p.fillRect(geometry_.board, QColor(0, 0, 0, 60));

    const QRect panel = geometry_.panel;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x18, 0x22, 215));
    p.drawRoundedRect(panel, panel.height() / 16.0, panel.height() / 16.0);

    const int pad = panel.height() / 14;
    const QRect title(panel.x(), panel.y() + pad, panel.width(), panel.height() / 5);
    p.setPen(kText);
    p.setFont(font_of_height(*this, title.height() * 7 / 10, true));
    draw_fitted(p, title, Qt::AlignCenter, tr("Well done!"), title.height() * 7 / 10);

    const std::int64_t now = setup_.clock();
    const QRect stats(panel.x(), title.bottom() + 1, panel.width(), panel.height() / 8);
    p.setFont(font_of_height(*this, stats.height() * 6 / 10));
    draw_fitted(p, stats, Qt::AlignCenter,
                tr("Time: %1").arg(format_duration(game_.elapsed_ms(now))) +
                    QStringLiteral("      ") + tr("Moves: %1").arg(game_.moves()),
                stats.height() * 6 / 10);

    // Subtracting kButtonBase turns a resting button target back into kPlayAgain or kQuit for
    // comparison with each button's id.
    const int hovered = (ring_ ? dwell_.resting_target() : kNoTarget) - kButtonBase;
    const auto button = [&](const QRect& r, int id, const QString& label, const QColor& colour) {
        p.setPen(id == hovered ? QPen(Qt::white, std::max(3, r.height() / 30)) : Qt::NoPen);
        p.setBrush(id == hovered ? colour.lighter(125) : colour);
        p.drawRoundedRect(r, r.height() / 6.0, r.height() / 6.0);
        p.setPen(kText);
        p.setFont(font_of_height(*this, r.height() / 4, true));
        draw_fitted(p, r.adjusted(r.height() / 8, 0, -r.height() / 8, 0), Qt::AlignCenter, label,
                    r.height() / 4);
    };
    button(geometry_.again_button, kPlayAgain, tr("Play again"), QColor(0x2a, 0x8a, 0x4a));
    button(geometry_.quit_button, kQuit, tr("Quit"), QColor(0x9a, 0x35, 0x35));
}

void PuzzleWindow::paint_ring(QPainter& p) {
    if (!ring_) return;
    const int r = ring_radius();
    const int thickness = std::max(6, r / 3);
    // The circle is inset by half the stroke's thickness, so the stroke stays within radius r of
    // the ring's centre.
    const QRectF circle(ring_at_.x() - r + thickness / 2.0, ring_at_.y() - r + thickness / 2.0,
                        2 * r - thickness, 2 * r - thickness);
    p.setBrush(Qt::NoBrush);
    // A dim full circle shows the whole track, and the coloured arc over it shows the progress.
    p.setPen(QPen(QColor(0, 0, 0, 120), thickness));
    p.drawEllipse(circle);
    p.setPen(QPen(kRing, thickness, Qt::SolidLine, Qt::FlatCap));
    // Qt's angles are sixteenths of a degree, counter-clockwise: start at 12 o'clock, fill
    // clockwise.
    p.drawArc(circle, 90 * 16, -static_cast<int>(*ring_ * 360 * 16));
}

} // namespace puzzle
