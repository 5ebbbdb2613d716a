// The depth tracker in the frame thread while a host reads and changes it: a fast emulated
// camera (240 fps) with a hand held near, so that near mode comes within a second;
// ThreadSanitizer watches the reads.
#include "emulated_camera.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <zyta/message_queue.h>
#include <zytacam/zytacam.h>

namespace {
using namespace std::chrono_literals;
using zyta::handtrack::testing::EmulatedDevices;
using zyta::handtrack::testing::TraceArray;

TEST(TrackerStream, HostReadsAndSettingsWhileTheFrameThreadTracks) {
    EmulatedDevices devices("tracker-stream");
    ASSERT_EQ(devices.use_near_hand_camera(240), "");

    zyta::platform::MessageQueue frames, gestures;
    ASSERT_EQ(InitZytaCam(frames.hwnd(), 1026, -1, 240, nullptr, nullptr, nullptr), 1);
    ASSERT_NE(ZYTA_GetTracker(), nullptr);
    float peak[39];
    EXPECT_EQ(ZYTA_GetPeakPos(peak), 0) << "far limit 3000: the tracker is off";
    ZYTA_SetDepthRange(500, 2000);
    ZYTA_SetGestureCallback(gestures.hwnd(), 2000, 0xCF);
    ZYTA_SetSideInGestureCallback(gestures.hwnd(), 2000, 0x1C00);
    ASSERT_EQ(ZYTA_StartCam(0), 1);

    bool near = false, peaks = false;
    int width = 0, height = 0, near_polls = 0;
    const auto end = std::chrono::steady_clock::now() + 30s; // a loaded machine is slow
    for (int i = 0; std::chrono::steady_clock::now() < end && near_polls < 300; ++i) {
        std::this_thread::sleep_for(1ms);
        frames.drain();
        peaks = peaks || ZYTA_GetPeakPos(peak) > 0;
        near = near || ZYTA_IsNearObject() != 0;
        near_polls += near ? 1 : 0;
        RECT objects[2], roi;
        ZYTA_GetObject(objects, 2);
        ZYTA_GetObjectROI(&roi);
        const unsigned char* small = ZYTA_GetSmallImage(&width, &height);
        ASSERT_NE(small, nullptr);
        TraceArray trace;
        ZYTA_LoadObjectTrace(&trace.base);
        ZYTA_GetGesture();
        if (i % 50 == 0) ZYTA_SetNearRange(500);
        if (i % 97 == 0) ZYTA_SetEnableGesture(1);
        if (i % 131 == 0) ZYTA_SetScale();
    }
    ZYTA_SetEnableNear(false);
    // The next tracked frame leaves near mode (a sanitized build tracks slowly).
    const auto off_by = std::chrono::steady_clock::now() + 5s;
    while (ZYTA_IsNearObject() != 0 && std::chrono::steady_clock::now() < off_by)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ZYTA_IsNearObject(), 0) << "switched off";
    ZYTA_StopCam(0);
    ExitZytaCam();

    EXPECT_TRUE(peaks);
    EXPECT_TRUE(near) << "the hand is nearer than 500 mm";
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 60);
}

} // namespace
