// The main dialog on the offscreen platform with stand-in libraries: start-up in each mode and
// with each library problem, the frame handlers from hand to cursor, the sliders and the Depth
// Map box, Start and Stop, the sample pictures and the settings values.
#include "controller_fixture.h"
#include "image_block.h"
#include "messages.h"
#include "texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <fstream>
#include <zyta/clock.h>
#include <zyta/settings.h>
#include <zyta/sim/emulated_device.h>

namespace quiltra::testing {
namespace {

bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The position of `call` in `calls`, or -1.
long index_of(const std::vector<std::string>& calls, const std::string& call) {
    const auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : long(it - calls.begin());
}

ZytaHandObject hand_at(int x, int y, int depth, uint32_t tick) {
    ZytaHandObject h{};
    h.rect = RECT{x - 15, y - 30, x + 15, y + 30};
    h.valid = 1;
    h.centre_x = x;
    h.centre_y = y;
    h.depth = depth;
    h.last_seen = tick;
    return h;
}

class DialogTest : public ControllerTest {
protected:
    // lParam 1, as the library posts a frame; 0 is its last message for a stalled camera.
    void post_depth_frame(LPARAM lparam = 1) {
        zyta_post_message(dialog_->host_window(), kDepthFrameMessage, 0, lparam);
        QCoreApplication::sendPostedEvents(dialog_.get());
    }
};

TEST_F(DialogTest, DepthCameraModeSetsUpTheLibraryInOrder) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    FakeZytaState* z = zyta();
    ASSERT_NE(z, nullptr);
    CPallioDlg& dialog = open_dialog();

    EXPECT_EQ(dialog.mode(), CPallioDlg::Mode::DepthCamera);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    EXPECT_TRUE(camera_choices_.empty()); // no camera selection in depth-camera mode
    const auto& c = z->calls;
    ASSERT_GE(c.size(), 7u);
    EXPECT_EQ(c[0], "IsCameraConnected");
    EXPECT_EQ(c[1], "InitZytaCam 1026 -1 30");
    EXPECT_EQ(c[2], "LoadZDTable 1");
    EXPECT_EQ(c[3], "EnableDepthLog 1");
    EXPECT_EQ(c[4], "SetDepthRange 500 2000");
    const long view = index_of(c, "SetViewArea 0 320 240");
    ASSERT_GE(view, 0);
    EXPECT_EQ(c[std::size_t(view) + 1], "StartCam 0");
    EXPECT_FALSE(contains(c, "null buffer"));
    EXPECT_EQ(z->window, dialog.host_window());

    EXPECT_TRUE(control<QPushButton>("1")->isEnabled());
    EXPECT_EQ(control<QLabel>("1003")->text(), "Ready.");
    EXPECT_TRUE(control<QSlider>("1001")->isEnabled());
    EXPECT_EQ(control<QSlider>("1001")->value(), 1500);
    EXPECT_EQ(control<QSlider>("1009")->minimum(), 100);
    EXPECT_EQ(control<QSlider>("1009")->maximum(), 160);
    ASSERT_NE(dialog.feedback_window(), nullptr);
    EXPECT_TRUE(dialog.feedback_window()->isVisible());
    EXPECT_TRUE(dialog.has_guide_overlay());

    // As the range slider first paints, the range the library started with is replaced.
    ASSERT_TRUE(process_until([&] { return contains(z->calls, "SetDepthRange 200 1500"); }));

