// The built-in scenes do what they are named for, in the terms the depth library measures:
// frames at 30 fps, positions on the 320 x 240 grid, depths in mm, a near range of 500 mm.
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>
#include <zyta/sim/scene_state.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace zyta::sim;

// A frame lasts 33.33 ms; frame k's time is truncated to whole ms at each use, e.g. frame 4 at 133
// ms.
constexpr double kFramePeriod = 1000.0 / 30;
constexpr int kNearRange = 500;

// Reports a failed load with the loader's message and returns a default Scene, so the test goes on
// to fail on its own checks.
Scene builtin(const std::string& name) {
    std::string error;
    auto scene = load_builtin_scene(name, error);
    EXPECT_TRUE(scene) << error;
    return scene ? *scene : Scene{};
}

// Ground truth of every 30 fps frame over two loops.
std::vector<FrameTruth> truth_at_30fps(const Scene& scene) {
    std::vector<FrameTruth> out;
    SceneState state;
    // Frames run while their time is under two loops: a 2000 ms loop gives k = 0 to 119, since 120
    // * 33.33 reaches 4000. One SceneState goes through all calls in time order.
    for (int k = 0; k * kFramePeriod < 2 * scene.duration_ms; ++k) {
        evaluate_scene(scene, uint32_t(k * kFramePeriod), state);
        // The FrameTruth is made in place for compute_truth to fill, so out[k] is frame k.
        compute_truth(state, out.emplace_back());
    }
    return out;
}

