// The emulated camera as a device: its side of the extension-unit protocols, its streams and
// faults, the USB listing and the ground-truth lines.
#include "../support/allocation_counter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>
#include <zyta/sim/emulated_device.h>
#include <zyta/sim/recording.h>
#include <zyta/usb_presence.h>

namespace zyta::sim {
namespace {

// A scene of one colour at one distance that loops every 50 ms and counts its renders.
std::atomic<int> constant_renders{0};
// Ignores the time, so every frame is alike: grey 128 in every colour byte and the given distance
// in every depth pixel. Each render bumps constant_renders; a 50 ms loop at 200 fps is ten frames.
class ConstantScene final : public SceneSource {
public:
    explicit ConstantScene(uint16_t mm) : mm_(mm) {}
    bool frame_at(uint32_t, const StreamMode& mode, SceneFrame& frame) override {
        ++constant_renders;
        frame.width = mode.width;
        frame.height = mode.height;
        frame.bgr.assign(static_cast<std::size_t>(mode.width) * mode.height * 3, 128);
        frame.depth_mm.assign(static_cast<std::size_t>(mode.width) * mode.height, mm_);
        return true;
    }
    uint32_t loop_ms() const override { return 50; }

private:
    uint16_t mm_;
};
// Runs at static initialisation, so the "constant:" scheme exists before any test; the text after
// the colon is read with stoi as millimetres, e.g. "constant:1000" is 1000 mm.
const bool constant_registered = [] {
    register_scene_scheme("constant", [](const std::string& mm, std::string&) {
        return std::make_unique<ConstantScene>(static_cast<uint16_t>(std::stoi(mm)));
    });
    return true;
}();

// Collects frames from the device's streaming threads.
struct Frames final : EmulatedFrameSink {
    std::mutex mutex;
    std::condition_variable arrived;
    // pins[0] holds colour frames and pins[1] depth frames, each copied out under the mutex, as
    // the calls come from the streaming threads.
    std::vector<std::vector<uint8_t>> pins[2];
    std::vector<int> ended;
    void on_frame(int pin, const uint8_t* data, std::size_t bytes, double) override {
        std::lock_guard lock(mutex);
        pins[pin].emplace_back(data, data + bytes);
        arrived.notify_all();
    }
    void on_stream_end(int pin, int error) override {
        std::lock_guard lock(mutex);
        // Pin and error packed in one int: the depth pin ending with ENODEV gives 1000 + ENODEV.
        ended.push_back(pin * 1000 + error);
        arrived.notify_all();
    }
    // Blocks up to 10 s until the pin has at least count frames; false on timeout.
    bool wait(int pin, std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10),
                                [&] { return pins[pin].size() >= count; });
    }
};

DeviceDescription small_camera(const std::string& scene = "constant:1000") {
    DeviceDescription d = default_depth_camera(scene);
    d.fps = 200;
    d.color_modes = {{320, 240, PixelFormat::YUY2}, {640, 480, PixelFormat::MJPG}};
    d.depth_modes = {{160, 240, PixelFormat::YUY2}};
    return d;
}

// Index 0 asks for the colour pin and index 1 the depth pin, each in its small YUY2 mode.
const std::array<StreamRequest, 2> kBothSmall = {
    StreamRequest{true, {320, 240, PixelFormat::YUY2}},
    StreamRequest{true, {160, 240, PixelFormat::YUY2}}};

int serial_of(const std::vector<uint8_t>& frame) {
    int s = 0;
    // Bit k of the serial is the low bit of byte k: low bits 1, 0, 1 then zeros give 5. Other bits
    // of those bytes are ignored.
    for (int k = 0; k < 8; ++k) s |= (frame[static_cast<std::size_t>(k)] & 1) << k;
    return s;
}

// ---- Extension unit ------------------------------------------------------------------------

