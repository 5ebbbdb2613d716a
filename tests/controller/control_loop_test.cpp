// The control loop's arithmetic: the cursor step, mirroring and the active area, the feedback
// frame and its dodge, the depth view, the guide overlay, the halving of webcam pictures and the
// mirrored drawing.
#include "control_loop.h"
#include "image_block.h"
#include "picture_drawing.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace quiltra {
namespace {

const RECT kScreen1080 = screen_target_area(1920, 1080);

TEST(CursorStep, HalvesTheWayToTheHandsTargetEachFrame) {
    // sx = 1920 / 220 = 8, sy = 1160 / 160 = 7.
    const POINT target = cursor_target(kScreen1080, kHandActiveArea, 150, 120);
    EXPECT_EQ(target.x, 880);
    EXPECT_EQ(target.y, 560);
    POINT cursor{0, 0};
    cursor = cursor_step(kScreen1080, kHandActiveArea, 150, 120, cursor);
    EXPECT_EQ(cursor.x, 440);
    EXPECT_EQ(cursor.y, 280);
    cursor = cursor_step(kScreen1080, kHandActiveArea, 150, 120, cursor);
    EXPECT_EQ(cursor.x, 660);
    EXPECT_EQ(cursor.y, 420);
    // Truncation toward zero: a pixel short of the target, the cursor rests there.
    cursor = cursor_step(kScreen1080, kHandActiveArea, 150, 120, POINT{881, 559});
    EXPECT_EQ(cursor.x, 881);
    EXPECT_EQ(cursor.y, 559);
    cursor = cursor_step(kScreen1080, kHandActiveArea, 150, 120, POINT{1000, 0});
    EXPECT_EQ(cursor.x, 940);
    EXPECT_EQ(cursor.y, 280);
}

struct MirrorCase {
    int hand_x, hand_y;
    int target_x, target_y;
};
void PrintTo(const MirrorCase& c, std::ostream* os) {
    *os << "hand (" << c.hand_x << ", " << c.hand_y << ")";
}
class CursorTargetMirroring : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(CursorTargetMirroring, MapsTheMirroredActiveAreaOntoTheScreen) {
    const MirrorCase c = GetParam();
    const POINT t = cursor_target(kScreen1080, kHandActiveArea, c.hand_x, c.hand_y);
    EXPECT_EQ(t.x, c.target_x);
    EXPECT_EQ(t.y, c.target_y);
}

// The camera's x from 260 down to 40 (the mirrored range 60..280) covers 0..1760; the screen's
// right part only a hand near the picture's left edge reaches (2080 at x 0, beyond the screen);
// y 195 already reaches the bottom row.
INSTANTIATE_TEST_SUITE_P(Screen1920x1080, CursorTargetMirroring,
                         ::testing::Values(MirrorCase{260, 40, 0, 0},
                                           MirrorCase{40, 200, 1760, 1120},
                                           MirrorCase{0, 120, 2080, 560},
                                           MirrorCase{280, 30, -160, -70},
                                           MirrorCase{160, 195, 800, 1085}));

TEST(FeedbackRect, IsTheHandMirroredIntoTheFeedbackWindow) {
    const RECT r = feedback_rect(RECT{100, 50, 140, 110}, 320, 240);
    EXPECT_EQ(r.left, 180);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 220);
    EXPECT_EQ(r.bottom, 110);
    const RECT half = feedback_rect(RECT{100, 50, 140, 110}, 160, 120);
    EXPECT_EQ(half.left, 90);
    EXPECT_EQ(half.right, 110);
    EXPECT_EQ(half.bottom, 55);
}

TEST(HandSeen, HoldsFor800MsThenFalls) {
    EXPECT_EQ(expire_hand_seen(1000, 1800), 1000u);
    EXPECT_EQ(expire_hand_seen(1000, 1801), 0u);
    EXPECT_EQ(expire_hand_seen(0, 99999), 0u);
}

