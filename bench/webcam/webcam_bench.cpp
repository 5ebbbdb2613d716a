// The webcam library's frame intake (goals: a 640 x 480 frame at most 1 ms, a 320 x 240 frame
// at most 0.3 ms) and the whole DetectionIdle call on the host's thread (intake, planning,
// the search regions' gray pixels, starting the pass), on rendered frames of a person waving.
#include "frame_intake.h"
#include "library.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>

namespace {

using namespace zyta::webcam;

// A frame of hand-wave as a host hands it in: header and bottom-up pixels.
std::vector<uint8_t> rendered_frame(int width, int height, uint32_t t_ms) {
    std::string error;
    zyta::sim::Renderer renderer(*zyta::sim::load_builtin_scene("hand-wave", error));
    zyta::sim::SceneFrame frame;
    renderer.render_at(t_ms, width, height, frame);
    std::vector<uint8_t> bitmap(sizeof(BITMAPINFOHEADER) + std::size_t(width) * height * 3);
    const BITMAPINFOHEADER header{40, width, height, 1, 24, 0, uint32_t(width * height * 3),
                                  0,  0,     0,      0};
    std::memcpy(bitmap.data(), &header, sizeof header);
    const std::size_t row = std::size_t(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap.data() + sizeof header + std::size_t(height - 1 - y) * row,
                    frame.bgr.data() + std::size_t(y) * row, row);
    return bitmap;
}

// Arguments: frame width (320 or 640), grayscale (0 or 1).
void BM_Intake(benchmark::State& s) {
    const FrameSize size{int(s.range(0)), int(s.range(0)) * 3 / 4};
    const std::vector<uint8_t> bitmap = rendered_frame(size.width, size.height, 500);
    std::vector<uint8_t> frame(size.bytes());
    std::vector<uint8_t> gray(zyta::view::kGridSize);
    std::vector<uint8_t> view(std::size_t(zyta::view::kGridSize) * 3);
    zyta::view::BackgroundState background;
    background.allocate(zyta::view::kGridSize);
    zyta::view::ViewGeometry geometry;
    geometry.apply_zoom(1.0f, {size.width, size.height, {0, 0, 320, 240}, false});
    IntakeSettings settings;
    settings.grayscale = s.range(1) != 0;
    settings.count_dark = true; // the blackout check's counting, the most the walk does
    const IntakeBuffers buffers{bitmap.data() + sizeof(BITMAPINFOHEADER),
                                frame.data(),
                                gray.data(),
                                view.data(),
                                &background,
                                &geometry.tables()};
    for (auto _ : s) benchmark::DoNotOptimize(take_frame_in(size, settings, buffers));
}
BENCHMARK(BM_Intake)
    ->ArgNames({"width", "grayscale"})
    ->Args({320, 0})
    ->Args({640, 0})
    ->Args({320, 1})
    ->Args({640, 1})
    ->Unit(benchmark::kMicrosecond);

// The whole call on the host's thread, each pass finished (outside the timing) before the
// next frame. Without cascades the passes find nothing: the planning is the searching one,
// the whole default band.
void BM_DetectionIdle(benchmark::State& s) {
    const int width = int(s.range(0));
    std::vector<uint8_t> bitmap = rendered_frame(width, width * 3 / 4, 500);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data());
    Library& library = zyta::webcam::library();
    library.init(0);
    for (int i = 0; i < 20; ++i) library.detection_idle(header); // past the 10 first frames
    for (auto _ : s) {
        s.PauseTiming();
        library.hand_detector()->wait_idle();
        s.ResumeTiming();
        benchmark::DoNotOptimize(library.detection_idle(header));
    }
    library.exit();
}
BENCHMARK(BM_DetectionIdle)->ArgName("width")->Arg(320)->Arg(640)->Unit(benchmark::kMicrosecond);

} // namespace