    dialog.done(QDialog::Rejected);
    const long stop = index_of(z->calls, "StopCam 0");
    ASSERT_GE(stop, 0);
    EXPECT_EQ(z->calls[std::size_t(stop) + 1], "ExitZytaCam");
}

struct LibraryCase {
    const char* name;
    const char* variant; // nullptr: no depth library at all
    int camera_connected;
    int init_result;
    bool webcam; // a webcam is on offer
    CPallioDlg::Mode mode;
    bool no_camera_message;
    bool start_enabled;
    bool camera_selection;
};

void PrintTo(const LibraryCase& c, std::ostream* os) {
    *os << c.name;
}

class LibraryProblems : public DialogTest, public ::testing::WithParamInterface<LibraryCase> {};

// Every way the depth library can fail, with and without a webcam to fall back on: the dialog
// stays open in the mode the failure leaves, says so only where a camera was there but could
// not be set up, and never calls a name the library lacks.
TEST_P(LibraryProblems, LeaveTheDialogOpenInTheRightMode) {
    const LibraryCase c = GetParam();
    add_samples();
    FakeZytaState* z = nullptr;
    if (c.variant != nullptr) {
        install(c.variant, "libZytacam_CAM.so");
        z = zyta();
        ASSERT_NE(z, nullptr);
        z->camera_connected = c.camera_connected;
        z->init_result = c.init_result;
    }
    if (c.webcam) use_emulator("webcam:idle");
    CPallioDlg& dialog = open_dialog();

    EXPECT_EQ(dialog.mode(), c.mode);
    const QString no_camera = load_string(kIdsNoCamera);
    EXPECT_EQ(messages_.contains(no_camera), c.no_camera_message)
        << messages_.join("|").toStdString();
    EXPECT_EQ(control<QPushButton>("1")->isEnabled(), c.start_enabled);
    EXPECT_EQ(camera_choices_.size(), c.camera_selection ? 1u : 0u);
    EXPECT_FALSE(dialog.isHidden());
    if (c.mode == CPallioDlg::Mode::None) {
        EXPECT_EQ(control<QLabel>("1003")->text(), no_camera);
    }
    if (c.mode != CPallioDlg::Mode::DepthCamera) {
        EXPECT_FALSE(dialog.bindings().zytacam_loaded());
    }
    if (z != nullptr && c.camera_connected == 0) {
        EXPECT_FALSE(contains(z->calls, "InitZytaCam 1026 -1 30"));
    }
}

using Mode = CPallioDlg::Mode;
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryProblems,
    ::testing::Values(
        LibraryCase{"NoLibraryNoWebcam", nullptr, 1, 1, false, Mode::None, true, false, false},
        LibraryCase{"NoLibraryWebcam", nullptr, 1, 1, true, Mode::Webcam, false, true, true},
        LibraryCase{"NoCameraNoWebcam", "zytacam-full", 0, 1, false, Mode::None, true, false,
                    false},
        LibraryCase{"NoCameraWebcam", "zytacam-full", 0, 1, true, Mode::Webcam, false, true, true},
        LibraryCase{"InitFailsNoWebcam", "zytacam-full", 1, 0, false, Mode::None, true, false,
                    false},
        // Start stays disabled even with the webcam chosen after a failed camera.
        LibraryCase{"InitFailsWebcam", "zytacam-full", 1, 0, true, Mode::Webcam, true, false, true},
        LibraryCase{"WithoutInitZytaCam", "zytacam-no-init", 1, 1, true, Mode::Webcam, false, true,
                    true},
        LibraryCase{"WithoutPerFrameNames", "zytacam-no-optional", 1, 1, false, Mode::DepthCamera,
                    false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TheHandMovesTheCursorHalfWayEachFrameWhileControlling) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    FakeZytaState* z = zyta();
    zyta::platform::ManualClock clock(10000);
    zyta::platform::ScopedClock use(clock);
    CPallioDlg& dialog = open_dialog();
    z->hands[0] = hand_at(150, 120, 700, 5555);

    post_depth_frame(); // not controlling: the hand is shown, the cursor stays
    EXPECT_EQ(control<QLabel>("1006")->text(), "x:150, y:120, z:700");
    EXPECT_TRUE(cursor_.moves.empty());
    const RECT f = dialog.feedback_rect();
    EXPECT_EQ(f.left, 320 - 165);
    EXPECT_EQ(f.right, 320 - 135);

    control<QPushButton>("1")->click();
    ASSERT_TRUE(dialog.controlling());
    EXPECT_EQ(control<QPushButton>("1")->text(), "&Stop");
    post_depth_frame();
    post_depth_frame();
    ASSERT_EQ(cursor_.moves.size(), 2u);
    EXPECT_EQ(cursor_.moves[0].x, 440);
    EXPECT_EQ(cursor_.moves[0].y, 280);
    EXPECT_EQ(cursor_.moves[1].x, 660);
    EXPECT_EQ(cursor_.moves[1].y, 420);

    // A hand at the picture's left edge aims beyond the screen: the display keeps the cursor on
    // it.
    z->hands[0] = hand_at(0, 239, 700, 5600);
    for (int i = 0; i < 12; ++i) post_depth_frame();
    EXPECT_EQ(cursor_.at.x, 1919);
    EXPECT_EQ(cursor_.at.y, 1079);
}

TEST_F(DialogTest, ALostHandKeepsTheCursorGoingFor800Ms) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    FakeZytaState* z = zyta();
    zyta::platform::ManualClock clock(10000);
    zyta::platform::ScopedClock use(clock);
    open_dialog();
    control<QPushButton>("1")->click();
    z->hands[0] = hand_at(150, 120, 700, 5555);
    post_depth_frame();
    z->hands[0] = ZytaHandObject{}; // gone
    clock.advance(800);
    post_depth_frame();
    EXPECT_EQ(cursor_.moves.size(), 2u); // still converging
    EXPECT_EQ(control<QLabel>("1006")->text(), "x:150, y:120, z:700");
    clock.advance(1);
    post_depth_frame();
    EXPECT_EQ(cursor_.moves.size(), 2u); // 801 ms: stopped
    EXPECT_EQ(dialog_->hand_seen_time(), 0u);
    EXPECT_EQ(control<QLabel>("1006")->text(), "x:150, y:120, z:700"); // the text stays
}