struct Unit {
    EmulatedDevice device;
    explicit Unit(DeviceDescription d = small_camera()) : device(std::move(d), 0) {}
    // A token of 0 from control 10 means the lock was not granted.
    uint8_t lock() {
        uint8_t token = 0;
        EXPECT_EQ(device.xu_get(10, &token, 1), 0);
        return token;
    }
    int header(uint8_t token, uint8_t area, uint8_t file, uint8_t hi, uint8_t lo, uint8_t length) {
        // A 16-byte command for control 11: the token first, then area, file, a hi and lo byte and
        // the length at their fixed places; bytes from 10 on stay zero.
        const uint8_t h[16] = {token, 0x41, 5, area, 0, file, hi, lo, 0, length};
        return device.xu_set(11, h, 16);
    }
    std::vector<uint8_t> data(std::size_t length) {
        std::vector<uint8_t> d(length);
        // Control 12 returns the answer to the last command.
        EXPECT_EQ(device.xu_get(12, d.data(), length), 0);
        return d;
    }
};

TEST(EmulatedUnit, FlashLockIsOneHolderAtATime) {
    Unit u;
    const uint8_t token = u.lock();
    EXPECT_NE(token, 0);
    EXPECT_EQ(u.lock(), 0) << "already held";
    const uint8_t wrong = static_cast<uint8_t>(token + 1);
    // Writing a token to control 10 releases the lock; a wrong one is refused with EPIPE and the
    // lock stays held.
    EXPECT_EQ(u.device.xu_set(10, &wrong, 1), EPIPE);
    EXPECT_EQ(u.header(wrong, 0, 50, 0, 0, 64), EPIPE) << "commands need the holder's token";
    EXPECT_EQ(u.device.xu_set(10, &token, 1), 0);
    EXPECT_NE(u.lock(), 0) << "free again";
}

TEST(EmulatedUnit, DirectoryAndChunksOfTheFileSystem) {
    Unit u;
    const uint8_t token = u.lock();
    // In area 0x10, lo 1 asks for the file count, lo 2 for the file numbers and lo 3 for the size
    // of the file named in hi.
    ASSERT_EQ(u.header(token, 0x10, 0, 0, 1, 1), 0);
    const uint8_t count = u.data(16)[0];
    EXPECT_EQ(count, 4) << "files 0, 1, 50, 51";
    ASSERT_EQ(u.header(token, 0x10, 0, 0, 2, count), 0);
    EXPECT_EQ(u.data(count), (std::vector<uint8_t>{0, 1, 50, 51}));
    ASSERT_EQ(u.header(token, 0x10, 0, 51, 3, 2), 0);
    // Sizes and entries are big-endian: 0x0200 is 512.
    EXPECT_EQ(u.data(2), (std::vector<uint8_t>{0x00, 0x02})) << "512 bytes";
    ASSERT_EQ(u.header(token, 0x10, 0, 57, 3, 2), 0);
    std::vector<uint8_t> none(2);
    EXPECT_EQ(u.device.xu_get(12, none.data(), 2), EPIPE) << "no file 57";

    // In area 0, hi and lo form a byte offset into the file: 0x0008 is byte 8, and at two bytes an
    // entry that is entry 4.
    ASSERT_EQ(u.header(token, 0, 51, 0x00, 0x08, 4), 0); // entries 4 and 5 of table 1
    EXPECT_EQ(u.data(4), (std::vector<uint8_t>{0x1E, 0xBE, 0x17, 0x0E})); // 7870, 5902
    // Offset 0x01FE is byte 510, where the 512-byte file's last entry sits, so the last two of the
    // four bytes lie past its end and come back zero.
    ASSERT_EQ(u.header(token, 0, 51, 0x01, 0xFE, 4), 0); // entry 255 (92 mm) and beyond
    EXPECT_EQ(u.data(4), (std::vector<uint8_t>{0x00, 0x5C, 0x00, 0x00}));
}

