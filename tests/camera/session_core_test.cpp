// The session over backends the test controls: stream setup failures and their messages,
// frames pushed by hand (conversion, serials, pairing, notices, stream ends), and the exact
// extension-unit traffic of the flash and register protocols.
#include "backend/emulated/emulated_backend.h"
#include "emulator_fixture.h"
#include "fake_backend.h"
#include "message_boxes.h"
#include "session.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zyta/diagnostics.h>
#include <zyta/message_queue.h>
#include <zyta/yuy2.h>

namespace kovadi::testing {
namespace {

// Bundles a FakeCamera with a session whose FakeBackend is built from that camera. The camera is
// declared first, so it exists before the backend is made from it and outlives the session.
struct FakeSession {
    FakeCamera camera;
    CTavikDI session{std::make_unique<FakeBackend>(camera)};
    DEVSEL first{0};
    // Each FakeSession expects init to report exactly one device.
    FakeSession() { EXPECT_EQ(session.init(0, "."), 1); }
    // Asks for a 64 x 48 colour stream and, when depth_width is nonzero, a depth stream
    // depth_width x 48. A depth_width of 0 asks for 0 x 0, which means colour only. The fps
    // request is always 30 and is passed by pointer.
    int open(int policy = 0, bool rgb = true, int depth_width = 32, HWND* notice = nullptr) {
        int fps = 30;
        return session.open_device2(&first, 64, 48, false, depth_width, depth_width ? 48 : 0, rgb,
                                    notice, &fps, policy);
    }
};

// A 64 x 48 YUY2 frame of one grey level carrying `serial` in the lowest bits of bytes 0..7.
std::vector<uint8_t> yuy2_frame(int width, uint8_t level, int serial) {
    // Two bytes per pixel over 48 rows: a width of 64 gives 6144 bytes and a width of 32 gives
    // 3072.
    std::vector<uint8_t> f(static_cast<std::size_t>(width) * 48 * 2);
    // Even bytes (the Y samples) hold the grey level. Odd bytes cycle through 100..149, so chroma
    // is not flat.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = i % 2 == 0 ? level : static_cast<uint8_t>(100 + i % 50);
    // Bit k of the serial replaces the low bit of byte k. Serial 3 sets the low bits of bytes 0
    // and 1 and clears those of bytes 2..7. Only the low eight bits of a serial survive.
    for (int k = 0; k < 8; ++k) f[static_cast<std::size_t>(k)] = static_cast<uint8_t>((f[static_cast<std::size_t>(k)] & 0xFE) | ((serial >> k) & 1));
    return f;
}

// Every stream start step is failed with EBUSY on one pin. Each case expects its own message box
// text and result. Only a StreamOn failure still returns TDI_OK.
TEST(SessionCore, StreamSetupFailuresShowTheirMessages) {
    struct Case {
        StartStep step;
        int pin;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {StartStep::RequestBuffers, 0, TDI_OPEN_FAILED, "Error|Add Sample Grabber Filter #0 Error! (ErrCode=0x00000010)"},
        {StartStep::QueryBuffers, 1, TDI_OPEN_FAILED, "Error|Get ISampleGrabber Error #1! (ErrCode=0x00000010)"},
        {StartStep::MapBuffers, 0, TDI_OPEN_FAILED, "Error|Set SampleGrabber MediaType Error #0! (ErrCode=0x00000010)"},
        {StartStep::StartThread, 1, TDI_OPEN_FAILED, "Error|Cannot biuld preview graph #1! (ErrCode=0x00000010)"},
        {StartStep::QueueBuffers, 1, TDI_OPEN_FAILED, "Error|Add Null2 Filter Error #1! (ErrCode=0x00000010)"},
        {StartStep::StreamOn, 0, TDI_OK, "Error| Cannot Run Graph!"},
    };
    // Each case gets a fresh MessageBoxes and session, so `shown` holds only that case's message.
    for (const Case& c : cases) {
        MessageBoxes boxes;
        FakeSession f;
        f.camera.start_failure = StartError{c.step, c.pin, EBUSY};
        // Streaming the message names the failing case in the test output.
        EXPECT_EQ(f.open(), c.result) << c.message;
        EXPECT_EQ(boxes.shown, std::vector<std::string>{c.message});
    }
}

// One session fails twice in a row: first on setting the mode, then on querying the formats. Both
// messages must be shown in that order.
TEST(SessionCore, ModeQueryAndModeSettingFailures) {
    MessageBoxes boxes;
    FakeSession f;
    f.camera.set_format_error = EINVAL;
    EXPECT_EQ(f.open(), TDI_OPEN_FAILED);
    // The first fault is cleared so that the second open fails only on the format query.
    f.camera.set_format_error = 0;
    f.camera.formats_error = ENODEV;
    EXPECT_EQ(f.open(), TDI_OPEN_FAILED);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{
                               "Error|Cannot set preview pin(#0) resolution(64x48,YUY2) !",
                               "Error|pPin->QueryInterface(IID_IAMStreamConfig) Error = 0x00000013!"}));
}

