// A game's steps, moves and time, and the event lines they make.

#include "puzzle/event_log.h"
#include "puzzle/game.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace puzzle {
namespace {

using nlohmann::json;

// Parses each newline-separated line on its own, so a line that is not complete JSON throws and
// fails the test.
std::vector<json> lines_of(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// The cell holding `tile`.
int cell_of(const Board& board, int tile) {
    for (int cell = 0; cell < board.cell_count(); ++cell) {
        if (board.tile_at(cell) == tile) return cell;
    }
    return -1;
}

TEST(Game, PickDropAndSwapUntilSolvedThenNothing) {
    PuzzleGame game(3, 3, 99);
    game.new_round(1000);
    const int fewest = game.board().swaps_to_solve();

    // Pick and put back: no move.
    EXPECT_EQ(game.activate(4, 1100).kind, GameStep::Kind::Pick);
    EXPECT_EQ(game.held_cell(), 4);
    EXPECT_EQ(game.activate(4, 1200).kind, GameStep::Kind::Drop);
    EXPECT_EQ(game.held_cell(), -1);
    EXPECT_EQ(game.moves(), 0);
    // On a 3 x 3 board the cells run 0..8, so cell 9 is off the board and gives None.
    EXPECT_EQ(game.activate(9, 1200).kind, GameStep::Kind::None) << "off the board";

    std::int64_t now = 2000;
    GameStep last;
    // Puts the right tile into each wrong cell with one pick and one swap, the strategy the board
    // tests show takes exactly swaps_to_solve moves.
    for (int cell = 0; cell < 9; ++cell) {
        if (game.board().tile_at(cell) == cell) continue;
        const int from = cell_of(game.board(), cell);
        ASSERT_EQ(game.activate(from, now += 100).kind, GameStep::Kind::Pick);
        last = game.activate(cell, now += 100);
        ASSERT_EQ(last.kind, GameStep::Kind::Swap);
        EXPECT_EQ(last.other, from);
        EXPECT_EQ(game.board().tile_at(cell), cell);
    }
    EXPECT_TRUE(last.solved);
    EXPECT_TRUE(game.solved());
    EXPECT_EQ(game.moves(), fewest);
    // The round started at 1000 and was solved at now, so any later time reports now - 1000.
    EXPECT_EQ(game.elapsed_ms(now + 5000), now - 1000) << "the time stops at the solve";
    EXPECT_EQ(game.activate(0, now + 100).kind, GameStep::Kind::None);

    // The new round starts its clock at 50000, so at 50250 elapsed_ms gives 250, and the round
    // counter reaches 2.
    game.new_round(50000);
    EXPECT_FALSE(game.solved());
    EXPECT_EQ(game.moves(), 0);
    EXPECT_EQ(game.round(), 2);
    EXPECT_EQ(game.elapsed_ms(50250), 250);
}

TEST(EventLog, WritesOneFlushedJsonLinePerEvent) {
    std::ostringstream out;
    EventLog log(&out);
    PuzzleGame game(2, 2, 5);
    game.new_round(0);
    const ScreenLayout layout{
        {10, 20, 800, 600},
        {30, 90, 400, 300},
        {{30, 90, 200, 150}, {230, 90, 200, 150}, {30, 240, 200, 150}, {230, 240, 200, 150}}};
    // The picture source marks the built-in picture with the reason missing, which the start line
    // logs as picture and picture_problem.
    log.start(12, game, {true, "missing"}, layout);
    const int from = cell_of(game.board(), 0);
    // from holds tile 0, so activating it picks, and activating cell 0 next swaps, giving one
    // move.
    log.step(20, game, game.activate(from, 20), "dwell");
    log.step(30, game, game.activate(0, 30), "click");
    log.step(31, game, game.activate(3, 31), "click"); // Pick or Drop, whichever the deal gives
    log.quit(40, "escape");

    const auto lines = lines_of(out.str());
    // Five lines: start, pick, swap, the third activation's line, and quit.
    ASSERT_EQ(lines.size(), 5U);
    const json& start = lines[0];
    EXPECT_EQ(start["event"], "start");
    EXPECT_EQ(start["t_ms"], 12);
    EXPECT_EQ(start["seed"], "5");
    EXPECT_EQ(start["rows"], 2);
    EXPECT_EQ(start["layout"].size(), 4U);
    EXPECT_EQ(start["picture"], "builtin");
    EXPECT_EQ(start["picture_problem"], "missing");
    EXPECT_EQ(start["window"], (json{{"x", 10}, {"y", 20}, {"width", 800}, {"height", 600}}));
    EXPECT_EQ(start["cells"][3]["x"], 230);

    EXPECT_EQ(lines[1]["event"], "pick");
    EXPECT_EQ(lines[1]["cell"], from);
    EXPECT_EQ(lines[1]["tile"], 0);
    EXPECT_EQ(lines[1]["by"], "dwell");
    EXPECT_EQ(lines[2], (json{{"event", "swap"},
                              {"t_ms", 30},
                              {"from", from},
                              {"to", 0},
                              {"moves", 1},
                              {"by", "click"}}));
    EXPECT_EQ(lines[4], (json{{"event", "quit"}, {"t_ms", 40}, {"by", "escape"}}));
    // Readable by people too: the event's name comes first.
    EXPECT_EQ(out.str().rfind("{\"event\":\"start\",\"t_ms\":12,", 0), 0U);
}

TEST(EventLog, NoFileWritesNothingAndAFailingFileIsReported) {
    PuzzleGame game(2, 2, 1);
    // With no stream nothing is written and the log stays good; a stream already set bad makes
    // good() false once the log writes.
    EventLog none(nullptr);
    none.quit(1, "window");
    EXPECT_TRUE(none.good());

    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EventLog log(&broken);
    log.quit(1, "window");
    EXPECT_FALSE(log.good());
}

} // namespace
} // namespace puzzle