TEST_F(DialogTest, SlidersTellTheDepthLibraryOnEveryRepaint) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    FakeZytaState* z = zyta();
    CPallioDlg& dialog = open_dialog();
    ASSERT_TRUE(process_until([&] { return contains(z->calls, "SetZoom 100"); }));

    auto* range = control<QSlider>("1001");
    range->setValue(900);
    range->repaint();
    EXPECT_EQ(z->calls.back(), "SetDepthRange 200 900");
    EXPECT_EQ(control<QLabel>("1013")->text(), "900");
    EXPECT_EQ(dialog.range_value(), 900);

    auto* zoom = control<QSlider>("1009");
    z->calls.clear();
    zoom->repaint(); // uncovered, not moved: the same zoom again
    zoom->setValue(130);
    zoom->repaint();
    EXPECT_EQ(z->calls, (std::vector<std::string>{"SetZoom 100", "SetZoom 130"}));
    EXPECT_EQ(control<QLabel>("1014")->text(), "130");
}

TEST_F(DialogTest, TheDepthMapBoxShowsTheDepthView) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    FakeZytaState* z = zyta();
    CPallioDlg& dialog = open_dialog();
    z->depth_byte = 90; // 900 mm through the stand-in's table: gray 128 with the range at 1500
    post_depth_frame();
    EXPECT_EQ(dialog.preview().pixelColor(10, 10), QColor(0x40, 0x40, 0x40)); // the colour view
    EXPECT_FALSE(contains(z->calls, "GetGrayImage"));

    control<QCheckBox>("1002")->setChecked(true);
    ASSERT_TRUE(dialog.depth_map());
    post_depth_frame();
    EXPECT_TRUE(contains(z->calls, "GetGrayImage"));
    EXPECT_EQ(dialog.preview().pixelColor(10, 10), QColor(128, 128, 128));
    z->depth_byte = 200; // beyond the range: white
    post_depth_frame();
    EXPECT_EQ(dialog.preview().pixelColor(10, 10), QColor(255, 255, 255));
}

TEST_F(DialogTest, WithoutTheOptionalNamesFramesStillRun) {
    add_samples();
    install("zytacam-no-optional", "libZytacam_CAM.so");
    FakeZytaState* z = zyta();
    CPallioDlg& dialog = open_dialog();
    ASSERT_EQ(dialog.mode(), CPallioDlg::Mode::DepthCamera);
    control<QCheckBox>("1002")->setChecked(true);
    control<QPushButton>("1")->click();
    z->hands[0] = hand_at(150, 120, 700, 5555);
    post_depth_frame();
    EXPECT_EQ(cursor_.moves.size(), 1u);
}

