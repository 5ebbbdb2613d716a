// The board and its shuffle: every deal is a full derangement of the tiles, a seed always
// deals the same boards, and swaps solve any deal.

#include "puzzle/board.h"
#include "puzzle/game.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace puzzle {
namespace {

std::vector<int> layout_of(const Board& board) {
    return {board.layout().begin(), board.layout().end()};
}

// Solves by putting the right tile into each cell in turn; returns the swaps made.
int solve_by_swaps(Board& board) {
    int swaps = 0;
    for (int cell = 0; cell < board.cell_count(); ++cell) {
        if (board.tile_at(cell) == cell) continue;
        int from = cell + 1;
        while (board.tile_at(from) != cell) ++from;
        board.swap_cells(cell, from);
        ++swaps;
    }
    return swaps;
}

class Deals : public testing::TestWithParam<int> {};

TEST_P(Deals, AreUnsolvedDerangementsThatSwapsSolveInTheFewestMoves) {
    const int side = GetParam();
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        Board board(side, side);
        ShuffleRandom random(seed);
        board.shuffle(random);
        ASSERT_FALSE(board.is_solved()) << "seed " << seed;
        for (int cell = 0; cell < board.cell_count(); ++cell) {
            ASSERT_NE(board.tile_at(cell), cell) << "seed " << seed << " cell " << cell;
        }
        Board check(side, side);
        ASSERT_TRUE(check.set_layout(board.layout())) << "not a permutation, seed " << seed;

        const int fewest = board.swaps_to_solve();
        EXPECT_EQ(solve_by_swaps(board), fewest) << "seed " << seed;
        EXPECT_TRUE(board.is_solved());
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, Deals, testing::Values(2, 3, 4, 8));

TEST(Deals, ASeedDealsTheSameBoardsEverywhere) {
    // Fixed here so that a change of the generator or the shuffle, which would break every
    // recorded --seed, shows.
    Board board(3, 3);
    ShuffleRandom random(7);
    board.shuffle(random);
    EXPECT_EQ(layout_of(board), (std::vector<int>{2, 6, 5, 1, 7, 8, 0, 4, 3}));

    PuzzleGame a(4, 4, 12345);
    PuzzleGame b(4, 4, 12345);
    PuzzleGame other(4, 4, 12346);
    a.new_round(0);
    b.new_round(0);
    other.new_round(0);
    EXPECT_EQ(layout_of(a.board()), layout_of(b.board()));
    EXPECT_NE(layout_of(a.board()), layout_of(other.board()));
    // Play again deals the next board of the same sequence, not the first one again.
    const std::vector<int> first = layout_of(a.board());
    a.new_round(1000);
    b.new_round(1000);
    EXPECT_EQ(layout_of(a.board()), layout_of(b.board()));
    EXPECT_NE(layout_of(a.board()), first);
}

TEST(Deals, EveryTileLandsInEveryOtherCellEquallyOften) {
    // In a uniform 3 x 3 derangement each tile lies in each of the 8 other cells with
    // probability 1/8; an off-by-one in the shuffle skews this far beyond the bound below.
    constexpr int kDeals = 40000;
    std::array<std::array<int, 9>, 9> count{};
    ShuffleRandom random(1);
    Board board(3, 3);
    for (int i = 0; i < kDeals; ++i) {
        board.shuffle(random);
        for (int cell = 0; cell < 9; ++cell) ++count[board.tile_at(cell)][cell];
    }
    for (int tile = 0; tile < 9; ++tile) {
        for (int cell = 0; cell < 9; ++cell) {
            if (cell == tile) continue;
            EXPECT_NEAR(count[tile][cell], kDeals / 8, kDeals / 8 / 10) << tile << " in " << cell;
        }
    }
}

TEST(Board, TakesOnlyPermutationsAndSidesItCanShow) {
    Board board(2, 3);
    EXPECT_FALSE(board.set_layout(std::vector<int>{0, 1, 2, 3, 4, 4}));
    EXPECT_FALSE(board.set_layout(std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(board.set_layout(std::vector<int>{0, 1, 2, 3, 4, 6}));
    EXPECT_TRUE(board.is_solved());
    EXPECT_TRUE(board.set_layout(std::vector<int>{1, 0, 2, 3, 5, 4}));
    EXPECT_EQ(board.swaps_to_solve(), 2);
    EXPECT_THROW(Board(1, 3), std::invalid_argument);
    EXPECT_THROW(Board(3, 9), std::invalid_argument);
}

} // namespace
} // namespace puzzle
