// The real V4L2 backend, end to end under a session, over a fake kernel: cameras found in a
// fake sysfs tree (ZYTA_SYSFS_ROOT), their nodes opened, their extension unit reached with
// UVC control queries, and their streams run with mmap buffers and capture threads, as on a
// machine with the camera plugged in. Frames come at 240 fps so that the tests also run
// under ThreadSanitizer.
#include "backend/v4l2/v4l2_backend.h"
#include "emulator_fixture.h"
#include "fake_kernel.h"
#include "message_boxes.h"
#include "session.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/videodev2.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <thread>
#include <vector>
#include <zyta/diagnostics.h>

namespace kovadi::testing {
namespace {
namespace fs = std::filesystem;

// A 320 x 240 BGR colour frame (3 bytes per pixel, 230400 bytes) and a 160 x 240 YUY2 depth frame
// (2 bytes per pixel, 76800 bytes), as open_small asks for.
constexpr int kColorBytes = 320 * 240 * 3, kDepthBytes = 160 * 240 * 2;

class RealBackend : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make each test's tree distinct, also across processes
        // running at once.
        root_ = fs::temp_directory_path() /
                ("kovadi-kernel-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run with the same name are removed before use.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The variable points sysfs lookups at the fake tree. It is set before the FakeKernel is
        // built.
        setenv("ZYTA_SYSFS_ROOT", root_.c_str(), 1);
        kernel = std::make_unique<FakeKernel>(root_);
    }
    void TearDown() override {
        // The kernel is released before the variable is unset and its tree deleted.
        kernel.reset();
        unsetenv("ZYTA_SYSFS_ROOT");
        std::error_code ec;
        // The error_code overload keeps teardown from throwing if the tree cannot be removed.
        fs::remove_all(root_, ec);
    }

    // A session on the V4L2 backend over the fake kernel; `listed` devices expected.
    std::unique_ptr<CTavikDI> session(int listed) {
        auto s = std::make_unique<CTavikDI>(make_v4l2_backend(*kernel));
        // An EXPECT and not an ASSERT, since gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_EQ(s->init(0, "."), listed);
        return s;
    }

