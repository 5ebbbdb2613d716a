/*
 * Renders parsed scenes with Renderer::render_at and checks each frame's colour, depth and truth
 * against the scene. Hand and face truth boxes must fit the pixels they cover, a known pose must
 * land at its projection, boxes must be clipped at the picture's edge, and compute_truth must give
 * the same truth without rendering. Frames may depend only on seed and time, not on earlier frames
 * or sizes, and a warmed-up renderer must not allocate. The light level must scale brightness but
 * not depth, and depth holes must appear only where the wall texture and sensor settings allow.
 */
#include "../support/allocation_counter.h"

#include <zyta/sim/renderer.h>
#include <zyta/sim/scene.h>
#include <zyta/sim/scene_state.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace zyta::sim;

// Parses under the file name "test". A failure is recorded with the parser's message, and a
// default Scene is returned so the calling test keeps running.
Scene parse(const std::string& json) {
    std::string error;
    auto scene = parse_scene(json, "test", error);
    EXPECT_TRUE(scene) << error;
    return scene ? *scene : Scene{};
}

// An open right hand, palm to the camera, alone in front of a plain wall at 2500 mm.
Scene hand_scene(float x, float y, float z, const std::string& sensor = R"({"vignette": false})", uint64_t seed = 1) {
    // Splices the arguments into the JSON text. std::to_string writes floats with six decimals,
    // such as 60.000000, and the hand gets a single key at 0 ms.
    return parse(R"({"seed": )" + std::to_string(seed) + R"(, "wall": {"distance_mm": 2500, "decor": false},
        "sensor": )" + sensor + R"(, "hands": [{"keys": [{"t_ms": 0, "position": [)" +
                 std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "]}]}]}");
}

// Gives the fixed-point luma of pixel (u, v). Pixels are stored as B, G, R, three bytes each, row
// after row. The weights 117, 601 and 306 sum to 1024, so the shift by 10 divides by that sum and
// an all-white pixel gives 255.
int luma(const SceneFrame& f, int u, int v) {
    const uint8_t* p = &f.bgr[(std::size_t(v) * f.width + u) * 3];
    return (117 * p[0] + 601 * p[1] + 306 * p[2]) >> 10;
}

// Truth is in the coordinates of a 320-wide picture centred at (160, 120), whatever size is
// rendered. With x = 60 and y = −30 at z = 600, cx = 160 + 343·60/600 = 194.3 and cy = 120 −
// 343·30/600 = 102.85.
TEST(Renderer, TruthOfAKnownPoseIsItsProjection) {
    Renderer renderer(hand_scene(60, -30, 600));
    SceneFrame frame;
    renderer.render_at(0, 640, 480, frame);
    ASSERT_EQ(frame.truth.hands.size(), 1u);
    const HandTruth& h = frame.truth.hands[0];
    EXPECT_NEAR(h.cx, 160 + 343.0 * 60 / 600, 1e-6);
    EXPECT_NEAR(h.cy, 120 - 343.0 * 30 / 600, 1e-6);
    EXPECT_EQ(h.depth_mm, 600);
    EXPECT_EQ(h.pose, "open");
    // An adult hand (about 185 mm long, 85 mm wide without the thumb) at 600 mm.
    EXPECT_NEAR(h.box.bottom - h.box.top, 185 * 343.0 / 600, 8);
    // The box must be wider than the palm alone, about 48.6 pixels here, and narrower than 150 mm
    // at 600 mm, about 85.75 pixels.
    EXPECT_GT(h.box.right - h.box.left, 85 * 343.0 / 600);
    EXPECT_LT(h.box.right - h.box.left, 150 * 343.0 / 600);
    // The projected centre must lie strictly inside the box.
    EXPECT_TRUE(h.box.left < h.cx && h.cx < h.box.right && h.box.top < h.cy && h.cy < h.box.bottom);
}

// One renderer draws 320×240, 640×480 and 1280×960 in turn, so its buffers change size between
// frames. The truth centre is scaled by width/320 to find the palm pixel, for example int(194.3 ×
// 2) = 388 at 640 wide.
TEST(Renderer, DepthAndColourAtThePalmCentreAreThePalmsAtEverySize) {
    Renderer renderer(hand_scene(60, -30, 600));
    SceneFrame frame;
    for (int width : {320, 640, 1280}) {
        renderer.render_at(0, width, width * 3 / 4, frame);
        ASSERT_EQ(frame.width, width);
        ASSERT_EQ(frame.bgr.size(), std::size_t(width) * (width * 3 / 4) * 3);
        ASSERT_EQ(frame.depth_mm.size(), std::size_t(width) * (width * 3 / 4));
        double scale = width / 320.0;
        int u = int(frame.truth.hands[0].cx * scale), v = int(frame.truth.hands[0].cy * scale);
        // The palm's surface lies 13 mm in front of its centre.
        EXPECT_NEAR(frame.depth_mm[std::size_t(v) * width + u], 600 - 13, 1) << width;
        const uint8_t* p = &frame.bgr[(std::size_t(v) * width + u) * 3];
        // Skin here means red above green above blue, with red over 120. Bytes are B, G, R, so
        // p[2] is red.
        EXPECT_TRUE(p[2] > p[1] && p[1] > p[0] && p[2] > 120) << "not skin at " << width << ": " << int(p[2]) << ","
                                                              << int(p[1]) << "," << int(p[0]);
        // The top-left pixel sees only the wall.
        EXPECT_EQ(frame.depth_mm[0], 2500) << "the wall in the corner";
    }
}

TEST(Renderer, TheTruthBoxFitsTheHandsPixels) {
    // Rendered at the grid's own size, the hand's pixels (nearer than 1000 mm) reach the box's
    // left, top and right edges; the forearm leaves it at the bottom.
    for (float x : {-80.0f, 0.0f, 90.0f}) {
        Renderer renderer(hand_scene(x, -20, 500));
        SceneFrame frame;
        renderer.render_at(0, kGridWidth, kGridHeight, frame);
        ASSERT_EQ(frame.truth.hands.size(), 1u);
        const RECT& box = frame.truth.hands[0].box;
        // Only the hand at 500 mm can be nearer than 1000 mm, since the wall is at 2500 mm. The
        // starting values lie beyond any pixel, so the first hit replaces them.
        int left = kGridWidth, right = -1, top = kGridHeight;
        for (int v = 0; v < kGridHeight; ++v)
            for (int u = 0; u < kGridWidth; ++u)
                if (frame.depth_mm[std::size_t(v) * kGridWidth + u] < 1000)
                    left = std::min(left, u), right = std::max(right, u), top = std::min(top, v);
        EXPECT_NEAR(left, box.left, 1) << x;
        // The box's right edge is one past its last column, so the rightmost hand pixel plus one
        // is compared.
        EXPECT_NEAR(right + 1, box.right, 1) << x;
        EXPECT_NEAR(top, box.top, 1) << x;
    }
}

TEST(Renderer, TheFaceTruthFitsTheHeadsPixels) {
    // A person alone before a wall at 2500 mm: the face box reaches the head's top and, on the
    // row of its centre, its left and right; the depth is the face's front.
    for (float x : {-150.0f, 0.0f, 120.0f}) {
        Renderer renderer(parse(R"({"wall": {"distance_mm": 2500, "decor": false},
            "sensor": {"vignette": false}, "person": {"position": [)" + std::to_string(x) + R"(, 100, 1150]}})"));
        SceneFrame frame;
        renderer.render_at(0, kGridWidth, kGridHeight, frame);
        ASSERT_TRUE(frame.truth.face.has_value()) << x;
        const FaceTruth& face = *frame.truth.face;
        EXPECT_TRUE(frame.truth.hands.empty());
        // Anything nearer than 2000 mm belongs to the person, since the wall is at 2500 mm and the
        // scene has no hand.
        const auto near = [&](int u, int v) { return frame.depth_mm[std::size_t(v) * kGridWidth + u] < 2000; };
        int top = kGridHeight;
        // The outer loop stops once a row has set top, so top is the first row holding a near
        // pixel. Every near pixel in that row sets the same value.
        for (int v = 0; v < kGridHeight && top == kGridHeight; ++v)
            for (int u = 0; u < kGridWidth; ++u)
                if (near(u, v)) top = v;
        // Left and right are measured only on the row through the face centre, not over the whole
        // head.
        const int row = int(face.cy);
        int left = kGridWidth, right = -1;
        for (int u = 0; u < kGridWidth; ++u)
            if (near(u, row)) left = std::min(left, u), right = std::max(right, u);
        EXPECT_NEAR(top, face.box.top, 1) << x;
        // The ears stand out of the head's outline by a few pixels.
        EXPECT_NEAR(left, face.box.left, 4) << x;
        EXPECT_NEAR(right + 1, face.box.right, 4) << x;
        const int front = frame.depth_mm[std::size_t(row) * kGridWidth + int(face.cx)];
        EXPECT_NEAR(front, face.depth_mm, 30) << x << " (the nose stands out)";
    }
    // Without a person, and with the head below the picture, there is no face.
    SceneFrame frame;
    Renderer alone(hand_scene(0, 0, 600));
    alone.render_at(0, kGridWidth, kGridHeight, frame);
    EXPECT_FALSE(frame.truth.face.has_value());
    // Only a person, at y = 900 mm and 1150 mm away, which puts the head below the picture.
    Renderer low(parse(R"({"person": {"position": [0, 900, 1150]}})"));
    low.render_at(0, kGridWidth, kGridHeight, frame);
    EXPECT_FALSE(frame.truth.face.has_value());
}

TEST(Renderer, AHandOutOfViewHasNoTruth) {
    // At x = 3000 mm and 600 mm depth the hand projects far outside the picture, so it gets no
    // truth.
    Renderer renderer(hand_scene(3000, 0, 600));
    SceneFrame frame;
    renderer.render_at(0, 320, 240, frame);
    EXPECT_TRUE(frame.truth.hands.empty());
    // Half out at the left edge: in view, its box clipped to the grid.
    Renderer half(hand_scene(-300, 0, 600));
    half.render_at(0, 320, 240, frame);
    ASSERT_EQ(frame.truth.hands.size(), 1u);
    EXPECT_EQ(frame.truth.hands[0].box.left, 0);
    // The centre may itself lie outside the picture: 160 + 343·(−300)/600 = −11.5, while the box
    // stops at 0.
    EXPECT_LT(frame.truth.hands[0].cx, 0);
    // compute_truth gives the same without rendering.
    SceneState state;
    // evaluate_scene fills the state for time 0, and compute_truth derives truth from that state
    // alone. Its box must end where the rendered frame's does.
    evaluate_scene(half.scene(), 0, state);
    FrameTruth truth;
    compute_truth(state, truth);
    ASSERT_EQ(truth.hands.size(), 1u);
    EXPECT_EQ(truth.hands[0].box.right, frame.truth.hands[0].box.right);
}

TEST(Renderer, FramesAreAFunctionOfSeedAndTimeOnly) {
    // Noise and holes are switched on, so any dependence on earlier frames or sizes would show in
    // the pixels.
    const std::string sensor = R"({"noise": 3, "depth_noise_mm": 3, "holes": 0.6})";
    Renderer a(hand_scene(0, 0, 600, sensor)), b(hand_scene(0, 0, 600, sensor));
    SceneFrame fa, fb;
    a.render_at(700, 640, 480, fa);
    b.render_at(100, 640, 480, fb);  // other frames first, and another size
    b.render_at(900, 320, 240, fb);
    b.render_at(700, 640, 480, fb);
    EXPECT_EQ(fa.bgr, fb.bgr);
    EXPECT_EQ(fa.depth_mm, fb.depth_mm);
    // 33 ms later the same still scene must give other pixels, so the noise follows time as well
    // as seed.
    b.render_at(733, 640, 480, fb);
    EXPECT_NE(fa.bgr, fb.bgr) << "the sensor noise changes from frame to frame";

    Renderer c(hand_scene(0, 0, 600, sensor, 2));
    SceneFrame fc;
    c.render_at(700, 640, 480, fc);
    EXPECT_NE(fa.bgr, fc.bgr) << "another seed";
    EXPECT_NE(fa.depth_mm, fc.depth_mm);
}

TEST(Renderer, AStreamOfFramesAllocatesNothing) {
    // Skipped in builds that do not count allocations.
    if (!ZYTA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    Scene scene = parse(R"({"person": {}, "sensor": {"noise": 2, "depth_noise_mm": 2, "holes": 0.5},
        "hands": [{"side": "right", "keys": [{"t_ms": 0, "position": [-150, 0, 450], "ease": "curve"},
                                             {"t_ms": 1000, "position": [100, 50, 600], "pose": "closed"}]},
                  {"side": "left", "keys": [{"t_ms": 0, "position": [150, 20, 700]}]}]})");
    Renderer renderer(scene);
    SceneFrame frame;
    // The warm-up renders full-size frames with two hands, the person, a pose change and curved
    // easing, so every buffer reaches the size the measured loop needs.
    for (uint32_t t = 0; t < 2000; t += 100) renderer.render_at(t, 640, 480, frame);  // grow every buffer
    // The make_unique between two readings proves the counter is live. Without it, a counter that
    // never moved would pass the final check.
    const long probe = zyta::testing::allocations.load();
    auto counted = std::make_unique<int>(1);
    ASSERT_GT(zyta::testing::allocations.load(), probe) << "the counter sees allocations";
    const long before = zyta::testing::allocations.load();
    // Renders 61 frames, at 0, 33, … 1980 ms, which together must allocate nothing.
    for (uint32_t t = 0; t < 2000; t += 33) renderer.render_at(t, 640, 480, frame);
    EXPECT_EQ(zyta::testing::allocations.load() - before, 0);
}

TEST(Renderer, TheLightLevelDarkensThePicture) {
    Scene scene = hand_scene(0, 0, 600);
    SceneFrame bright, dark;
    Renderer(scene).render_at(0, 320, 240, bright);
    // Replaces the light with a single key of level 0.25 at 0 ms.
    scene.light = {{0, 0.25f}};
    Renderer(scene).render_at(0, 320, 240, dark);
    long sum_bright = 0, sum_dark = 0;
    // Samples every fourth pixel each way, 80 × 60 = 4800 pixels, and compares summed luma. The
    // ratio must be 0.25 within 0.02.
    for (int v = 0; v < 240; v += 4)
        for (int u = 0; u < 320; u += 4) sum_bright += luma(bright, u, v), sum_dark += luma(dark, u, v);
    EXPECT_NEAR(double(sum_dark) / sum_bright, 0.25, 0.02);
    EXPECT_EQ(bright.depth_mm, dark.depth_mm) << "depth does not need the light";
}

TEST(Renderer, HolesOpenOnTexturelessSurfacesOnly) {
    // Returns the fraction of depth pixels that are 0, which marks a hole, for a wall-only scene
    // with the given texture and hole amount.
    auto holes = [](const std::string& wall, float amount) {
        Scene scene = parse(R"({"wall": {"texture": ")" + wall + R"(", "decor": false}, "sensor": {"holes": )" +
                            std::to_string(amount) + "}}");
        SceneFrame frame;
        Renderer(scene).render_at(0, 320, 240, frame);
        return std::count(frame.depth_mm.begin(), frame.depth_mm.end(), 0) / double(frame.depth_mm.size());
    };
    // A plain wall gets no holes at amount 0 and over 30% at 0.5, while textured brick gets none
    // even at 0.5.
    EXPECT_EQ(holes("plain", 0), 0);
    EXPECT_GT(holes("plain", 0.5f), 0.3);
    EXPECT_EQ(holes("brick", 0.5f), 0);
}

TEST(Renderer, ANearObjectHidesABandBesideItFromTheSecondLens) {
    // A brick wall gets no texture holes, so a hole found on the palm's row must come from the
    // hand in front of it.
    Scene scene = hand_scene(0, 0, 500, R"({"holes": 0.5, "vignette": false})");
    scene.wall.texture = WallTexture::Brick;
    SceneFrame frame;
    Renderer(scene).render_at(0, 640, 480, frame);
    // On the row through the palm, just left of the hand, the wall has no depth.
    int v = int(frame.truth.hands[0].cy * 2);
    // Walks right from the left edge over wall pixels, which are nonzero and farther than 1000 mm.
    // It stops at the first pixel that is either a hole or the hand, and that pixel must be a
    // hole.
    int edge = 0;
    while (edge < 640 && frame.depth_mm[std::size_t(v) * 640 + edge] != 0 &&
           frame.depth_mm[std::size_t(v) * 640 + edge] > 1000)
        ++edge;
    ASSERT_LT(edge, 640);
    EXPECT_EQ(frame.depth_mm[std::size_t(v) * 640 + edge], 0) << "a hole before the hand";
}

}  // namespace
