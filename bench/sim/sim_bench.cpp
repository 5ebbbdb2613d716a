// The renderer must keep an emulated camera at 30 frames per second while the libraries run:
// one 640 x 480 colour-and-depth frame with a person and a hand in at most 8 ms on one core.
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>
#include <zyta/sim/scene.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace sim = zyta::sim;

sim::Scene scene_with_hand(float depth_mm, bool sensor_faults) {
    std::string error;
    std::string text = R"({"seed": 5, "duration_ms": 3000,
        "person": {"position": [0, 0, 1100]},
        "hands": [{"side": "right", "tremor_mm": 1, "keys": [
            {"t_ms": 0, "position": [-150, 20, )" + std::to_string(depth_mm) + R"(], "ease": "curve"},
            {"t_ms": 1000, "position": [60, -30, )" + std::to_string(depth_mm) + R"(], "pose": "closed"},
            {"t_ms": 2000, "position": [0, 40, )" + std::to_string(depth_mm) + R"(], "pose": "open", "roll": 20}]}])";
    text += sensor_faults ? R"(, "sensor": {"noise": 2.5, "depth_noise_mm": 2, "holes": 0.3}})" : R"(, "sensor": {"vignette": false}})";
    auto scene = sim::parse_scene(text, "bench", error);
    if (!scene) throw std::runtime_error(error);
    return *scene;
}

// One frame of a moving hand, its time advancing by a 30 fps frame each iteration.
void render(benchmark::State& state, float depth_mm, bool faults, int width, int height) {
    sim::Renderer renderer(scene_with_hand(depth_mm, faults));
    sim::SceneFrame frame;
    uint32_t t = 0;
    renderer.render_at(t, width, height, frame);  // the still layer, drawn once per size
    for (auto _ : state) {
        t += 33;
        renderer.render_at(t, width, height, frame);
        benchmark::DoNotOptimize(frame.bgr.data());
    }
}

BENCHMARK_CAPTURE(render, hand_700mm_640x480_sensor, 700.0f, true, 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, hand_420mm_640x480_sensor, 420.0f, true, 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, hand_420mm_640x480_clean, 420.0f, false, 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, hand_420mm_320x240_sensor, 420.0f, true, 320, 240)->Unit(benchmark::kMillisecond);

// The built-in scenes as the emulated camera streams them.
void builtin(benchmark::State& state, const char* name) {
    std::string error;
    auto scene = sim::load_builtin_scene(name, error);
    if (!scene) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::Renderer renderer(*scene);
    sim::SceneFrame frame;
    uint32_t t = 0;
    for (auto _ : state) {
        renderer.render_at(t, 640, 480, frame);
        t += 33;
    }
}

BENCHMARK_CAPTURE(builtin, idle, "idle")->Unit(benchmark::kMillisecond);

}  // namespace
