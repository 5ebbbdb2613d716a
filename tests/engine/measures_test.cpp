// The engine's measures: window sizes, the depth of a rectangle, the motion check, mapping
// tracker positions into the detection image, and the previous-gray update.
#include "engine_fixture.h"

#include <gtest/gtest.h>
#include <vector>
#include <zyta/engine/measures.h>

namespace zyta::engine {
namespace {

using testing::linear_table;

TEST(WindowSizes, FollowTheDepthSeenThroughTheZoom) {
    struct Case {
        int depth;
        float zoom;
        int min, max;
    } cases[] = {{599, 1.0f, 80, 180},  {600, 1.0f, 70, 160}, {699, 1.0f, 70, 160},
                 {700, 1.0f, 60, 150},  {899, 1.0f, 60, 150}, {900, 1.0f, 50, 120},
                 {1099, 1.0f, 50, 120}, {1100, 1.0f, 40, 90}, {0, 1.0f, 80, 180},
                 {1400, 2.0f, 60, 150}}; // seen at zoom 2, 1400 mm looks like 700
    for (const Case& c : cases) {
        const WindowRange r = window_sizes_for_depth(c.depth, c.zoom);
        EXPECT_EQ(r.min, c.min) << c.depth << " mm at zoom " << c.zoom;
        EXPECT_EQ(r.max, c.max) << c.depth << " mm at zoom " << c.zoom;
    }
    const WindowRange webcam = window_sizes_for_width(60);
    EXPECT_EQ(webcam.min, 40);
    EXPECT_EQ(webcam.max, 120);
}

TEST(WindowSizes, AFaceFollowsItsDepthThroughTheZoomArea) {
    struct Case {
        int depth, zoom_width, view_width;
        int min, max;
    } cases[] = {{599, 320, 320, 80, 180},
                 {650, 320, 320, 60, 150},
                 {899, 320, 320, 60, 150},
                 {900, 320, 320, 50, 120},
                 {1100, 320, 320, 40, 90},
                 {1000, 320, 640, 80, 180}}; // half the view zoomed: 500 mm's windows
    for (const Case& c : cases) {
        const WindowRange r = face_window_sizes(c.depth, c.zoom_width, c.view_width);
        EXPECT_EQ(r.min, c.min) << c.depth;
        EXPECT_EQ(r.max, c.max) << c.depth;
    }
}

TEST(DepthOfRect, AFaceTakesTheFullestPairOfNeighbouringValuesOnItsPlane) {
    const DepthTable table = linear_table();
    std::vector<uint8_t> plane(kImageWidth * kImageHeight, 0);
    const ViewMapping mapping;
    const RECT face{140, 40, 180, 90}; // centre (160, 65)
    EXPECT_EQ(face_depth_of_rect(face, plane.data(), 320, 240, mapping, table), 0)
        << "nothing measured";
    // In the disc around the centre: 60 values of 70, 50 of 71 and 80 of 90: 70 and 71
    // together outweigh 90, and 70 is the fuller of the pair.
    int n = 0;
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx) {
            if (dx * dx + dy * dy >= 64) continue;
            plane[std::size_t((65 + dy) * 320 + 160 + dx)] = uint8_t(n < 60    ? 70
                                                                     : n < 110 ? 71
                                                                               : 90);
            ++n;
        }
    ASSERT_GE(n, 190);
    EXPECT_EQ(face_depth_of_rect(face, plane.data(), 320, 240, mapping, table), 700);
    EXPECT_EQ(face_depth_of_rect(face, nullptr, 320, 240, mapping, table), 0) << "no plane";
}

TEST(DepthOfRect, TakesTheMostFrequentValueAroundTheCentre) {
    const DepthTable table = linear_table();
    std::vector<uint8_t> depth(kImageWidth * kImageHeight, 0);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) depth[std::size_t(y * kImageWidth + x)] = v;
    };
    const RECT hand{100, 100, 140, 140}; // centre (120, 120), square of 8 around it
    EXPECT_EQ(depth_of_rect(hand, false, depth.data(), 320, 240, table), table[0])
        << "nothing in 10..250: the entry for 0";
    fill(112, 112, 128, 128, 70);
    fill(112, 120, 128, 128, 60); // the lower half: 128 of 256 samples each -> tie
    EXPECT_EQ(depth_of_rect(hand, false, depth.data(), 320, 240, table), 600)
        << "ties go to the smaller value";
    EXPECT_EQ(depth_of_rect(hand, true, depth.data(), 320, 240, table), 700)
        << "the upper half alone";
    fill(112, 112, 128, 128, 245); // counted, but never chosen above 239
    EXPECT_EQ(depth_of_rect(hand, false, depth.data(), 320, 240, table), table[0]);
    fill(0, 0, 6, 6, 90); // a corner rectangle: its square is cut at the image edge
    EXPECT_EQ(depth_of_rect({0, 0, 4, 4}, false, depth.data(), 320, 240, table), 900);
}

