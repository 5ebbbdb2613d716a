// Opening the streams and reading frames, through the exported functions against emulated
// cameras running fast (240 fps) so that the tests also run under ThreadSanitizer.
#include "emulator_fixture.h"

#include <zyta/message_queue.h>
#include <zyta/usb_presence.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace kovadi::testing {
namespace {

using Capture = EmulatedCameras;

// Result of one TavikDI_Get2Image call. The defaults (TDI_NO_IMAGE_PAIR, serials -1) stay in place
// if the call is never made, and -1 is the serial next() uses to accept any first pair.
struct Pair {
    int rc = TDI_NO_IMAGE_PAIR;
    int color_bytes = 0, depth_bytes = 0, color_serial = -1, depth_serial = -1;
};

// Reads frame pairs into buffers big enough for 640 x 480.
struct PairReader {
    // Sized for the largest mode the tests ask for: 640 x 480 at 3 bytes per pixel for colour and
    // 1 byte per pixel for depth. Smaller modes fill only the front of each buffer.
    std::vector<unsigned char> color = std::vector<unsigned char>(640 * 480 * 3);
    std::vector<unsigned char> depth = std::vector<unsigned char>(640 * 480);
    // A single poll with no retry; eventually() and next() supply the waiting.
    Pair read(void* h, DEVSEL* d) {
        Pair p;
        p.rc = TavikDI_Get2Image(h, d, color.data(), depth.data(), &p.color_bytes, &p.depth_bytes,
                                 &p.color_serial, &p.depth_serial);
        return p;
    }
    // The next pair with a serial other than `after`.
    Pair next(void* h, DEVSEL* d, int after) {
        // The result of eventually() is ignored, so after the 5 s timeout p holds the last poll
        // and callers find out through p.rc.
        Pair p;
        eventually([&] {
            p = read(h, d);
            return p.rc == TDI_OK && p.color_serial != after;
        });
        return p;
    }
};

// Argument order is colour size, MJPG flag, depth size, RGB flag, notice window, rate and policy.
// fps is in and out: the rate asked, then the rate granted, and with nullptr the library uses 30
// fps (see FrameRateTheCameraCannotKeep...).
int open_vga(void* h, DEVSEL* d, int* fps = nullptr, int policy = 0, HWND* notice = nullptr) {
    return TavikDI_OpenDevice2(h, d, 640, 480, false, 320, 480, true, notice, fps, policy);
}

// The small modes most tests stream, at 240 fps.
const char* const kFastSmallCamera = R"("fps": 240, "color_modes": [{"width": 320, "height": 240}],
                                        "depth_modes": [{"width": 160, "height": 240}])";

// The rate is a local 240, so every caller streams at the emulator's fast rate.
int open_small(void* h, DEVSEL* d, int policy = 0, bool rgb = true) {
    int fps = 240;
    return TavikDI_OpenDevice2(h, d, 320, 240, false, 160, 240, rgb, nullptr, &fps, policy);
}

TEST_F(Capture, ColourAndDepthPairsOfTheSpecifiedSizes) {
    use(one_camera(R"("fps": 240)"));
    Session s;
    DEVSEL d{0};
    int fps = 240;
    // The granted rate is written back into fps, and the camera runs at 240, so it must come back
    // unchanged.
    ASSERT_EQ(open_vga(s.handle, &d, &fps), TDI_OK);
    EXPECT_EQ(fps, 240);
    PairReader reader;
    // -1 accepts the first TDI_OK pair whatever its serial.
    const Pair p = reader.next(s.handle, &d, -1);
    ASSERT_EQ(p.rc, TDI_OK);
    // Colour is 640 * 480 * 3 = 921600 bytes. Depth comes back at colour size, 640 * 480 = 307200
    // bytes, one byte per colour pixel, not at the 320 x 480 depth mode asked for.
    EXPECT_EQ(p.color_bytes, 921600);
    EXPECT_EQ(p.depth_bytes, 307200);

    // Colour is bottom-up: the pattern's wall darkens towards the bottom of the picture, which
    // is the first row of the buffer.
    auto row_mean = [&](int row) {
        long sum = 0;
        // Row r starts at byte r * 640 * 3, and averaging its 1920 bytes gives one brightness
        // value per row.
        for (int i = 0; i < 640 * 3; ++i) sum += reader.color[static_cast<std::size_t>(row * 640 * 3 + i)];
        return sum / (640 * 3);
    };
    // The margin of 40 keeps noise from passing the check: buffer row 0 must be clearly darker
    // than row 479.
    EXPECT_LT(row_mean(0), row_mean(479) - 40);

    // Depth: one disparity byte per colour pixel, through ZD table 0 (640-wide): the wall at
    // 2500 mm is disparity 22, the block at 700 mm disparity 76.
    std::map<int, int> histogram;
    // Masking with 0xFE clears the lowest bit, so neighbouring values such as 22 and 23 land in
    // the same bucket, 22.
    for (int i = 0; i < 640 * 480; ++i) ++histogram[reader.depth[static_cast<std::size_t>(i)] & 0xFE];
    // Over half of the 307200 pixels must be wall, while the near block only needs more than 1000.
    EXPECT_GT(histogram[22], 640 * 480 / 2);
    EXPECT_GT(histogram[76], 1000);

    EXPECT_EQ(TavikDI_CloseDevice(s.handle, &d), TDI_OK);
}

