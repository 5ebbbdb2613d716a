// The depth library at the camera's real rate: the measured frame rate, how soon each delivered
// frame reaches the host as a message, and that the frame thread reads every one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <zyta/clock.h>
#include <zyta/diagnostics.h>
#include <zyta/message_queue.h>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr UINT kNewFrame = 1026;

// The frame thread's debug lines about frames it did not read, kept by serial.
void keep_unread(const char* line, void* user) {
    int slot = 0, first = 0, last = 0;
    if (std::sscanf(line, "Zytacam_CAM: slot %d: frames with serials %d to %d were not read", &slot,
                    &first, &last) != 3)
        return;
    auto& unread = *static_cast<std::vector<int>*>(user);
    for (int serial = first; serial != last + 1; serial = (serial + 1) % 256)
        unread.push_back(serial);
}

// The colour serials of the frames the emulated camera delivered, from its truth lines.
std::set<int> delivered_serials(const fs::path& truth) {
    std::set<int> serials;
    std::ifstream in(truth);
    std::string line;
    const std::string key = "\"color_serial\": ";
    while (std::getline(in, line)) {
        const auto at = line.find(key);
        if (at != std::string::npos) serials.insert(std::atoi(line.c_str() + at + key.size()));
    }
    return serials;
}

TEST(RealTime, EveryFrameAt30FpsReachesTheHostWithinTwoFramePeriods) {
    const fs::path dir = fs::temp_directory_path() / ("zyta-rt-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path truth = dir / "truth.jsonl";
    setenv("ZYTA_EMULATOR", "scene:hand-wave", 1);
    setenv("ZYTA_EMULATOR_TRUTH", truth.c_str(), 1);
    zyta::sim::reload_emulated_devices();

    std::vector<int> unread; // serials the frame thread passed over
    zyta::platform::set_debug_handler(&keep_unread, &unread);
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
    zyta::platform::set_debug_handler(nullptr, nullptr);
    // Under 256 frames were delivered: a serial names one frame. Frames the camera itself
    // dropped (its serials jump) were never there to read.
    const std::set<int> serials = delivered_serials(truth);
    const auto skipped =
        std::count_if(unread.begin(), unread.end(), [&](int s) { return serials.count(s) != 0; });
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
    EXPECT_LE(skipped, 1) << "delivered frames the frame thread did not read";
    RecordProperty("worst_latency_ms", int(worst));
    RecordProperty("frames_not_read", int(skipped));
    std::printf("frame rate %d fps (lowest %d), worst delivery-to-message latency %u ms over %d "
                "frames, %d delivered frames not read\n",
                fps, rates.front(), worst, checked, int(skipped));
}

} // namespace
