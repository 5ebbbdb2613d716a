// The depth library end to end on emulated cameras: init, frames reaching the host, images,
// resolution changes, stalled and unplugged cameras, and teardown while streaming.
#include "emulated_camera.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <zyta/diagnostics.h>
#include <zyta/message_queue.h>
#include <zytacam/zytacam.h>

namespace {
using namespace std::chrono_literals;
using zyta::platform::Message;
using zyta::platform::MessageQueue;

constexpr UINT kNewFrame = 1026;

class EmulatedCamera : public ::testing::Test {
protected:
    void SetUp() override {
        devices_.emplace(std::string("e2e-") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        ExitZytaCam();
        devices_.reset();
    }
    // Plugs in the devices of a description file's "devices" array.
    void use_devices(const std::string& devices_json) {
        ASSERT_EQ(devices_->use(devices_json), "");
    }
    // Waits for `count` new-frame messages with lParam 1.
    bool wait_frames(int count, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (int seen = 0; seen < count;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            auto m = host_.wait_for(kNewFrame, left);
            if (!m) return false;
            if (m->lparam == 1) ++seen;
        }
        return true;
    }
    // Waits until the frame counter reaches `count` (repeated frames also send messages, so
    // messages are not frames).
    bool wait_counter(int count, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (frame_counter() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    int frame_counter() {
        int counter = -1;
        ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
        return counter;
    }

    std::optional<zyta::handtrack::testing::EmulatedDevices> devices_;
    MessageQueue host_;
};

constexpr const char* kFastCamera =
    R"([{"kind": "depth-camera", "fps": 240, "scene": "pattern:"}])";

TEST_F(EmulatedCamera, InitReadsTheCameraAndFramesReachTheHost) {
    use_devices(kFastCamera);
    ASSERT_EQ(ZYTA_IsCameraConnected(), 1);
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    char text[256];
    ZYTA_GetFWVersion(text);
    EXPECT_STREQ(text, "1.2.7.0");
    ZYTA_GetSN(text);
    EXPECT_STREQ(text, "ZY00000001");
    ZYTA_GetPID(text);
    EXPECT_STREQ(text, "101");
    int zd[256];
    ZYTA_LoadZDTable(zd, 1);
    EXPECT_EQ(zd[0], 250);
    EXPECT_GT(zd[20], zd[100]) << "the camera's table: nearer at higher disparity";

    EXPECT_EQ(ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << "not running yet";
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    ASSERT_TRUE(wait_frames(15));
    ASSERT_TRUE(wait_counter(15));
    bool raised = false; // the next new frame raises the flag
    for (int i = 0; i < 2000 && !raised; ++i) {
        raised = ZYTA_IsNewFrame(0) == 1;
        if (!raised) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(raised);
    ZYTA_PauseCam(0, true); // no more frames: the flag stays as the last read left it
    // A frame the thread was already converting when the pause came may still raise the
    // flag; let it finish, then one read clears the flag and the next finds it clear.
    std::this_thread::sleep_for(300ms);
    (void)ZYTA_IsNewFrame(0);
    EXPECT_EQ(ZYTA_IsNewFrame(0), 0) << "the flag clears when read";
    ZYTA_PauseCam(0, false);

    std::vector<unsigned char> image(921640);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(image.data());
    struct Kind {
        int kind, width, height, bits;
    } kinds[] = {{0, 320, 240, 24},
                 {1, 320, 240, 24},
                 {6, 320, 240, 8},
                 {7, 320, 240, 24},
                 {8, 320, 240, 24}};
    for (const Kind& k : kinds) {
        ASSERT_EQ(
            ZYTA_GetImage(header, k.kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1)
            << k.kind;
        EXPECT_EQ(header->biWidth, k.width) << k.kind;
        EXPECT_EQ(header->biHeight, k.height) << k.kind;
        EXPECT_EQ(header->biBitCount, k.bits) << k.kind;
    }
    EXPECT_EQ(ZYTA_GetImage(header, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // The pattern's wall stands beyond the initial 3000 mm far limit... but its disparity map
    // is populated, and the view image carries the picture.
    ZYTA_GetImage(header, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    long sum = 0;
    for (int i = 0; i < 320 * 240 * 3; ++i) sum += image[40 + std::size_t(i)];
    EXPECT_GT(sum, 0) << "a picture, not black";
    std::vector<unsigned char> gray(320 * 240);
    EXPECT_EQ(ZYTA_GetGrayImage(gray.data(), false, nullptr, nullptr, 0), gray.data());
    std::vector<unsigned char> colour(320 * 240 * 3), depth(320 * 240);
    EXPECT_EQ(ZYTA_GetColorDepthImage(colour.data(), depth.data(), true, nullptr), colour.data());
    EXPECT_EQ(ZYTA_GetColorImage(colour.data(), true, nullptr), colour.data());
    ZYTA_GetMaskedImage(colour.data(), 1, nullptr);
    ZYTA_StopCam(0);
    EXPECT_EQ(ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(EmulatedCamera, SelectorsPickSlotAndDevice) {
    use_devices(R"([{"kind": "webcam", "fps": 240},
                    {"kind": "depth-camera", "fps": 240, "scene": "pattern:"},
                    {"kind": "depth-camera", "fps": 240, "scene": "pattern:", "serial": "ZY2"}])");
    EXPECT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, 11, 240, nullptr, nullptr, nullptr), 1)
        << "slot 1, second camera";
    char serial[64];
    ZYTA_GetSN(serial);
    EXPECT_STREQ(serial, "ZY2");
    EXPECT_EQ(ZYTA_SwitchDevice(0), 0);
    ZYTA_GetSN(serial);
    EXPECT_STREQ(serial, "") << "slot 0 has no device";
    EXPECT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, 5, 240, nullptr, nullptr, nullptr), 0)
        << "no sixth camera";
    EXPECT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, 20, 240, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    ZYTA_GetSN(serial);
    EXPECT_STREQ(serial, "ZY00000001") << "-1: the first camera";
    ZYTA_SwitchDevice(1);
    ExitZytaCam(); // releases slot 1
    ZYTA_SwitchDevice(0);
}

TEST_F(EmulatedCamera, NoFittingModeFailsBeforeReadingTheCamera) {
    use_devices(R"([{"kind": "depth-camera", "fps": 240, "scene": "pattern:",
                     "color_modes": [{"width": 640, "height": 480, "format": "YUY2"}],
                     "depth_modes": [{"width": 320, "height": 480, "format": "YUY2"}]}])");
    EXPECT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 0);
    char text[256] = "x";
    ZYTA_GetFWVersion(text);
    EXPECT_STREQ(text, "") << "no firmware version was read";
}

TEST_F(EmulatedCamera, ResolutionChangeWhileRunningRestartsTheFrames) {
    use_devices(kFastCamera);
    std::vector<unsigned char> host_buffers[3] = {std::vector<unsigned char>(921640),
                                                  std::vector<unsigned char>(921640),
                                                  std::vector<unsigned char>(921640)};
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, host_buffers[0].data(),
                          host_buffers[1].data(), host_buffers[2].data()),
              1);
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    ASSERT_TRUE(wait_frames(5));
    ZYTA_SetResolution(0, 640, 480);
    host_.drain();
    ASSERT_TRUE(wait_frames(5)) << "frames again after the switch";
    BITMAPINFOHEADER colour_header;
    std::memcpy(&colour_header, host_buffers[1].data(), sizeof colour_header);
    EXPECT_EQ(colour_header.biWidth, 640);
    EXPECT_EQ(colour_header.biHeight, 480);
    std::vector<unsigned char> image(921640);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(image.data());
    ASSERT_EQ(ZYTA_GetImage(header, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(header->biWidth, 640);
    ZYTA_SetResolution(0, 123, 45); // no such mode: nothing happens
    ASSERT_TRUE(wait_frames(3));
    ZYTA_StopCam(0);
    ExitZytaCam();
    EXPECT_EQ(host_buffers[1][0], 40) << "host buffers stay the host's (still readable)";
}

// The host copies the published frame (ZYTA_GetImage kind 7) while the frame thread reads the
// camera into the other frame buffer. A restarted thread's warm-up reads (from 500 ms after the
// start, every 33 ms, 30 of them) must not land in the published buffer either: until a new
// frame counts, the host keeps reading the frame it read before.
TEST_F(EmulatedCamera, WarmUpReadsNeverOverwriteThePublishedFrame) {
    use_devices(R"([{"kind": "depth-camera", "fps": 30, "scene": "pattern:"}])"); // it moves
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 30, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    std::vector<unsigned char> before(921640), during(921640);
    auto copy = [](std::vector<unsigned char>& image) {
        return ZYTA_GetImage(reinterpret_cast<BITMAPINFOHEADER*>(image.data()), 7, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr);
    };
    // A pause right after a new frame: one new frame per round at 30 fps, so that each of the
    // two buffers is the published one in some round.
    int rounds = 0;
    for (int attempt = 0; attempt < 10 && rounds < 2; ++attempt) {
        ASSERT_TRUE(wait_counter(frame_counter() + 1));
        const int counter = frame_counter();
        ASSERT_EQ(copy(before), 1);
        ZYTA_PauseCam(0, true);
        ZYTA_PauseCam(0, false);                  // the thread sleeps 500 ms before its first read
        if (frame_counter() != counter) continue; // a newer frame came before the pause
        std::this_thread::sleep_for(500ms);       // a few warm-up reads have been made
        ASSERT_EQ(copy(during), 1);
        ASSERT_EQ(frame_counter(), counter) << "still warming up";
        EXPECT_TRUE(before == during) << "round " << rounds << ": the published frame changed";
        ++rounds;
    }
    EXPECT_EQ(rounds, 2);
    ZYTA_StopCam(0);
}

// A stereo slot's frame thread copies each colour frame into output buffer 1, which holds the
// mode asked for at init: a larger mode would be written past its end.
TEST_F(EmulatedCamera, StereoSlotRefusesAModeLargerThanItsImageBuffer) {
    use_devices(kFastCamera);
    constexpr std::size_t kImageBytes = 40 + 320 * 240 * 3; // eye width 160, height 240
    std::vector<unsigned char> buffer(921640, 0xA5);        // room for the overrun, to see it
    ASSERT_EQ(InitZytaStereoCam(host_.hwnd(), kNewFrame, -1, 240, buffer.data(), 160, 240, 0), 1);
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    ASSERT_TRUE(host_.wait_for(kNewFrame, 5s)) << "the stereo thread delivers frames";
    ZYTA_SetResolution(0, 640, 480); // the camera has the mode; the buffer does not
    host_.drain();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(host_.wait_for(kNewFrame, 5s));
    ZYTA_StopCam(0);
    EXPECT_EQ(std::count(buffer.begin() + kImageBytes, buffer.end(), 0xA5),
              std::ptrdiff_t(buffer.size() - kImageBytes))
        << "nothing written behind the image";
}

TEST_F(EmulatedCamera, StalledCameraBlanksThenTellsTheHostAndTheThreadEnds) {
    use_devices(R"([{"kind": "depth-camera", "fps": 240, "scene": "pattern:",
                     "faults": {"stall_after_frames": 60}}])");
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    auto stalled = host_.wait_for([](const Message& m) { return m.lparam == 0; }, 20s);
    ASSERT_TRUE(stalled) << "lParam 0 after the 121st repetition";
    EXPECT_NE(stalled->wparam, 0u);
    const int counter = frame_counter();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frame_counter(), counter) << "the thread has ended";
    EXPECT_FALSE(host_.wait_for([](const Message& m) { return m.lparam == 0; }, 100ms));
    // Stop and start bring the camera back (it keeps repeating, so it stalls again).
    ZYTA_StopCam(0);
    host_.drain();
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    EXPECT_TRUE(host_.wait_for([](const Message& m) { return m.lparam == 0; }, 20s));
    ZYTA_StopCam(0);
}

TEST_F(EmulatedCamera, UnpluggedCameraNeverCrashesOrHangs) {
    use_devices(R"([{"kind": "depth-camera", "fps": 240, "scene": "pattern:",
                     "faults": {"unplug_after_ms": 300}}])");
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(ZYTA_IsCameraConnected(), 0);
    const int counter = frame_counter();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frame_counter(), counter) << "no frames after the unplug";
    ZYTA_StopCam(0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ZYTA_StartCam(0), 0) << "the camera is gone";
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Open Device Failed!"),
              std::string::npos);
}