TEST_F(Capture, CallsInTheWrongStateOrMode) {
    use(one_camera(R"("fps": 240)"));
    Session s;
    DEVSEL d{0};
    PairReader reader;
    int bytes = 0, serial = 0;
    // Before any open, both read calls answer TDI_NOT_OPENED, not TDI_NO_IMAGE_PAIR.
    EXPECT_EQ(reader.read(s.handle, &d).rc, TDI_NOT_OPENED);
    EXPECT_EQ(TavikDI_GetImage(s.handle, &d, reader.color.data(), &bytes, &serial), TDI_NOT_OPENED);
    // Zero sizes for both streams ask for nothing to stream and give TDI_NOT_SUPPORTED. This is
    // different from TDI_OPEN_FAILED, which the next call gets for a mode the camera lacks.
    EXPECT_EQ(TavikDI_OpenDevice2(s.handle, &d, 0, 0, false, 0, 0, true, nullptr, nullptr, 0),
              TDI_NOT_SUPPORTED);
    EXPECT_EQ(TavikDI_OpenDevice2(s.handle, &d, 800, 600, false, 400, 600, true, nullptr, nullptr, 0),
              TDI_OPEN_FAILED)
        << "a mode the camera does not offer";

    ASSERT_EQ(open_vga(s.handle, &d), TDI_OK);
    // With both streams open, the single-image call is refused.
    EXPECT_EQ(TavikDI_GetImage(s.handle, &d, reader.color.data(), &bytes, &serial), TDI_NOT_SUPPORTED);

    int fps = 240;
    // Opening again without a close is accepted and replaces the pair stream with colour only,
    // since the depth size is 0 x 0.
    ASSERT_EQ(TavikDI_OpenDevice2(s.handle, &d, 640, 480, false, 0, 0, true, nullptr, &fps, 0),
              TDI_OK);
    // With colour only, the pair read is now the refused one.
    EXPECT_EQ(reader.read(s.handle, &d).rc, TDI_NOT_SUPPORTED);
    // GetImage may fail until the first frame has arrived, hence the polling.
    ASSERT_TRUE(eventually([&] {
        return TavikDI_GetImage(s.handle, &d, reader.color.data(), &bytes, &serial) == TDI_OK;
    }));
    EXPECT_EQ(bytes, 921600);
    int cw = 0, ch = 0, dw = 0, dh = 0;
    EXPECT_EQ(TavikDI_GetResolution_ColorAndDepth(s.handle, &d, &cw, &ch, &dw, &dh), TDI_OK);
    // The reported sizes still include a 320 x 480 depth, although this open asked for none.
    EXPECT_EQ(std::vector<int>({cw, ch, dw, dh}), std::vector<int>({640, 480, 320, 480}));
    // A null destination gives TDI_NULL_POINTER while the stream is open.
    EXPECT_EQ(TavikDI_GetImage(s.handle, &d, nullptr, &bytes, &serial), TDI_NULL_POINTER);

    EXPECT_EQ(TavikDI_CloseDevice(s.handle, &d), TDI_OK);
    // Closing a device that is already closed still returns TDI_OK.
    EXPECT_EQ(TavikDI_CloseDevice(s.handle, &d), TDI_OK) << "closing twice is harmless";
    // After the close, reads are back to TDI_NOT_OPENED.
    EXPECT_EQ(TavikDI_GetImage(s.handle, &d, reader.color.data(), &bytes, &serial), TDI_NOT_OPENED);
}