    std::unique_ptr<FakeKernel> kernel;
    DEVSEL first{0};
    fs::path root_;
};

struct Pair {
    // rc starts as no pair and serials as -1, so a read that writes nothing still differs from a
    // real pair.
    int rc = TDI_NO_IMAGE_PAIR;
    int color_bytes = 0, depth_bytes = 0, color_serial = -1, depth_serial = -1;
};

struct PairReader {
    std::vector<uint8_t> color = std::vector<uint8_t>(kColorBytes);
    std::vector<uint8_t> depth = std::vector<uint8_t>(kDepthBytes);
    Pair read(CTavikDI& s, DEVSEL& d) {
        Pair p;
        p.rc = s.get_2image(&d, color.data(), depth.data(), &p.color_bytes, &p.depth_bytes,
                            &p.color_serial, &p.depth_serial);
        return p;
    }
    // True once a pair has come whose colour serial differs from `after`.
    bool next(CTavikDI& s, DEVSEL& d, int after, Pair& p) {
        return eventually([&] {
            p = read(s, d);
            return p.rc == TDI_OK && p.color_serial != after;
        });
    }
};

// Reads ZD table 0 of the first camera: the result code.
int read_zd_table(CTavikDI& s) {
    // A local DEVSEL 0, so the caller's selector is left alone.
    DEVSEL d{0};
    uint8_t table[512];
    int length = 0;
    return s.get_zd_table(&d, table, 512, &length, 0);
}

// Colour 320 x 240 (YUY2, or MJPG if asked), depth 160 x 240, RGB output on, no notice window, 240
// fps asked for, and pair policy 0.
int open_small(CTavikDI& s, DEVSEL& d, bool mjpg = false) {
    int fps = 240;
    return s.open_device2(&d, 320, 240, mjpg, 160, 240, true, nullptr, &fps, 0);
}

TEST_F(RealBackend, CamerasAreListedOpenedAndReadThroughTheirExtensionUnit) {
    kernel->plug(fake_webcam("1-1", 0));
    kernel->plug(fake_depth_camera("1-2", 1));
    // Both USB devices are listed, but only the depth camera counts as a device.
    auto s = session(2);
    EXPECT_EQ(s->device_number(), 1) << "the webcam is listed but is no camera";

    CAMINFO info{};
    ASSERT_EQ(s->get_device_info(&first, &info), TDI_OK);
    EXPECT_STREQ(info.device_name, "Zytacam 3D USB:vid_2342 pid_0065");
    EXPECT_EQ(info.chip_id, 0x19);
    EXPECT_STREQ(info.chip_family_name, "TEMBO");

    // The metadata node is no pin; the colour node (widest modes) is pin 0.
    ResolutionEntry color[8], depth[8];
    EXPECT_EQ(s->get_device_resolution_list(&first, 8, color, 8, depth), 2 * 256 + 1);
    EXPECT_EQ(color[0].width, 320);
    EXPECT_EQ(color[1].format, 1);
    EXPECT_EQ(depth[0].width, 160);

    char version[64];
    int length = 0;
    ASSERT_EQ(s->get_fw_version(&first, version, sizeof version, &length), TDI_OK);
    EXPECT_STREQ(version, "1.2.7.0");
    uint8_t serial[64];
    ASSERT_EQ(s->get_serial_number(&first, serial, sizeof serial, &length), TDI_OK);
    // Twenty bytes: ten characters, each followed by a NUL. The explicit length keeps the NULs.
    // The literal is split so that a "\0" followed by a digit is not read as a single octal
    // escape.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), static_cast<std::size_t>(length)),
              std::string("Z\0Y\0"
                          "0\0"
                          "0\0"
                          "0\0"
                          "0\0"
                          "0\0"
                          "0\0"
                          "0\0"
                          "1\0",
                          20));
    uint8_t table[512];
    ASSERT_EQ(s->get_zd_table(&first, table, 512, &length, 1), TDI_OK);
    const std::vector<uint16_t> expected = zyta::sim::builtin_zd_table(1);
    for (int i : {0, 1, 100, 255})
        EXPECT_EQ(table[2 * i] << 8 | table[2 * i + 1], expected[static_cast<std::size_t>(i)]) << i;

    int value = 0;
    ASSERT_EQ(s->set_register(&first, RegisterKind::Hardware, 0, 0xF0A0, 0x5C, 0x02, 0), TDI_OK);
    ASSERT_EQ(s->get_register(&first, RegisterKind::Hardware, 0, 0xF0A0, &value, 0x02, 0), TDI_OK);
    // Only the low byte of the read-back value is compared with the 0x5C written.
    EXPECT_EQ(value & 0xFF, 0x5C);

    s.reset();
    // Releasing the session must leave no node open in the fake kernel.
    EXPECT_EQ(kernel->open_files(), 0) << "a released session closes every node";
}

TEST_F(RealBackend, BothStreamsDeliverFramePairsInEitherColourFormat) {
    FakeCameraSetup camera = fake_depth_camera();
    // The kernel grants fewer buffers than the backend requests. Streaming must then work with the
    // two granted.
    camera.granted_buffers = 2; // fewer than the four asked for
    kernel->plug(camera);
    auto s = session(1);
    PairReader reader;
    Pair p;
    // The same session is reopened for each colour format, with no close in between.
    for (const bool mjpg : {false, true}) {
        ASSERT_EQ(open_small(*s, first, mjpg), TDI_OK) << mjpg;
        EXPECT_TRUE(kernel->streaming("video0"));
        EXPECT_TRUE(kernel->streaming("video2"));
        EXPECT_EQ(kernel->buffer_count("video0"), 2u);
        ASSERT_TRUE(reader.next(*s, first, -1, p)) << "no frame pair arrived, mjpg " << mjpg;
        EXPECT_EQ(p.color_bytes, kColorBytes);
        EXPECT_EQ(p.depth_bytes, kDepthBytes);
        // A second, newer pair shows that the streams keep running after the first one.
        ASSERT_TRUE(reader.next(*s, first, p.color_serial, p)) << "the streams stopped";
    }
}