TEST(EmulatedUnit, TransfersFailAsARealDeviceWould) {
    Unit camera;
    uint8_t one = 0, sixteen[16] = {}, big[64] = {};
    EXPECT_EQ(camera.device.xu_get(10, sixteen, 16), EINVAL) << "wrong length";
    EXPECT_EQ(camera.device.xu_get(4, big, 64), ENOENT) << "no such control";
    EXPECT_EQ(camera.device.xu_get(12, big, 64), EPIPE) << "data without a command";
    camera.device.set_present(false);
    EXPECT_EQ(camera.device.xu_get(10, &one, 1), ENODEV);
    // None of the failed reads wrote into the buffer.
    EXPECT_TRUE(std::none_of(big, big + 64, [](uint8_t b) { return b != 0; }));

    Unit webcam(default_webcam("constant:1000"));
    // A webcam has no extension unit, so even control 10 is unknown.
    EXPECT_EQ(webcam.device.xu_get(10, &one, 1), ENOENT);

    DeviceDescription failing = small_camera();
    failing.faults.flash_read_fails = true;
    Unit broken(failing);
    const uint8_t token = broken.lock();
    ASSERT_EQ(broken.header(token, 0, 50, 0, 0, 64), 0);
    // With flash_read_fails the command is still accepted; only the read of its data fails.
    EXPECT_EQ(broken.device.xu_get(12, big, 64), EPIPE);
}

// ---- Streams -------------------------------------------------------------------------------

TEST(EmulatedStreams, FramesCarrySerialsAndDisparityOfTheDevicesTable) {
    EmulatedDevice device(small_camera("constant:1000"), 0);
    Frames frames;
    ASSERT_EQ(device.start(kBothSmall, 200, frames), 0);
    // A second start while streaming is refused with EBUSY; a second stop is allowed.
    EXPECT_EQ(device.start(kBothSmall, 200, frames), EBUSY);
    ASSERT_TRUE(frames.wait(0, 6) && frames.wait(1, 6));
    device.stop();
    device.stop();
    for (int pin = 0; pin < 2; ++pin) {
        const auto& got = frames.pins[pin];
        // YUY2 is 2 bytes a pixel: 153600 bytes of colour, 76800 of depth.
        EXPECT_EQ(got[0].size(), pin == 0 ? 320u * 240 * 2 : 160u * 240 * 2);
        // Serials count up (a busy machine may make the stream skip a frame, never go back).
        for (std::size_t i = 1; i < got.size(); ++i) {
            // Serials are one byte and wrap: from 254 to 3 the step is (3 - 254) & 0xFF = 5.
            const int step = (serial_of(got[i]) - serial_of(got[i - 1])) & 0xFF;
            EXPECT_TRUE(step >= 1 && step < 100) << "pin " << pin << " step " << step;
        }
    }
    // 1000 mm through table 1 (a 320-wide grid): 23610 / 24 = 984 mm is nearest: disparity 25.
    const auto& depth = frames.pins[1][0];
    // Samples past the eight serial bytes, at the start and the end of the frame.
    EXPECT_EQ(depth[100], 25);
    EXPECT_EQ(depth[depth.size() - 1], 25);
}

TEST(EmulatedStreams, DistancesTheTableCannotMeasureAreZero) {
    // Table 1 runs from 10000 mm down to 92 mm, so 20000 mm lies beyond it and 50 mm below it, and
    // like 0 mm they give disparity 0.
    for (int mm : {0, 20000, 50}) {
        EmulatedDevice device(small_camera("constant:" + std::to_string(mm)), 0);
        Frames frames;
        ASSERT_EQ(device.start(kBothSmall, 200, frames), 0);
        ASSERT_TRUE(frames.wait(1, 1));
        device.stop();
        EXPECT_EQ(frames.pins[1][0][500], 0) << mm << " mm";
    }
}

