// The controller's per-frame picture work on the dialog's thread (goal: the whole of it well
// under a millisecond at 320 x 240, so that a frame reaches the cursor within 60 ms of its
// delivery): the depth view, the guide overlay, halving a 640 x 480 webcam picture, and drawing
// a picture mirrored into the preview; and the cursor step itself.
#include "control_loop.h"
#include "image_block.h"
#include "picture_drawing.h"

#include <benchmark/benchmark.h>
#include <numeric>
#include <vector>

namespace quiltra {
namespace {

constexpr int kW = 320, kH = 240;

std::vector<uint8_t> pattern(std::size_t bytes) {
    std::vector<uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 7 + i / 321);
    return v;
}

void BM_DepthView(benchmark::State& state) {
    const std::vector<uint8_t> depth = pattern(kW * kH);
    std::vector<int32_t> zd(256);
    for (int v = 0; v < 256; ++v) zd[std::size_t(v)] = 250 + v * 8;
    std::vector<uint8_t> view(kW * kH * 3);
    for (auto _ : state) {
        build_depth_view(depth.data(), zd.data(), depth.size(), 1500, 1500, view.data());
        benchmark::DoNotOptimize(view.data());
    }
}
BENCHMARK(BM_DepthView);

void BM_GuideOverlay(benchmark::State& state) {
    // Mostly dark, as the guide overlays are, with a bright frame.
    std::vector<uint8_t> overlay(kW * kH * 3, 0);
    for (int k = 40; k < 280; ++k) overlay[(std::size_t(40) * kW + k) * 3 + 1] = 220;
    std::vector<uint8_t> picture = pattern(kW * kH * 3);
    for (auto _ : state) {
        lay_overlay(picture_header(kW, kH), overlay.data(), overlay.size(), picture.data(),
                    picture.size(), OverlayRows::Flipped);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_GuideOverlay);

void BM_HalveWebcamPicture(benchmark::State& state) {
    std::vector<uint8_t> source = pattern(kHeaderBytes + 640 * 480 * 3);
    write_header(source.data(), picture_header(640, 480));
    std::vector<uint8_t> target(kBlockBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            halve_picture(source.data(), source.size(), target.data(), target.size()));
    }
}
BENCHMARK(BM_HalveWebcamPicture);

void BM_DrawPreviewMirrored(benchmark::State& state) {
    const std::vector<uint8_t> pixels = pattern(kW * kH * 3);
    QImage canvas = make_canvas(kW, kH);
    for (auto _ : state) {
        draw_mirrored(picture_header(kW, kH), pixels.data(), pixels.size(), state.range(0) != 0,
                      canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_DrawPreviewMirrored)->Arg(0)->Arg(1);

void BM_CursorStep(benchmark::State& state) {
    const RECT area = screen_target_area(1920, 1080);
    POINT cursor{0, 0};
    int x = 60;
    for (auto _ : state) {
        cursor = cursor_step(area, kHandActiveArea, x, 120, cursor);
        x = x == 260 ? 60 : x + 1;
        benchmark::DoNotOptimize(cursor);
    }
}
BENCHMARK(BM_CursorStep);

} // namespace
} // namespace quiltra
