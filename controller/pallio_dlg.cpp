/*
 * Runs the main controller window. It lays out its controls from dialog-unit placements, and on
 * `initialize()` picks the depth camera when its library loads and a camera is connected, or else
 * a webcam chosen through the environment, then sets up the libraries, the feedback window and the
 * sample-image list. Frames arrive as host messages in `customEvent` and go to `on_depth_frame` or
 * `on_webcam_frame`, which draw the preview and the feedback picture, read the hand and, while
 * control is on, move the system cursor. Start copies the chosen sample to `image/main.jpg`, opens
 * the cursor overlay and launches the game; the preview, watch and close timers all end in
 * `after_timer`, which ends the dialog once the game's windows are gone. `shutdown`, guarded to
 * run once from `done()` or the destructor, detaches the host, stops the timers and camera, joins
 * the capture thread and frees the image blocks.
 */
#include "pallio_dlg.h"

#include "control_loop.h"
#include "dialog_units.h"
#include "image_block.h"
#include "messages.h"
#include "picture_drawing.h"
#include "select_dlg.h"
#include "texts.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>
#include <zyta/clock.h>
#include <zyta/diagnostics.h>

namespace quiltra {
namespace fs = std::filesystem;
namespace platform = zyta::platform;

namespace {

// These are indices into `working_images_`. The depth handler copies one header into all four
// blocks.
enum WorkingImage { kDepthView = 0, kSpare = 1, kColour = 2, kDepthInput = 3 };

constexpr uint32_t kOrange = 0xFF7800; // the hand frame, RGB(255, 120, 0)
// This is the delay of the first sample preview after the choice list is filled; the preview timer
// is single-shot.
constexpr int kPreviewTimerMs = 1000;
constexpr int kWatchTimerMs = 3000;
// Every second the camera watch compares the time since the last depth frame with
// `env_.camera_silence_ms`.
constexpr int kCameraWatchMs = 1000;
// After a search finds no game window, this timer fires once, 1 s later.
constexpr int kCloseTimerMs = 1000;
// A search runs on a timer event only when the last one is older than this: the watch timer's
// every event, but not the preview's shortly after a Start.
constexpr int64_t kSearchIntervalMs = 2000;
// These are the range slider's bounds. `kRangeMax` also sizes the range value label during layout.
constexpr int kRangeMin = 300, kRangeMax = 1500;
// These are the zoom slider's bounds; the zoom starts at `kZoomMin`.
constexpr int kZoomMin = 100, kZoomMax = 160;

// The dialog font's base units, at least as large as these: the preview is fixed in pixels and
// the controls must stay clear of it.
constexpr QSize kMinimumBaseUnits{7, 12};

// The comparison ignores case, so "beach.JPG" is accepted while ".jpeg" files are not.
bool has_jpg_extension(const fs::path& file) {
    const QString ext = QString::fromStdString(file.extension().string());
    return ext.compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0;
}

} // namespace

// `env_.cursor` is dereferenced here, so the environment must supply a cursor device before the
// dialog is built.
CPallioDlg::CPallioDlg(ControllerEnvironment environment, const CGlobal& settings, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      env_(std::move(environment)), settings_(settings), cursor_(*env_.cursor),
      bindings_(env_.program_dir, env_.system_library_search), host_(this),
      hand_active_area_(kHandActiveArea), preview_rect_(kPreviewRect),
      preview_(make_canvas(kPreviewWidth, kPreviewHeight)), start_(this), exit_(this),
      range_slider_(Qt::Horizontal, this), depth_map_box_(this), status_(this), hand_text_(this),
      zoom_slider_(Qt::Horizontal, this), range_label_(this), zoom_label_(this),
      range_value_text_(this), zoom_value_text_(this), image_choice_(this), image_label_(this),
      image_preview_(this) {
    setObjectName(QStringLiteral("CPallioDlg"));
    setWindowTitle(text(QT_TRANSLATE_NOOP("Quiltra", "Quiltra Game")));
    setWindowIcon(app_icon());
    // Layout runs before any signal is connected, so setting texts and sizes triggers no handler.
    lay_out();

    connect(&start_, &QPushButton::clicked, this, &CPallioDlg::start_stop);
    connect(&exit_, &QPushButton::clicked, this, &QDialog::reject);
    // The flag is read on every depth frame, so ticking the box takes effect from the next frame
    // on.
    connect(&depth_map_box_, &QCheckBox::toggled, this,
            [this](bool checked) { depth_map_ = checked ? 1 : 0; });
    // `activated` is sent only for a choice the user makes, not for `setCurrentIndex`, so the
    // first preview comes from the preview timer.
    connect(&image_choice_, &QComboBox::activated, this, &CPallioDlg::show_preview_of_selection);
    preview_timer_.setSingleShot(true);
    // Besides showing the preview, this event counts as a timer tick for the game-window search.
    connect(&preview_timer_, &QTimer::timeout, this, [this] {
        show_preview_of_selection();
        after_timer(preview_timer_);
    });
    watch_timer_.setInterval(kWatchTimerMs);
    connect(&watch_timer_, &QTimer::timeout, this, [this] { after_timer(watch_timer_); });
    close_timer_.setSingleShot(true);
    close_timer_.setInterval(kCloseTimerMs);
    // The close timer is single-shot and is restarted only by `after_timer` or `on_close_timer`.
    connect(&close_timer_, &QTimer::timeout, this, &CPallioDlg::on_close_timer);
    camera_watch_.setInterval(kCameraWatchMs);
    connect(&camera_watch_, &QTimer::timeout, this, &CPallioDlg::on_camera_watch);
    // `now()` measures from this start, so the clock must run before any Start can occur.
    process_clock_.start();
    // The sliders report every repaint, as their owner-drawn notifications did: the depth
    // library hears the range and the zoom again whenever they are drawn.
    range_slider_.installEventFilter(this);
    zoom_slider_.installEventFilter(this);
}

// This does nothing further when `done()` already ran `shutdown`.
CPallioDlg::~CPallioDlg() {
    shutdown();
}

void CPallioDlg::lay_out() {
    QFont f = font();
    // The placements below are scaled from this 9-point font's base units.
    f.setPointSize(9);
    setFont(f);
    start_.setText(load_string(kIdsStart));
    start_.setDefault(true);
    exit_.setText(text(QT_TRANSLATE_NOOP("Quiltra", "E&xit")));
    depth_map_box_.setText(text(QT_TRANSLATE_NOOP("Quiltra", "Depth Map")));
    status_.setText(text(QT_TRANSLATE_NOOP("Quiltra", "Plwase wait...")));
    status_.setWordWrap(true);
    status_.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    range_label_.setText(text(QT_TRANSLATE_NOOP("Quiltra", "Range:")));
    zoom_label_.setText(text(QT_TRANSLATE_NOOP("Quiltra", "Zoom:")));
    image_label_.setText(text(QT_TRANSLATE_NOOP("Quiltra", "Puzzle Image:")));
    image_label_.setAlignment(Qt::AlignRight | Qt::AlignTop);
    range_value_text_.setText(QString::number(kRangeMax)); // the widest they show
    zoom_value_text_.setText(QString::number(kZoomMax));

    struct Placement {
        QWidget* widget;
        const char* id;
        int x, y, w, h;
        bool fit_text; // the box must hold the widget's text
    };
    // The numbers are dialog units (x, y, width, height); a non-empty id becomes the widget's
    // object name.
    const Placement placements[] = {
        {&start_, "1", 209, 208, 50, 22, false},
        {&exit_, "2", 263, 207, 50, 21, false},
        {&range_slider_, "1001", 229, 134, 70, 18, false},
        {&depth_map_box_, "1002", 192, 116, 60, 11, true},
        {&status_, "1003", 192, 179, 116, 21, false},
        {&hand_text_, "1006", 9, 179, 153, 11, false},
        {&zoom_slider_, "1009", 229, 155, 70, 17, false},
        {&range_label_, "", 193, 139, 36, 10, true},
        {&zoom_label_, "", 193, 158, 32, 10, true},
        {&range_value_text_, "1013", 300, 137, 15, 13, true},
        {&zoom_value_text_, "1014", 299, 159, 11, 13, true},
        {&image_choice_, "1015", 237, 7, 76, 13, false},
        {&image_label_, "", 190, 10, 40, 9, true},
        {&image_preview_, "1016", 190, 26, 120, 82, false},
    };
    // Base units from the font, large enough that the texts fit their boxes: the templates were
    // made for a narrower font, and the whole dialog grows instead of clipping a label.
    QSize minimum = kMinimumBaseUnits;
    // A dialog unit is a quarter of the base width and an eighth of the base height, so the base
    // unit needed is the text's pixel size times 4 (or 8) over the box, rounded up. For example, a
    // label whose text is 60x15 px in a 36x10 box needs ceil(240/36) = 7 by ceil(120/10) = 12.
    for (const Placement& p : placements) {
        if (!p.fit_text) continue;
        const QSize need = p.widget->sizeHint();
        minimum = minimum.expandedTo(
            QSize((need.width() * 4 + p.w - 1) / p.w, (need.height() * 8 + p.h - 1) / p.h));
    }
    // The font's own base units are used unless they are below the minimum found above.
    const DialogUnits du(f, minimum);
    resize(du.size(320, 237));
    // The dialog cannot be shrunk below its laid-out size, because the controls have fixed places.
    setMinimumSize(du.size(320, 237));
    for (const Placement& p : placements) {
        // Labels with an empty id keep no object name.
        if (p.id[0] != '\0') p.widget->setObjectName(QString::fromLatin1(p.id));
        p.widget->setGeometry(du.rect(p.x, p.y, p.w, p.h));
    }
    // The widest values served only for sizing; the slider paint handlers fill in the real values.
    range_value_text_.clear();
    zoom_value_text_.clear();
    for (QSlider* s : {&range_slider_, &zoom_slider_}) s->setTickPosition(QSlider::NoTicks);
    image_choice_.setMaxVisibleItems(5);
    // The combo box is never made shorter than its size hint, so its text is not clipped when the
    // placement is small.
    image_choice_.setGeometry(image_choice_.x(), image_choice_.y(), image_choice_.width(),
                              std::max(image_choice_.height(), image_choice_.sizeHint().height()));
    image_preview_.setFrameShape(QFrame::NoFrame);
}

// ---- Initialisation --------------------------------------------------------------------------

void CPallioDlg::initialize() {
    // The screen size must be known first, because the splash is centred on it and the cursor
    // target area derives from it.
    read_screen_size();
    cursor_image_ = load_bitmap(kBitmapCursor);

    // A splash picture from the environment replaces the bundled bitmap.
    loading_ = std::make_unique<LoadingDlg>(env_.splash_picture ? *env_.splash_picture
                                                                : load_bitmap(kBitmapSplash),
                                            QSize(screen_width_, screen_height_));
    loading_->initialize();

    // The blocks must exist before the depth camera is set up, because `InitZytaCam` receives the
    // three output blocks.
    allocate_images();
    set_up_depth_camera();
    if (bindings_.zytacam_loaded()) {
        mode_ = Mode::DepthCamera;
    } else {
        choose_webcam();
        if (webcam_count_ == 0) {
            // Neither mode: the dialog stays open, says why, and cannot start.
            loading_.reset();
            message_box(load_string(kIdsNoCamera));
            start_.setEnabled(false);
            status_.setText(load_string(kIdsNoCamera));
            // The dialog still counts as initialised, only with Start disabled.
            initialized_ = true;
            say_when_the_cursor_cannot_move();
            return;
        }
        mode_ = Mode::Webcam;
        set_up_webcam_library();
    }
    load_guide_overlay();
    set_up_controls_and_depth_library();

    // The feedback window is created in both modes, and the frame handlers draw into it.
    feedback_ = std::make_unique<CFeedBackWnd>(this);
    feedback_->create();

    // `view_rect_` was set just above in `set_up_controls_and_depth_library`, so this order
    // matters.
    if (mode_ == Mode::DepthCamera && bindings_.zytacam.ZYTA_SetViewArea != nullptr) {
        bindings_.zytacam.ZYTA_SetViewArea(&view_rect_);
        bindings_.zytacam.ZYTA_StartCam(0);
        // The silence clock starts with the camera, so the watch does not report a failure before
        // the first frame.
        since_depth_frame_.start();
        camera_watch_.start();
    }
    loading_.reset();

    status_.setText(load_string(kIdsReady));
    build_image_names();
    // Range, zoom and the depth map apply only to the depth camera, and all three stay off when
    // there is no sample image.
    if (mode_ == Mode::Webcam || image_names_.isEmpty()) {
        depth_map_box_.setEnabled(false);
        range_slider_.setEnabled(false);
        zoom_slider_.setEnabled(false);
    }
    if (image_names_.isEmpty()) start_.setEnabled(false);
    fill_image_choice();
    initialized_ = true;
    say_when_the_cursor_cannot_move();
}

void CPallioDlg::read_screen_size() {
    QSize size = env_.screen_size;
    // An empty size, zero or negative in either dimension, means the environment gave none;
    // 640x480 is used when no screen is found either.
    if (size.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        size = screen != nullptr ? screen->size() : QSize(640, 480);
    }
    screen_width_ = size.width();
    screen_height_ = size.height();
    screen_area_ = screen_target_area(screen_width_, screen_height_);
}

bool CPallioDlg::allocate_images() {
    if (output_images_[0]) return true;
    bool all = true;
    // Each block that fails gets its own message box and leaves its slot null.
    auto allocate = [&](std::unique_ptr<uint8_t[]>& block) {
        block = allocate_block();
        if (!block) {
            // A block that could not be had is never used: the frame handlers do nothing.
            message_box(QStringLiteral("Memory allocation error"));
            all = false;
        }
    };
    for (auto& block : output_images_) allocate(block);
    for (auto& block : working_images_) allocate(block);
    return all;
}

// Every frame handler checks this first, because allocation can fail for some blocks and not
// others.
bool CPallioDlg::images_ready() const {
    for (const auto& block : output_images_)
        if (!block) return false;
    for (const auto& block : working_images_)
        if (!block) return false;
    return true;
}

void CPallioDlg::set_up_depth_camera() {
    if (!bindings_.load_zytacam()) return;
    const ZytacamEntries& z = bindings_.zytacam;
    // Zero means no camera, and unbinding everything makes `initialize()` go on to the webcams.
    if (z.ZYTA_IsCameraConnected() == 0) {
        bindings_.unbind_all(); // no camera plugged in: on to the webcams, without a word
        return;
    }
    // A zero return from `InitZytaCam` counts as failure, and so does any missing block.
    if (!images_ready() ||
        z.InitZytaCam(host_.hwnd(), kDepthFrameMessage, -1, 30, output_images_[0].get(),
                      output_images_[1].get(), output_images_[2].get()) == 0) {
        message_box(load_string(kIdsNoCamera));
        bindings_.unbind_all();
        start_.setEnabled(false); // stays disabled even when a webcam is chosen next
    }
}

void CPallioDlg::choose_webcam() {
    // The count is reset first, and a later zero tells `initialize()` that no webcam mode is
    // possible.
    webcam_count_ = 0;
    QStringList names;
    if (env_.video != nullptr) {
        CCameraDS lister(*env_.video);
        const int count = lister.count_cameras();
        for (int i = 0; i < count; ++i) {
            // The buffer is zeroed, so a name the lister does not write reads as empty; 256 bytes
            // bound the copy.
            char name[256] = {};
            lister.camera_name(i, name, sizeof name);
            names << QString::fromUtf8(name);
            ++webcam_count_;
        }
    }
    if (webcam_count_ == 0) return;
    // Without a chooser, the first camera is taken.
    const std::optional<int> chosen =
        env_.choose_camera ? env_.choose_camera(names) : std::optional<int>(0);
    // A cancelled choice or an index outside the list counts as no webcam.
    if (!chosen || *chosen < 0 || *chosen >= webcam_count_) {
        webcam_count_ = 0;
        return;
    }
    camera_index_ = *chosen;
    capture_params_ = CaptureParams{host_.hwnd(), 0, camera_index_, 640, 480};
    // The run flag is set before the thread starts, so its loop sees true from the beginning.
    capture_.run.store(true);
    // The thread keeps references to `capture_` and `*env_.video`, which is why `shutdown` joins
    // it before the dialog's members go away.
    capture_thread_ = std::thread(
        [this, params = capture_params_] { run_capture(params, capture_, *env_.video); });
}

void CPallioDlg::set_up_webcam_library() {
    if (!bindings_.load_fendral()) return; // the picture only, no hand
    // A zero from `InitOpenCV` unbinds everything, leaving the picture shown without hand
    // tracking.
    if (bindings_.fendral.InitOpenCV(40, 40, 0, 0) == 0) bindings_.unbind_all();
}

void CPallioDlg::load_guide_overlay() {
    guide_overlay_ =
        dib_from_image(load_bitmap(mode_ == Mode::Webcam ? kBitmapGuideWebcam : kBitmapGuideDepth));
}

void CPallioDlg::set_up_controls_and_depth_library() {
    preview_rect_ = kPreviewRect;
    // This 320x240 area is passed to the depth library in `initialize()`.
    view_rect_ = RECT{0, 0, 320, 240};
    range_slider_.setRange(kRangeMin, kRangeMax);
    range_slider_.setValue(range_value_);
    zoom_slider_.setRange(kZoomMin, kZoomMax);
    zoom_slider_.setValue(kZoomMin);
    if (mode_ != Mode::DepthCamera) return;
    const ZytacamEntries& z = bindings_.zytacam;
    // The library is given `zd_table_`'s storage, and `build_depth_view` reads that table on every
    // depth-map frame.
    if (z.ZYTA_LoadZDTable) z.ZYTA_LoadZDTable(zd_table_.data(), 1);
    if (z.ZYTA_EnableDepthLog) z.ZYTA_EnableDepthLog(true);
    if (z.ZYTA_EnableZoomAdjust) z.ZYTA_EnableZoomAdjust(true);
    // This first range is replaced by (200, slider value) each time the range slider is drawn.
    if (z.ZYTA_SetDepthRange) z.ZYTA_SetDepthRange(500, 2000);
}

void CPallioDlg::build_image_names() {
    image_names_.clear();
    // With an error code given, a missing sample folder yields an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(env_.program_dir / "image" / "sample", ec)) {
        if (entry.is_regular_file(ec) && has_jpg_extension(entry.path()))
            image_names_ << QString::fromStdString(entry.path().filename().string());
    }
}

void CPallioDlg::fill_image_choice() {
    // The choice lists the names sorted, as a sorted combo box keeps them.
    for (const QString& name : image_names_) {
        // This is an insertion sort that ignores case. With "a.jpg" and "c.jpg" present, "B.jpg"
        // passes "a.jpg", stops before "c.jpg" and lands at index 1; an equal name goes after the
        // existing one.
        int at = 0;
        while (at < image_choice_.count() &&
               QString::compare(image_choice_.itemText(at), name, Qt::CaseInsensitive) <= 0)
            ++at;
        image_choice_.insertItem(at, name);
    }
    if (image_choice_.count() > 0) {
        // The preview comes from the timer, since `setCurrentIndex` does not send `activated`.
        preview_timer_.start(kPreviewTimerMs);
        image_choice_.setCurrentIndex(0);
    } else {
        message_box(load_string(kIdsNoSampleImage));
    }
}

void CPallioDlg::say_when_the_cursor_cannot_move() {
    // An empty problem means the cursor can move, so nothing is said.
    const QString problem = cursor_.problem();
    if (problem.isEmpty()) return;
    std::fprintf(stderr, "Quiltra: %s\n", problem.toLocal8Bit().constData());
    message_box(problem);
}

// ---- Frames ----------------------------------------------------------------------------------

void CPallioDlg::customEvent(QEvent* event) {
    if (event->type() != HostMessageEvent::type()) return QDialog::customEvent(event);
    const auto& m = static_cast<const HostMessageEvent&>(*event);
    // After shutdown, webcam blocks are still given back so the capture pool does not stay lent
    // out; all other messages are dropped.
    if (shut_down_) {
        if (m.message == kWebcamFrameMessage)
            capture_.pictures.give_back(reinterpret_cast<const uint8_t*>(m.lparam));
        return;
    }
    switch (m.message) {
    case kDepthFrameMessage:
        if (mode_ != Mode::DepthCamera) break;
        // Every depth message, even the final one, restarts the silence clock the camera watch
        // reads.
        since_depth_frame_.start();
        on_depth_frame();
        // lParam 0: the library gave up on a camera that keeps repeating one frame.
        if (m.lparam == 0) {
            // The notice stays across the (blank) pictures of any late messages.
            if (camera_failed_ && feedback_) feedback_->show_notice(load_string(kIdsCameraError));
            // `report_camera_failure` returns at once when a failure is already flagged, so
            // repeated last messages reshow only the notice above.
            report_camera_failure();
        } else if (camera_failed_) {
            camera_failed_ = false;
            status_.setText(load_string(kIdsReady));
        }
        break;
    case kWebcamFrameMessage:
        on_webcam_frame(reinterpret_cast<const uint8_t*>(m.lparam));
        break;
    case kCaptureFailedMessage:
        message_box(load_string(kIdsCameraError));
        break;
    default:
        break;
    }
}

void CPallioDlg::on_depth_frame() {
    // The position is read before the frame changes anything, and `show_hand` steps from it.
    const POINT cursor = cursor_.position();
    // A frame that arrives while another is still being handled is dropped after a 1 ms pause.
    if (frame_in_progress_ != 0) {
        platform::sleep_ms(1);
        return;
    }
    if (!images_ready()) return;
    frame_in_progress_ = 1;
    keep_windows_on_top();

    const ZytacamEntries& z = bindings_.zytacam;
    const uint32_t now = platform::process_time();
    if (z.ZYTA_GetPeakPos) {
        float peaks[39];
        z.ZYTA_GetPeakPos(peaks); // keeps the tracker's record moving; not used here
    }
    // `hand_seen_` drops to zero once the last sighting is too old, which stops `show_hand` below.
    hand_seen_ = expire_hand_seen(hand_seen_, now);

    uint8_t* colour = working_images_[kColour].get();
    uint8_t* depth_input = working_images_[kDepthInput].get();
    uint8_t* view = working_images_[kDepthView].get();
    if (z.ZYTA_DoHandDetect) {
        z.ZYTA_DoHandDetect();
        trace_.detection(platform::tick_count());
    }
    if (z.ZYTA_GetColorImage) z.ZYTA_GetColorImage(colour + kHeaderBytes, false, nullptr);
    if (depth_map_ && z.ZYTA_GetGrayImage)
        z.ZYTA_GetGrayImage(colour + kHeaderBytes, false, nullptr, depth_input + kHeaderBytes, 0);

    const int limit = range_slider_.value();
    // The header of output block 2 describes every working picture of this frame.
    BITMAPINFOHEADER header = read_header(output_images_[2].get());
    for (WorkingImage i : {kColour, kSpare, kDepthView, kDepthInput})
        write_header(working_images_[i].get(), header);
    const std::size_t pixels = pixel_count(header, kBlockPixelBytes);
    // The view holds three bytes per pixel; for example, 76,800 pixels give 230,400 bytes.
    header.biSizeImage = uint32_t(pixels * 3);
    write_header(view, header);

    // The slider's current value is the limit, while `range_value_` is the value last taken when
    // the slider was drawn.
    if (depth_map_)
        build_depth_view(depth_input + kHeaderBytes, zd_table_.data(), pixels, limit, range_value_,
                         view + kHeaderBytes);
    uint8_t* shown = depth_map_ ? view : colour;
    // While control is on and the dialog is minimised, the preview is not drawn.
    if (!(isMinimized() && controlling_))
        draw_preview(read_header(shown), shown + kHeaderBytes, depth_map_ != 0);
    if (feedback_) draw_feedback_picture(shown, depth_map_ != 0, false);

    if (z.ZYTA_GetHandObjects) {
        ZytaHandObject hands[2]{};
        z.ZYTA_GetHandObjects(hands);
        // A zero `last_seen` means the first hand object is empty, so the last known hand stays as
        // it was.
        if (hands[0].last_seen != 0) {
            hand_seen_ = platform::process_time();
            hand_tick_ = hands[0].last_seen;
            report_hand(hands[0].rect, hands[0].centre_x, hands[0].centre_y, hands[0].depth);
        }
    }
    if (hand_seen_ > 0) show_hand(cursor, nullptr);
    // The guard is cleared before dodging, and the cursor position is read again because
    // `show_hand` may have moved it.
    frame_in_progress_ = 0;
    dodge_feedback_window(cursor_.position());
}

void CPallioDlg::on_webcam_frame(const uint8_t* picture) {
    const uint32_t now = platform::process_time();
    hand_seen_ = expire_hand_seen(hand_seen_, now);
    keep_windows_on_top();
    POINT cursor = cursor_.position();
    // The flag stays true for the whole handling and is cleared just before the block goes back.
    capture_.webcam_busy.store(true);

    uint8_t* colour = working_images_[kColour].get();
    // The picture is halved into the colour block; a failed fit skips drawing and detection for
    // this frame.
    if (images_ready() &&
        halve_picture(picture, capture_.pictures.block_bytes(), colour, kBlockBytes)) {
        draw_preview(read_header(colour), colour + kHeaderBytes, false);
        if (controlling_) {
            const FendralEntries& f = bindings_.fendral;
            if (f.DetectionIdle) {
                f.DetectionIdle(colour);
                trace_.detection(platform::tick_count());
            }
            // Two groups of 18 ints, one per hand: rectangle, present, -, centre x, y, depth...
            int32_t target[36] = {};
            if (f.IsDetected && f.IsDetected() != 0 && f.GetTargetObj &&
                f.GetTargetObj(target) != 0) {
                hand_seen_ = platform::process_time();
                // Index 14 holds the hand's tick, and indices 0–3, 6, 7 and 8 hold the rectangle,
                // centre and depth named in the comment above.
                hand_tick_ = uint32_t(target[14]);
                report_hand(RECT{target[0], target[1], target[2], target[3]}, target[6], target[7],
                            target[8]);
            }
        }
        if (feedback_) draw_feedback_picture(colour, false, true);
    }
    // Passing `&cursor` lets `dodge_feedback_window` use the position the cursor was just moved
    // to.
    if (hand_seen_ > 0) show_hand(cursor, &cursor);
    dodge_feedback_window(cursor);
    capture_.webcam_busy.store(false);
    // The block goes back on every path, including when the images were not ready.
    capture_.pictures.give_back(picture);
}

// While control is on, the feedback window and above it the cursor overlay stay over the game,
// also where no window manager keeps them there.
void CPallioDlg::keep_windows_on_top() {
    // The cursor view exists only between Start and Stop.
    if (!cursor_view_) return;
    if (feedback_) feedback_->raise_topmost();
    cursor_view_->raise_topmost();
}

void CPallioDlg::draw_preview(const BITMAPINFOHEADER& header, const uint8_t* pixels, bool turned) {
    draw_mirrored(header, pixels, kBlockPixelBytes, turned, preview_);
    has_preview_ = true;
    // Only the preview rectangle is repainted.
    update(QRect(preview_rect_.left, preview_rect_.top, kPreviewWidth, kPreviewHeight));
}

void CPallioDlg::draw_feedback_picture(uint8_t* target_block, bool turned, bool linear) {
    // The overlay is written into the block's own pixels before they are mirrored onto the
    // feedback canvas.
    if (guide_overlay_.bytes) {
        // Over the turned depth view the overlay is laid upside down, so that it shows upright.
        const OverlayRows rows = !linear && turned ? OverlayRows::Flipped : OverlayRows::Same;
        lay_overlay(*guide_overlay_.header(), guide_overlay_.pixels(), guide_overlay_.pixel_bytes(),
                    target_block + kHeaderBytes, kBlockPixelBytes, rows);
    }
    // Both callers check `feedback_` before calling, since it is dereferenced here.
    draw_mirrored(read_header(target_block), target_block + kHeaderBytes, kBlockPixelBytes, turned,
                  feedback_->canvas());
    feedback_->update();
}

void CPallioDlg::report_hand(const RECT& rect, int x, int y, int depth) {
    hand_rect_ = rect;
    hand_position_ = {x, y, depth};
    // The feedback frame is scaled to the preview's width and height.
    feedback_rect_ = quiltra::feedback_rect(rect, preview_rect_.right - preview_rect_.left,
                                            preview_rect_.bottom - preview_rect_.top);
}

void CPallioDlg::show_hand(POINT cursor, POINT* moved_to) {
    // The coordinates are shown even when control is off; only the cursor move below needs
    // control.
    hand_text_.setText(QString::asprintf("x:%d, y:%d, z:%d", hand_position_[0], hand_position_[1],
                                         hand_position_[2]));
    if (feedback_) {
        feedback_->draw_frame(feedback_rect_, kOrange);
        feedback_->update();
    }
    if (!controlling_) return;
    const int x = hand_position_[0];
    const int y = hand_position_[1];
    // The next position is a step from the current cursor towards the hand's target within the
    // screen area.
    const POINT next = cursor_step(screen_area_, hand_active_area_, x, y, cursor);
    cursor_.move_to(next);
    if (moved_to != nullptr) *moved_to = next;
    if (trace_.active())
        trace_.step(platform::tick_count(), hand_tick_, x, y, hand_position_[2],
                    cursor_target(screen_area_, hand_active_area_, x, y), next);
}

void CPallioDlg::dodge_feedback_window(POINT cursor) {
    // A hidden window (after Stop) stays hidden: only a shown one gets out of the way.
    if (!feedback_ || !feedback_->isVisible()) return;
    // `feedback_dodge` returns a new place only when the cursor is in the way.
    if (const auto to = feedback_dodge(feedback_->screen_rect(), cursor, screen_width_))
        feedback_->move_topmost(*to);
}

void CPallioDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Nothing is drawn over the preview area until a frame has arrived.
    if (has_preview_)
        QPainter(this).drawImage(QPoint(preview_rect_.left, preview_rect_.top), preview_);
}

