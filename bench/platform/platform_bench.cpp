// The colour conversion on every camera frame: goal at most 1 ms for 640 x 480.
#include <benchmark/benchmark.h>
#include <vector>
#include <zyta/yuy2.h>

namespace {

namespace p = zyta::platform;

// Times the two colour conversions on synthetic frames: YUY2 to 24-bit BGR at 640 x 480 and 320 x
// 240, and BGR back to YUY2 at 640 x 480, with both buffers allocated once outside the loop.
void BM_Yuy2ToBgrBottomUp(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> yuy2(std::size_t(w) * h * 2), bgr(p::bgr24_stride(w) * h);
    // Multiplying the index by 13 spreads the bytes over all 256 values, so the frame is not flat.
    for (std::size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(i * 13);
    for (auto _ : state) {
        // The final true asks for the bottom-up row order the benchmark is named for.
        p::yuy2_to_bgr24(yuy2.data(), w, h, bgr.data(), p::bgr24_stride(w), true);
        benchmark::DoNotOptimize(bgr.data());
    }
    // Throughput counts the YUY2 input bytes, two per pixel.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(yuy2.size()));
}
BENCHMARK(BM_Yuy2ToBgrBottomUp)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_BgrToYuy2(benchmark::State& state) {
    const int w = 640, h = 480;
    std::vector<uint8_t> bgr(p::bgr24_stride(w) * h), yuy2(std::size_t(w) * h * 2);
    for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) {
        p::bgr24_to_yuy2(bgr.data(), w, h, p::bgr24_stride(w), false, yuy2.data());
        benchmark::DoNotOptimize(yuy2.data());
    }
}
BENCHMARK(BM_BgrToYuy2)->Unit(benchmark::kMicrosecond);

} // namespace