TEST_F(EmulatedCamera, HostChangesViewWhileStreamingAndExitsWithoutStopping) {
    use_devices(kFastCamera);
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    ZYTA_SetDepthRange(500, 2000);
    ZYTA_EnableDepthLog(true);
    ZYTA_LowTexture(true);
    ZYTA_EnableCheckBlackout(true);
    ASSERT_EQ(ZYTA_StartCam(0), 1);
    std::vector<unsigned char> gray(320 * 240), colour(320 * 240 * 3);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(ZYTA_SetZoom(100 + (i % 5) * 20), 100 + (i % 5) * 20);
        RECT view{i % 7, i % 5, 320 - i % 3, 240};
        ZYTA_SetViewArea(&view);
        ZYTA_SetUpSideDownMode(i % 2 == 0);
        ZYTA_EnableGrayscale(i % 3 == 0);
        ZYTA_EnableROIFilter(i % 3);
        ZYTA_GetGrayImage(gray.data(), false, nullptr, nullptr, 0);
        ZYTA_GetColorImage(colour.data(), false, nullptr);
        std::this_thread::sleep_for(3ms);
    }
    ASSERT_TRUE(wait_frames(3));
    // ExitZytaCam with the frame thread still running: it stops the thread first.
}

void keep_zd_lines(const char* line, void* user) {
    if (std::string_view(line).starts_with("Zytacam_CAM: ZD table"))
        static_cast<std::vector<std::string>*>(user)->push_back(line);
}

