// Per-frame costs of the depth library: the depth conversion (goal: at most 0.5 ms per frame
// on the 320 x 240 grid, both variants).
#include "depth_conversion.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

using namespace zyta::handtrack;

// A realistic frame: a wall beyond the far limit, a person at ~1.1 m and a hand at ~0.6 m,
// with sensor noise, so every branch of the conversion is taken.
struct Scene {
    explicit Scene(int width)
        : width(width), height(width * 3 / 4), color(std::size_t(width) * height * 3),
          depth(std::size_t(width) * height), disparity(kGridSize), luma(kGridSize),
          view(std::size_t(kGridSize) * 3) {
        geometry.apply_zoom(1.0f, {width, height, {0, 0, 320, 240}, false});
        zd = builtin_zd_table(zd_index_for_width(width));
        std::mt19937 rng(7);
        const int s = width / 320;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int gx = x / s, gy = y / s;
                int d = 8;                                                         // wall
                if (gx > 110 && gx < 210 && gy > 60) d = 22;                       // person
                if ((gx - 200) * (gx - 200) + (gy - 90) * (gy - 90) < 900) d = 40; // hand
                if (d > 8 && rng() % 16 == 0) d = 0;                               // holes
                depth[std::size_t(y) * width + x] = uint8_t(d * s + int(rng() % 2));
                uint8_t* c = &color[(std::size_t(y) * width + x) * 3];
                c[0] = uint8_t(rng()), c[1] = uint8_t(90 + d), c[2] = uint8_t(120 + d);
            }
        }
        log.allocate(depth.size());
        background.block_mean.assign(kGridSize, 0);
        background.counter.assign(kGridSize, 0);
        in.width = width;
        in.height = height;
        in.tables = &geometry.tables();
        in.zd = &zd;
        in.far_limit = 2000;
        in.collect_runs = true;
        in.low_texture = true;
        in.depth_log = true;
        in.blackout_check = true;
        runs.reserve(80 * 60 + 60);
    }

    int width, height;
    std::vector<uint8_t> color, depth, disparity, luma, view;
    ViewGeometry geometry;
    ZdTable zd{};
    DepthLog log;
    BackgroundState background;
    DepthConversionInput in;
    std::vector<DepthSample> runs;
};

// range(0): colour mode width; range(1): 1 = every filter on (hole filling, background
// suppression, depth log), 0 = the controller's settings (depth log only).
void BM_DepthConversion(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    scene.in.low_texture = state.range(1) != 0;
    DepthConversionOutput out;
    out.color_frame = scene.color.data();
    out.depth_frame = scene.depth.data();
    out.disparity_map = scene.disparity.data();
    out.luma_map = scene.luma.data();
    out.view_image = scene.view.data();
    out.runs = &scene.runs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert_depth(scene.in, scene.log, scene.background, out));
    }
}
BENCHMARK(BM_DepthConversion)
    ->ArgsProduct({{320, 640}, {0, 1}})
    ->ArgNames({"width", "all_filters"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