TEST(EmulatedStreams, RatesModesAndStartErrors) {
    EmulatedDevice device(small_camera(), 0);
    // 30 comes back as asked; 1000 and 0 both give the device's 200.
    EXPECT_EQ(device.frame_rate_for(30), 30);
    EXPECT_EQ(device.frame_rate_for(1000), 200);
    EXPECT_EQ(device.frame_rate_for(0), 200);
    Frames frames;
    // 800 x 600 is none of the device's modes.
    EXPECT_EQ(device.start({StreamRequest{true, {800, 600, PixelFormat::YUY2}}, StreamRequest{}},
                           30, frames),
              EINVAL);
    // Asking for neither pin is refused too.
    EXPECT_EQ(device.start({StreamRequest{}, StreamRequest{}}, 30, frames), EINVAL);
    device.set_present(false);
    EXPECT_EQ(device.start(kBothSmall, 30, frames), ENODEV);
}

TEST(EmulatedStreams, ALoopingSceneIsRenderedOnceAndReplayed) {
    constant_renders = 0;
    EmulatedDevice device(small_camera("constant:700"), 0);
    Frames frames;
    ASSERT_EQ(device.start(kBothSmall, 200, frames), 0);
    ASSERT_TRUE(frames.wait(0, 60)); // six loops of ten frames
    device.stop();
    // 60 frames at ten a loop would be 60 renders if nothing were cached; 12 leaves room for the
    // first loop and a little more.
    EXPECT_LE(constant_renders.load(), 12) << "one loop is ten frames";
}

TEST(EmulatedStreams, ReplayingACachedLoopAllocatesNothing) {
    if (!ZYTA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    {
        // Checks the counter moves at all, so a zero below cannot come from a counter that sees
        // nothing.
        const long probe = zyta::testing::allocations.load();
        auto counted = std::make_unique<int>(1);
        ASSERT_GT(zyta::testing::allocations.load(), probe) << "the counter sees allocations";
    }
    // A sink that only counts, so that the device's own work is all that is measured.
    struct Counter final : EmulatedFrameSink {
        std::atomic<int> frames{0};
        void on_frame(int pin, const uint8_t*, std::size_t, double) override {
            if (pin == 0) ++frames;
        }
        void on_stream_end(int, int) override {}
    } counter;
    EmulatedDevice device(small_camera("constant:800"), 0);
    ASSERT_EQ(device.start(kBothSmall, 200, counter), 0);
    auto wait_frames = [&](int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 2 ms for up to 10 s; the caller carries on after a timeout.
        while (counter.frames.load() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    wait_frames(30); // the loop (ten frames) is cached by now
    // The counter is process-wide, so anything allocated by any thread during the 40 colour frames
    // after the warm-up counts against the device.
    const long before = zyta::testing::allocations.load();
    const int from = counter.frames.load();
    wait_frames(from + 40);
    const long allocated = zyta::testing::allocations.load() - before;
    device.stop();
    EXPECT_EQ(allocated, 0);
}

TEST(EmulatedStreams, MjpgColourIsAJpegImage) {
    EmulatedDevice device(small_camera(), 0);
    Frames frames;
    ASSERT_EQ(device.start({StreamRequest{true, {640, 480, PixelFormat::MJPG}}, StreamRequest{}},
                           200, frames),
              0);
    ASSERT_TRUE(frames.wait(0, 1));
    device.stop();
    const auto& jpeg = frames.pins[0][0];
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG starts with the marker FF D8 and ends with FF D9; the test checks the first two bytes
    // and the last.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

TEST(EmulatedStreams, UnplugEndsTheStreamsAndLeavesTheListing) {
    const auto file =
        std::filesystem::temp_directory_path() / ("unplug-" + std::to_string(getpid()) + ".json");
    // unplug_after_ms 100 makes the device unplug itself; the serial U1 ends the instance id
    // checked below.
    std::ofstream(file) << R"({"devices": [{"scene": "constant:900", "fps": 200, "serial": "U1",
        "color_modes": [{"width": 320, "height": 240}], "depth_modes": [{"width": 160, "height": 240}],
        "faults": {"unplug_after_ms": 100}}]})";
    setenv("ZYTA_EMULATOR", file.c_str(), 1);
    reload_emulated_devices();
    auto devices = emulated_devices();
    ASSERT_EQ(devices.size(), 1u);
    // The instance id is built from vendor 0x2342, product 0x0065 and the serial.
    EXPECT_EQ(platform::usb::list_instance_ids(),
              std::vector<std::string>{"USB\\VID_2342&PID_0065\\U1"});
    EXPECT_EQ(devices[0]->device_path().rfind("\\\\?\\usb#vid_2342&pid_0065&mi_00#emu0#", 0), 0u);

    Frames frames;
    ASSERT_EQ(devices[0]->start(kBothSmall, 200, frames), 0);
    {
        std::unique_lock lock(frames.mutex);
        // Both pins must report their end within 10 s; ended is read under the mutex the streaming
        // threads write under.
        ASSERT_TRUE(frames.arrived.wait_for(lock, std::chrono::seconds(10),
                                            [&] { return frames.ended.size() == 2; }));
    }
    devices[0]->stop();
    // Sorted because the two pins may end in either order.
    std::sort(frames.ended.begin(), frames.ended.end());
    EXPECT_EQ(frames.ended, (std::vector<int>{ENODEV, 1000 + ENODEV})) << "both pins end";
    EXPECT_TRUE(platform::usb::list_instance_ids().empty());
    EXPECT_TRUE(present_emulated_devices().empty());
    devices[0]->set_present(true);
    EXPECT_EQ(present_emulated_devices().size(), 1u) << "plugged in again";

    // The setting is cleared and reloaded so later tests start without this device.
    unsetenv("ZYTA_EMULATOR");
    reload_emulated_devices();
    std::filesystem::remove(file);
}