TEST_F(Capture, FrameRateTheCameraCannotKeepIsReportedAndWrittenBack) {
    use(one_camera(R"("fps": 240)"));
    Session s;
    DEVSEL d{0};
    struct Case {
        int asked, result, written;
    };
    // Each case lists the rate asked, the return code and the rate written back. 500 exceeds the
    // camera's 240, so the open succeeds with TDI_FPS_CHANGED and writes 240. 0 gives the default
    // 30, and 120 is kept as asked.
    for (const Case& c : {Case{500, TDI_FPS_CHANGED, 240}, Case{0, TDI_OK, 30}, Case{120, TDI_OK, 120}}) {
        int fps = c.asked;
        // No close between the cases, so each open also relies on a reopen replacing the previous
        // stream.
        EXPECT_EQ(open_vga(s.handle, &d, &fps), c.result) << c.asked;
        EXPECT_EQ(fps, c.written) << c.asked;
    }
    EXPECT_EQ(open_vga(s.handle, &d, nullptr), TDI_OK) << "no rate pointer: 30";
}

TEST_F(Capture, ModesListedAsColourAndDepthCounts) {
    use(one_camera());
    Session s;
    DEVSEL d{0};
    ResolutionEntry color[64] = {}, depth[16] = {};
    // Both counts are packed into the return: colour count * 256 + depth count, so 3 colour and 3
    // depth modes give 771.
    EXPECT_EQ(TavikDI_GetDeviceResolutionList(s.handle, &d, 64, color, 16, depth), 3 * 256 + 3);
    EXPECT_EQ(std::vector<int>({color[2].width, color[2].height, color[2].format}),
              std::vector<int>({640, 480, 1}));
    EXPECT_EQ(std::vector<int>({depth[1].width, depth[1].height, depth[1].format}),
              std::vector<int>({160, 240, 0}));
    // Smaller capacities cap the counts: 2 colour entries and 1 depth entry give 2 * 256 + 1 =
    // 513.
    EXPECT_EQ(TavikDI_GetDeviceResolutionList(s.handle, &d, 2, color, 1, depth), 2 * 256 + 1);
    // A null depth array gives a depth count of 0 despite the capacity of 16, so the result is
    // 768.
    EXPECT_EQ(TavikDI_GetDeviceResolutionList(s.handle, &d, 64, color, 16, nullptr), 3 * 256);
}

TEST_F(Capture, NoStaleFrameAfterAReopen) {
    use(one_camera(kFastSmallCamera));
    Session s;
    DEVSEL d{0};
    PairReader reader;
    ASSERT_EQ(open_small(s.handle, &d), TDI_OK);
    // Streams until serial 40, so the first session's serials sit well above where a fresh session
    // starts.
    ASSERT_TRUE(eventually([&] {
        const Pair p = reader.read(s.handle, &d);
        return p.rc == TDI_OK && p.color_serial >= 40;
    }));
    TavikDI_CloseDevice(s.handle, &d);
    ASSERT_EQ(open_small(s.handle, &d), TDI_OK);
    const Pair first = reader.next(s.handle, &d, -1);
    ASSERT_EQ(first.rc, TDI_OK);
    // A fresh session's serials start low. A first serial of 40 or more would be a pair kept from
    // the first session, and 30 leaves room for frames produced before this first read.
    EXPECT_LT(first.color_serial, 30) << "a frame of the earlier session was handed out";
}

TEST_F(Capture, SameSerialPolicyPairsOnlyEqualSerials) {
    use(one_camera(kFastSmallCamera));
    Session s;
    DEVSEL d{0};
    PairReader reader;
    ASSERT_EQ(open_small(s.handle, &d, TDI_PAIR_SAME_SERIAL), TDI_OK);
    int seen = 0, last = -1;
    while (seen < 20) {
        // next() skips a pair whose serial equals the last one, so each of the 20 rounds checks a
        // newly arrived pair.
        const Pair p = reader.next(s.handle, &d, last);
        ASSERT_EQ(p.rc, TDI_OK);
        // Under TDI_PAIR_SAME_SERIAL, only colour and depth frames with equal serials are handed
        // out together.
        EXPECT_EQ(p.color_serial, p.depth_serial);
        last = p.color_serial;
        ++seen;
    }
}

