/*
 * Tests the camera plug watcher. One part checks the instance-id match against the depth camera's
 * vendor and product codes. The other part runs PlugWatch threads over a fake USB device tree,
 * rooted in a per-process temporary directory named by ZYTA_SYSFS_ROOT. That variable must be set
 * before a watch starts, and plug_in writes the idVendor and idProduct files that make the camera
 * appear. The watch tests cover three behaviours: the host gets exactly one message after
 * plugging, stop returns without sitting out the poll delay, and a host may call start again from
 * inside the posted message.
 */
#include "plug_watch.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <zyta/message_queue.h>

namespace zyta::handtrack {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only product codes 0064 and 0065 under vendor 2342 match, in upper case and with all four
// digits; the trailing instance part is optional. A list holding only another vendor's id and an
// empty string has no camera.
TEST(PlugDetection, OnlyTheDepthCameraIdsCount) {
    EXPECT_TRUE(is_camera_instance_id("USB\\VID_2342&PID_0064\\X"));
    EXPECT_TRUE(is_camera_instance_id("USB\\VID_2342&PID_0065"));
    EXPECT_FALSE(is_camera_instance_id("USB\\VID_2342&PID_0066\\X"));
    EXPECT_FALSE(is_camera_instance_id("usb\\vid_2342&pid_0065\\X")) << "case counts";
    EXPECT_FALSE(is_camera_instance_id("USB\\VID_2342&PID_006"));
    EXPECT_FALSE(camera_present({"USB\\VID_1209&PID_0001\\WC", ""}));
}

class PlugWatchTest : public ::testing::Test {
protected:
    // The process id keeps concurrent test runs in separate trees. ZYTA_EMULATOR is cleared so
    // that no emulator setting from the environment reaches these tests.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("zyta-plug-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "bus/usb/devices");
        setenv("ZYTA_SYSFS_ROOT", root_.c_str(), 1);
        unsetenv("ZYTA_EMULATOR");
    }
    void TearDown() override {
        unsetenv("ZYTA_SYSFS_ROOT");
        fs::remove_all(root_);
    }
    // Device 1-4 gets vendor 2342 and product 0065, the pair that is_camera_instance_id accepts.
    void plug_in() {
        fs::path d = root_ / "bus/usb/devices/1-4";
        fs::create_directories(d);
        std::ofstream(d / "idVendor") << "2342\n";
        std::ofstream(d / "idProduct") << "0065\n";
    }
    fs::path root_;
};

TEST_F(PlugWatchTest, TellsTheHostOnceAfterTheCameraAppears) {
    platform::MessageQueue host;
    // Short delays in place of the defaults keep the polling within the test's waits.
    PlugWatch watch({20ms, 30ms});
    EXPECT_FALSE(camera_present());
    watch.start(host.hwnd(), 2000);
    EXPECT_FALSE(host.wait_for(2000, 100ms));
    plug_in();
    // The watch posts kCameraPluggedWParam with lparam 0 under the message id passed to start,
    // then stops itself; no second message follows.
    auto m = host.wait_for(2000, 2s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wparam, kCameraPluggedWParam);
    EXPECT_EQ(m->lparam, 0);
    EXPECT_FALSE(watch.running());
    EXPECT_FALSE(host.wait_for(2000, 100ms)) << "one message";
}

TEST_F(PlugWatchTest, StoppingDoesNotWaitForThePollDelay) {
    // The watch uses the default delays; stop returning within a second shows it does not wait out
    // a 5 s poll.
    PlugWatch watch; // the real 5 s delays
    platform::MessageQueue host;
    watch.start(host.hwnd(), 1);
    auto t0 = std::chrono::steady_clock::now();
    watch.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_FALSE(watch.running());
}

// A host that watches for the next camera from the message telling it of this one: the watch
// thread registers again while it posts.
struct RewatchingHost {
    // post casts the HostWindow pointer back to RewatchingHost, which works because window is the
    // first member.
    HostWindow window{&RewatchingHost::post};
    PlugWatch* watch = nullptr;
    std::atomic<int> messages{0};

    // The first two messages call start again from inside the post, and the third does not, so
    // exactly three messages arrive.
    static void post(HostWindow* self, UINT message, WPARAM, LPARAM) {
        auto* host = reinterpret_cast<RewatchingHost*>(self);
        if (++host->messages < 3) host->watch->start(self, message);
    }
};

TEST_F(PlugWatchTest, AHostMayRegisterAgainFromTheMessage) {
    // The camera is already present, so each registration finds it on its first poll.
    plug_in();
    PlugWatch watch({10ms, 10ms});
    RewatchingHost host;
    host.watch = &watch;
    watch.start(&host.window, 2000);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (host.messages < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(host.messages, 3) << "each registration finds the camera again";
    EXPECT_FALSE(watch.running());
}

} // namespace
} // namespace zyta::handtrack