TEST(EmulatedStreams, GroundTruthLinesAreJsonWhateverTheLocale) {
    const auto dir = std::filesystem::temp_directory_path() / ("truth-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "devices.json") << R"({"devices": [{"scene": "pattern:", "fps": 200,
        "color_modes": [{"width": 320, "height": 240}], "depth_modes": [{"width": 160, "height": 240}]}]})";
    setenv("ZYTA_EMULATOR", (dir / "devices.json").c_str(), 1);
    setenv("ZYTA_EMULATOR_TRUTH", (dir / "truth.jsonl").c_str(), 1);
    // Copied into a string before setlocale changes it. If de_DE.UTF-8 is missing the call fails
    // and the test runs in the saved locale.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // a decimal comma must not reach the file
    reload_emulated_devices();
    {
        // The device handle ends in this scope, before the setting is cleared and the devices
        // reloaded.
        auto device = emulated_devices().at(0);
        Frames frames;
        ASSERT_EQ(device->start(kBothSmall, 200, frames), 0);
        ASSERT_TRUE(frames.wait(0, 5));
        device->stop();
    }
    unsetenv("ZYTA_EMULATOR");
    unsetenv("ZYTA_EMULATOR_TRUTH");
    reload_emulated_devices();
    std::setlocale(LC_ALL, saved.c_str());

    std::ifstream in(dir / "truth.jsonl");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j.at("device"), 0);
        EXPECT_EQ(j.at("color_serial"), j.at("depth_serial"));
        ASSERT_EQ(j.at("hands").size(), 1u) << line;
        const auto& hand = j["hands"][0];
        // The pattern scene has one open hand at 700 mm; cx must be a float, with box[0] and
        // box[2] either side of it.
        EXPECT_EQ(hand.at("depth_mm"), 700);
        EXPECT_EQ(hand.at("pose"), "open");
        EXPECT_TRUE(hand.at("cx").is_number_float());
        const auto box = hand.at("box").get<std::vector<int>>();
        EXPECT_LT(box[0], hand["cx"].get<double>());
        EXPECT_GT(box[2], hand["cx"].get<double>());
        ++lines;
    }
    EXPECT_GE(lines, 5);
    std::filesystem::remove_all(dir);
}