TEST_F(Capture, FrameNoticesGoToTheNoticeWindowAndTheCallback) {
    use(one_camera(kFastSmallCamera));
    Session s;
    DEVSEL d{0};
    zyta::platform::MessageQueue queue;
    HWND window = queue.hwnd();
    std::atomic<int> calls{0};
    // The lambda captures nothing, so it converts to a plain function pointer, and the counter
    // travels through the user pointer.
    auto callback = [](int, int, int, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); };
    // Registered before the open, so the callback is in place for the first pair.
    ASSERT_EQ(TavikDI_RegisterFrameNoticeCBFun(s.handle, &d, callback, &calls), TDI_OK);
    int fps = 240;
    // Passing &window sends TDI_WM_FRAME_NOTICE messages to the queue's window.
    ASSERT_EQ(TavikDI_OpenDevice2(s.handle, &d, 320, 240, false, 160, 240, true, &window, &fps, 0),
              TDI_OK);
    auto first = queue.wait_for(TDI_WM_FRAME_NOTICE, std::chrono::milliseconds(5000));
    auto second = queue.wait_for(TDI_WM_FRAME_NOTICE, std::chrono::milliseconds(5000));
    // The close comes before the assertions so that notices stop while queue still exists. queue
    // is destroyed before s at scope exit.
    TavikDI_CloseDevice(s.handle, &d);
    ASSERT_TRUE(first && second);
    // Each notice carries a different lparam, one per new pair.
    EXPECT_NE(first->lparam, second->lparam) << "one notice per new pair";
    // The check is at least 2, not exactly 2, because the stream keeps running until the close.
    EXPECT_GE(calls.load(), 2);
}

TEST_F(Capture, DepthOnlyStreamComesThroughTheColourPin) {
    // The only colour mode has the depth size, 320 x 480. In depth-only mode the depth frames
    // travel through pin 0.
    use(one_camera(R"("fps": 240, "color_modes": [{"width": 320, "height": 480}])"));
    Session s;
    DEVSEL d{0};
    // 2 bytes per pixel for 320 x 480.
    std::vector<unsigned char> buffer(320 * 480 * 2);
    int fps = 240, bytes = 0, serial = 0;
    // A colour size of 0 x 0 with a depth size selects depth-only.
    ASSERT_EQ(TavikDI_OpenDevice2(s.handle, &d, 0, 0, false, 320, 480, true, nullptr, &fps, 0), TDI_OK);
    ASSERT_TRUE(eventually([&] {
        return TavikDI_GetImage(s.handle, &d, buffer.data(), &bytes, &serial) == TDI_OK;
    }));
    // 320 * 480 * 2 = 307200 raw bytes: no RGB conversion, even though the RGB flag is true.
    EXPECT_EQ(bytes, 320 * 480 * 2) << "RGB output is off in depth-only mode";
    int cw = 0, ch = 0, dw = 0, dh = 0;
    TavikDI_GetResolution_ColorAndDepth(s.handle, &d, &cw, &ch, &dw, &dh);
    // A 640 x 480 colour size is reported even though no colour stream was asked for.
    EXPECT_EQ(std::vector<int>({cw, ch, dw, dh}), std::vector<int>({640, 480, 320, 480}));
}

TEST_F(Capture, MjpgColourIsDecodedForRgbOutput) {
    use(one_camera(R"("fps": 240)"));
    Session s;
    DEVSEL d{0};
    PairReader reader;
    int fps = 240;
    // true in the fifth argument asks for MJPG colour.
    ASSERT_EQ(TavikDI_OpenDevice2(s.handle, &d, 640, 480, true, 320, 480, true, nullptr, &fps, 0), TDI_OK);
    const Pair p = reader.next(s.handle, &d, -1);
    ASSERT_EQ(p.rc, TDI_OK);
    EXPECT_EQ(p.color_bytes, 921600);
    long top = 0, bottom = 0;
    // Buffer row 0 (the bottom of the picture) goes into bottom, and row 479 at byte 479 * 640 * 3
    // goes into top.
    for (int i = 0; i < 640 * 3; ++i) {
        bottom += reader.color[static_cast<std::size_t>(i)];
        top += reader.color[static_cast<std::size_t>(479 * 640 * 3 + i)];
    }
    // Same bottom-up darkening as the uncompressed test, so the decoded frames are laid out the
    // same way.
    EXPECT_GT(top, bottom) << "decoded bottom-up";
}

