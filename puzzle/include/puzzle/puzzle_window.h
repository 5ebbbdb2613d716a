#pragma once
// The game's window: draws the board, the held tile, the progress ring and the win screen,
// and turns the pointer into game steps. The pointer is polled on a timer rather than
// followed through mouse events, because the cursor is usually moved by the hand
// controller, which warps the pointer without buttons and leaves it resting: a resting
// pointer sends no events, yet its dwell must complete.

#include "puzzle/dwell.h"
#include "puzzle/event_log.h"
#include "puzzle/game.h"
#include "puzzle/picture.h"
#include "puzzle/screen_layout.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

namespace puzzle {

class PuzzleWindow : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        int tiles = 3; // per side
        std::uint64_t seed = 0;
        LoadedPicture picture;
        std::ostream* events = nullptr; // the event file, or null
        // Milliseconds on a monotonic clock; by default since the window was made.
        std::function<std::int64_t()> clock;
        // Polls the pointer on a timer; tests that call poll() themselves turn it off.
        bool poll_timer = true;
    };

    explicit PuzzleWindow(Setup setup, QWidget* parent = nullptr);

    // One look at the pointer (global screen coordinates). The poll timer calls it with the
    // pointer's position every kPollMs; tests call it directly.
    void poll(QPoint global_cursor);
    static constexpr int kPollMs = 25;

    const PuzzleGame& game() const { return game_; }
    const GameGeometry& layout_now() const { return geometry_; }
    // The ring's fill while it shows, else nothing.
    std::optional<double> ring() const { return ring_; }
    // The header's notice about the picture (empty when image/main.jpg was played).
    const QString& notice() const { return notice_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Dwell targets: cells are 0..n-1, the win screen's buttons come after kButtonBase so that
    // a rest can never carry over from a cell to a button.
    static constexpr int kButtonBase = 1000;

    int target_at(QPoint local) const;
    void act(int target, std::string_view by);
    void new_round();
    void screen_changed(std::int64_t now_ms);
    void geometry_changed();
    void quit(std::string_view by);
    ScreenRect to_screen(const QRect& local) const;
    ScreenLayout screen_layout() const;
    void update_ring(std::optional<double> ring, QPoint at);
    int ring_radius() const;
    QRect ring_rect(QPoint at) const;

    void paint_header(QPainter& p);
    void paint_board(QPainter& p);
    void paint_win_screen(QPainter& p);
    void paint_ring(QPainter& p);

    Setup setup_;
    QElapsedTimer default_clock_;
    PuzzleGame game_;
    DwellTracker dwell_;
    EventLog log_;
    QString notice_;
    GameGeometry geometry_;
    QPixmap board_picture_; // the picture scaled to the board, remade on resize
    QTimer poll_timer_;
    bool start_logged_ = false;
    bool quit_logged_ = false;
    QPoint cursor_{-1, -1}; // window coordinates at the last poll
    std::optional<double> ring_;
    QPoint ring_at_; // where the ring is drawn (window coordinates)
    std::int64_t shown_seconds_ = -1;
};

// "1:05", "1:02:03": a duration for the texts.
QString format_duration(std::int64_t ms);

} // namespace puzzle
