// Per-frame work of the webcam library allocates nothing: once the first frames have sized it,
// DetectionIdle (intake, planning, the passes on the engine's worker), the hand output with
// its gestures and the image getters run without touching the heap.
#include "../support/allocation_counter.h"
#include "bitmap.h"
#include "scene_host.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>

namespace {

using namespace std::chrono_literals;
using zyta::webcam::testing::Bitmap;

// A host window that only counts what it is sent (a real queue would allocate on its own).
struct CountingWindow {
    HostWindow base{&CountingWindow::post};
    std::atomic<int> posted{0};
    static void post(HostWindow* self, UINT, WPARAM, LPARAM) {
        reinterpret_cast<CountingWindow*>(self)->posted.fetch_add(1);
    }
};

// Two seconds of a scene at 30 frames per second, halved to 320 x 240 as the controller does.
std::vector<Bitmap> film(const char* scene) {
    std::string error;
    zyta::sim::Renderer renderer(*zyta::sim::load_builtin_scene(scene, error));
    zyta::sim::SceneFrame rendered;
    std::vector<Bitmap> frames;
    Bitmap full(640, 480);
    for (uint32_t t = 0; t < 2000; t += 33) {
        renderer.render_at(t, 640, 480, rendered);
        for (int y = 0; y < 480; ++y)
            std::memcpy(full.at(0, y), rendered.bgr.data() + std::size_t(y) * 640 * 3, 640 * 3);
        frames.emplace_back(320, 240);
        zyta::webcam::testing::halve(full, frames.back());
    }
    return frames;
}

TEST(PerFrameWork, DetectionIdleAndTheReadersAllocateNothing) {
    if (!ZYTA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    std::vector<Bitmap> frames = film("hand-wave"); // rendered before anything is counted

    CountingWindow gestures;
    ASSERT_EQ(InitOpenCV(40, 40, 0, 0), 1);
    SetGestureCallback(&gestures.base, 2000, 0xC0);
    WEBCAM_SetSideInGestureCallback(&gestures.base, 2000, 0x1C00);
    ZYTA_EnableCheckBlackout(true);
    std::vector<unsigned char> image(921640), gray(320 * 240), colour(320 * 240 * 3);
    unsigned char hands[208];
    TargetRecord record;
    int counter = 0, blackout = 0;
    auto frame_and_reads = [&](Bitmap& frame) {
        DetectionIdle(frame.header());
        if (IsDetected() != 0) GetTargetObj(&record);
        WEBCAM_GetHandObjects(hands);
        WEBCAM_GetSideInState();
        WEBCAM_GetImage(reinterpret_cast<BITMAPINFOHEADER*>(image.data()), 1, nullptr, nullptr,
                        nullptr, &counter, nullptr, &blackout);
        WEBCAM_GetImage(reinterpret_cast<BITMAPINFOHEADER*>(image.data()), 7, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
        WEBCAM_GetGrayImage(gray.data(), 0, nullptr, 20);
        WEBCAM_GetColorImage(colour.data(), false, nullptr);
        std::this_thread::sleep_for(15ms); // most passes end before the next frame
    };
    // The first frame sizes the buffers, starts the worker and prepares the cascades for
    // every window size; one loop lets every other first use happen.
    for (Bitmap& frame : frames) frame_and_reads(frame);

    const long before = zyta::testing::allocations.load();
    for (int loop = 0; loop < 2; ++loop)
        for (Bitmap& frame : frames) frame_and_reads(frame);
    const long during = zyta::testing::allocations.load() - before;
    const int found = GetTargetObj(&record);
    ExitOpenCV();
    EXPECT_EQ(during, 0) << "allocations while taking " << 2 * frames.size() << " frames in";
    EXPECT_EQ(found, 1) << "the hand was followed meanwhile";
}

} // namespace