TEST_F(Capture, SixteenBitSerialsOnFamilyTwoChips) {
    for (const char* mode : {"0x00", "0x04"}) {
        // Each round writes a new device file and reloads, and Session and reader are per round,
        // so each mode gets a fresh session.
        use(one_camera(std::string(R"("fps": 240, "chip_id": "0x14", "hw_registers": {"0xF0FE": ")") +
                       mode + R"("}, "color_modes": [{"width": 320, "height": 240}],
                      "depth_modes": [{"width": 160, "height": 240}])"));
        Session s;
        DEVSEL d{0};
        PairReader reader;
        int fps = 240;
        // RGB output off.
        ASSERT_EQ(TavikDI_OpenDevice2(s.handle, &d, 320, 240, false, 160, 240, false, nullptr, &fps, 0),
                  TDI_OK);
        int highest = -1, last = -1;
        // At 240 fps, 256 frames take about 1.07 s. The 20 s limit only ends a run that neither
        // wraps nor passes 255.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Past 256 frames a 16-bit serial keeps counting, an 8-bit one starts again at 0.
        while (std::chrono::steady_clock::now() < end) {
            const Pair p = reader.next(s.handle, &d, last);
            // next() returns a non-OK pair only after its own 5 s wait, so the loop stops with
            // what it has seen.
            if (p.rc != TDI_OK) break;
            highest = std::max(highest, p.color_serial);
            // A serial below the previous one means the counter wrapped, which ends the 8-bit run
            // with highest at or under 255. Passing 255 ends the 16-bit run as soon as it is
            // proven.
            if (last > p.color_serial || highest > 255) break;  // wrapped, or past 8 bits
            last = p.color_serial;
        }
        if (std::string(mode) == "0x00") {
            EXPECT_GT(highest, 255);
        } else {
            EXPECT_LE(highest, 255);
        }
    }
}

// ---- Misbehaving cameras -------------------------------------------------------------------