TEST(BuiltinScenes, AllLoadRenderAndLoop) {
    auto names = builtin_scene_names();
    for (const char* expected : {"empty", "idle", "hand-wave", "hand-circle", "swipe-left", "swipe-right", "push",
                                 "two-hands", "side-in-right", "dark"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    for (const auto& name : names) {
        Scene scene = builtin(name);
        EXPECT_EQ(scene.name, name);
        EXPECT_TRUE(scene.loop);
        EXPECT_LE(scene.duration_ms, 5000u) << name << ": keep loops short, they are cached";
        Renderer renderer(scene);
        SceneFrame frame;
        // Colour is checked at 640 x 480, 3 bytes a pixel, and depth at 320 x 240, one value a
        // pixel.
        renderer.render_at(scene.duration_ms / 3, 640, 480, frame);
        EXPECT_EQ(frame.bgr.size(), 640u * 480 * 3);
        renderer.render_at(scene.duration_ms / 3, 320, 240, frame);
        EXPECT_EQ(frame.depth_mm.size(), 320u * 240);
    }
}

TEST(BuiltinScenes, HandCountsAndDistances) {
    struct Expect {
        const char* name;
        std::size_t hands;
        int nearest, farthest;  // palm centre depth range, mm
    };
    // Each frame of both loops must have exactly this many hands; for scenes without hands the
    // depth range is never checked.
    for (const Expect& e : {Expect{"empty", 0, 0, 0}, Expect{"idle", 0, 0, 0}, Expect{"hand-wave", 1, 650, 750},
                            Expect{"two-hands", 2, 650, 750}, Expect{"dark", 1, 650, 750},
                            Expect{"side-in-right", 1, 600, 700}}) {
        for (const FrameTruth& t : truth_at_30fps(builtin(e.name))) {
            ASSERT_EQ(t.hands.size(), e.hands) << e.name;
            for (const HandTruth& h : t.hands) {
                EXPECT_GE(h.depth_mm, e.nearest) << e.name;
                EXPECT_LE(h.depth_mm, e.farthest) << e.name;
            }
        }
    }
}

TEST(BuiltinScenes, HandWaveMovesAcrossAndUpAndDown) {
    double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
    for (const FrameTruth& t : truth_at_30fps(builtin("hand-wave"))) {
        // hands[0] is read unchecked, relying on the hand-wave scene having a hand in every frame.
        lo_x = std::min(lo_x, t.hands[0].cx), hi_x = std::max(hi_x, t.hands[0].cx);
        lo_y = std::min(lo_y, t.hands[0].cy), hi_y = std::max(hi_y, t.hands[0].cy);
    }
    EXPECT_GT(hi_x - lo_x, 120);
    EXPECT_GT(hi_y - lo_y, 30);
}

// Frames in which the hand is nearer than the near range.
std::vector<int> near_frames(const std::vector<FrameTruth>& truth) {
    std::vector<int> out;
    // Only the first hand counts and frames without one are left out, so the indices rise, which
    // expect_swipe relies on.
    for (int k = 0; k < int(truth.size()); ++k)
        if (!truth[k].hands.empty() && truth[k].hands[0].depth_mm < kNearRange) out.push_back(k);
    return out;
}

TEST(BuiltinScenes, PushHoldsStillNearThenMovesDownQuickly) {
    auto truth = truth_at_30fps(builtin("push"));
    auto hand = [&](int k) { return truth[k].hands.at(0); };
    bool pushed = false;
    // From k = 12 the window k - 10 stays inside the frames, as does k + 2; the search stops at
    // the first push found.
    for (int k = 12; k + 2 < int(truth.size()) && !pushed; ++k) {
        // Still and near for the 10 frames (over 300 ms) before k ...
        bool still = true;
        // Eleven frames, k - 10 to k, all near and within 1 grid pixel of frame k: ten periods,
        // 333 ms.
        for (int j = k - 10; j <= k && still; ++j)
            still = hand(j).depth_mm < kNearRange && std::fabs(hand(j).cy - hand(k).cy) < 1 &&
                    std::fabs(hand(j).cx - hand(k).cx) < 1;
        if (!still) continue;
        // ... then down by more than 16 grid pixels (less than 32) within two frames.
        double down = hand(k + 2).cy - hand(k).cy;
        // cy grows downwards: cy 120 to 140 gives 20 and counts, while sideways drift must stay
        // under 4.
        pushed = down > 16 && down < 32 && std::fabs(hand(k + 2).cx - hand(k).cx) < 4 &&
                 hand(k + 2).depth_mm < kNearRange;
    }
    EXPECT_TRUE(pushed);
}

// direction is +1 for a sweep to the right and -1 to the left; either way the first near stretch
// must reach right of from_above and left of to_below.
void expect_swipe(const char* name, double from_above, double to_below, int direction) {
    auto truth = truth_at_30fps(builtin(name));
    auto near = near_frames(truth);
    ASSERT_GT(near.size(), 5u) << name;
    // One stretch per loop; look at the first.
    std::vector<int> first;
    // near rises, so after the first gap no index equals back() + 1 and only the first run is
    // kept.
    for (int k : near)
        if (first.empty() || k == first.back() + 1) first.push_back(k);
    double start = truth[first.front()].hands[0].cx, end = truth[first.back()].hands[0].cx;
    EXPECT_GT(direction * (end - start), kGridWidth / 2) << name << ": crosses more than half the grid";
    EXPECT_GT(direction > 0 ? end : start, from_above) << name;
    EXPECT_LT(direction > 0 ? start : end, to_below) << name;
    // Under 2000 ms means at most 59 near frames in a row.
    EXPECT_LT(first.size() * kFramePeriod, 2000) << name << ": in and out of the near range within 2 s";
    for (std::size_t i = 1; i < first.size(); ++i)
        EXPECT_GE(direction * (truth[first[i]].hands[0].cx - truth[first[i - 1]].hands[0].cx), -1) << name;
    double lo_y = 1e9, hi_y = -1e9;
    for (int k : first) lo_y = std::min(lo_y, truth[k].hands[0].cy), hi_y = std::max(hi_y, truth[k].hands[0].cy);
    EXPECT_LT(hi_y - lo_y, 60) << name << ": a level sweep";
}

TEST(BuiltinScenes, SwipesCrossTheGridInsideTheNearRange) {
    expect_swipe("swipe-left", 220, 100, -1);
    expect_swipe("swipe-right", 220, 100, +1);
}

TEST(BuiltinScenes, HandCircleDrawsClockwiseCirclesNear) {
    auto truth = truth_at_30fps(builtin("hand-circle"));
    auto near = near_frames(truth);
    ASSERT_GT(near.size(), 50u);
    // A full turn is 30 frames: big enough, round, clockwise as the camera sees it (y down).
    constexpr int kTurn = 30;
    // Windows begin 6, 10 and 14 frames after the first near frame and read up to 44 frames past
    // it through truth[k + 1].
    for (int start = near.front() + 6; start + kTurn <= near.front() + 46; start += 4) {
        double mx = 0, my = 0, area = 0, lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
        for (int k = start; k < start + kTurn; ++k) {
            const HandTruth& h = truth[k].hands[0];
            const HandTruth& n = truth[k + 1].hands[0];
            mx += h.cx / kTurn, my += h.cy / kTurn;
            // Shoelace sum over the 30 steps of a turn, whose last step lands near the first
            // point; with y down a positive sign is clockwise on screen.
            area += (h.cx * n.cy - n.cx * h.cy) / 2;
            lo_x = std::min(lo_x, h.cx), hi_x = std::max(hi_x, h.cx), lo_y = std::min(lo_y, h.cy), hi_y = std::max(hi_y, h.cy);
        }
        EXPECT_GT(hi_x - lo_x, 60);
        EXPECT_GT(hi_y - lo_y, 60);
        EXPECT_GT(area, 0) << "clockwise";
        for (int k = start; k < start + kTurn; ++k) {
            double r = std::hypot(truth[k].hands[0].cx - mx, truth[k].hands[0].cy - my);
            // Within 10 of half the x extent: for an extent of 80, a radius between 30 and 50.
            EXPECT_NEAR(r, (hi_x - lo_x) / 2, 10) << "round";
        }
    }
}

TEST(BuiltinScenes, SideInRightLeavesAtTheMirroredRightEdgeAndComesBack) {
    auto truth = truth_at_30fps(builtin("side-in-right"));
    // In the mirrored view x' = 320 - cx: inside (cx 60 and more), out (cx 30 and less), inside.
    int phase = 0;
    for (const FrameTruth& t : truth) {
        const HandTruth& h = t.hands.at(0);
        EXPECT_GT(h.cy, kGridHeight / 2) << "low in the picture";
        // The three phases must come in this order; at(0) requires a hand in every frame.
        if (phase == 0 && h.cx >= 60) phase = 1;
        if (phase == 1 && h.cx <= 30) phase = 2;
        if (phase == 2 && h.cx >= 60) phase = 3;
    }
    EXPECT_EQ(phase, 3);
}

TEST(BuiltinScenes, DarkGoesBlackForMoreThanASecond) {
    Scene scene = builtin("dark");
    Renderer renderer(scene);
    SceneFrame frame;
    int dark_run = 0, longest = 0;
    for (int k = 0; k * kFramePeriod < scene.duration_ms; ++k) {
        renderer.render_at(uint32_t(k * kFramePeriod), 320, 240, frame);
        int dark = 0, total = 0;
        for (int v = 0; v < 240; v += 4)
            for (int u = 0; u < 320; u += 4, ++total) {
                const uint8_t* p = &frame.bgr[(std::size_t(v) * 320 + u) * 3];
                // Integer luma: weights 117 (blue), 601 (green) and 306 (red) sum to 1024, so >>
                // 10 divides by it and grey 128 stays 128.
                dark += ((601 * p[1] + 306 * p[2] + 117 * p[0]) >> 10) < 40;
            }
        // Dark when over 80% of the 80 x 60 samples are; runs are counted within one loop, not
        // across its end.
        dark_run = dark * 100 / total > 80 ? dark_run + 1 : 0;
        longest = std::max(longest, dark_run);
    }
    // Needs at least 46 dark frames in a row, since 45 * 33.33 is exactly 1500.
    EXPECT_GT(longest * kFramePeriod, 1500);
}

TEST(BuiltinScenes, NearGesturesCoverEnoughNearPixels) {
    // The depth library counts samples on every fourth row and column nearer than the near
    // range, four grid pixels each; a near object needs more than 500.
    for (const char* name : {"push", "swipe-left", "swipe-right", "hand-circle"}) {
        Scene scene = builtin(name);
        Renderer renderer(scene);
        SceneFrame frame;
        int best = 0;
        for (uint32_t t = 0; t < scene.duration_ms; t += 100) {
            renderer.render_at(t, 320, 240, frame);
            int count = 0;
            for (int v = 0; v < 240; v += 4)
                for (int u = 0; u < 320; u += 4) {
                    uint16_t d = frame.depth_mm[std::size_t(v) * 320 + u];
                    // Zero depth is no reading; at four pixels a sample, beating 500 takes at
                    // least 126 near samples.
                    count += (d > 0 && d < kNearRange) ? 4 : 0;
                }
            best = std::max(best, count);
        }
        EXPECT_GT(best, 500) << name;
    }
}

}  // namespace
