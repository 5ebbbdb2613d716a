// The camera library's per-frame costs: handing a 640 x 480 colour frame and its depth frame
// to the caller (against a plain copy of the same bytes), converting YUY2 to bottom-up BGR,
// and receiving one frame (serial, conversion, ring).
#include "fake_backend.h"
#include "session.h"

#include <kovadi/kovadi.h>
#include <zyta/sim/emulated_device.h>
#include <zyta/yuy2.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kColorBytes = 640 * 480 * 3;  // RGB output
constexpr std::size_t kDepthBytes = 320 * 480 * 2;

void BM_MemcpyOfAVgaPair(benchmark::State& state) {
    std::vector<unsigned char> color_src(kColorBytes, 1), depth_src(kDepthBytes, 2);
    std::vector<unsigned char> color(kColorBytes), depth(kDepthBytes);
    for (auto _ : state) {
        std::memcpy(color.data(), color_src.data(), kColorBytes);
        std::memcpy(depth.data(), depth_src.data(), kDepthBytes);
        benchmark::DoNotOptimize(color.data());
        benchmark::DoNotOptimize(depth.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kColorBytes + kDepthBytes));
}
BENCHMARK(BM_MemcpyOfAVgaPair);

// TavikDI_Get2Image on an emulated camera that delivers one frame a second, so that the
// copy out of the rings is what is measured.
void BM_Get2ImageOfAVgaPair(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / "camera_bench_devices.json";
    std::ofstream(file) << R"({"devices": [{"scene": "pattern:", "fps": 1}]})";
    setenv("ZYTA_EMULATOR", file.c_str(), 1);
    zyta::sim::reload_emulated_devices();
    void* handle = nullptr;
    TavikDI_Init(&handle, 0);
    DEVSEL d{0};
    int fps = 1;
    if (TavikDI_OpenDevice2(handle, &d, 640, 480, false, 320, 480, true, nullptr, &fps, 0) != TDI_OK) {
        state.SkipWithError("cannot open the emulated camera");
        TavikDI_Release(&handle);
        return;
    }
    std::vector<unsigned char> color(kColorBytes), depth(kDepthBytes);
    int cb = 0, db = 0, cs = 0, ds = 0;
    while (TavikDI_Get2Image(handle, &d, color.data(), depth.data(), &cb, &db, &cs, &ds) != TDI_OK)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            TavikDI_Get2Image(handle, &d, color.data(), depth.data(), &cb, &db, &cs, &ds));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kColorBytes + kDepthBytes));
    TavikDI_CloseDevice(handle, &d);
    TavikDI_Release(&handle);
    unsetenv("ZYTA_EMULATOR");
    std::filesystem::remove(file);
}
BENCHMARK(BM_Get2ImageOfAVgaPair);

void BM_Yuy2ToBottomUpBgrVga(benchmark::State& state) {
    std::vector<uint8_t> yuy2(640 * 480 * 2);
    for (std::size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> bgr(kColorBytes);
    for (auto _ : state) {
        zyta::platform::yuy2_to_bgr24(yuy2.data(), 640, 480, bgr.data(), 640 * 3, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Yuy2ToBottomUpBgrVga)->Unit(benchmark::kMicrosecond);

// One colour frame through the capture layer: serial, conversion for RGB output, ring.
void BM_ReceiveAVgaColourFrame(benchmark::State& state) {
    kovadi::testing::FakeCamera camera;
    camera.color_modes = {{640, 480, kovadi::kFourccYUY2}};
    camera.depth_modes = {{320, 480, kovadi::kFourccYUY2}};
    kovadi::CTavikDI session(std::make_unique<kovadi::testing::FakeBackend>(camera));
    session.init(0, ".");
    DEVSEL d{0};
    int fps = 30;
    session.open_device2(&d, 640, 480, false, 320, 480, true, nullptr, &fps, 0);
    std::vector<uint8_t> frame(640 * 480 * 2, 0x80);
    for (auto _ : state) {
        camera.sink->on_frame(0, frame.data(), frame.size(), 0.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReceiveAVgaColourFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
