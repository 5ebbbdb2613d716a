// Hand photographs cut out for training: keyed off a gray backdrop whose brightness falls off,
// the palm found in the thickest part of the shape, the wrist left out of the hand's box, and
// turned and mirrored pictures that keep their fingers where the turn put them.
#include <cmath>
#include <gtest/gtest.h>
#include <zyta/cascade/training/photo_cutout.h>

namespace zc = zyta::cascade;
namespace zt = zyta::cascade::training;

namespace {

// A drawn "hand" on a gray backdrop that is bright in the middle and darker at the edges (a
// flash): a palm (disc of radius 12 at (40, 40)), three fingers up from it, and a narrower
// wrist down to the bottom edge. Skin is warm, the backdrop neutral.
zc::Image drawn_hand() {
    zc::Image im;
    im.width = 80;
    im.height = 90;
    im.channels = 3;
    im.pixels.resize(std::size_t(im.width * im.height * 3));
    for (int y = 0; y < im.height; ++y) {
        for (int x = 0; x < im.width; ++x) {
            const double r = std::hypot(x - 40.0, y - 45.0);
            const bool palm = std::hypot(x + 0.5 - 40, y + 0.5 - 40) < 12;
            const bool finger = y >= 8 && y < 36 &&
                                ((x >= 29 && x < 34) || (x >= 38 && x < 43) || (x >= 47 && x < 52));
            const bool wrist = y >= 48 && x >= 34 && x < 46;
            uint8_t* p = &im.pixels[std::size_t((y * im.width + x) * 3)];
            if (palm || finger || wrist) {
                p[0] = 90, p[1] = 120, p[2] = 170; // blue, green, red
            } else {
                const uint8_t v = uint8_t(std::max(0.0, 215 - r * 1.6));
                p[0] = p[1] = p[2] = v;
            }
        }
    }
    return im;
}

} // namespace

TEST(PhotoCutout, KeysAGrayBackdropOffAndFindsThePalmAndTheHandWithoutItsWrist) {
    zt::Cutout c = zt::cut_out(drawn_hand());
    // The backdrop falls off from 215 to about 120 at the corners: none of it is kept.
    EXPECT_EQ(c.at(2, 2)[zt::Cutout::kAlpha], 0);
    EXPECT_EQ(c.at(70, 80)[zt::Cutout::kAlpha], 0);
    EXPECT_EQ(c.at(40, 40)[zt::Cutout::kAlpha], 255);
    EXPECT_EQ(c.at(31, 20)[zt::Cutout::kAlpha], 255);

    auto palm = zt::find_palm(c);
    ASSERT_TRUE(palm);
    EXPECT_NEAR(palm->centre.x, 40, 1.0);
    EXPECT_NEAR(palm->centre.y, 40, 1.5);
    EXPECT_NEAR(palm->radius, 12, 1.5);

    auto whole = zt::hand_box(c);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bottom, 90); // the wrist reaches the edge
    zt::mark_wrist_below(c, *palm, 1.25);
    auto hand = zt::hand_box(c);
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->top, 8);
    EXPECT_NEAR(hand->bottom, 40 + 1.25 * palm->radius, 1.5);
    EXPECT_EQ(hand->left, 28);
    EXPECT_EQ(hand->right, 52);
}

TEST(PhotoCutout, TurnsClockwiseAndMirrorsTheTurnedPicture) {
    // A hand lying with its fingers to the left (as the rock-paper-scissors photographs do),
    // turned a quarter clockwise, has its fingers up, mirrored or not; its palm goes along.
    zt::Cutout lying;
    lying.width = 60;
    lying.height = 30;
    lying.pixels.assign(std::size_t(60 * 30) * zt::Cutout::kChannels, 0);
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 20; ++x) lying.at(x, y)[zt::Cutout::kHand] = 255; // fingers: left end
    for (bool mirror : {false, true}) {
        zt::Point palm{15, 12};
        const zt::Cutout up = zt::transform_cutout(lying, 90, 2.0, mirror, &palm);
        auto box = zt::hand_box(up);
        ASSERT_TRUE(box);
        EXPECT_LT(box->bottom, up.height / 2.0 + 1) << "fingers up, mirror " << mirror;
        EXPECT_NEAR(box->height(), 40, 2);
        EXPECT_NEAR(box->width(), 20, 2);
        // The point 15 left of and 3 above the middle ends up 30 above and 6 right (left
        // when mirrored) of the new middle.
        EXPECT_NEAR(palm.x, up.width / 2.0 + (mirror ? -6 : 6), 1e-9);
        EXPECT_NEAR(palm.y, up.height / 2.0 - 30, 1e-9);
    }
}
