// The image getters a host calls on every frame (goal: at most 0.3 ms each at 320 x 240), run
// through the exported functions against an emulated camera streaming slowly so that the
// frame thread barely competes.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace {

bool camera_running = false;

// Starts the emulated camera once for all getter benchmarks.
bool ensure_camera() {
    if (camera_running) return true;
    const auto file = std::filesystem::temp_directory_path() / "zyta-getters-bench.json";
    std::ofstream(file)
        << R"({"devices": [{"kind": "depth-camera", "fps": 5, "scene": "builtin:hand-wave"}]})";
    setenv("ZYTA_EMULATOR", file.c_str(), 1);
    zyta::sim::reload_emulated_devices();
    if (InitZytaCam(nullptr, 0, -1, 5, nullptr, nullptr, nullptr) != 1) return false;
    ZYTA_SetDepthRange(500, 2000);
    if (ZYTA_StartCam(0) != 1) return false;
    int counter = 0;
    for (int i = 0; i < 200 && counter < 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
    }
    camera_running = counter >= 12;
    return camera_running;
}

std::vector<unsigned char>& buffer() {
    static std::vector<unsigned char> b(921640);
    return b;
}

void BM_GetImage(benchmark::State& state) {
    if (!ensure_camera()) return state.SkipWithError("no emulated camera");
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(buffer().data());
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZYTA_GetImage(header, kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_GetImage)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(6)
    ->Arg(7)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond);

// range(0): 0 = fast path (no region, zoom 1), 1 = masked through the zoom map.
void BM_GetGrayImage(benchmark::State& state) {
    if (!ensure_camera()) return state.SkipWithError("no emulated camera");
    RECT whole{0, 0, 320, 240};
    const bool slow = state.range(0) != 0;
    std::vector<unsigned char> depth(320 * 240);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZYTA_GetGrayImage(buffer().data(), false, slow ? &whole : nullptr, depth.data(), 0));
}
BENCHMARK(BM_GetGrayImage)->ArgName("region")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GetColorImage(benchmark::State& state) {
    if (!ensure_camera()) return state.SkipWithError("no emulated camera");
    const bool mask = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZYTA_GetColorImage(buffer().data(), mask, nullptr));
}
BENCHMARK(BM_GetColorImage)->ArgName("mask")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GetColorDepthImage(benchmark::State& state) {
    if (!ensure_camera()) return state.SkipWithError("no emulated camera");
    std::vector<unsigned char> depth(320 * 240);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZYTA_GetColorDepthImage(buffer().data(), depth.data(), true, nullptr));
}
BENCHMARK(BM_GetColorDepthImage)->Unit(benchmark::kMicrosecond);

void BM_GetMaskedImage(benchmark::State& state) {
    if (!ensure_camera()) return state.SkipWithError("no emulated camera");
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ZYTA_GetMaskedImage(buffer().data(), mode, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GetMaskedImage)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The detection entry step on the host's thread (goal: at most 0.3 ms median): housekeeping,
// planning, the refresh of the search regions and the start of the pass. The pass itself runs
// on the engine's worker and is left to finish between calls.
void BM_DoHandDetect(benchmark::State& state) {
    if (!ensure_camera()) return state.SkipWithError("no emulated camera");
    for (auto _ : state) {
        ZYTA_DoHandDetect();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DoHandDetect)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (camera_running) {
        ZYTA_StopCam(0);
        ExitZytaCam();
    }
    benchmark::Shutdown();
    return 0;
}
