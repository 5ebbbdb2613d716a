// The game's window on the offscreen platform, on an injected clock: played by resting the
// pointer alone and by clicks, its win screen, Escape, the picture's notice, and what it draws.

#include "puzzle/puzzle_window.h"
#include "puzzle/translation.h"

#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace puzzle {
namespace {

using nlohmann::json;

// Holds the injected clock now_, the event stream and the window; the clock moves only when rest
// advances it, so every logged time is set by the test.
class Window : public testing::Test {
protected:
    // Shows the game with the pointer over `pointer_cell` (or in the header) when it appears.
    void open(LoadedPicture picture, int pointer_cell = -1) {
        PuzzleWindow::Setup setup{3,    7, std::move(picture), &events_, [this] { return now_; },
                                  false};
        window_ = std::make_unique<PuzzleWindow>(std::move(setup));
        window_->resize(1280, 1024);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        const QPoint at =
            pointer_cell >= 0 ? cell_centre(pointer_cell) : window_->mapToGlobal(QPoint(10, 10));
        // One poll after showing logs the start line and nothing else.
        rest(at, PuzzleWindow::kPollMs); // the first poll on the screen: "start"
        ASSERT_EQ(names(), std::vector<std::string>{"start"});
    }
    void open(int pointer_cell = -1) {
        open(load_picture(ZYTA_FIXTURES_DIR "/photos/chelsea.jpg"), pointer_cell);
    }

    QPoint cell_centre(int cell) const {
        return window_->mapToGlobal(window_->layout_now().cells.at(cell).center());
    }
    // The pointer rests at `at` (global) for `ms`, polled as the window's timer does.
    void rest(QPoint at, int ms) {
        // Moves the real cursor too, because later sweeps start from QCursor::pos().
        QCursor::setPos(at);
        // The clock advances before each poll, so a rest covers ms rounded up to whole poll
        // intervals.
        for (int t = 0; t < ms; t += PuzzleWindow::kPollMs) {
            now_ += PuzzleWindow::kPollMs;
            window_->poll(at);
        }
    }
    // The pointer sweeps from `from` to `to` quickly, as a hand crossing the board.
    void sweep(QPoint from, QPoint to) {
        // Ten single polls, each a tenth of the way, so the cursor never stays near one point long
        // enough to rest; the last poll is at `to`.
        for (int i = 1; i <= 10; ++i) rest(from + (to - from) * i / 10, PuzzleWindow::kPollMs);
    }
    std::vector<json> lines() const {
        std::vector<json> out;
        std::istringstream in(events_.str());
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const json& line : lines()) out.push_back(line["event"]);
        return out;
    }
    // Plays the board to the end, by rests or by clicks; returns the swaps made.
    int play_to_the_end(bool click) {
        // Tracks a copy of the dealt layout. For each wrong cell it visits the cell holding the
        // right tile, then the cell itself, and swaps the copy to match.
        std::vector<int> layout = lines().front()["layout"];
        int swaps = 0;
        for (int cell = 0; cell < static_cast<int>(layout.size()); ++cell) {
            if (layout[cell] == cell) continue;
            const int from =
                static_cast<int>(std::find(layout.begin(), layout.end(), cell) - layout.begin());
            for (const int target : {from, cell}) {
                // With clicks, each click is still followed by the 1000 ms rest, so a rest that
                // acted again would show as an extra line.
                sweep(QCursor::pos(), cell_centre(target));
                if (click) {
                    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                                      window_->mapFromGlobal(cell_centre(target)));
                }
                rest(cell_centre(target), 1000);
            }
            std::swap(layout[cell], layout[from]);
            ++swaps;
        }
        return swaps;
    }

    std::int64_t now_ = 0;
    std::ostringstream events_;
    std::unique_ptr<PuzzleWindow> window_;
};