TEST_F(Capture, StalledCameraKeepsTheLastSerial) {
    // Frames with serials 0 to 4 arrive, then no more.
    use(one_camera(R"("fps": 240, "faults": {"stall_after_frames": 5},
                      "color_modes": [{"width": 320, "height": 240}],
                      "depth_modes": [{"width": 160, "height": 240}])"));
    Session s;
    DEVSEL d{0};
    PairReader reader;
    ASSERT_EQ(open_small(s.handle, &d), TDI_OK);
    ASSERT_TRUE(eventually([&] { return reader.read(s.handle, &d).color_serial == 4; }));
    // 100 ms is 24 frame periods at 240 fps, ample time for a sixth frame if the stream were still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Pair p = reader.read(s.handle, &d);
    // A stalled stream keeps returning TDI_OK with the last pair, so reading does not consume it.
    EXPECT_EQ(p.rc, TDI_OK);
    EXPECT_EQ(p.color_serial, 4);
    EXPECT_EQ(p.depth_serial, 4);
}

TEST_F(Capture, DroppedFramesMakeSerialsJump) {
    // 16-bit serials (a family-2 chip), so that they do not wrap during the test.
    use(one_camera(R"("fps": 240, "faults": {"drop_every_nth_frame": 3}, "chip_id": "0x14",
                      "color_modes": [{"width": 320, "height": 240}],
                      "depth_modes": [{"width": 160, "height": 240}])"));
    Session s;
    DEVSEL d{0};
    PairReader reader;
    // The same-serial policy makes colour and depth skip a dropped serial together.
    ASSERT_EQ(open_small(s.handle, &d, TDI_PAIR_SAME_SERIAL), TDI_OK);
    int last = -1;
    for (int i = 0; i < 30; ++i) {
        const Pair p = reader.next(s.handle, &d, last);
        ASSERT_EQ(p.rc, TDI_OK);
        // Dropping every third frame removes serials 2, 5, 8 and so on, those where (serial + 1) %
        // 3 == 0.
        EXPECT_NE((p.color_serial + 1) % 3, 0) << "serial " << p.color_serial << " was dropped";
        last = p.color_serial;
    }
}

TEST_F(Capture, UnplugWhileStreamingEndsTheStreamsCleanly) {
    use(one_camera(R"("fps": 240, "faults": {"unplug_after_ms": 400},
                      "color_modes": [{"width": 320, "height": 240}],
                      "depth_modes": [{"width": 160, "height": 240}])"));
    Session s;
    DEVSEL d{0};
    PairReader reader;
    ASSERT_EQ(open_small(s.handle, &d), TDI_OK);
    // At least one pair arrives before the unplug at 400 ms.
    ASSERT_EQ(reader.next(s.handle, &d, -1).rc, TDI_OK);
    // After the unplug the device is still open, so reads give TDI_NO_IMAGE_PAIR, not
    // TDI_NOT_OPENED.
    ASSERT_TRUE(eventually([&] { return reader.read(s.handle, &d).rc == TDI_NO_IMAGE_PAIR; }))
        << "after the unplug no frame is handed out";
    int value = 0;
    // Register and flash reads on the gone device report read failures.
    EXPECT_EQ(TavikDI_GetFWRegister(s.handle, &d, 0, &value, 0x11), TDI_READ_REG_FAILED);
    unsigned char table[512];
    int length = 0;
    EXPECT_EQ(TavikDI_GetZDTable(s.handle, &d, table, 512, &length, 0), TDI_READ_FLASH_FAILED);
    EXPECT_TRUE(zyta::platform::usb::list_instance_ids().empty());
    // Closing the unplugged device still succeeds.
    EXPECT_EQ(TavikDI_CloseDevice(s.handle, &d), TDI_OK);
    EXPECT_EQ(TavikDI_FindDevice(s.handle), 0);
    EXPECT_EQ(TavikDI_GetDeviceNumber(s.handle), 0);
    // After the rescan found nothing, the device object is gone, so a second close gives
    // TDI_NO_OBJECT, unlike the repeated close that returns TDI_OK in CallsInTheWrongStateOrMode.
    EXPECT_EQ(TavikDI_CloseDevice(s.handle, &d), TDI_NO_OBJECT);
}

TEST_F(Capture, FrameThreadAndHostThreadShareTheSession) {
    use(one_camera(kFastSmallCamera));
    Session s;
    DEVSEL host{0};
    ASSERT_EQ(open_small(s.handle, &host), TDI_OK);
    std::atomic<bool> running{true};
    std::atomic<int> pairs{0};
    // The frame thread has its own DEVSEL and buffers and shares only s.handle.
    std::thread frames([&] {
        DEVSEL d{0};
        PairReader reader;
        int last = -1;
        while (running.load()) {
            const Pair p = reader.read(s.handle, &d);
            if (p.rc == TDI_OK && p.color_serial != last) {
                pairs.fetch_add(1);
                last = p.color_serial;
            }
            // Polling every 1 ms is faster than the 240 fps stream, so no new pair is missed for
            // long.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    unsigned char table[512];
    char version[64];
    int length = 0;
    // Meanwhile the host thread issues flash, version and register calls on the same device for
    // 400 ms, interleaved with the frame reads.
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(TavikDI_GetZDTable(s.handle, &host, table, 512, &length, 1), TDI_OK);
        EXPECT_EQ(TavikDI_GetFwVersion(s.handle, &host, version, 64, &length), TDI_OK);
        EXPECT_EQ(TavikDI_SetFWRegister(s.handle, &host, 0xF0, 1, 0x11), TDI_OK);
    }
    running.store(false);
    frames.join();
    // 400 ms is about 96 frame periods, so more than 3 distinct pairs shows the control calls did
    // not stop the stream.
    EXPECT_GT(pairs.load(), 3);
    EXPECT_EQ(TavikDI_CloseDevice(s.handle, &host), TDI_OK);
}

}  // namespace
}  // namespace kovadi::testing
