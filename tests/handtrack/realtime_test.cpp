// The depth library at the camera's real rate: the measured frame rate, and how soon each
// delivered frame reaches the host as a message.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <zyta/clock.h>
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr UINT kNewFrame = 1026;

TEST(RealTime, FramesAt30FpsReachTheHostWithinTwoFramePeriods) {
    const fs::path dir = fs::temp_directory_path() / ("zyta-rt-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path truth = dir / "truth.jsonl";
    setenv("ZYTA_EMULATOR", "scene:hand-wave", 1);
    setenv("ZYTA_EMULATOR_TRUTH", truth.c_str(), 1);
    zyta::sim::reload_emulated_devices();

    zyta::platform::MessageQueue host;
    ASSERT_EQ(InitZytaCam(host.hwnd(), kNewFrame, -1, 30, nullptr, nullptr, nullptr), 1);
    ZYTA_SetDepthRange(500, 2000);
    ASSERT_EQ(ZYTA_StartCam(0), 1);

    // Delivery times: when each truth line (written as its frame is delivered) appears.
    std::vector<uint32_t> delivered;
    std::atomic<bool> watching{true};
    std::thread tail([&] {
        std::size_t lines = 0;
        while (watching) {
            std::ifstream in(truth);
            std::string line;
            std::size_t n = 0;
            while (std::getline(in, line)) ++n;
            for (; lines < n; ++lines) delivered.push_back(zyta::platform::tick_count());
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(4s); // warm-up and the frame rate's first measurement
    host.drain();
    const uint32_t from = zyta::platform::tick_count();
    // The library's rate covers its last 20 frames; read it through the window, so that one
    // scheduling hiccup on a busy machine does not decide the figure.
    std::vector<int> rates;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        rates.push_back(ZYTA_GetFPS());
    }
    watching = false;
    tail.join();
    std::vector<uint32_t> messages;
    for (const auto& m : host.drain())
        if (m.message == kNewFrame && m.lparam == 1) messages.push_back(m.tick);
    std::sort(rates.begin(), rates.end());
    const int fps = rates[rates.size() / 2];
    ZYTA_StopCam(0);
    ExitZytaCam();
    unsetenv("ZYTA_EMULATOR");
    unsetenv("ZYTA_EMULATOR_TRUTH");
    zyta::sim::reload_emulated_devices();
    fs::remove_all(dir);

    EXPECT_GE(fps, 27);
    EXPECT_LE(fps, 33);
    ASSERT_GT(messages.size(), 60u);
    uint32_t worst = 0;
    int checked = 0;
    for (uint32_t d : delivered) {
        if (d < from || d > messages.back() - 100) continue;
        auto next = std::lower_bound(messages.begin(), messages.end(), d);
        ASSERT_NE(next, messages.end());
        worst = std::max(worst, *next - d);
        ++checked;
    }
    EXPECT_GT(checked, 60);
    EXPECT_LE(worst, 2u * 33u) << "ms from a frame's delivery to the host's message";
    RecordProperty("worst_latency_ms", int(worst));
    std::printf(
        "frame rate %d fps (lowest %d), worst delivery-to-message latency %u ms over %d frames\n",
        fps, rates.front(), worst, checked);
}

} // namespace
