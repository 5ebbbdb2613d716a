#pragma once
// One game of the puzzle: a shuffled board, the tile the player holds, moves and time.
//
// Playing means activating cells (by resting the cursor on them or by a click): the first
// activation picks the tile up, activating the same cell again puts it back, activating
// another cell swaps the two tiles (one move). Times are milliseconds on the caller's clock.

#include "puzzle/board.h"

#include <cstdint>

namespace puzzle {

struct GameStep {
    enum class Kind { Pick, Drop, Swap, None };
    Kind kind = Kind::None;
    int cell = -1;  // the cell activated
    int other = -1; // Swap: the cell the held tile came from
    bool solved = false;
};

class PuzzleGame {
public:
    PuzzleGame(int rows, int cols, std::uint64_t seed);

    // Shuffles a new round starting at now_ms.
    void new_round(std::int64_t now_ms);
    // Activates a cell; does nothing (Kind::None) once solved or for a cell off the board.
    GameStep activate(int cell, std::int64_t now_ms);

    const Board& board() const { return board_; }
    int held_cell() const { return held_; } // -1 when no tile is held
    int moves() const { return moves_; }
    bool solved() const { return solved_; }
    std::uint64_t seed() const { return seed_; }
    int round() const { return round_; }
    // Time played in this round; stops when the board is solved.
    std::int64_t elapsed_ms(std::int64_t now_ms) const;

private:
    Board board_;
    ShuffleRandom random_;
    std::uint64_t seed_;
    int round_ = 0;
    int held_ = -1;
    int moves_ = 0;
    bool solved_ = false;
    std::int64_t started_ms_ = 0;
    std::int64_t solved_ms_ = 0;
};

} // namespace puzzle
