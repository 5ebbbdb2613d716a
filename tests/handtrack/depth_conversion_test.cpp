/*
 * Converts single synthetic frames and checks the result. Frame builds a camera colour and depth
 * frame for a 320- or 640-wide mode and feeds it, through the library's view geometry and built-in
 * ZD table, into a DepthConversionInput. run() converts that frame once into a grid-sized
 * disparity map, which at() reads back. Tests place samples through the geometry's tables, so a
 * grid cell lands on the right source pixel in either width, then flip the public input flags.
 * They check range cleaning, the depth log, hole filling, static-background rejection, the ROI
 * filter, run collection with its near count, and the blackout timer.
 */
#include "depth_conversion.h"

#include <gtest/gtest.h>
#include <vector>

namespace zyta::handtrack {
namespace {

// One camera frame of either mode, converted with the library's own tables.
class Frame {
public:
    // Height is three quarters of the width (320 gives 240, 640 gives 480). Colour starts at gray
    // 90 and depth at 0, so every sample is a hole until one is set. The background block means
    // and counters start at zero for each grid cell.
    explicit Frame(int width, int far_limit = 2000)
        : width_(width), height_(width * 3 / 4), color_(std::size_t(width_) * height_ * 3, 90),
          depth_(std::size_t(width_) * height_, 0), disparity_(kGridSize), luma_(kGridSize),
          view_(std::size_t(kGridSize) * 3) {
        // The zoom must be applied before the tables and the zoom area are read below. in.tables
        // and in.zd point into this Frame's own members, so a copy of a Frame would still point at
        // the original.
        geometry_.apply_zoom(1.0f, {width_, height_, {0, 0, 320, 240}, false});
        zd_ = builtin_zd_table(zd_index_for_width(width_));
        in.width = width_;
        in.height = height_;
        in.tables = &geometry_.tables();
        in.zd = &zd_;
        in.far_limit = far_limit;
        in.zoom_area = geometry_.zoom_area();
        log_.allocate(depth_.size());
        background_.block_mean.assign(kGridSize, 0);
        background_.counter.assign(kGridSize, 0);
    }

    void set_depth(int row, int column, uint8_t v) {
        // depth_position maps the grid cell to its sample in the camera depth frame, so the same
        // (row, column) works in both widths.
        depth_[std::size_t(geometry_.tables().depth_position[grid_index(row, column)])] = v;
    }
    void set_gray(int row, int column, uint8_t gray) {
        // color_source gives a pixel index; three equal bytes at index times 3 make that pixel
        // gray.
        const int src = geometry_.tables().color_source[grid_index(row, column)];
        std::fill_n(color_.begin() + src * 3, 3, gray);
    }
    void fill_depth(uint8_t v) { std::fill(depth_.begin(), depth_.end(), v); }
    void fill_luma(uint8_t gray) { std::fill(color_.begin(), color_.end(), gray); }

    int run() {
        DepthConversionOutput out;
        out.color_frame = color_.data();
        out.depth_frame = depth_.data();
        out.disparity_map = disparity_.data();
        out.luma_map = luma_.data();
        out.view_image = view_.data();
        out.runs = &runs;
        // The return value is the near count that RunsOnTheFourPixelGridAndTheNearCount checks.
        // dark and total are copied out for the blackout test.
        const int n = convert_depth(in, log_, background_, out);
        dark = out.dark_samples;
        total = out.total_samples;
        return n;
    }
    int at(int row, int column) const { return disparity_[std::size_t(grid_index(row, column))]; }