TEST(SessionCore, RgbOutputIsBottomUpBgrAndTheSerialComesFromTheRawFrame) {
    FakeSession f;
    // A depth width of 0 opens the colour stream alone.
    ASSERT_EQ(f.open(0, true, 0), TDI_OK);
    std::vector<uint8_t> raw = yuy2_frame(64, 60, 0x5A);
    // Row stride is 64 * 2 = 128, and offset 64 is an even byte, so it is a Y sample in mid-row.
    // Row 0 gets 16 and row 47 gets 204. With every row different, a top-down copy cannot match
    // the expected image.
    for (int y = 0; y < 48; ++y) raw[static_cast<std::size_t>(y * 128 + 64)] = static_cast<uint8_t>(16 + 4 * y);  // rows differ
    f.camera.sink->on_frame(0, raw.data(), raw.size(), 0.0);

    std::vector<uint8_t> expected(64 * 48 * 3), got(64 * 48 * 3);
    // The expected image comes from the library's own converter, with a stride of 64 * 3 bytes.
    zyta::platform::yuy2_to_bgr24(raw.data(), 64, 48, expected.data(), 64 * 3, true);
    int bytes = 0, serial = -1;
    ASSERT_EQ(f.session.get_image(&f.first, got.data(), &bytes, &serial), TDI_OK);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(bytes, 64 * 48 * 3);
    // The serial is read from the raw bytes before conversion, so it is the 0x5A written by
    // yuy2_frame.
    EXPECT_EQ(serial, 0x5A);

    // The same session is reopened without RGB output. The buffer is resized to the raw 6144
    // bytes.
    ASSERT_EQ(f.open(0, false, 0), TDI_OK);
    f.camera.sink->on_frame(0, raw.data(), raw.size(), 0.0);
    got.assign(64 * 48 * 2, 0);
    ASSERT_EQ(f.session.get_image(&f.first, got.data(), &bytes, &serial), TDI_OK);
    EXPECT_EQ(got, raw) << "without RGB output the YUY2 bytes come through unchanged";
}

// Both pairing policies see the same frames. Each frame's grey level equals its serial, so
// depth[0] shows which depth frame was handed out.
TEST(SessionCore, PairPoliciesWithWrappingSerials) {
    for (int policy : {0, 1}) {
        FakeSession f;
        ASSERT_EQ(f.open(policy), TDI_OK);
        auto push = [&](int pin, int serial) {
            const auto frame = yuy2_frame(pin == 0 ? 64 : 32, static_cast<uint8_t>(serial), serial);
            f.camera.sink->on_frame(pin, frame.data(), frame.size(), 0.0);
        };
        push(1, 250);
        push(0, 250);
        // Serial 3 after 250 is treated as newer, as the eight serial bits wrap.
        push(1, 3);  // the depth stream is ahead, past the wrap
        std::vector<uint8_t> color(64 * 48 * 3), depth(32 * 48 * 2);
        int cb = 0, db = 0, cs = -1, ds = -1;
        ASSERT_EQ(f.session.get_2image(&f.first, color.data(), depth.data(), &cb, &db, &cs, &ds), TDI_OK);
        if (policy == 0) {
            EXPECT_EQ(std::make_pair(cs, ds), std::make_pair(250, 3)) << "the newest of each";
        } else {
            EXPECT_EQ(std::make_pair(cs, ds), std::make_pair(250, 250)) << "paired on the older serial";
            // Byte 0 is (level & 0xFE) | (serial & 1). Masking the low bit leaves the level, which
            // is 250 for the frame of serial 250.
            EXPECT_EQ(depth[0] & 0xFE, 250 & 0xFE) << "the depth frame of serial 250";
        }
        EXPECT_EQ(cb, 64 * 48 * 3);
        EXPECT_EQ(db, 32 * 48 * 2);
    }
}

