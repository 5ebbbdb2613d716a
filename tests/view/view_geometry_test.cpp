#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <zyta/view/view_geometry.h>

namespace zyta::view {
namespace {

SlotGeometry slot(int width, int height) {
    return {width, height, {0, 0, 320, 240}, false};
}

TEST(ViewGeometry, ZoomTwoOnNarrowSlotCentresAHalfSizeWindow) {
    ViewGeometry g;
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
    EXPECT_EQ(t.depth_position[g_index], (2 * 10) * 640 + 2 * 20);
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
    EXPECT_EQ(plain.tables().small_position[g_index], (10 / 4) * 80 + 20 / 4);
}

// The small image is the grid at scale 4 whatever the frame width: a 640-wide frame position
// (x, y) is grid pixel (x / 2, y / 2), small pixel (y / 8, x / 8).
TEST(ViewGeometry, SmallImagePositionsStayInsideTheSmallImageOnWideFrames) {
    ViewGeometry g;
    g.apply_zoom(0.5f, slot(640, 480)); // the whole frame in the view
    const PixelTables& t = g.tables();
    EXPECT_EQ(t.small_position[grid_index(239, 319)], 59 * 80 + 79);
    EXPECT_EQ(t.small_position[grid_index(100, 200)], (100 / 4) * 80 + 200 / 4)
        << "the view pixel's own place in the small image";
    g.apply_zoom(1.0f, slot(640, 480)); // the middle of the frame at full resolution
    // View pixel (i, j) looks at frame pixel (160 + i, 120 + j).
    EXPECT_EQ(t.small_position[grid_index(0, 0)], (120 / 8) * 80 + 160 / 8);
    EXPECT_EQ(t.small_position[grid_index(239, 319)], (359 / 8) * 80 + 479 / 8);
    const auto largest = *std::max_element(t.small_position.begin(), t.small_position.end());
    EXPECT_LT(largest, 80 * 60);
}

TEST(ViewGeometry, PointAndRectConversionClampAtTheEdges) {
    ViewGeometry g;
    const SlotGeometry s = slot(320, 240);
    g.apply_zoom(1.0f, s);
    POINT p = g.convert_point({400, 300}, s);
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 240);
    p = g.convert_point({-5, 10}, s);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 10);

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

struct ConvertCase {
    float zoom;
    POINT point, expected_point;
    RECT rect, expected_rect;
};

void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << "zoom " << c.zoom << ", point (" << c.point.x << ", " << c.point.y << ")";
}

class ZoomedConversion : public ::testing::TestWithParam<ConvertCase> {};

// Frame to view: x' = (x - zoom left) / sx with the scale sx = zoom width / view width a float,
// truncated; a position on a view pixel's edge lands on that pixel, not one short of it.
TEST_P(ZoomedConversion, MapsFramePositionsOntoTheView) {
    const ConvertCase c = GetParam();
    ViewGeometry g;
    const SlotGeometry s = slot(320, 240);
    g.apply_zoom(c.zoom, s);
    const POINT p = g.convert_point(c.point, s);
    EXPECT_EQ(p.x, c.expected_point.x);
    EXPECT_EQ(p.y, c.expected_point.y);
    const RECT r = g.convert_rect(c.rect, s);
    EXPECT_EQ(r.left, c.expected_rect.left);
    EXPECT_EQ(r.top, c.expected_rect.top);
    EXPECT_EQ(r.right, c.expected_rect.right);
    EXPECT_EQ(r.bottom, c.expected_rect.bottom);
}

// Zoom areas: 1.2 (26, 20, 292, 219), 1.5 (53, 40, 266, 200), 2.0 (80, 60, 240, 180).
INSTANTIATE_TEST_SUITE_P(
    Zooms, ZoomedConversion,
    ::testing::Values(
        ConvertCase{1.2f, {160, 120}, {161, 120}, {100, 80, 220, 160}, {89, 72, 233, 168}},
        ConvertCase{1.2f, {292, 200}, {320, 217}, {60, 45, 250, 190}, {40, 30, 269, 205}},
        ConvertCase{1.2f, {80, 60}, {64, 48}, {0, 0, 320, 240}, {0, 0, 319, 239}},
        ConvertCase{1.5f, {160, 120}, {160, 120}, {100, 80, 220, 160}, {70, 60, 250, 180}},
        ConvertCase{1.5f, {100, 50}, {70, 15}, {60, 45, 250, 190}, {10, 7, 295, 225}},
        ConvertCase{1.5f, {240, 180}, {280, 210}, {120, 60, 200, 100}, {100, 30, 220, 90}},
        ConvertCase{2.0f, {160, 120}, {160, 120}, {100, 80, 220, 160}, {40, 40, 280, 200}},
        ConvertCase{2.0f, {100, 50}, {40, 0}, {60, 45, 250, 190}, {0, 0, 319, 239}},
        ConvertCase{2.0f, {240, 180}, {320, 240}, {90, 70, 230, 170}, {20, 20, 300, 220}}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) {
        return "zoom" + std::to_string(int(info.param.zoom * 100)) + "_" +
               std::to_string(info.index);
    });

} // namespace
} // namespace zyta::view