// On a camera whose flash cannot be read the distances come from the built-in table, which may
// not fit the camera: the debug output says so.
TEST_F(EmulatedCamera, DebugOutputSaysWhichZdTableIsInUse) {
    std::vector<std::string> lines;
    zyta::platform::set_debug_handler(&keep_zd_lines, &lines);
    use_devices(R"([{"kind": "depth-camera", "fps": 240, "scene": "pattern:",
                     "faults": {"flash_read_fails": true}}])");
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Zytacam_CAM: ZD table 1 (320-wide modes) could not be read from the "
                            "camera (error -6): the built-in table is in use");
    use_devices(kFastCamera);
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    ZYTA_SetResolution(0, 640, 480);
    zyta::platform::set_debug_handler(nullptr, nullptr);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2],
              "Zytacam_CAM: ZD table 1 (320-wide modes) read from the camera");
    EXPECT_EQ(lines.back(), "Zytacam_CAM: ZD table 0 (640-wide modes) read from the camera");
}

TEST_F(EmulatedCamera, ZoomFollowsTheSlotWidth) {
    use_devices(kFastCamera);
    ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ZYTA_SetZoom(50), 75) << "a 320-wide camera zooms out no further than 0.75";
    EXPECT_EQ(ZYTA_SetZoom(0), 75);
    ZYTA_SetResolution(0, 640, 480);
    EXPECT_EQ(ZYTA_SetZoom(50), 50);
    EXPECT_EQ(ZYTA_SetZoom(0), 50) << "0 keeps the zoom";
    ZYTA_SetZoom(100);
}

} // namespace
