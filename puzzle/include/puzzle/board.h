#pragma once
// The puzzle board: which picture tile lies in which cell, and the shuffle.
//
// Cells and tiles are numbered row by row from the top left, 0 .. rows*cols-1; tile t belongs
// in cell t. The player swaps any two tiles, so every order can be solved (at most n-1 swaps);
// the shuffle therefore only has to avoid orders that are solved or nearly so.

#include <cstdint>
#include <span>
#include <vector>

namespace puzzle {

// A seeded random source whose draws are the same on every machine and standard library, so
// that a seed names one shuffle for good (std::uniform_int_distribution is not portable).
class ShuffleRandom {
public:
    explicit ShuffleRandom(std::uint64_t seed) : state_(seed) {}
    // A uniform draw in [0, bound); bound > 0.
    std::uint32_t below(std::uint32_t bound);

private:
    std::uint64_t next(); // splitmix64
    std::uint64_t state_;
};

class Board {
public:
    static constexpr int kMinSide = 2;
    static constexpr int kMaxSide = 8;

    // A solved board of rows x cols tiles (each side kMinSide..kMaxSide).
    Board(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int cell_count() const { return static_cast<int>(layout_.size()); }
    // layout()[cell] = the tile lying in that cell.
    std::span<const int> layout() const { return layout_; }
    int tile_at(int cell) const { return layout_[static_cast<std::size_t>(cell)]; }

    bool is_solved() const;
    // The fewest swaps that solve the board: cells minus cycles of the permutation.
    int swaps_to_solve() const;

    void swap_cells(int a, int b);
    // Deals a new order in which no tile lies in its own cell (a derangement, drawn uniformly
    // by rejection; about one draw in e is kept), so the player has every tile to place.
    void shuffle(ShuffleRandom& random);
    // Takes a given order; false (and the board unchanged) unless it is a permutation of the
    // board's tiles.
    bool set_layout(std::span<const int> layout);

private:
    int rows_;
    int cols_;
    std::vector<int> layout_;
};

} // namespace puzzle