TEST_F(RealBackend, ADepthStreamThatCannotStartStopsTheColourStreamAndSaysWhy) {
    kernel->plug(fake_depth_camera());
    // Only the depth node's STREAMON fails, after the colour stream is already on.
    kernel->fail_ioctl("video2", VIDIOC_STREAMON, ENOSPC); // not enough USB bandwidth
    auto s = session(1);
    std::string debug;
    {
        MessageBoxes boxes;
        // Debug output is turned on and reloaded, so the backend's stderr messages can be
        // captured. It is turned off again before the checks below.
        setenv("ZYTA_DEBUG", "1", 1);
        zyta::platform::reload_debug_setting();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(open_small(*s, first), TDI_OK) << "the open still counts as done";
        debug = ::testing::internal::GetCapturedStderr();
        unsetenv("ZYTA_DEBUG");
        zyta::platform::reload_debug_setting();
        EXPECT_EQ(boxes.shown, std::vector<std::string>{"Error| Cannot Run Graph!"});
    }
    EXPECT_NE(debug.find("stream #1 cannot be switched on (No space left on device)"),
              std::string::npos)
        << debug;
    EXPECT_EQ(debug.find("No such device"), std::string::npos) << debug;
    // Once depth cannot start, the colour stream must be off and its buffers released.
    EXPECT_FALSE(kernel->streaming("video0")) << "the colour stream runs alone";
    EXPECT_EQ(kernel->buffer_count("video0"), 0u);
    PairReader reader;
    EXPECT_EQ(reader.read(*s, first).rc, TDI_NO_IMAGE_PAIR);

    // An error of 0 removes the injected failure.
    kernel->fail_ioctl("video2", VIDIOC_STREAMON, 0);
    ASSERT_EQ(open_small(*s, first), TDI_OK);
    Pair p;
    EXPECT_TRUE(reader.next(*s, first, -1, p)) << "a later open streams";
}

TEST_F(RealBackend, CloseAndOpenAgainThenUnplugWhileStreaming) {
    kernel->plug(fake_depth_camera());
    auto s = session(1);
    PairReader reader;
    Pair p;
    ASSERT_EQ(open_small(*s, first), TDI_OK);
    ASSERT_TRUE(reader.next(*s, first, -1, p));
    ASSERT_EQ(s->close_device(&first), TDI_OK);
    EXPECT_FALSE(kernel->streaming("video0") || kernel->streaming("video2"));
    EXPECT_EQ(kernel->buffer_count("video0") + kernel->buffer_count("video2"), 0u);
    // Close must unmap every buffer as well as stopping both nodes.
    EXPECT_EQ(kernel->mappings(), 0);

    ASSERT_EQ(open_small(*s, first), TDI_OK);
    ASSERT_TRUE(reader.next(*s, first, -1, p)) << "streams again after a close";

    // Port 1-1 is the one fake_depth_camera plugged by default, so this removes the streaming
    // camera.
    kernel->unplug("1-1");
    EXPECT_TRUE(eventually([&] { return reader.read(*s, first).rc == TDI_NO_IMAGE_PAIR; }))
        << "an unplugged camera's last frames are not handed out";
    EXPECT_EQ(s->close_device(&first), TDI_OK);
    EXPECT_EQ(kernel->mappings(), 0);
    // Flash reads fail once the camera is gone.
    EXPECT_EQ(read_zd_table(*s), TDI_READ_FLASH_FAILED);
    s.reset();
    // Releasing the session must leave no node open, even though the camera was unplugged under
    // it.
    EXPECT_EQ(kernel->open_files(), 0);

    // A new camera on another port, seen by a new session, must stream again.
    kernel->plug(fake_depth_camera("1-3", 4));
    s = session(1);
    ASSERT_EQ(open_small(*s, first), TDI_OK);
    EXPECT_TRUE(reader.next(*s, first, -1, p)) << "plugged in again";
}

