/*
 * Holds the puzzle as a permutation, where the entry for each cell is the tile lying there, and
 * deals shuffles from a seeded generator. Board starts solved, and changes only through
 * swap_cells, shuffle or set_layout. shuffle draws from ShuffleRandom::below, so a given seed and
 * a given number of earlier draws always produce the same deal.
 */
#include "puzzle/board.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace puzzle {

std::uint64_t ShuffleRandom::next() {
    // The state advances by a fixed odd step that wraps modulo 2^64, then a mixing function
    // scrambles it into the output.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint32_t ShuffleRandom::below(std::uint32_t bound) {
    // Rejection keeps every value equally likely: draws from the incomplete last block of
    // `bound` values are thrown away.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t draw = next();
    while (draw >= limit) draw = next();
    return static_cast<std::uint32_t>(draw % bound);
}

Board::Board(int rows, int cols) : rows_(rows), cols_(cols) {
    if (rows < kMinSide || rows > kMaxSide || cols < kMinSide || cols > kMaxSide) {
        throw std::invalid_argument("board sides must be 2 to 8 tiles");
    }
    layout_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    // Each cell holds its own tile, so a new board starts solved.
    std::iota(layout_.begin(), layout_.end(), 0);
}

bool Board::is_solved() const {
    for (std::size_t cell = 0; cell < layout_.size(); ++cell) {
        if (layout_[cell] != static_cast<int>(cell)) return false;
    }
    return true;
}

// Follows each cycle of the permutation, marking its cells as seen. Example: layout [1,0,2] has
// cycles {0,1} and {2}, giving 3 - 2 = 1 swap.
int Board::swaps_to_solve() const {
    std::vector<bool> seen(layout_.size(), false);
    int cycles = 0;
    for (std::size_t start = 0; start < layout_.size(); ++start) {
        if (seen[start]) continue;
        ++cycles;
        for (std::size_t cell = start; !seen[cell];
             cell = static_cast<std::size_t>(layout_[cell])) {
            seen[cell] = true;
        }
    }
    return cell_count() - cycles;
}

void Board::swap_cells(int a, int b) {
    // at() throws std::out_of_range for an invalid cell index.
    std::swap(layout_.at(static_cast<std::size_t>(a)), layout_.at(static_cast<std::size_t>(b)));
}

void Board::shuffle(ShuffleRandom& random) {
    const auto has_fixed_point = [this] {
        for (std::size_t cell = 0; cell < layout_.size(); ++cell) {
            if (layout_[cell] == static_cast<int>(cell)) return true;
        }
        return false;
    };
    // Each attempt restarts from the solved order, so the result depends only on the draws and not
    // on the previous layout. Retries keep going while any tile sits in its own cell. Boards
    // always have at least 4 cells, and derangements exist for that size.
    do {
        std::iota(layout_.begin(), layout_.end(), 0);
        for (std::size_t i = layout_.size() - 1; i > 0; --i) { // Fisher-Yates
            std::swap(layout_[i], layout_[random.below(static_cast<std::uint32_t>(i + 1))]);
        }
    } while (has_fixed_point());
}

bool Board::set_layout(std::span<const int> layout) {
    if (layout.size() != layout_.size()) return false;
    // Sorting a copy and comparing against 0..n-1 rejects duplicates and out-of-range values. For
    // example, [0,0,2,3] fails at index 1.
    std::vector<int> sorted(layout.begin(), layout.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != static_cast<int>(i)) return false;
    }
    layout_.assign(layout.begin(), layout.end());
    return true;
}

} // namespace puzzle