struct DodgeCase {
    RECT window;
    POINT cursor;
    bool moves;
    POINT to;
};
void PrintTo(const DodgeCase& c, std::ostream* os) {
    *os << "window left " << c.window.left << ", cursor (" << c.cursor.x << ", " << c.cursor.y
        << ")";
}
class FeedbackDodge : public ::testing::TestWithParam<DodgeCase> {};

TEST_P(FeedbackDodge, JumpsBetweenTheTopCorners) {
    const DodgeCase c = GetParam();
    const auto to = feedback_dodge(c.window, c.cursor, 1920);
    ASSERT_EQ(to.has_value(), c.moves);
    if (c.moves) {
        EXPECT_EQ(to->x, c.to.x);
        EXPECT_EQ(to->y, c.to.y);
    }
}

INSTANTIATE_TEST_SUITE_P(Screen1920, FeedbackDodge,
                         ::testing::Values(DodgeCase{{0, 0, 320, 240}, {100, 100}, true, {1600, 0}},
                                           DodgeCase{{0, 0, 320, 240}, {351, 100}, true, {1600, 0}},
                                           DodgeCase{{0, 0, 320, 240}, {352, 100}, false, {}},
                                           DodgeCase{{0, 0, 320, 240}, {100, 272}, false, {}},
                                           DodgeCase{
                                               {1600, 0, 1920, 240}, {1700, 10}, true, {0, 0}},
                                           DodgeCase{{1600, 0, 1920, 240}, {1568, 10}, false, {}}));

TEST(DepthView, ShadesFromBrightNearToDarkAtTheRange) {
    // One pixel per case: depth byte v means v * 10 mm in this table.
    std::vector<int32_t> zd(256);
    for (int v = 0; v < 256; ++v) zd[std::size_t(v)] = v * 10;
    const std::vector<uint8_t> depth{30, 90, 150, 151, 1, 25, 0};
    std::vector<uint8_t> view(depth.size() * 3, 7);
    build_depth_view(depth.data(), zd.data(), depth.size(), 1500, 1500, view.data());
    const uint8_t expected[] = {255, 128, 0, 255, 255, 255, 255};
    for (std::size_t i = 0; i < depth.size(); ++i) {
        EXPECT_EQ(view[i * 3], expected[i]) << "pixel " << i;
        EXPECT_EQ(view[i * 3 + 2], expected[i]) << "pixel " << i;
    }
    // 1510 mm is beyond a slider at 1500: white; 250 mm stays bright instead of wrapping to 9.
    EXPECT_EQ(view[3 * 3], 255);
    EXPECT_EQ(view[5 * 3], 255);
}

TEST(DepthView, RangeAtItsMinimumNeverDividesByZero) {
    std::vector<int32_t> zd(256, 300);
    const uint8_t depth[2] = {10, 0};
    uint8_t view[6] = {};
    build_depth_view(depth, zd.data(), 2, 300, 300, view);
    EXPECT_EQ(view[0], 255);
    EXPECT_EQ(view[3], 255); // no depth: white
}

TEST(GuideOverlay, BrightPixelsReplaceThePictureDarkOnesLeaveIt) {
    // A 2 x 2 overlay: one bright pixel (a byte above 30) in the first row, the rest dark.
    const uint8_t overlay[12] = {0, 200, 0, 10, 30, 30, 0, 0, 0, 31, 0, 0};
    std::vector<uint8_t> picture(12, 99);
    lay_overlay(picture_header(2, 2), overlay, sizeof overlay, picture.data(), picture.size(),
                OverlayRows::Same);
    EXPECT_EQ(picture[1], 200);
    EXPECT_EQ(picture[3], 99);
    EXPECT_EQ(picture[6], 99);
    EXPECT_EQ(picture[9], 31);

    std::vector<uint8_t> turned(12, 99);
    lay_overlay(picture_header(2, 2), overlay, sizeof overlay, turned.data(), turned.size(),
                OverlayRows::Flipped);
    EXPECT_EQ(turned[3], 31); // the overlay's second row lands on the first
    EXPECT_EQ(turned[7], 200);

    std::vector<uint8_t> small(9, 99); // a picture smaller than the overlay is left alone
    lay_overlay(picture_header(2, 2), overlay, sizeof overlay, small.data(), small.size(),
                OverlayRows::Same);
    EXPECT_EQ(small, std::vector<uint8_t>(9, 99));
}