// ---- Controls --------------------------------------------------------------------------------

bool CPallioDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (watched == &range_slider_) on_range_slider_drawn();
        if (watched == &zoom_slider_) on_zoom_slider_drawn();
    }
    // The base filter is called so the paint still happens.
    return QDialog::eventFilter(watched, event);
}

void CPallioDlg::on_range_slider_drawn() {
    range_value_ = range_slider_.value();
    range_value_text_.setText(QString::number(range_value_));
    if (bindings_.zytacam.ZYTA_SetDepthRange)
        bindings_.zytacam.ZYTA_SetDepthRange(200, range_value_);
}

void CPallioDlg::on_zoom_slider_drawn() {
    const int p = zoom_slider_.value();
    if (bindings_.zytacam.ZYTA_SetZoom) bindings_.zytacam.ZYTA_SetZoom(p);
    zoom_value_text_.setText(QString::number(p));
}

void CPallioDlg::show_preview_of_selection() {
    preview_timer_.stop();
    show_preview(image_choice_.currentText());
}

void CPallioDlg::show_preview(const QString& name) {
    if (name.isEmpty()) return;
    const QImage picture(QString::fromStdString(
        (env_.program_dir / "image" / "sample" / name.toStdString()).string()));
    if (picture.isNull()) return; // the box keeps what it showed
    // The whole picture onto the whole box, without keeping its shape.
    preview_picture_ =
        picture.scaled(image_preview_.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    image_preview_.setPixmap(QPixmap::fromImage(preview_picture_));
}

// ---- Start and Stop --------------------------------------------------------------------------

void CPallioDlg::start_stop() {
    // Clearing the sighting makes `show_hand` wait for a new hand instead of steering by an old
    // one.
    hand_seen_ = 0;
    if (controlling_) {
        stop_control();
        return; // the game keeps running
    }
    // The chosen picture becomes the game's; a failed copy leaves what was there.
    const fs::path folder = env_.program_dir / "image";
    std::error_code ec;
    // Copy errors land in `ec` and are ignored.
    fs::copy_file(folder / "sample" / image_choice_.currentText().toStdString(),
                  folder / "main.jpg", fs::copy_options::overwrite_existing, ec);
    // With no camera in either mode, the picture is copied but control does not start.
    if (!(bindings_.zytacam_loaded() || webcam_count_ > 0)) return;

    controlling_ = 1;
    start_.setText(load_string(kIdsStop));
    // The overlay size scales with the screen width; for example, 1920 px gives 1920*240/1980 =
    // 232.
    cursor_view_ = std::make_unique<CcursorView>(this, screen_width_ * 240 / 1980, cursor_);
    cursor_view_->open(cursor_image_);
    if (feedback_) {
        const RECT r = feedback_->screen_rect();
        // Moving the feedback window to its own place raises it topmost.
        feedback_->move_topmost(POINT{r.left, r.top});
    }
    // A non-zero `last_watch_` is what lets `after_timer` search at all.
    last_watch_ = now();
    settings_.write_install_path();
    if (launch_game()) {
        watch_timer_.start();
    } else {
        message_box(load_string(kIdsNoGame));
        // Without a game, the dialog ends with Accepted, and the program ends with it.
        done(QDialog::Accepted);
    }
}

void CPallioDlg::stop_control() {
    start_.setText(load_string(kIdsStart));
    // The watch timer stops, but `last_watch_` stays set, so the preview and close timers can
    // still search.
    watch_timer_.stop();
    controlling_ = 0;
    take_down_cursor_view();
}

// The game beside the program, in the program's folder (it reads image/main.jpg from there and
// maximises its own window). Every Start starts one, also while another still runs.
bool CPallioDlg::launch_game() {
    if (env_.games == nullptr) return false;
    const int64_t pid = env_.games->launch(env_.program_dir / kGameName, env_.program_dir);
    // A non-positive process id counts as a failed launch.
    if (pid <= 0) return false;
    started_games_.push_back(pid);
    return true;
}

void CPallioDlg::on_close_timer() {
    close_timer_.stop();
    // While controlling, a missing game ends control and the dialog.
    if (controlling_) {
        stop_control();
        done(QDialog::Accepted); // the game is gone: so is the controller
        return;
    }
    // `after_timer` set `last_watch_` just before starting this timer, so the event 1 s later
    // falls inside the 2 s interval and returns without searching.
    after_timer(close_timer_);
}

// Every timer event ends here: at most every 2 s after a Start, look for the game's windows;
// when there are none, this timer stops and the close timer runs.
void CPallioDlg::after_timer(QTimer& timer) {
    // Before the first Start, `last_watch_` is 0 and no search happens.
    if (shut_down_ || last_watch_ <= 0) return;
    const int64_t t = now();
    // For example, with the last search at 5000 ms, an event at 6500 ms returns, while one at 7100
    // ms searches.
    if (t - last_watch_ <= kSearchIntervalMs) return;
    last_watch_ = t;
    // While a started game still has a window, the calling timer keeps running.
    if (env_.games != nullptr && game_window_exists(*env_.games, started_games_)) return;
    // The calling timer stops, and the close timer decides one second later.
    timer.stop();
    close_timer_.start();
}

// The process clock in milliseconds, never 0 (0 means no Start yet).
int64_t CPallioDlg::now() const {
    // Adding one keeps the value above 0 even in the first millisecond.
    return process_clock_.elapsed() + 1;
}

void CPallioDlg::take_down_cursor_view() {
    if (!cursor_view_) return;
    cursor_view_->destroy_window();
    // Once hidden, the feedback window is skipped by `dodge_feedback_window` until it is shown
    // again.
    if (feedback_) feedback_->hide();
    cursor_view_.reset();
}

// ---- The camera watch ------------------------------------------------------------------------

// A stalled camera ends the library's frame thread with one last message; an unplugged one just
// goes quiet. Either way the cursor stops following, so the player is told rather than left
// waving at a frozen picture. Control cannot resume with this camera: the mode is chosen once.
void CPallioDlg::on_camera_watch() {
    // The check runs only while no failure is flagged, so silence is reported once.
    if (!camera_failed_ && since_depth_frame_.elapsed() > env_.camera_silence_ms)
        report_camera_failure();
}

void CPallioDlg::report_camera_failure() {
    // Each failure is reported once, and not at all after shutdown.
    if (camera_failed_ || shut_down_) return;
    camera_failed_ = true;
    const QString text = load_string(kIdsCameraError);
    std::fprintf(stderr, "Quiltra: the depth camera stopped sending pictures\n");
    status_.setText(text);
    if (feedback_) feedback_->show_notice(text);
    message_box(text);
}

// ---- The end ---------------------------------------------------------------------------------

void CPallioDlg::closeEvent(QCloseEvent* event) {
    // The close is ignored and turned into `reject()`, so closing the window also passes through
    // `done()` and `shutdown`.
    event->ignore();
    reject();
}

void CPallioDlg::done(int result) {
    // Libraries and threads are stopped before `exec()` returns to the application.
    shutdown();
    QDialog::done(result);
}

void CPallioDlg::shutdown() {
    // A second call, for example from the destructor after `done()`, returns here.
    if (shut_down_) return;
    shut_down_ = true;
    host_.detach(); // what the libraries or the capture thread still post is dropped
    preview_timer_.stop();
    watch_timer_.stop();
    close_timer_.stop();
    camera_watch_.stop();
    take_down_cursor_view();
    guide_overlay_ = Dib{};
    if (bindings_.zytacam_loaded()) {
        // The camera is stopped and the library exited before the bindings go away.
        if (bindings_.zytacam.ZYTA_StopCam) bindings_.zytacam.ZYTA_StopCam(0);
        if (bindings_.zytacam.ExitZytaCam) bindings_.zytacam.ExitZytaCam();
    }
    bindings_.unbind_all();
    capture_.run.store(false);
    if (capture_thread_.joinable()) capture_thread_.join(); // it notices within 100 ms
    // The blocks are freed only after the camera is stopped and the thread is joined, since the
    // library and the thread wrote into them.
    for (auto& block : output_images_) block.reset();
    for (auto& block : working_images_) block.reset();
    feedback_.reset();
    loading_.reset();
}

void CPallioDlg::message_box(const QString& message) {
    // An environment handler replaces the modal box entirely.
    if (env_.message_box) {
        env_.message_box(message);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kMessageCaption), message,
                    QMessageBox::Ok, this);
    // `exec()` runs a nested event loop, so frame messages are still handled while the box is
    // open.
    box.exec();
}

} // namespace quiltra