// A stalled camera (the library's last message) and a silent one (unplugged) are both reported,
// once, in a box, the status line and across the feedback picture; frames coming back clear it.
TEST_F(DialogTest, TheDepthCameraStoppingIsReportedOnce) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    camera_silence_ms_ = 300;
    CPallioDlg& dialog = open_dialog();
    ASSERT_EQ(dialog.mode(), CPallioDlg::Mode::DepthCamera);
    const QString error = load_string(kIdsCameraError);
    messages_.clear();

    post_depth_frame(0);
    post_depth_frame(0);
    EXPECT_TRUE(dialog.camera_failed());
    EXPECT_EQ(messages_, QStringList{error});
    EXPECT_EQ(control<QLabel>("1003")->text(), error);
    const QImage& feedback = dialog.feedback_window()->canvas();
    int red = 0;
    for (int y = 96; y < 144; ++y)
        for (int x = 0; x < feedback.width(); ++x) {
            const QColor c = feedback.pixelColor(x, y);
            red += c.red() > 128 && c.green() < 128;
        }
    EXPECT_GT(red, 100) << "no notice across the feedback picture";

    post_depth_frame();
    EXPECT_FALSE(dialog.camera_failed());
    EXPECT_EQ(control<QLabel>("1003")->text(), load_string(kIdsReady));

    QElapsedTimer timer;
    timer.start();
    while (!dialog.camera_failed() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(dialog.camera_failed()) << "silence not noticed";
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_EQ(messages_, (QStringList{error, error}));
}

TEST_F(DialogTest, WithoutSamplePicturesStartIsDisabled) {
    install("zytacam-full", "libZytacam_CAM.so");
    CPallioDlg& dialog = open_dialog();
    EXPECT_EQ(dialog.mode(), CPallioDlg::Mode::DepthCamera);
    EXPECT_TRUE(messages_.contains(load_string(kIdsNoSampleImage)));
    EXPECT_FALSE(control<QPushButton>("1")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("1002")->isEnabled());
    EXPECT_FALSE(control<QSlider>("1001")->isEnabled());
    EXPECT_FALSE(control<QSlider>("1009")->isEnabled());
}

TEST_F(DialogTest, SamplePicturesAreOfferedSortedAndPreviewedAfterASecond) {
    add_samples();
    fs::copy_file(fs::path(ZYTA_SOURCE_DIR) / "data/quiltra/sample/sea.jpg",
                  program_ / "image" / "sample" / "C.JPG");
    std::ofstream(program_ / "image" / "sample" / "notes.txt") << "not a picture";
    install("zytacam-full", "libZytacam_CAM.so");
    CPallioDlg& dialog = open_dialog();
    QStringList names = dialog.image_names();
    names.sort();
    EXPECT_EQ(names, (QStringList{"C.JPG", "a.jpg", "b.jpg"}));
    auto* choice = control<QComboBox>("1015");
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0), "a.jpg");
    EXPECT_EQ(choice->itemText(1), "b.jpg");
    EXPECT_EQ(choice->itemText(2), "C.JPG");
    EXPECT_EQ(choice->currentIndex(), 0);
    auto* preview = control<QLabel>("1016");
    EXPECT_TRUE(preview->pixmap().isNull());
    ASSERT_TRUE(process_until([&] { return !preview->pixmap().isNull(); }, 3000));
    EXPECT_EQ(preview->pixmap().size(), preview->size()); // the box's shape, not the picture's
}

TEST_F(DialogTest, StartAndStopTurnControlOnAndOff) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    CPallioDlg& dialog = open_dialog();
    auto* start = control<QPushButton>("1");
    ASSERT_FALSE(fs::exists(program_ / "image" / "main.jpg"));

    start->click();
    EXPECT_TRUE(dialog.controlling());
    ASSERT_NE(dialog.cursor_view(), nullptr);
    EXPECT_TRUE(dialog.cursor_view()->isVisible());
    EXPECT_TRUE(dialog.cursor_view()->following());
    EXPECT_EQ(dialog.cursor_view()->overlay_size(), 1920 * 240 / 1980);
    EXPECT_TRUE(dialog.feedback_window()->isVisible());
    // The chosen picture is handed over as image/main.jpg, and the install folder recorded.
    EXPECT_TRUE(fs::exists(program_ / "image" / "main.jpg"));
    EXPECT_EQ(zyta::platform::settings::get_string(kSettingsKey, "InstallPath"), program_.string());

    start->click();
    EXPECT_FALSE(dialog.controlling());
    EXPECT_EQ(dialog.cursor_view(), nullptr);
    EXPECT_FALSE(dialog.feedback_window()->isVisible());
    EXPECT_EQ(start->text(), "&Start");
    // A hidden feedback window does not come back when the cursor passes its corner.
    cursor_.at = POINT{10, 10};
    post_depth_frame();
    EXPECT_FALSE(dialog.feedback_window()->isVisible());
}