TEST_F(Window, IsSolvedByRestingThePointerAloneThenPlaysAgainAndQuitsWithEscape) {
    open(4);
    rest(cell_centre(4), 2000);
    ASSERT_EQ(names(), std::vector<std::string>{"start"})
        << "the pointer resting where the window appeared picks nothing";
    // Nor when the window changes size under it (as when a window manager maximises it).
    const QPoint still = cell_centre(4);
    // The resize logs a layout line with the new cells but starts no rest that picks.
    window_->resize(1200, 1000);
    rest(still, 2000);
    ASSERT_EQ(names(), (std::vector<std::string>{"start", "layout"}));
    EXPECT_EQ(lines().back()["cells"][4]["width"], window_->layout_now().cells[4].width());

    const int swaps = play_to_the_end(false);
    ASSERT_TRUE(window_->game().solved());
    const auto played = lines();
    // start and layout, one pick and one swap per swap, then solved.
    ASSERT_EQ(played.size(), 2U + 2 * swaps + 1) << events_.str();
    for (int i = 0; i < swaps; ++i) {
        EXPECT_EQ(played[2 + 2 * i]["event"], "pick");
        EXPECT_EQ(played[3 + 2 * i]["event"], "swap");
        EXPECT_EQ(played[3 + 2 * i]["by"], "dwell");
    }
    const json solved = played.back();
    EXPECT_EQ(solved["event"], "solved");
    EXPECT_EQ(solved["moves"], swaps);
    // Each swap takes two rests and two sweeps on the injected clock, which puts the solve time
    // above 1600 ms per swap.
    EXPECT_GT(solved["time_ms"].get<int>(), swaps * 1600);
    EXPECT_FALSE(window_->grab().isNull()); // the win screen draws

    // The pointer rested on the last cell when the win screen came: nothing happens there.
    rest(QCursor::pos(), 2000);
    EXPECT_EQ(lines().size(), played.size());

    // Centre of the rectangle that the solved line logs for the named button.
    const auto button = [&](const char* name) {
        const json r = solved[name];
        return QPoint(r["x"].get<int>() + r["width"].get<int>() / 2,
                      r["y"].get<int>() + r["height"].get<int>() / 2);
    };
    sweep(QCursor::pos(), button("again_button"));
    rest(button("again_button"), 1000);
    const auto again = lines();
    ASSERT_EQ(again.size(), played.size() + 2);
    EXPECT_EQ(again[played.size()]["event"], "again");
    EXPECT_EQ(again.back()["event"], "start");
    EXPECT_EQ(again.back()["round"], 2);
    EXPECT_NE(again.back()["layout"], played.front()["layout"]);
    EXPECT_FALSE(window_->game().solved());

    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_EQ(lines().back(), (json{{"event", "quit"}, {"t_ms", now_}, {"by", "escape"}}));
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(Window, ClicksActAtOnceAndTheRestThereDoesNotActAgain) {
    open();
    const int swaps = play_to_the_end(true);
    const auto played = lines();
    // With no layout line, the count is start, two lines per swap and solved.
    ASSERT_EQ(played.size(), 1U + 2 * swaps + 1) << events_.str();
    for (std::size_t i = 1; i + 1 < played.size(); ++i) EXPECT_EQ(played[i]["by"], "click");
    EXPECT_EQ(played.back()["event"], "solved");

    const json quit = played.back()["quit_button"];
    const QPoint at(quit["x"].get<int>() + 10, quit["y"].get<int>() + 10);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, window_->mapFromGlobal(at));
    EXPECT_EQ(lines().back()["event"], "quit");
    EXPECT_EQ(lines().back()["by"], "click");
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(Window, ShowsTheRingOnlyAfterTheDelayAndDropsAPickedTileWhenRestedOnAgain) {
    open();
    sweep(QCursor::pos(), cell_centre(2));
    // The sweep ends with a poll on cell 2, so 150 ms more is still before the ring shows; after
    // 450 ms in all it shows past 0.3.
    rest(cell_centre(2), 150);
    EXPECT_FALSE(window_->ring());
    rest(cell_centre(2), 300);
    ASSERT_TRUE(window_->ring());
    EXPECT_GT(*window_->ring(), 0.3);
    EXPECT_FALSE(window_->grab().isNull()); // the ring draws
    rest(cell_centre(2), 500);
    // After 950 ms the rest has fired: cell 2's tile is held and the ring is gone.
    EXPECT_EQ(window_->game().held_cell(), 2);
    EXPECT_FALSE(window_->ring());

    // Leaving and coming back starts a new rest on cell 2, and activating the held cell again
    // drops the tile.
    sweep(cell_centre(2), cell_centre(5));
    sweep(cell_centre(5), cell_centre(2));
    rest(cell_centre(2), 900);
    EXPECT_EQ(window_->game().held_cell(), -1);
    EXPECT_EQ(names(), (std::vector<std::string>{"start", "pick", "drop"}));
}

TEST_F(Window, DrawsEachTileOfThePictureInItsCell) {
    const LoadedPicture picture = load_picture("/nonexistent/image/main.jpg");
    open(picture);
    const QImage shown = window_->grab().toImage();
    const GameGeometry& g = window_->layout_now();
    const QImage scaled = picture.image.scaled(g.board.size());
    for (int cell = 0; cell < 9; ++cell) {
        const int tile = window_->game().board().tile_at(cell);
        // A point a quarter into the cell, away from the grid lines.
        const QPoint in_cell =
            g.cells[cell].topLeft() + QPoint(g.cells[cell].width() / 4, g.cells[cell].height() / 4);
        // The same offset inside the tile's home cell, taken relative to the board's top-left
        // because the scaled picture starts at 0,0.
        const QPoint in_tile =
            in_cell - g.cells[cell].topLeft() + g.cells[tile].topLeft() - g.board.topLeft();
        const QRgb got = shown.pixel(in_cell);
        const QRgb want = scaled.pixel(in_tile);
        EXPECT_NEAR(qRed(got), qRed(want), 24) << "cell " << cell;
        EXPECT_NEAR(qGreen(got), qGreen(want), 24) << "cell " << cell;
        EXPECT_NEAR(qBlue(got), qBlue(want), 24) << "cell " << cell;
    }
}

TEST_F(Window, SaysWhenThePictureIsMissingInTheUsersLanguage) {
    QTranslator japanese;
    ASSERT_TRUE(install_translation(japanese, QLocale(QLocale::Japanese, QLocale::Japan)));
    open(load_picture("/nonexistent/image/main.jpg"));
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("絵合わせパズル"));
    EXPECT_TRUE(window_->notice().contains("image/main.jpg")) << window_->notice().toStdString();
    EXPECT_TRUE(window_->notice().contains(QString::fromUtf8("内蔵")));
    // The start line was written while the Japanese translation was installed, yet its picture
    // fields read builtin and missing.
    QCoreApplication::removeTranslator(&japanese);
    rest(cell_centre(0), 25);
    EXPECT_EQ(lines().front()["picture"], "builtin");
    EXPECT_EQ(lines().front()["picture_problem"], "missing");
}

} // namespace
} // namespace puzzle
