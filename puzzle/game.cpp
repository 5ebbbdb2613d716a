/*
 * Runs one puzzle session: the board, the held cell, the move count and the round times. new_round
 * reshuffles the board from a random stream that carries on across rounds. activate turns a cell
 * selection into a pick, a drop or a swap, and reports the result as a GameStep.
 */
#include "puzzle/game.h"

namespace puzzle {

PuzzleGame::PuzzleGame(int rows, int cols, std::uint64_t seed)
    : board_(rows, cols), random_(seed), seed_(seed) {}

void PuzzleGame::new_round(std::int64_t now_ms) {
    // The random stream continues from the previous round, so each round's deal depends on both
    // the seed and the number of rounds played.
    board_.shuffle(random_);
    ++round_;
    held_ = -1;
    moves_ = 0;
    solved_ = false;
    started_ms_ = now_ms;
    solved_ms_ = 0;
}

GameStep PuzzleGame::activate(int cell, std::int64_t now_ms) {
    // A solved board or an invalid cell returns a default GameStep and changes nothing.
    if (solved_ || cell < 0 || cell >= board_.cell_count()) return {};
    if (held_ < 0) {
        held_ = cell;
        return {GameStep::Kind::Pick, cell};
    }
    if (held_ == cell) {
        held_ = -1;
        return {GameStep::Kind::Drop, cell};
    }
    const int from = held_;
    board_.swap_cells(from, cell);
    held_ = -1;
    ++moves_;
    solved_ = board_.is_solved();
    if (solved_) solved_ms_ = now_ms;
    // Example: picking cell 3 and then activating cell 5 swaps their tiles and returns cell 5,
    // with 3 as the other cell.
    return {GameStep::Kind::Swap, cell, from, solved_};
}

std::int64_t PuzzleGame::elapsed_ms(std::int64_t now_ms) const {
    return (solved_ ? solved_ms_ : now_ms) - started_ms_;
}

} // namespace puzzle
