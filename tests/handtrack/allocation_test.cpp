// Per-frame work of the depth library allocates nothing: once the stream has settled, the frame
// thread's conversion, tracking (near mode with its fingertip points included), message posting,
// hand detection (planning, the passes on the engine's worker, the hand output) and the host's
// getters run without touching the heap.
#include "../support/allocation_counter.h"
#include "emulated_camera.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>
#include <zytacam/zytacam.h>

namespace {
using namespace std::chrono_literals;
using zyta::handtrack::testing::EmulatedDevices;

// A host window that only counts what it is sent (a real queue would allocate on its own).
struct CountingWindow {
    HostWindow base{&CountingWindow::post};
    std::atomic<int> posted{0};
    static void post(HostWindow* self, UINT, WPARAM, LPARAM) {
        reinterpret_cast<CountingWindow*>(self)->posted.fetch_add(1);
    }
};

TEST(PerFrameWork, StreamingAndTrackingAllocateNothing) {
    if (!ZYTA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    {
        const long probe = zyta::testing::allocations.load();
        auto counted = std::make_unique<int>(1);
        ASSERT_GT(zyta::testing::allocations.load(), probe) << "the counter sees allocations";
    }
    // A hand held near the camera in a short loop: every frame is rendered once, then replayed
    // from the emulator's cache, so the emulator allocates nothing more either. 240 fps brings
    // the tracker's near mode (from its 200th frame) within a second.
    EmulatedDevices devices("allocations");
    ASSERT_EQ(devices.use_near_hand_camera(240), "");

    CountingWindow frames, gestures;
    ASSERT_EQ(InitZytaCam(&frames.base, 1026, -1, 240, nullptr, nullptr, nullptr), 1);
    ZYTA_SetDepthRange(500, 2000);
    ZYTA_SetNearRange(500);
    ZYTA_SetGestureCallback(&gestures.base, 2000, 0xCF);
    ASSERT_EQ(ZYTA_StartCam(0), 1);

    std::vector<unsigned char> image(921640), gray(320 * 240);
    float peak[39];
    RECT objects[2], roi;
    int width = 0, height = 0;
    unsigned char hands[216];
    auto host_reads = [&] {
        ZYTA_GetImage(reinterpret_cast<BITMAPINFOHEADER*>(image.data()), 1, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
        ZYTA_GetGrayImage(gray.data(), false, nullptr, nullptr, 0);
        ZYTA_GetColorImage(image.data(), true, nullptr);
        ZYTA_GetPeakPos(peak);
        ZYTA_GetObject(objects, 2);
        ZYTA_GetObjectROI(&roi);
        ZYTA_GetSmallImage(&width, &height);
        ZYTA_GetGesture();
        ZYTA_IsNewFrame(0);
        ZYTA_GetHandObjects(hands);
        ZYTA_IsHandDetected();
        ZYTA_DoHandDetect();
    };
    // Settle: near mode reached, then a little more so every cached frame has been seen.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (ZYTA_IsNearObject() == 0 && std::chrono::steady_clock::now() < give_up) {
        host_reads();
        std::this_thread::sleep_for(5ms);
    }
    const bool near = ZYTA_IsNearObject() != 0;
    for (int i = 0; i < 100; ++i) {
        host_reads();
        std::this_thread::sleep_for(5ms);
    }

    const int posted_before = frames.posted.load();
    const long before = zyta::testing::allocations.load();
    for (int i = 0; i < 200; ++i) {
        host_reads();
        std::this_thread::sleep_for(5ms);
    }
    const long allocated = zyta::testing::allocations.load() - before;
    const int frames_seen = frames.posted.load() - posted_before;

    ZYTA_StopCam(0);
    ExitZytaCam();

    EXPECT_TRUE(near) << "the tracker reached near mode";
    EXPECT_GT(frames_seen, 10) << "frames streamed while counting";
    EXPECT_EQ(allocated, 0) << "over " << frames_seen << " frames";
}

} // namespace