TEST_F(RealBackend, TwoSessionsShareACameraThatOneOfThemStreams) {
    kernel->plug(fake_depth_camera());
    auto a = session(1);
    auto b = session(1);
    MessageBoxes boxes;
    PairReader reader;
    Pair p;
    ASSERT_EQ(open_small(*a, first), TDI_OK);
    ASSERT_TRUE(reader.next(*a, first, -1, p));

    // The other session reads registers and flash meanwhile, but cannot take the streams.
    auto c = session(1);
    EXPECT_EQ(c->device_number(), 1);
    EXPECT_EQ(read_zd_table(*b), TDI_OK);
    // b's open fails at setting the colour mode, as `a` holds the streams. Only that one message
    // box is shown.
    EXPECT_EQ(open_small(*b, first), TDI_OPEN_FAILED);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{
                               "Error|Cannot set preview pin(#0) resolution(320x240,YUY2) !"});
    ASSERT_TRUE(reader.next(*a, first, p.color_serial, p)) << "the first session streams on";

    ASSERT_EQ(a->close_device(&first), TDI_OK);
    // Once `a` has closed, b can open the same camera.
    ASSERT_EQ(open_small(*b, first), TDI_OK) << "free once the first session closed";
    EXPECT_TRUE(reader.next(*b, first, -1, p));
}

TEST_F(RealBackend, InterruptedCallsAreMadeAgain) {
    kernel->plug(fake_depth_camera());
    // The fake kernel interrupts calls from here on. Listing, flash reads and streaming must all
    // still succeed.
    kernel->interrupt_calls(true);
    auto s = session(1);
    EXPECT_EQ(s->device_number(), 1);
    EXPECT_EQ(read_zd_table(*s), TDI_OK);
    ASSERT_EQ(open_small(*s, first), TDI_OK);
    PairReader reader;
    Pair p;
    ASSERT_TRUE(reader.next(*s, first, -1, p));
    EXPECT_TRUE(reader.next(*s, first, p.color_serial, p));
}

TEST_F(RealBackend, FlashReadsWaitForAnotherProgramHoldingTheCamerasLock) {
    kernel->plug(fake_depth_camera());
    auto s = session(1);
    // Another program holds the lock on the node that carries the extension unit.
    const int other = kernel->open("/dev/video0", O_RDWR);
    ASSERT_EQ(kernel->flock(other, LOCK_EX), 0);
    // Interruptions are also on, so the wait for the lock must survive interrupted waits.
    kernel->interrupt_calls(true);

    std::atomic<int> result{1};
    std::thread reader([&] { result = read_zd_table(*s); });
    // Waits until the reading thread is blocked on the lock, or has already returned.
    EXPECT_TRUE(eventually([&] { return kernel->lock_waiters() > 0 || result != 1; }));
    // The read must still be pending while the lock is held.
    EXPECT_EQ(result, 1) << "read while the other program held the lock";
    kernel->interrupt_calls(false);
    // Releasing the lock lets the blocked read finish.
    kernel->flock(other, LOCK_UN);
    reader.join();
    EXPECT_EQ(result, TDI_OK);
    // No extension-unit query may reach the camera while another holder has the lock.
    EXPECT_EQ(kernel->queries_against_lock(), 0);
    kernel->close(other);
}

