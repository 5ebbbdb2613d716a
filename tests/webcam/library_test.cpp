// The exported interface: session, frame intake, view and images, settings and the hand
// records. The exports run on the library's static core here, so that a test can wait for a
// detection pass; the shared library's own names are checked by the export test.
#include "bitmap.h"
#include "library.h"
#include "webcam_detection.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zyta/clock.h>

namespace zyta::webcam {
namespace {

using testing::Bitmap;

// Passes null for every output except the counter. The -1 start value is returned if nothing is
// written.
int frame_counter() {
    int counter = -1;
    WEBCAM_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
    return counter;
}

// Hands `count` copies of `frame` in, each pass finished before the next frame.
void feed(Bitmap& frame, int count = 1) {
    for (int i = 0; i < count; ++i) {
        DetectionIdle(frame.header());
        // Waiting for the pass stops the next frame from being skipped while a pass still runs.
        library().hand_detector()->wait_idle();
    }
}

// Every test starts from InitOpenCV (the first one loads the cascades; later ones start afresh
// and forget the frame size).
class Webcam : public ::testing::Test {
protected:
    // The last argument is the two-hand flag, kept at 0 here (see InitOpenCVTakesTheTwoHandFlag).
    void SetUp() override { ASSERT_EQ(InitOpenCV(40, 40, 0, 0), 1); }
    // Exits once for the whole suite, after the last test.
    static void TearDownTestSuite() { ExitOpenCV(); }
};

// Three refusals: a null header, a 160 x 120 frame and a 32-bit frame. None of them sets the
// buffer size or makes an image available.
TEST_F(Webcam, RefusesFramesItCannotTakeInAndChangesNothing) {
    EXPECT_EQ(DetectionIdle(nullptr), 0);
    Bitmap odd(160, 120);
    EXPECT_EQ(DetectionIdle(odd.header()), 0);
    Bitmap frame(320, 240, 10, 20, 30);
    frame.header()->biBitCount = 32;
    EXPECT_EQ(DetectionIdle(frame.header()), 0);
    EXPECT_EQ(GetBufferSize(), 0);
    EXPECT_EQ(WEBCAM_GetImage(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << "no frame yet";

    frame.header()->biBitCount = 24;
    feed(frame);
    // 320 * 240 * 3 = 230400 bytes, one 24-bit frame.
    EXPECT_EQ(GetBufferSize(), 320 * 240 * 3);
    const int counter = frame_counter();

    // A frame of another size than the first: refused, the last frame stays.
    Bitmap larger(640, 480, 200, 200, 200);
    EXPECT_EQ(DetectionIdle(larger.header()), 0);
    // The size of the first accepted frame binds until the next InitOpenCV. An unchanged counter
    // shows the refused frame was not counted either.
    EXPECT_EQ(frame_counter(), counter);
    EXPECT_EQ(GetBufferSize(), 320 * 240 * 3);
    Bitmap copy(320, 240);
    ASSERT_EQ(
        WEBCAM_GetImage(copy.header(), 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(copy.bytes, frame.bytes) << "kind 7: the last frame's pixels behind our header";

    // A new InitOpenCV forgets the size.
    ASSERT_EQ(InitOpenCV(40, 40, 0, 0), 1);
    feed(larger);
    EXPECT_EQ(GetBufferSize(), 640 * 480 * 3);
}

// The manual clock keeps the 1 ms sleep of each skipped frame from taking real time. The 1 x 1
// region keeps every pass short.
TEST_F(Webcam, The2001stFrameIsCounted101) {
    platform::ManualClock clock(100000); // a frame skipped while a pass runs sleeps 1 ms
    platform::ScopedClock use(clock);
    const RECT nowhere{0, 0, 1, 1}; // passes that search nothing
    SetDefaultROI(const_cast<RECT*>(&nowhere));
    Bitmap frame(320, 240, 90, 90, 90);
    feed(frame);
    // The loop never re-reads the counter, so it makes exactly 2000 minus the first reading calls.
    // Reaching 2000 shows that every call is counted, skipped or not.
    for (int counter = frame_counter(); counter < 2000; ++counter) DetectionIdle(frame.header());
    library().hand_detector()->wait_idle();
    EXPECT_EQ(frame_counter(), 2000);
    feed(frame);
    // The frame after 2000 is counted 101, not 2001.
    EXPECT_EQ(frame_counter(), 101);
}

TEST_F(Webcam, ZoomOnNarrowFramesIsAtLeast75Percent) {
    Bitmap narrow(320, 240);
    feed(narrow);
    // On a 320-wide frame a zoom below 75 is raised to 75.
    EXPECT_EQ(WEBCAM_SetZoom(50), 75);
    EXPECT_EQ(WEBCAM_SetZoom(0), 75) << "0 keeps the zoom";
    EXPECT_EQ(WEBCAM_SetZoom(200), 200);
    // The zoom area is read after another frame, because the new zoom is applied during intake.
    feed(narrow);
    RECT area{};
    WEBCAM_GetZoomArea(&area);
    // At zoom 2.0 the view spans 320 / 2 = 160 columns centred in the frame, so left is 80 and
    // right is 240; likewise rows 60..180.
    EXPECT_EQ(area.left, 80);
    EXPECT_EQ(area.top, 60);
    EXPECT_EQ(area.right, 240);
    EXPECT_EQ(area.bottom, 180);

    ASSERT_EQ(InitOpenCV(40, 40, 0, 0), 1);
    Bitmap wide(640, 480);
    feed(wide);
    EXPECT_EQ(WEBCAM_SetZoom(50), 50) << "a 640-wide frame takes any zoom";
    feed(wide);
    WEBCAM_GetZoomArea(&area);
    EXPECT_EQ(area.right - area.left, 640) << "at 0.5 the view shows the whole frame";
}

TEST_F(Webcam, ConvertsGridPointsAndRectanglesToTheView) {
    Bitmap frame(320, 240);
    feed(frame);
    POINT p{400, 300};
    WEBCAM_ConvertPoint(&p);
    // The point is clamped to the frame's size, 320 x 240.
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 240);
    RECT r{200, 150, 100, 50}; // inverted
    WEBCAM_ConvertRect(&r);
    // An inverted rectangle collapses to zero width and height.
    EXPECT_EQ(r.left, r.right);
    EXPECT_EQ(r.top, r.bottom);
}

TEST_F(Webcam, ImagesByKind) {
    Bitmap frame(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) frame.set(x, y, uint8_t(x), uint8_t(y), 7);
    feed(frame);
    int counter = 0, blackout = -1;
    Bitmap out(320, 240);
    EXPECT_EQ(
        WEBCAM_GetImage(out.header(), 5, nullptr, nullptr, nullptr, &counter, nullptr, &blackout),
        0);
    // Kind 5 returns 0, yet the counter and blackout outputs are still filled in.
    EXPECT_EQ(counter, frame_counter()) << "written whatever the kind";
    EXPECT_EQ(blackout, 0);

    std::vector<uint8_t> block(kOutputBufferBytes);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    ASSERT_EQ(WEBCAM_GetImage(header, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(header->biWidth, 320);
    EXPECT_EQ(header->biBitCount, 24);
    EXPECT_EQ(header->biSizeImage, 320u * 240 * 3);

    ASSERT_EQ(WEBCAM_GetImage(header, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(header->biWidth, 320);
    EXPECT_EQ(header->biHeight, 240);
    // At zoom 1 on a 320 x 240 frame the view image equals the frame pixels.
    EXPECT_EQ(std::memcmp(block.data() + 40, frame.pixels(), 320 * 240 * 3), 0)
        << "the view of a 320 x 240 frame is the frame";

    header->biCompression = 3;
    ASSERT_EQ(WEBCAM_GetImage(header, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Kind 2 writes its own header, so the 3 set above is replaced by 0.
    EXPECT_EQ(header->biCompression, 0u);
}

TEST_F(Webcam, TheGrayImageIsTheBlueByteWithStillBlocksWhite) {
    // The frame counter runs on across InitOpenCV: "fewer than 10 frames" is seen only in a
    // process that has not had them yet (each test runs in its own under ctest).
    Bitmap frame(320, 240, 50, 60, 70);
    feed(frame);
    int fed = 1; // the same frame since InitOpenCV, which forgot the blocks
    std::vector<uint8_t> gray(320 * 240, 1);
    // The gray image is withheld until the frame counter reaches 10. For example, a reading of 1
    // means 8 more frames bring it to 9, where the image is still refused.
    if (frame_counter() < 10) {
        const int more = 9 - frame_counter();
        feed(frame, more);
        fed += more;
        EXPECT_EQ(WEBCAM_GetGrayImage(gray.data(), 0, nullptr, 0), nullptr) << "9 frames";
    }
    feed(frame, 9);
    fed += 9;
    RECT region{0, 0, 320, 240};
    ASSERT_EQ(WEBCAM_GetGrayImage(gray.data(), 0, &region, 0), gray.data());
    EXPECT_EQ(gray[1000], 50) << "the blue byte";

    // Unchanged frames: each after the first counts the blocks once; blocks counted more often
    // than the limit are white, except in the 40 rightmost columns.
    const int counted = fed - 1;
    // `fed - 1` frames have counted each block. A limit one below that whitens every block except
    // those in columns 280..319.
    ASSERT_EQ(WEBCAM_GetGrayImage(gray.data(), 0, &region, counted - 1), gray.data());
    EXPECT_EQ(gray[std::size_t(100 * 320 + 100)], 255);
    EXPECT_EQ(gray[std::size_t(100 * 320 + 290)], 50);
    ASSERT_EQ(WEBCAM_GetGrayImage(gray.data(), 0, &region, counted), gray.data());
    EXPECT_EQ(gray[std::size_t(100 * 320 + 100)], 50) << "not above the limit";

    // Upside down, the detection image is turned.
    frame.set(10, 5, 222, 0, 0);
    feed(frame);
    WEBCAM_SetUpSideDownMode(1);
    ASSERT_EQ(WEBCAM_GetGrayImage(gray.data(), 0, &region, 0), gray.data());
    // Turned upside down, row 5 becomes row 239 - 5 = 234.
    EXPECT_EQ(gray[std::size_t(234 * 320 + 10)], 222);
    WEBCAM_SetUpSideDownMode(0);
    ASSERT_EQ(WEBCAM_GetGrayImage(gray.data(), 0, &region, 0), gray.data());
    EXPECT_EQ(gray[std::size_t(5 * 320 + 10)], 222);
}

TEST_F(Webcam, GrayscaleAndBlackout) {
    platform::ManualClock clock(100000);
    platform::ScopedClock use(clock);
    // The return value is the argument as given (0x101), even though it is above one byte.
    EXPECT_EQ(WEBCAM_EnableGrayscale(0x101), 0x101) << "returns its argument";
    ZYTA_EnableCheckBlackout(true);
    Bitmap dark(320, 240, 10, 30, 20);
    int blackout = -1;
    for (int i = 0; i < 3; ++i) {
        feed(dark);
        WEBCAM_GetImage(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &blackout);
        EXPECT_EQ(blackout, 0) << "dark for " << i * 500 << " ms";
        // The clock moves 500, 500 and then 1 ms. After exactly 1000 ms of darkness blackout is
        // still 0, and only at 1001 ms does the next frame report 1.
        clock.advance(i < 2 ? 500 : 1);
    }
    feed(dark);
    WEBCAM_GetImage(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &blackout);
    EXPECT_EQ(blackout, 1) << "dark for over a second";

    Bitmap copy(320, 240);
    WEBCAM_GetImage(copy.header(), 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const int luma = testing::luma(dark.at(0, 0));
    // With grayscale on, the frame copied back holds the luma in its blue and red bytes.
    EXPECT_EQ(copy.at(3, 3)[0], luma);
    EXPECT_EQ(copy.at(3, 3)[2], luma);
    // Library settings outlive the test, so both are turned off again here.
    WEBCAM_EnableGrayscale(0);
    ZYTA_EnableCheckBlackout(false);
}

TEST_F(Webcam, SettingsKeepTheLowByte) {
    // Only the low byte is kept, so 256 turns two-hand mode off.
    EXPECT_EQ(WEBCAM_Set2HandMode(256), 0);
    EXPECT_EQ(library().hand_detector()->two_hand_mode(), 0);
    EXPECT_EQ(WEBCAM_Set2HandMode(1), 1);
    EXPECT_EQ(WEBCAM_SetSideInMode(0x100), 0);
    EXPECT_FALSE(library().hand_detector()->side_in_mode());
    EXPECT_EQ(WEBCAM_SetSideInMode(1), 1);
    EXPECT_EQ(WEBCAM_SetHandMode(reinterpret_cast<void*>(10)), reinterpret_cast<void*>(10));
    EXPECT_EQ(library().hand_detector()->hand_mode(), 10);

    // A gesture registration without a mask turns side-in off.
    HostWindow window{[](HostWindow*, UINT, WPARAM, LPARAM) {}};
    // A mask of 0 turns side-in off, while the mask 0x40 below turns it back on.
    SetGestureCallback(&window, 2050, 0);
    EXPECT_FALSE(library().hand_detector()->side_in_mode());
    SetGestureCallback(&window, 2050, 0x40);
    EXPECT_TRUE(library().hand_detector()->side_in_mode());
    EXPECT_EQ(library().hand_detector()->gesture_target().window, &window);
    SetGestureCallback(nullptr, 0, 0);
    EXPECT_EQ(library().hand_detector()->gesture_target().window, nullptr);

    char version[32];
    std::memset(version, 'x', sizeof version);
    WEBCAM_GetSDKVersion(version);
    EXPECT_STREQ(version, "1.1.2 (Build 0217)");
    // The string and its terminator take 19 bytes, so byte 19 keeps its 'x'.
    EXPECT_EQ(version[19], 'x') << "19 bytes written";

    // The view area is fixed.
    Bitmap frame(320, 240);
    feed(frame);
    SetViewArea(10, 20, 30);
    ZYTA_SetImageMode(1, 2, 3);
    RECT area{};
    WEBCAM_GetZoomArea(&area);
    // After SetViewArea and ZYTA_SetImageMode the zoom area and the view width still match the
    // 320-wide frame.
    EXPECT_EQ(area.right, 320);
    std::vector<uint8_t> block(kOutputBufferBytes);
    WEBCAM_GetImage(reinterpret_cast<BITMAPINFOHEADER*>(block.data()), 1, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<BITMAPINFOHEADER*>(block.data())->biWidth, 320);
}

TEST_F(Webcam, InitOpenCVTakesTheTwoHandFlag) {
    // SetUp's InitOpenCV passed 0 as the two-hand flag.
    EXPECT_EQ(library().hand_detector()->two_hand_mode(), 0) << "as the controller asks";
    ASSERT_EQ(InitOpenCV(0, 0, 0, 1), 1);
    EXPECT_EQ(library().hand_detector()->two_hand_mode(), 1);
}

// The exit releases the detector: frames are refused until the next InitOpenCV, which reads
// the sample-saving value and loads the cascades again.
TEST_F(Webcam, ExitAndInitAgain) {
    Bitmap frame(320, 240);
    feed(frame);
    EXPECT_EQ(ExitOpenCV(), 1);
    // After ExitOpenCV every call refuses: no frame is taken, there is no buffer, no hand and no
    // record.
    EXPECT_EQ(DetectionIdle(frame.header()), 0);
    EXPECT_EQ(GetBufferSize(), 0);
    EXPECT_EQ(IsDetected(), 0);
    EXPECT_EQ(GetTargetObj(nullptr), 0);

    namespace fs = std::filesystem;
    // The folder name includes the process id, so tests running at once do not share one config
    // folder.
    const fs::path home = fs::temp_directory_path() / ("zyta-webcam-" + std::to_string(getpid()));
    fs::create_directories(home / "Brivane");
    std::ofstream(home / "Brivane" / "karsk.ini") << "[General]\n_SAVE_FP=1\n";
    const char* old_home = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old_home != nullptr ? old_home : "";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // The environment is restored right after InitOpenCV because the value is read only when the
    // detector is created. Removing the folder afterwards leaves save_positive unchanged.
    ASSERT_EQ(InitOpenCV(40, 40, 0, 0), 1);
    if (old_home != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home);
    EXPECT_TRUE(library().save_positive()) << "\"_SAVE_FP\" read at the detector's creation";
    EXPECT_EQ(library().hand_detector()->model().cascade_count(), 5) << "the five hand cascades";
    // 0x100 has a low byte of 0, so saving is turned off.
    WEBCAM_EnableSavePositive(0x100);
    EXPECT_FALSE(library().save_positive());
}

// The hand records as hosts receive them.
engine::HandObject valid_hand(int left, int top) {
    // For example, valid_hand(200, 60) gives the rectangle 200..240 x 60..110 with centre (220,
    // 93).
    engine::HandObject h{};
    h.rect = {left, top, left + 40, top + 50};
    h.valid = 1;
    h.centre_x = left + 20;
    h.centre_y = top + 33;
    h.last_seen = 5000;
    h.first_seen = 4000;
    h.type = 1;
    h.variant = 7;
    return h;
}

// Hand 0 is not valid, so only its present field is set to 0 and the rest keeps the 0x5A fill.
// Hand 1 gets its rectangle, its centre (220, 93), depth 0 and the seen times. unused5 is left as
// it was. A null record still returns 1.
TEST(HandRecords, TargetRecordWritesOnlyPresentForAMissingHand) {
    engine::HandPair hands{};
    hands[1] = valid_hand(200, 60);
    TargetRecord record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(fill_target_record(hands, &record), 1);
    EXPECT_EQ(record.hand[0].present, 0);
    EXPECT_EQ(record.hand[0].rect.left, 0x5A5A5A5A) << "the rest of hand 0 is not written";
    const TargetHand& h = record.hand[1];
    EXPECT_EQ(h.present, 1);
    EXPECT_EQ(h.rect.right, 240);
    EXPECT_EQ(h.x, 220);
    EXPECT_EQ(h.y_copy, 93);
    EXPECT_EQ(h.depth, 0);
    EXPECT_EQ(h.last_seen, 5000u);
    EXPECT_EQ(h.first_seen, 4000u);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.unused5, 0x5A5A5A5A);
    EXPECT_EQ(fill_target_record(hands, nullptr), 1);
}

// Each hand takes 104 bytes, with the second at offset 104. extent is zeroed, and the first hand's
// centre_y is 20 + 33 = 53. Bytes from 208 on keep their 0xEE fill.
TEST(HandRecords, TwoRecordsOf104BytesWithoutTheVariant) {
    engine::HandPair hands{valid_hand(10, 20), valid_hand(200, 60)};
    std::array<uint8_t, 216> out;
    out.fill(0xEE);
    copy_hand_records(hands, out.data());
    WebcamHandObject second;
    std::memcpy(&second, out.data() + 104, sizeof second);
    EXPECT_EQ(second.rect.left, 200);
    EXPECT_EQ(second.extent.left, 0);
    WebcamHandObject first;
    std::memcpy(&first, out.data(), sizeof first);
    EXPECT_EQ(first.centre_y, 53);
    for (std::size_t i = 208; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "208 bytes only";
}

} // namespace
} // namespace zyta::webcam