    DepthConversionInput in;
    std::vector<DepthSample> runs;
    int dark = 0, total = 0;

private:
    int width_, height_;
    std::vector<uint8_t> color_, depth_, disparity_, luma_, view_;
    ViewGeometry geometry_;
    ZdTable zd_{};
    DepthLog log_;
    BackgroundState background_;
};

struct RangeCase {
    int width;
    int far_limit;
    uint8_t disparity;
    int expected;
};

class DepthRange : public ::testing::TestWithParam<RangeCase> {};

// One sample on an otherwise empty frame. For example, narrow 12 reads 2146 mm, past the 2000 mm
// far limit, so the cell becomes 1.
TEST_P(DepthRange, CleansEachDisparity) {
    const RangeCase c = GetParam();
    Frame f(c.width, c.far_limit);
    f.set_depth(50, 60, c.disparity);
    f.run();
    EXPECT_EQ(f.at(50, 60), c.expected);
}

// Narrow (320) uses ZD table 1: m = 10, ZD(20) = 1242, ZD(12) = 2146. Wide (640) uses table 0:
// m = 20, ZD(30) = 1813, ZD(20) = 2767.
INSTANTIATE_TEST_SUITE_P(
    BothVariants, DepthRange,
    ::testing::Values(RangeCase{320, 2000, 20, 20}, // in range
                      RangeCase{320, 2000, 12, 1},  // beyond the far limit
                      RangeCase{320, 2000, 5, 0},   // below m: dropped in the narrow variant
                      RangeCase{640, 2000, 5, 1},   // ... but rejected in the wide one
                      RangeCase{320, 2000, 250, 1}, // too near to trust
                      RangeCase{640, 2000, 250, 1}, RangeCase{640, 2000, 255, 1},
                      RangeCase{320, 2000, 255, 0}, // above 250: dropped in the narrow variant
                      RangeCase{320, 2000, 0, 0},   // a hole stays a hole
                      RangeCase{320, 240, 0, 1},    // unless even 250 mm is beyond the far limit
                      RangeCase{640, 2000, 30, 30}, RangeCase{640, 3000, 20, 20}));

TEST(DepthConversion, DepthLogAveragesTheLastThreeValidSamples) {
    Frame f(320);
    f.in.depth_log = true;
    // The 0 in the middle is a hole and is skipped, so the two valid samples average (40 + 42) / 2
    // = 41.
    for (uint8_t v : {40, 0, 42}) {
        f.set_depth(10, 10, v);
        f.run();
    }
    EXPECT_EQ(f.at(10, 10), 41);
}

TEST(DepthConversion, HoleFillingTakesTheNearestValidPixelOnAnEvenSurface) {
    Frame f(320);
    f.in.low_texture = true;
    // Uniform luma 90 lets the value at column 40 spread right along row 30 until the luma changes
    // at column 60.
    f.set_depth(30, 40, 20);
    f.set_gray(30, 60, 200); // an edge in the picture stops the filling
    f.run();
    EXPECT_EQ(f.at(30, 41), 20) << "filled from the left";
    EXPECT_EQ(f.at(30, 59), 20) << "filled pixels fill their neighbours";
    EXPECT_EQ(f.at(30, 60), 0);
    EXPECT_EQ(f.at(30, 61), 0) << "the edge pixel's luma differs";
    EXPECT_EQ(f.at(31, 41), 0) << "rows do not fill each other";
}

TEST(DepthConversion, StaticBlockCornerIsRejectedAfter400UnchangedChecksUntilItChanges) {
    Frame f(320);
    f.in.low_texture = true;
    f.fill_depth(20);
    f.fill_luma(100);
    // The block's corner cell (7, 7) is still 20 after 401 identical conversions; the 402nd is the
    // first to reject it as 1.
    for (int i = 0; i < 401; ++i) f.run();
    EXPECT_EQ(f.at(7, 7), 20) << "400 unchanged checks are not yet background";
    f.run();
    EXPECT_EQ(f.at(7, 7), 1);
    EXPECT_EQ(f.at(6, 6), 20) << "only the corner sample carries the count";
    f.fill_luma(104); // the block's mean moves by 3 or more
    f.run();
    EXPECT_EQ(f.at(7, 7), 20);
}

TEST(DepthConversion, RoiFilterClearsOutsideTheZoomAreaWithoutANearObject) {
    Frame f(320);
    f.fill_depth(20);
    f.in.roi_filter_mode = 1;
    // The zoom area's right edge is exclusive: column 240 is cleared while columns 80 to 239 keep
    // their samples.
    f.in.zoom_area = {80, 60, 240, 180};
    f.run();
    EXPECT_EQ(f.at(59, 100), 0);
    EXPECT_EQ(f.at(100, 79), 0);
    EXPECT_EQ(f.at(100, 240), 0);
    EXPECT_EQ(f.at(100, 100), 20);
    f.in.near_object = true; // a near object lifts the filter
    f.run();
    EXPECT_EQ(f.at(59, 100), 20);
}

TEST(DepthConversion, RunsOnTheFourPixelGridAndTheNearCount) {
    Frame f(320);
    f.in.collect_runs = true;
    // Rows 100 to 103 yield only two runs, so runs are taken from a single row of these four.
    // ZD(40) = 605 mm lies within 700 mm, so the first run's 40 samples make the near count.
    f.in.near_range = 700;
    for (int row = 100; row < 104; ++row) {
        for (int column = 100; column < 140; ++column) f.set_depth(row, column, 40);
        for (int column = 140; column < 160; ++column) f.set_depth(row, column, 41);
    }
    const int near = f.run();
    ASSERT_EQ(f.runs.size(), 2u);
    const DepthSample& run = f.runs[0];
    EXPECT_EQ(run.x, 100);
    EXPECT_EQ(run.y, 100);
    EXPECT_EQ(run.length, 40);
    EXPECT_EQ(run.disparity, 40);
    EXPECT_EQ(run.distance, 605); // ZD(40) = 23610 / 39
    EXPECT_EQ(run.position, grid_index(100, 100));
    EXPECT_EQ(f.runs[1].length, 20);
    EXPECT_EQ(near, 40) << "a run ended by a rejected sample does not count";

    f.in.near_range = 500;
    EXPECT_EQ(f.run(), 0) << "605 mm is not near";
}

TEST(DepthConversion, BlackoutNeedsMostlyDarkSamplesForOverASecond) {
    Frame f(320);
    f.in.collect_runs = true;
    f.in.blackout_check = true;
    f.fill_luma(10);
    f.run();
    EXPECT_EQ(f.total, 80 * 60);
    EXPECT_EQ(f.dark, 80 * 60);

    // Worked through the calls below: the first dark frame at 5000 starts the timer. 6000 is
    // exactly one second, which is not yet over one, so it gives 0; 6001 gives 1. 80 of 100 dark
    // samples is not enough. No samples gives 0, and a disabled check clears the timer.
    uint32_t first_dark = 0;
    EXPECT_EQ(update_blackout(true, 81, 100, 5000, first_dark), 0);
    EXPECT_EQ(first_dark, 5000u);
    EXPECT_EQ(update_blackout(true, 81, 100, 6000, first_dark), 0);
    EXPECT_EQ(update_blackout(true, 81, 100, 6001, first_dark), 1);
    EXPECT_EQ(update_blackout(true, 80, 100, 6002, first_dark), 0) << "80 % is not dark";
    EXPECT_EQ(first_dark, 5000u) << "a bright frame does not restart the timer";
    EXPECT_EQ(update_blackout(true, 0, 0, 7000, first_dark), 0);
    EXPECT_EQ(update_blackout(false, 100, 100, 8000, first_dark), 0);
    EXPECT_EQ(first_dark, 0u);
}

} // namespace
} // namespace zyta::handtrack