// For policy 0 every new colour frame gives a notice (1, 2, 3). Policy 1 notices only matching
// serials, so 2 is skipped because depth frame 2 never came.
TEST(SessionCore, NoticesOncePerPairAndNothingAfterTheStreamEnds) {
    for (int policy : {0, 1}) {
        FakeSession f;
        zyta::platform::MessageQueue queue;
        // The session posts its notices to this queue's window, and drain returns them in posting
        // order.
        HWND window = queue.hwnd();
        ASSERT_EQ(f.open(policy, true, 32, &window), TDI_OK);
        auto push = [&](int pin, int serial) {
            const auto frame = yuy2_frame(pin == 0 ? 64 : 32, 80, serial);
            f.camera.sink->on_frame(pin, frame.data(), frame.size(), 0.0);
        };
        push(0, 1);
        push(1, 1);
        push(0, 2);
        push(1, 3);  // lost depth frame 2
        push(0, 3);
        std::vector<LPARAM> serials;
        for (const auto& m : queue.drain()) {
            EXPECT_EQ(m.message, TDI_WM_FRAME_NOTICE);
            serials.push_back(m.lparam);
        }
        const std::vector<LPARAM> expected = policy == 0 ? std::vector<LPARAM>{1, 2, 3} : std::vector<LPARAM>{1, 3};
        EXPECT_EQ(serials, expected);

        std::vector<uint8_t> color(64 * 48 * 3), depth(32 * 48 * 2);
        int cb = 0, db = 0, cs = 0, ds = 0;
        // Ending the depth stream (pin 1) with ENODEV makes get_2image refuse, even though frames
        // of both streams are stored.
        f.camera.sink->on_stream_end(1, ENODEV);
        EXPECT_EQ(f.session.get_2image(&f.first, color.data(), depth.data(), &cb, &db, &cs, &ds),
                  TDI_NO_IMAGE_PAIR);
    }
}

TEST(SessionCore, NoticesLeaveInSerialOrderWhileBothStreamsDeliver) {
    FakeSession f;
    zyta::platform::MessageQueue queue;
    HWND window = queue.hwnd();
    // The callback for serial 2 lingers until serial 3 has been noticed, or 300 ms.
    struct Calls {
        // Shared by the callback threads and the test thread, always under this mutex.
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> serials;
        bool seen(int serial) {
            return std::find(serials.begin(), serials.end(), serial) != serials.end();
        }
    } calls;
    // Each call records its serial and wakes all waiters. The call for serial 2 then waits, with
    // the mutex released, until 3 is recorded or 300 ms pass. The bound keeps the test from
    // hanging if notice 3 waits for notice 2 to return.
    auto callback = [](int, int, int serial, void* user) {
        auto& c = *static_cast<Calls*>(user);
        std::unique_lock lock(c.mutex);
        c.serials.push_back(serial);
        c.changed.notify_all();
        if (serial == 2)
            c.changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return c.seen(3); });
    };
    // The callback is registered before the open, so the first pair already reaches it.
    ASSERT_EQ(f.session.register_frame_notice(&f.first, callback, &calls), TDI_OK);
    ASSERT_EQ(f.open(0, true, 32, &window), TDI_OK);
    auto push = [&](int pin, int serial) {
        const auto frame = yuy2_frame(pin == 0 ? 64 : 32, 80, serial);
        f.camera.sink->on_frame(pin, frame.data(), frame.size(), 0.0);
    };
    push(1, 2);
    push(0, 1);                              // pair 1
    std::thread colour([&] { push(0, 3); }); // pair 2, from the colour stream's thread
    {
        // The test waits until the callback for 2 is running, so that the next push happens while
        // notice 2 is still in flight.
        std::unique_lock lock(calls.mutex);
        ASSERT_TRUE(
            calls.changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls.seen(2); }));
    }
    push(1, 3); // pair 3, from the depth stream's thread, while notice 2 is on its way
    // Joined only after the depth push, since the colour thread stays inside the notice-2 callback
    // until then.
    colour.join();
    std::vector<LPARAM> posted;
    for (const auto& m : queue.drain()) posted.push_back(m.lparam);
    // Both the posted messages and the callback calls must come in serial order, though notices 2
    // and 3 start on different threads.
    EXPECT_EQ(posted, (std::vector<LPARAM>{1, 2, 3}));
    EXPECT_EQ(calls.serials, (std::vector<int>{1, 2, 3}));
}