TEST(MotionCheck, ComparesTheInnerAreaWithThePreviousGray) {
    std::vector<uint8_t> previous(kImageWidth * kImageHeight, 100);
    std::vector<uint8_t> gray = previous;
    const RECT r{100, 60, 160, 150};
    EXPECT_EQ(motion_check({0, 0, 320, 240}, 700, gray.data(), previous.data(), 320, 240, {}), 100)
        << "a region as wide as the image always counts as moved";
    EXPECT_EQ(motion_check({100, 60, 104, 150}, 700, gray.data(), previous.data(), 320, 240, {}),
              100)
        << "an inner area of 3 pixels or less";
    EXPECT_EQ(motion_check(r, 700, gray.data(), previous.data(), 320, 240, {}), 0);

    // A quarter of the inner rows changed: below the threshold of 50 %.
    const int x0 = r.left + 15, x1 = r.right - 15, y0 = r.top + 15;
    for (int y = y0; y < y0 + 19; ++y)
        for (int x = x0; x < x1; ++x) gray[std::size_t(y * 320 + x)] = 150;
    const int part = motion_check(r, 700, gray.data(), previous.data(), 320, 240, {});
    EXPECT_GT(part, 15);
    EXPECT_LT(part, 40);
    // Sensitivity 2 close to the camera stops early at 20 %.
    EXPECT_EQ(motion_check(r, 450, gray.data(), previous.data(), 320, 240, {2, 1.0f}), 100);
    // Pixels that were white stay out of the count while they stay white or black.
    std::fill(previous.begin(), previous.end(), 255);
    std::fill(gray.begin(), gray.end(), 0);
    EXPECT_EQ(motion_check(r, 700, gray.data(), previous.data(), 320, 240, {}), 100)
        << "nothing compared";
}

TEST(ViewMapping, MapsTrackerPositionsThroughTheZoomArea) {
    ViewMapping m;
    EXPECT_EQ(m.map_point(100.5f, 50.9f).x, 100);
    EXPECT_EQ(m.map_point(100.5f, 50.9f).y, 50);
    // A 640 x 480 view zoomed onto its middle half: tracker (160, 120) is the view's
    // (320, 240), the zoom area's centre.
    m.view_width = 640;
    m.view_height = 480;
    m.zoom_area = {160, 120, 480, 360};
    EXPECT_EQ(m.map_point(160, 120).x, 160);
    EXPECT_EQ(m.map_point(160, 120).y, 120);
    EXPECT_EQ(m.map_point(10, 10).x, 0) << "clamped";
    const RECT r = m.map_rect({100, 80, 319, 239});
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 319) << "at most the last column";
    EXPECT_EQ(r.bottom, 239);
}

TEST(PreviousGray, CopiesTheRectangleAndClearsTheRowsAroundIt) {
    std::vector<uint8_t> gray(kImageWidth * kImageHeight, 90);
    std::vector<uint8_t> previous(kImageWidth * kImageHeight, 7);
    update_previous_gray({10, 20, 30, 40}, gray.data(), previous.data(), 320, 240);
    auto at = [&](int x, int y) { return previous[std::size_t(y * 320 + x)]; };
    EXPECT_EQ(at(10, 20), 90);
    EXPECT_EQ(at(30, 40), 90) << "edges inclusive";
    EXPECT_EQ(at(31, 30), 7);
    EXPECT_EQ(at(20, 19), 0);
    EXPECT_EQ(at(20, 41), 0);
    update_previous_gray({300, 230, 330, 250}, gray.data(), previous.data(), 320, 240);
    EXPECT_EQ(at(319, 239), 90) << "cut to the image";
}

} // namespace
} // namespace zyta::engine