TEST(HalvePicture, KeepsTheTopLeftPixelOfEachSquare) {
    std::vector<uint8_t> source(kHeaderBytes + 640 * 480 * 3);
    write_header(source.data(), picture_header(640, 480));
    for (int r = 0; r < 480; ++r)
        for (int k = 0; k < 640; ++k) {
            uint8_t* p = source.data() + kHeaderBytes + (std::size_t(r) * 640 + k) * 3;
            p[0] = uint8_t(k);
            p[1] = uint8_t(r);
            p[2] = uint8_t((r & 1) + 2 * (k & 1));
        }
    std::vector<uint8_t> target(kBlockBytes);
    ASSERT_TRUE(halve_picture(source.data(), source.size(), target.data(), target.size()));
    const BITMAPINFOHEADER h = read_header(target.data());
    EXPECT_EQ(h.biWidth, 320);
    EXPECT_EQ(h.biHeight, 240);
    EXPECT_EQ(h.biSizeImage, 640u * 480 * 3 / 4);
    const uint8_t* p = target.data() + kHeaderBytes + (std::size_t(7) * 320 + 9) * 3;
    EXPECT_EQ(p[0], 18);
    EXPECT_EQ(p[1], 14);
    EXPECT_EQ(p[2], 0); // an even row and column
}

TEST(HalvePicture, DropsAnOddLastRowAndColumnAndRefusesWhatDoesNotFit) {
    std::vector<uint8_t> odd(kHeaderBytes + 5 * 3 * 3, 1);
    write_header(odd.data(), picture_header(5, 3));
    std::vector<uint8_t> target(kHeaderBytes + 64, 0);
    ASSERT_TRUE(halve_picture(odd.data(), odd.size(), target.data(), target.size()));
    EXPECT_EQ(read_header(target.data()).biWidth, 2);
    EXPECT_EQ(read_header(target.data()).biHeight, 1);
    EXPECT_EQ(read_header(target.data()).biSizeImage, 6u);

    // A header that claims more pixels than the block holds, and a target too small.
    std::vector<uint8_t> lying(kHeaderBytes + 12);
    write_header(lying.data(), picture_header(640, 480));
    EXPECT_FALSE(halve_picture(lying.data(), lying.size(), target.data(), target.size()));
    std::vector<uint8_t> big(kHeaderBytes + 200 * 200 * 3);
    write_header(big.data(), picture_header(200, 200));
    EXPECT_FALSE(halve_picture(big.data(), big.size(), target.data(), target.size()));
}

TEST(DrawMirrored, ShowsTheCamerasPictureAsAMirrorDoes) {
    // 2 x 2, bottom-up: memory row 0 is the bottom row.
    const uint8_t pixels[12] = {1, 1, 1, 2, 2, 2,  // bottom: left 1, right 2
                                3, 3, 3, 4, 4, 4}; // top: left 3, right 4
    QImage canvas = make_canvas(2, 2);
    draw_mirrored(picture_header(2, 2), pixels, sizeof pixels, false, canvas);
    EXPECT_EQ(canvas.constScanLine(0)[0], 4); // top row, mirrored
    EXPECT_EQ(canvas.constScanLine(0)[3], 3);
    EXPECT_EQ(canvas.constScanLine(1)[0], 2);
    draw_mirrored(picture_header(2, 2), pixels, sizeof pixels, true, canvas);
    EXPECT_EQ(canvas.constScanLine(0)[0], 2); // turned as well
    EXPECT_EQ(canvas.constScanLine(1)[3], 3);

    QImage big = make_canvas(4, 4); // scaled by nearest pixels
    draw_mirrored(picture_header(2, 2), pixels, sizeof pixels, false, big);
    EXPECT_EQ(big.constScanLine(1)[3], 4);
    EXPECT_EQ(big.constScanLine(3)[9], 1);
}

} // namespace
} // namespace quiltra