TEST(SessionCore, ReopenStopsTheOldStreamsAndForgetsTheirFrames) {
    FakeSession f;
    ASSERT_EQ(f.open(0, true, 0), TDI_OK);
    const auto frame = yuy2_frame(64, 90, 7);
    f.camera.sink->on_frame(0, frame.data(), frame.size(), 0.0);
    ASSERT_EQ(f.open(0, true, 0), TDI_OK);
    // The fake counts stream starts and stops: the second open must start again and stop the first
    // streams.
    EXPECT_EQ(f.camera.starts, 2);
    EXPECT_GE(f.camera.stops, 1);
    std::vector<uint8_t> buffer(64 * 48 * 3);
    int bytes = 0, serial = 0;
    // The frame pushed before the reopen must be gone.
    EXPECT_EQ(f.session.get_image(&f.first, buffer.data(), &bytes, &serial), TDI_NO_IMAGE);
}

// ---- Extension-unit traffic ----------------------------------------------------------------

class Traffic : public EmulatedCameras {
protected:
    // RecordingBackend appends every extension-unit transfer here.
    std::vector<Transfer> log;
    std::unique_ptr<CTavikDI> session;
    DEVSEL first{0};
    // Loads the emulated camera described by the JSON and wraps its backend so that every transfer
    // is logged. The log is cleared after init, so counts cover only the call under test.
    void start(const std::string& json) {
        use(json);
        session = std::make_unique<CTavikDI>(std::make_unique<RecordingBackend>(make_emulated_backend(), log));
        ASSERT_EQ(session->init(0, "."), 1);
        log.clear();
    }
    // Counts transfers by direction (set or get) and selector. When byte1 is not negative, only
    // transfers whose byte 1 equals it are counted. bytes.at throws if a transfer is shorter than
    // two bytes.
    std::size_t count(bool set, uint8_t selector, int byte1 = -1) const {
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const Transfer& t) {
            return t.set == set && t.selector == selector && (byte1 < 0 || t.bytes.at(1) == byte1);
        }));
    }
};

TEST_F(Traffic, AZdTableReadIsLockLengthLookupEightChunksUnlock) {
    start(one_camera());
    uint8_t table[512];
    int length = 0;
    ASSERT_EQ(session->get_zd_table(&first, table, 512, &length, 0), TDI_OK);
    EXPECT_EQ(count(false, 10), 1u) << "lock";
    // 3 + 8 = 11 header writes on selector 11, each answered by one read on selector 12.
    EXPECT_EQ(count(true, 11), 3u + 8u) << "three directory headers, eight chunk headers";
    EXPECT_EQ(count(false, 12), 3u + 8u);
    EXPECT_EQ(count(true, 10), 1u) << "unlock";
    // Every selector-11 write whose byte 3 is zero must carry 64 in byte 9.
    for (const Transfer& t : log)
        if (t.set && t.selector == 11 && t.bytes[3] == 0) {
            EXPECT_EQ(t.bytes[9], 64);
        }
}

TEST_F(Traffic, ADeniedLockIsNeverUnlocked) {
    start(one_camera(R"("faults": {"flash_lock_denied": true})"));
    uint8_t table[512];
    int length = 0;
    EXPECT_EQ(session->get_zd_table(&first, table, 512, &length, 0), TDI_READ_FLASH_FAILED);
    // A denied lock sends no lookup, no chunk reads and no unlock, so the log holds that single
    // read.
    EXPECT_EQ(log.size(), 1u) << "only the lock request";
}

TEST_F(Traffic, ABusyFirmwareWriteIsSentTenTimes) {
    start(one_camera(R"("faults": {"fw_write_busy": true})"));
    // The emulator answers every firmware write as busy. set_register gives up after ten
    // write/read rounds on selector 3 and reports failure.
    EXPECT_EQ(session->set_register(&first, RegisterKind::Firmware, 0, 0xF0, 1, 0x11, 0),
              TDI_WRITE_REG_FAILED);
    EXPECT_EQ(count(true, 3), 10u);
    EXPECT_EQ(count(false, 3), 10u);
    // The log is cleared so that the next count covers only set_fw_register. That call makes the
    // same ten attempts but returns TDI_OK.
    log.clear();
    EXPECT_EQ(session->set_fw_register(&first, 0xF0, 1, 0x11), TDI_OK) << "the road's call says nothing";
    EXPECT_EQ(count(true, 3), 10u);
}

}  // namespace
}  // namespace kovadi::testing