TEST_F(DialogTest, TheFeedbackWindowDodgesTheCursor) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    CPallioDlg& dialog = open_dialog();
    CFeedBackWnd* feedback = dialog.feedback_window();
    ASSERT_EQ(feedback->pos(), QPoint(0, 0));
    cursor_.at = POINT{100, 100};
    post_depth_frame();
    EXPECT_EQ(feedback->pos(), QPoint(1920 - 320, 0));
    cursor_.at = POINT{1800, 100};
    post_depth_frame();
    EXPECT_EQ(feedback->pos(), QPoint(0, 0));
}

TEST_F(DialogTest, CurVersionIsWrittenOnlyOnceTheKeyExists) {
    const auto file = zyta::platform::settings::file_for_key(kSettingsKey);
    ASSERT_TRUE(file.has_value());
    CGlobal first(program_ / "Quiltra", "1.2.3", root_ / "data");
    EXPECT_FALSE(fs::exists(*file)); // a first run leaves the store alone
    EXPECT_TRUE(fs::is_directory(root_ / "data" / "Quiltra"));
    EXPECT_EQ(first.install_folder(), program_);

    ASSERT_TRUE(first.write_install_path());
    CGlobal second(program_ / "Quiltra", "1.2.4", {});
    EXPECT_EQ(zyta::platform::settings::get_string(kSettingsKey, "CurVersion"), "1.2.4");
    EXPECT_EQ(second.data_folder(), program_ / "Quiltra"); // no data root: the program's path
}

// Webcam mode end to end: the emulated webcam through the capture thread, its pictures halved
// and handed to the webcam library while controlling, the target record to the cursor.
TEST_F(DialogTest, WebcamModeFeedsHalvedPicturesAndFollowsTheTarget) {
    add_samples();
    install("fendral-full", "libFendralDLL.so");
    FakeFendralState* f = fendral();
    ASSERT_NE(f, nullptr);
    use_emulator("webcam:hand-wave");
    CPallioDlg& dialog = open_dialog();
    ASSERT_EQ(dialog.mode(), CPallioDlg::Mode::Webcam);
    ASSERT_EQ(camera_choices_.size(), 1u);
    EXPECT_EQ(camera_choices_[0], QStringList{"Emulated Webcam"});
    EXPECT_EQ(f->calls, std::vector<std::string>{"InitOpenCV 40 40 0 0"});
    EXPECT_FALSE(control<QCheckBox>("1002")->isEnabled()); // depth controls are off
    EXPECT_FALSE(control<QSlider>("1001")->isEnabled());

    // Pictures arrive and are shown; no detection before Start.
    ASSERT_TRUE(process_until([&] { return dialog.preview().pixelColor(160, 120) != Qt::black; }));
    EXPECT_EQ(f->detection_calls, 0);

    f->detected = 1;
    const int32_t target[9] = {135, 90, 165, 150, 1, 0, 150, 120, 0};
    std::copy(std::begin(target), std::end(target), f->target);
    control<QPushButton>("1")->click();
    ASSERT_TRUE(process_until([&] { return cursor_.moves.size() >= 2; }));
    EXPECT_EQ(f->last_header.biWidth, 320);
    EXPECT_EQ(f->last_header.biHeight, 240);
    EXPECT_EQ(f->last_header.biSizeImage, 320u * 240 * 3);
    EXPECT_EQ(cursor_.moves[0].x, 440);
    EXPECT_EQ(cursor_.moves[0].y, 280);
    EXPECT_EQ(cursor_.moves[1].x, 660);
}

TEST_F(DialogTest, AWebcamLibraryWithoutInitOpenCvGivesThePictureOnly) {
    add_samples();
    install("fendral-no-init", "libFendralDLL.so");
    FakeFendralState* f = fendral();
    use_emulator("webcam:hand-wave");
    CPallioDlg& dialog = open_dialog();
    EXPECT_EQ(dialog.mode(), CPallioDlg::Mode::Webcam);
    EXPECT_FALSE(dialog.bindings().fendral_loaded());
    control<QPushButton>("1")->click();
    ASSERT_TRUE(process_until([&] { return dialog.preview().pixelColor(160, 120) != Qt::black; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(f->detection_calls, 0);
}

TEST_F(DialogTest, SaysWhenTheCursorCannotBeMoved) {
    add_samples();
    install("zytacam-full", "libZytacam_CAM.so");
    cursor_.problem_text = "no display here";
    open_dialog();
    EXPECT_TRUE(messages_.contains("no display here"));
}

} // namespace
} // namespace quiltra::testing
