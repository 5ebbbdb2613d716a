/*
 * Checks ViewGeometry after apply_zoom with a zoom factor and a slot: the zoom window and zoom map
 * it sets up, the per-grid-pixel index tables into the frames, and the clamping of host points and
 * rectangles. Each test calls apply_zoom first and only then reads tables or converts coordinates.
 */
#include "view_geometry.h"

#include <gtest/gtest.h>

namespace zyta::handtrack {
namespace {

// A slot of the given size with the rectangle 0,0,320,240 and upside_down off; the second test
// turns that flag on.
SlotGeometry slot(int width, int height) {
    return {width, height, {0, 0, 320, 240}, false};
}

TEST(ViewGeometry, ZoomTwoOnNarrowSlotCentresAHalfSizeWindow) {
    ViewGeometry g;
    // Zoom 2 on a 320x240 slot shows a 160x120 window in the middle: left (320-160)/2 = 80, top
    // (240-120)/2 = 60, right 80+160 = 240, bottom 60+120 = 180.
    g.apply_zoom(2.0f, slot(320, 240));
    const RECT a = g.zoom_area();
    EXPECT_EQ(a.left, 80);
    EXPECT_EQ(a.top, 60);
    EXPECT_EQ(a.right, 240);
    EXPECT_EQ(a.bottom, 180);
    // View pixel 0 looks at frame pixel 80 (the zoom halves distances from the centre).
    EXPECT_EQ(g.zoom_map()[0].x, 80);
    EXPECT_EQ(g.zoom_map()[0].y, 60);
}

TEST(ViewGeometry, TablesAddressTheFrameOfEachMode) {
    ViewGeometry g;
    g.apply_zoom(1.0f, slot(640, 480));
    const PixelTables& t = g.tables();
    const int g_index = grid_index(10, 20);
    // Grid row 10, column 20 reads the 640-wide depth frame at row 20, column 40: 20*640+40 =
    // 12840.
    EXPECT_EQ(t.depth_position[g_index], (2 * 10) * 640 + 2 * 20);
    // The colour source counts rows from the bottom: row 2*(239-10) = 458, so 458*640+40 = 293160.
    EXPECT_EQ(t.color_source[g_index], (2 * (239 - 10)) * 640 + 2 * 20);
    EXPECT_EQ(t.color_output[g_index], flipped_index(10, 20));
    EXPECT_EQ(t.block_corner[g_index], 15 * 320 + 23);

    ViewGeometry narrow;
    SlotGeometry flipped = slot(320, 240);
    flipped.upside_down = true;
    narrow.apply_zoom(1.0f, flipped);
    EXPECT_EQ(narrow.tables().depth_position[g_index], flipped_index(10, 20))
        << "upside down reads the mirrored row";
    EXPECT_EQ(narrow.tables().color_source[g_index], flipped_index(10, 20));
    // At zoom 1 on a narrow slot the zoom map is the identity: B is the grid pixel itself.
    ViewGeometry plain;
    plain.apply_zoom(1.0f, slot(320, 240));
    EXPECT_EQ(plain.tables().zoomed_color_b[g_index], g_index);
    // The 80-wide small image is a quarter in each direction: row 10/4 = 2, column 20/4 = 5, so
    // 2*80+5 = 165.
    EXPECT_EQ(plain.tables().small_position[g_index], (10 / 4) * 80 + 20 / 4);
}

TEST(ViewGeometry, PointAndRectConversionClampAtTheEdges) {
    ViewGeometry g;
    const SlotGeometry s = slot(320, 240);
    g.apply_zoom(1.0f, s);
    // Points clamp to the slot size itself (320,240), not to the last pixel, unlike rectangles
    // below.
    POINT p = g.convert_point({400, 300}, s);
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 240);
    p = g.convert_point({-5, 10}, s);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 10);

    // Left 200 above right 100 collapses both edges to 100, and likewise the rows.
    RECT inverted = g.convert_rect({200, 150, 100, 50}, s);
    EXPECT_EQ(inverted.left, inverted.right) << "zero width at the smaller edge";
    EXPECT_EQ(inverted.top, inverted.bottom);
    EXPECT_EQ(inverted.right, 100);
    RECT full = g.convert_rect({0, 0, 320, 240}, s);
    EXPECT_EQ(full.right, 319);
    EXPECT_EQ(full.bottom, 239);
    // Extreme host input stays well-defined.
    RECT huge = g.convert_rect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, s);
    EXPECT_EQ(huge.left, 0);
    EXPECT_EQ(huge.right, 319);
}

} // namespace
} // namespace zyta::handtrack
