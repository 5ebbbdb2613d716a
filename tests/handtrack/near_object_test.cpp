// Finding a near object in the sorted run list, and the small image's hole filling.
#include "near_object.h"
#include "point_clusterer.h"
#include "small_image.h"
#include "tracker_scene.h"

#include <array>
#include <gtest/gtest.h>

namespace zyta::handtrack {
namespace {

using testing::TrackerScene;

// Tests the near-object search and the small image's hole filling. Parameterised cases place a
// square patch at 400 mm with TrackerScene, convert it into a DepthTracker and ask
// has_near_neighbourhood whether the window around a centre holds enough close samples. A scene
// with a speck, a hand and a far band checks find_near_object on the run list sorted nearest
// first. HoleFill cases set a row, one pixel above and one below around a hole in a zeroed 80 × 60
// image and check hole_fill_value. A last test runs fill_holes over a box.
struct NeighbourhoodCase {
    const char* what;
    int left, top, size; // a square patch at 400 mm
    int centre_x, centre_y;
    // 0 means no limit, as the "no limit" case shows.
    int limit_mm;
    bool passes;
};

class Neighbourhood : public ::testing::TestWithParam<NeighbourhoodCase> {};

TEST_P(Neighbourhood, CountsCloseSamplesAroundTheCentre) {
    const NeighbourhoodCase c = GetParam();
    TrackerScene scene;
    scene.box(c.left, c.top, c.left + c.size, c.top + c.size, 400);
    DepthTracker tracker;
    scene.convert(tracker);
    // grid_index takes the row first, then the column.
    EXPECT_EQ(has_near_neighbourhood(grid_index(c.centre_y, c.centre_x), scene.disparity(),
                                     scene.zd(), c.limit_mm),
              c.passes)
        << c.what;
}

// The finger cases differ by one sample of width: a 13-pixel patch from 157 covers 7 × 7 samples
// and fails, a 15-pixel patch from 156 covers 8 × 7 and passes.
INSTANTIATE_TEST_SUITE_P(
    Patches, Neighbourhood,
    ::testing::Values(
        NeighbourhoodCase{"a hand", 140, 100, 40, 160, 120, 500, true},
        NeighbourhoodCase{"beyond the limit", 140, 100, 40, 160, 120, 350, false},
        NeighbourhoodCase{"no limit", 140, 100, 40, 160, 120, 0, true},
        NeighbourhoodCase{"a finger: 7 x 7 samples", 157, 117, 13, 160, 120, 500, false},
        NeighbourhoodCase{"8 x 7 samples are just enough", 156, 117, 15, 160, 120, 500, true},
        NeighbourhoodCase{"in the corner only a quarter of the window", 0, 0, 40, 0, 0, 500,
                          false}));

TEST(NearObject, FirstRunWithANeighbourhoodStartsTheNearList) {
    TrackerScene scene;
    scene.pixel(40, 40, 300);           // a speck nearer than the hand
    scene.box(140, 100, 200, 160, 420); // the hand
    scene.box(0, 200, 320, 240, 700);   // something beyond the near range
    DepthTracker tracker;
    testing::prepare(tracker);
    scene.convert(tracker);
    auto& runs = tracker.run_list();
    // The runs are sorted nearest first before each search.
    sort_nearest_first(runs);
    std::vector<DepthSample> near;
    NearSearch search;
    EXPECT_TRUE(find_near_object(runs, scene.disparity(), scene.zd(), search, near));
    // The speck at 300 mm sorts first but has no near neighbourhood, so its disparity is rewritten
    // to 1 and the near list starts at the hand.
    EXPECT_EQ(runs[0].disparity, 1) << "the speck failed and is rejected";
    ASSERT_FALSE(near.empty());
    for (const DepthSample& r : near) {
        EXPECT_EQ(r.near_flag, 1);
        EXPECT_LE(r.distance, 500);
        EXPECT_GE(r.x, 140);
    }

    // Tracking a point at 600 mm, a run more than 100 mm nearer does not follow it.
    search.near_mode = true;
    // At 600 mm the hand at 420 mm is 180 mm nearer, more than the 100 mm allowed, so nothing is
    // found.
    search.tracked_depth = 600;
    // Converted and sorted again so the second search starts from the scene's runs, not the ones
    // the first search changed.
    scene.convert(tracker);
    sort_nearest_first(runs);
    EXPECT_FALSE(find_near_object(runs, scene.disparity(), scene.zd(), search, near));
}

struct HoleCase {
    const char* what;
    std::array<uint8_t, 7> row; // around the hole at column 3
    // above sits two rows over the hole, below three rows under it.
    uint8_t above, below;
    int fill;
};

class HoleFill : public ::testing::TestWithParam<HoleCase> {};

TEST_P(HoleFill, TakesTheNearestValueAround) {
    const HoleCase c = GetParam();
    // Zeroed, so every pixel not set below is a hole.
    std::array<uint8_t, 80 * 60> pixels{};
    const SmallImageView image{pixels.data(), 80, 60, 4};
    const int row = 30, base = 10;
    // Row 30, columns 10 to 16: the hole is column 13.
    for (int i = 0; i < 7; ++i) pixels[std::size_t(row * 80 + base + i)] = c.row[std::size_t(i)];
    pixels[std::size_t((row - 2) * 80 + base + 3)] = c.above;
    pixels[std::size_t((row + 3) * 80 + base + 3)] = c.below;
    EXPECT_EQ(hole_fill_value(image, base + 3, row), c.fill) << c.what;
}

// In the first case the right value 7 lies two columns from the hole and the left 9 three, and 7
// is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoleFill,
    ::testing::Values(HoleCase{"both sides: the right one", {9, 0, 0, 0, 0, 7, 8}, 0, 0, 7},
                      HoleCase{"one side: up and down", {9, 0, 0, 0, 0, 0, 0}, 5, 6, 6},
                      HoleCase{"1 is no value", {1, 1, 1, 0, 1, 1, 1}, 5, 0, 0},
                      HoleCase{"nothing within 3", {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0}));

TEST(SmallImage, FillsOnlyAfterTheRowStartedAndNotAtTheRightEdge) {
    std::array<uint8_t, 80 * 60> pixels{};
    const SmallImageView image{pixels.data(), 80, 60, 4};
    // Row 10 of the 80-wide image.
    uint8_t* row = pixels.data() + 10 * 80;
    row[2] = 0; // before the first value: stays
    row[3] = 50;
    row[4] = 0; // between two values: filled from the right
    row[5] = 60;
    row[77] = 40;
    row[78] = 0; // its right neighbour is the last column, which is never looked at
    row[79] = 40;
    fill_holes(image, RECT{0, 40, 319, 44});
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[4], 60);
    EXPECT_EQ(row[6], 0) << "a value on one side only fills from above and below";
    EXPECT_EQ(row[78], 0);
    EXPECT_EQ(pixels[11 * 80 + 4], 0) << "rows outside the box are left alone";
}

} // namespace
} // namespace zyta::handtrack
