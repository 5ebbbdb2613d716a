// The depth tracker step on a realistic frame (goal: at most 1 ms): a person at about 1.1 m
// with a hand raised before them, at 600 mm (normal mode) or 400 mm (near mode, with its
// near points and two-track update), with sensor noise and holes.
#include "tracker_scene.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace zyta::handtrack;
using zyta::handtrack::testing::TrackerScene;

// Depth (mm) of the scene at a grid pixel, 0 for the far wall.
int scene_depth(int x, int y, int hand_mm, int hand_dx) {
    const int hx = 200 + hand_dx, hy = 90;
    const bool finger = x >= hx - 4 && x < hx + 4 && y >= hy - 25 && y < hy - 5;
    const bool palm = std::abs(x - hx) < 30 && std::abs(y - hy) < 25;
    const bool arm = x >= hx - 15 && x < hx + 15 && y >= hy && y < 200;
    if (finger) return hand_mm;
    if (palm) return hand_mm + 30;
    if (arm) return hand_mm + 60 + (y - hy);
    const bool head = (x - 150) * (x - 150) + (y - 50) * (y - 50) < 900;
    const bool body = x > 90 && x < 220 && y > 80;
    if (head) return 1150;
    if (body) return 1100 + std::abs(x - 155); // a rounded torso
    return 0;
}

void draw(TrackerScene& scene, int hand_mm, int hand_dx, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int mm = scene_depth(x, y, hand_mm, hand_dx);
            int d = mm > 0 ? scene.disparity_for(mm) : scene.disparity_for(2600);
            if (mm > 0 && rng() % 16 == 0)
                d = 0; // stereo holes
            else if (rng() % 4 == 0)
                d += 1; // noise
            scene.disparity_pixel(x, y, d, uint8_t(mm > 0 ? 120 + (rng() % 40) : 40));
        }
    }
}

// range(0): hand distance in mm (600 normal mode, 400 near mode).
void BM_TrackerStep(benchmark::State& state) {
    const int hand_mm = int(state.range(0));
    // Two frames with the hand 6 pixels apart, so the tracker never sees a still hand.
    TrackerScene scenes[2];
    DepthTracker tracker;
    testing::prepare(tracker);
    std::vector<DepthSample> runs[2];
    int near_count[2];
    std::vector<uint8_t> disparity[2], luma[2];
    for (int i = 0; i < 2; ++i) {
        draw(scenes[i], hand_mm, 6 * i, 11 + unsigned(i));
        near_count[i] = scenes[i].convert(tracker);
        runs[i] = tracker.run_list();
        disparity[i].assign(scenes[i].disparity(), scenes[i].disparity() + kGridSize);
        luma[i].assign(scenes[i].luma(), scenes[i].luma() + kGridSize);
    }
    TrackerTime now{5000000, 60000};
    unsigned frame = 1000;
    for (auto _ : state) {
        const int i = int(frame & 1);
        state.PauseTiming();
        tracker.run_list() = runs[i]; // the depth conversion's work, not the tracker's
        state.ResumeTiming();
        now.tick += 33;
        now.process += 33;
        tracker.step(frame++, disparity[i].data(), luma[i].data(), near_count[i], now);
    }
    state.counters["near"] = tracker.near_state() != 0 ? 1 : 0;
    state.counters["runs"] = double(runs[0].size());
}
BENCHMARK(BM_TrackerStep)->Arg(600)->Arg(400)->ArgName("hand_mm")->Unit(benchmark::kMicrosecond);

} // namespace
