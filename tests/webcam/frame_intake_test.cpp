/*
 * Tests the frame intake step on its own. frame_size_of decides which BITMAPINFOHEADERs are
 * accepted. take_frame_in copies a 24-bit bottom-up frame into the kept frame, a grid grayscale
 * image and a bottom-up view image, and updates the background block counters. The Intake fixture
 * builds one source bitmap and fills the output buffers with marker bytes, so bytes the intake
 * never writes can still be recognised. Each test then checks chosen grid positions against the
 * source pixel they should come from.
 */
#include "bitmap.h"
#include "frame_intake.h"

#include <gtest/gtest.h>

namespace zyta::webcam {
namespace {

using testing::Bitmap;
using view::flipped_index;
using view::grid_index;

// In these cases only a 40-byte, 24-bit, uncompressed, bottom-up header of 320 x 240 or 640 x 480
// passes. An image size of 0 is accepted, but 1000 is refused because it is below 320 * 240 * 3 =
// 230400.
TEST(FrameSize, OnlyFramesTheGridCanBeTiedToAreTakenIn) {
    struct Case {
        const char* what;
        BITMAPINFOHEADER header;
        bool accepted;
    } cases[] = {
        {"320 x 240", {40, 320, 240, 1, 24, 0, 230400, 0, 0, 0, 0}, true},
        {"640 x 480, image size not given", {40, 640, 480, 1, 24, 0, 0, 0, 0, 0, 0}, true},
        {"a larger header", {108, 320, 240, 1, 24, 0, 230400, 0, 0, 0, 0}, false},
        {"32 bits", {40, 320, 240, 1, 32, 0, 307200, 0, 0, 0, 0}, false},
        {"compressed", {40, 320, 240, 1, 24, 1, 230400, 0, 0, 0, 0}, false},
        {"top-down", {40, 320, -240, 1, 24, 0, 230400, 0, 0, 0, 0}, false},
        {"smaller than the grid", {40, 160, 120, 1, 24, 0, 57600, 0, 0, 0, 0}, false},
        {"640 x 360", {40, 640, 360, 1, 24, 0, 691200, 0, 0, 0, 0}, false},
        {"1280 x 960", {40, 1280, 960, 1, 24, 0, 3686400, 0, 0, 0, 0}, false},
        {"an image size smaller than its pixels",
         {40, 320, 240, 1, 24, 0, 1000, 0, 0, 0, 0},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_size_of(c.header).has_value(), c.accepted) << c.what;
}

// A frame and the library's buffers for it.
struct Intake {
    // The height is width * 3 / 4, so 320 gives 240 and 640 gives 480. The frame starts as 0xEE
    // and gray and view as 0xAA, so any byte still holding the marker was not written.
    explicit Intake(int width)
        : size{width, width * 3 / 4}, source(size.width, size.height), frame(size.bytes(), 0xEE),
          gray(view::kGridSize, 0xAA), view_image(view::kGridSize * 3, 0xAA) {
        // The counters are indexed by grid_index, so they need one entry per grid pixel before the
        // first run.
        background.allocate(view::kGridSize);
        // Zoom 1 over the whole 320 x 240 area, so the view pixel of each grid pixel is that grid
        // pixel's frame pixel.
        geometry.apply_zoom(1.0f, {size.width, size.height, {0, 0, 320, 240}, false});
        // Every pixel different: blue from x, green from y, red from both.
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                source.set(x, y, uint8_t(x), uint8_t(y), uint8_t(x + y));
    }
    // Every run passes the same buffers and background state, so block counters carry over from
    // one run to the next.
    DarkCounts run() {
        return take_frame_in(size, settings,
                             {source.pixels(), frame.data(), gray.data(), view_image.data(),
                              &background, &geometry.tables()});
    }
    // The view pixel of grid pixel (row, column): the view image is bottom-up.
    const uint8_t* view_at(int row, int column) const {
        // Three bytes per view pixel.
        return view_image.data() + std::size_t(flipped_index(row, column)) * 3;
    }

    FrameSize size;
    Bitmap source;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> gray;
    std::vector<uint8_t> view_image;
    view::BackgroundState background;
    view::ViewGeometry geometry;
    IntakeSettings settings;
};

TEST(FrameIntake, EachGridPixelTakesItsFramePixel) {
    for (int width : {320, 640}) {
        Intake in(width);
        in.run();
        EXPECT_EQ(in.frame,
                  std::vector<uint8_t>(in.source.pixels(), in.source.pixels() + in.size.bytes()))
            << width << ": the whole frame is kept";
        // Includes both corners of the grid, (0, 0) and (239, 319).
        for (auto [row, column] : {std::pair{0, 0}, {10, 20}, {239, 319}, {120, 7}}) {
            // At 640 x 480 the grid takes every other pixel of every other row, the rows
            // counted from the bottom of the bottom-up frame.
            const uint8_t* src =
                width == 320 ? in.source.at(column, row) : in.source.at(2 * column, 2 * row + 1);
            EXPECT_EQ(in.gray[std::size_t(grid_index(row, column))], testing::luma(src))
                << width << " " << row << "," << column;
            EXPECT_EQ(std::memcmp(in.view_at(row, column), src, 3), 0)
                << width << " " << row << "," << column;
        }
    }
}

TEST(FrameIntake, GrayscaleTurnsTheWholeFrameGray) {
    for (int width : {320, 640}) {
        Intake in(width);
        in.settings.grayscale = true;
        in.run();
        const uint8_t* source = in.source.at(101, 33);
        // The kept pixel sits at the same offset in the frame as the source pixel does in the
        // source, because grayscale rewrites the kept frame in place.
        const uint8_t* kept = in.frame.data() + (in.source.at(101, 33) - in.source.pixels());
        EXPECT_EQ(kept[0], testing::luma(source)) << width;
        EXPECT_EQ(kept[1], kept[0]);
        EXPECT_EQ(kept[2], kept[0]);
        const uint8_t* view = in.view_at(5, 9);
        // In grayscale the view takes the grid's gray value in all three bytes.
        EXPECT_EQ(view[0], in.gray[std::size_t(grid_index(5, 9))]) << width;
        EXPECT_EQ(view[2], view[0]);
    }
}

// At 320 the zoom area is columns 80..240 and rows 60..180, doubled at 640. In mode 1, row 59 and
// columns 79 and 240 are left alone, so the right edge is excluded. In mode 2, column 5 lies
// outside the area, yet row 179 is still taken and row 180 is not. Mode 0 takes (0, 0).
TEST(FrameIntake, RoiFilterLeavesGridPixelsOutsideTheZoomAreaAlone) {
    struct Case {
        int width;
        int mode;
        int row, column;
        bool taken;
    } cases[] = {
        {320, 1, 59, 100, false}, {320, 1, 60, 100, true},   {320, 1, 100, 79, false},
        {320, 1, 100, 80, true},  {320, 1, 100, 240, false}, {320, 1, 200, 100, true},
        {320, 2, 179, 5, true},   {320, 2, 180, 5, false},   {320, 0, 0, 0, true},
        {640, 1, 59, 100, false}, {640, 1, 60, 80, true},    {640, 2, 180, 5, false},
    };
    for (const Case& c : cases) {
        Intake in(c.width);
        in.settings.roi_filter_mode = c.mode;
        const int s = c.width / 320;
        in.settings.zoom_area = {80 * s, 60 * s, 240 * s, 180 * s};
        in.settings.count_dark = true;
        in.run();
        // A grid pixel counts as taken once its 0xAA marker has been overwritten.
        const bool taken = in.gray[std::size_t(grid_index(c.row, c.column))] != 0xAA;
        EXPECT_EQ(taken, c.taken) << c.width << " mode " << c.mode << " at " << c.row << ","
                                  << c.column;
    }
}

// At 320 wide, grid row y reads source row y, so the dark rows 0..119 give 320 * 120 dark pixels
// out of 320 * 240.
TEST(FrameIntake, CountsDarkPixelsAndStillBlocks) {
    Intake in(320);
    for (int y = 0; y < 120; ++y) // the top half dark
        for (int x = 0; x < 320; ++x) in.source.set(x, y, 10, 10, 10);
    DarkCounts counts = in.run();
    EXPECT_EQ(counts.total, 0) << "not counted without the blackout check";
    in.settings.count_dark = true;
    counts = in.run();
    EXPECT_EQ(counts.total, 320 * 240);
    EXPECT_EQ(counts.dark, 320 * 120);

    // Grid pixel (15, 23) falls inside the 8 x 8 block at columns 16..23 and rows 8..15 that is
    // whitened further down.
    const std::size_t corner = std::size_t(grid_index(15, 23));
    EXPECT_EQ(in.background.counter[corner], 1)
        << "the first frame set the mean, the second counted";
    in.run();
    EXPECT_EQ(in.background.counter[corner], 2);
    // The neighbouring grid pixel keeps 0 even though it lies in the same block.
    EXPECT_EQ(in.background.counter[corner - 1], 0) << "only block corners count";
    for (int y = 8; y < 16; ++y)
        for (int x = 16; x < 24; ++x) in.source.set(x, y, 255, 255, 255);
    in.run();
    EXPECT_EQ(in.background.counter[corner], 0) << "a changed block starts again";
}

} // namespace
} // namespace zyta::webcam