// A replayed recording goes out frame by frame: every recorded frame once per loop, in order,
// with the device's serials counting on across the loops, and truth lines that say the truth
// is not known. The recording here is 61 frames of 30 fps, played at 200 fps.
TEST(EmulatedStreams, AReplayedRecordingPlaysEachFrameOncePerLoopWithSerialsCountingOn) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    constexpr int kFrames = 61;
    RecordingInfo info;
    info.color = {320, 240, PixelFormat::YUY2};
    info.depth = StreamMode{160, 240, PixelFormat::YUY2};
    info.fps = 30;
    RecordingWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open((dir / "r.zrec").string(), info, error)) << error;
    // Colour is filled with k * 3 and depth with k before byte 100 and the serial bytes are
    // overwritten.
    for (int k = 0; k < kFrames; ++k) {
        // Byte 100 tells the frame; the recorded serials (k + 10) sit in bytes 0 to 7.
        std::vector<uint8_t> color(320 * 240 * 2, uint8_t(k * 3)), depth(160 * 240 * 2, uint8_t(k));
        for (auto* frame : {&color, &depth}) {
            (*frame)[100] = uint8_t(k);
            // Bit b of k + 10 goes in bit 0 of byte b; 0x80 is set as well, which serial_of masks
            // off.
            for (int b = 0; b < 8; ++b)
                (*frame)[std::size_t(b)] = uint8_t((((k + 10) >> b) & 1) | 0x80);
        }
        // Time stamps k * 1000 / 30 in whole ms: frame 3 at 100 ms, frame 60 at 2000 ms.
        ASSERT_TRUE(writer.add_frame(uint32_t(k * 1000 / 30), uint8_t(k + 10), uint8_t(k + 10),
                                     color, depth, error));
    }
    ASSERT_TRUE(writer.close(error)) << error;
    std::ofstream(dir / "devices.json")
        << R"({"devices": [{"scene": "recording:)" + (dir / "r.zrec").string() +
               R"(", "fps": 200, "color_modes": [{"width": 320, "height": 240}],
        "depth_modes": [{"width": 160, "height": 240}]}]})";
    setenv("ZYTA_EMULATOR", (dir / "devices.json").c_str(), 1);
    setenv("ZYTA_EMULATOR_TRUTH", (dir / "truth.jsonl").c_str(), 1);
    reload_emulated_devices();
    Frames frames;
    {
        auto device = emulated_devices().at(0);
        ASSERT_EQ(device->start(kBothSmall, 200, frames), 0);
        // Three loops of 61 frames on each pin.
        EXPECT_TRUE(frames.wait(0, 3 * kFrames) && frames.wait(1, 3 * kFrames));
        device->stop();
    }
    unsetenv("ZYTA_EMULATOR");
    unsetenv("ZYTA_EMULATOR_TRUTH");
    reload_emulated_devices();

    for (int pin = 0; pin < 2; ++pin) {
        // The device's frame number from the serials (a busy or instrumented run may make the
        // stream skip frames, dozens of them at the start under ThreadSanitizer: then serial
        // and frame skip together). A step of 128 or more is a serial going backwards.
        const auto& got = frames.pins[pin];
        // k starts at the first frame's device serial and keeps counting past 255 while the serial
        // wraps, so the recorded frame is k mod 61: serial 5 means frame 5, and 61 steps later k =
        // 66 means frame 5 again.
        int64_t k = serial_of(got.at(0));
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (i > 0) {
                const int step = (serial_of(got[i]) - serial_of(got[i - 1])) & 0xFF;
                EXPECT_TRUE(step >= 1 && step < 128)
                    << "pin " << pin << " frame " << i << " step " << step;
                k += step;
            }
            EXPECT_EQ(got[i][100], k % kFrames) << "pin " << pin << " frame " << i;
        }
    }
    std::ifstream in(dir / "truth.jsonl");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        // A recording carries no truth, so every line has null hands; at least 3 * 61 = 183 lines
        // are expected.
        EXPECT_TRUE(nlohmann::json::parse(line).at("hands").is_null()) << line;
        ++lines;
    }
    EXPECT_GE(lines, 3 * kFrames);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zyta::sim