TEST_F(RealBackend, EveryListedDeviceSaysWhyItIsNoUsableCamera) {
    kernel->plug(fake_webcam("1-1", 0));
    FakeCameraSetup locked = fake_depth_camera("1-2", 1);
    // Every node of this camera refuses to open.
    for (FakeNodeSetup& node : locked.nodes) node.permission_denied = true;
    kernel->plug(locked);
    FakeCameraSetup foreign = fake_depth_camera("1-3", 4);
    // A chip id different from the default depth camera's 0x19 (checked in the first test).
    foreign.description.chip_id = 0x33;
    kernel->plug(foreign);
    kernel->plug(fake_depth_camera("1-4", 7));

    CTavikDI s(make_v4l2_backend(*kernel));
    // All four USB devices are listed. The folder passed to init is the tree root, where log.txt
    // is read below.
    ASSERT_EQ(s.init(1, root_.string()), 4);
    const std::vector<ListedDeviceState> devices = s.listed_devices();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(unusable_reason(devices[0]), "not a camera of ours: it has no camera extension unit");
    EXPECT_EQ(unusable_reason(devices[1]),
              "cannot be opened (permission denied: add the user to group video)");
    EXPECT_EQ(unusable_reason(devices[2]), "not a camera of ours: chip id 0x33");
    // The one usable camera has an empty reason and keeps its full name.
    EXPECT_EQ(unusable_reason(devices[3]), "");
    EXPECT_EQ(devices[3].name, "Zytacam 3D USB:vid_2342 pid_0065");
    // Only one of the four counts as a device.
    EXPECT_EQ(s.device_number(), 1);

    std::ifstream log(root_ / "log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("CTavikDI::FindDevice() : device 1 cannot be opened (permission denied: "
                        "add the user to group video)."),
              std::string::npos)
        << text;
}

TEST_F(RealBackend, AFailedOpenLeavesTheCameraFreeForOthers) {
    kernel->plug(fake_depth_camera());
    auto a = session(1);
    auto b = session(1);
    MessageBoxes boxes;
    // Fails the depth mode after the colour mode was already set. The failed open must not keep
    // the colour node held.
    kernel->fail_ioctl("video2", VIDIOC_S_FMT, EIO); // after the colour format was set
    EXPECT_EQ(open_small(*a, first), TDI_OPEN_FAILED);
    kernel->fail_ioctl("video2", VIDIOC_S_FMT, 0);
    // b can only open if a's failed open released everything it had taken.
    ASSERT_EQ(open_small(*b, first), TDI_OK) << "the failed open still holds the colour stream";
    PairReader reader;
    Pair p;
    EXPECT_TRUE(reader.next(*b, first, -1, p));
}

TEST_F(RealBackend, ModesAndRatesAreTheOnesTheDriverSets) {
    kernel->plug(fake_depth_camera());
    auto backend = make_v4l2_backend(*kernel);
    std::vector<ListedDevice> listed;
    // list returns 0 on success. bind reports its error through the out parameter.
    ASSERT_EQ(backend->list(listed), 0);
    int error = 0;
    auto device = backend->bind(listed.at(0), error);
    ASSERT_NE(device, nullptr) << error;
    int fps = 0;
    // The driver adjusts 300 x 200 to 320 x 240. set_format rejects any mode other than the one
    // asked for.
    EXPECT_EQ(device->set_format(0, {300, 200, kFourccYUY2}, 30, fps), EINVAL)
        << "the driver adjusts it to 320 x 240, which is not what was asked for";
    EXPECT_EQ(device->set_format(0, {320, 240, kFourccMJPG}, 60, fps), 0);
    EXPECT_EQ(fps, 60);
    EXPECT_EQ(device->set_format(1, {160, 240, kFourccYUY2}, 1000, fps), 0);
    // A request of 1000 fps yields the highest rate the camera offers, 240.
    EXPECT_EQ(fps, 240) << "the fastest the camera goes";
}

} // namespace
} // namespace kovadi::testing
