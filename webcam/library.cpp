// The session and frame intake: InitOpenCV, ExitOpenCV, DetectionIdle's steps, the zoom and
// its maps, coordinate conversion.
#include "library.h"

#include "webcam_detection.h"

#include <algorithm>
#include <cstring>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/clock.h>
#include <zyta/settings.h>

namespace zyta::webcam {

Library::Library() = default;
Library::~Library() = default;

// The function-local static is built on the first call. It is the one Library of the process,
// shared by every export.
Library& library() {
    static Library instance;
    return instance;
}

namespace {

// The key under which _SAVE_FP is looked up.
constexpr std::string_view kSettingsKey = "Software\\Brivane\\karsk";

} // namespace

// The first call builds the host and the detector and loads the cascades. Later calls only reset
// the detector. Frame state is dropped either way, so the next frame may bring a new size.
int Library::init(int two_hand) {
    if (!detector_) {
        // host_ must exist first because the detector keeps a reference to it. exit releases them
        // in the reverse order.
        host_ = std::make_unique<WebcamDetectionHost>(*this);
        detector_ = std::make_unique<engine::DetectionEngine>(engine::kWebcamHandProfile, *host_);
        detector_->load_cascades(cascade::this_module(), cascade::kWebcamArchiveResource,
                                 cascade::kHandCascadeEntries);
        // The only detection setting read from the settings store; missing means off.
        detector_->set_save_samples(
            platform::settings::get_dword(kSettingsKey, "_SAVE_FP").value_or(0) != 0);
        detector_->set_data_path(data_path_);
    } else {
        detector_->reset();
    }
    // The host's choice, over the engine's default of two hands.
    detector_->set_two_hand_mode(two_hand != 0 ? 1 : 0);
    {
        std::lock_guard lock(frame_mutex_);
        // forget_frames empties size_, so the next DetectionIdle allocates for whatever size
        // arrives.
        forget_frames();
        // The geometry survives a re-init. It is only created on the first call or after exit
        // dropped it.
        if (!geometry_) geometry_ = std::make_unique<view::ViewGeometry>();
        roi_filter_mode_ = 0;
        upside_down_ = false;
    }
    // The zoom factor is atomic and is written outside the lock.
    zoom_factor_ = 1.0f;
    return 1;
}

int Library::exit() {
    // The detector is released before anything else, so the buffers below go only after any
    // running pass has finished.
    detector_.reset(); // waits for a running pass; writes the samples still queued
    host_.reset();
    data_path_.clear();
    std::lock_guard lock(frame_mutex_);
    forget_frames();
    geometry_.reset();
    return 1;
}

// Runs with frame_mutex_ held. frame_counter_, the blackout state and the settings flags are not
// touched here.
void Library::forget_frames() {
    size_ = {};
    frames_ = {};
    output_ = {};
    gray_.reset();
    background_ = {};
    maps_built_ = false;
    ping_pong_ = 0;
    last_frame_ = 0;
}

// The frame size, the whole grid as the view rectangle, and the flip flag: the input for every map
// and conversion.
view::SlotGeometry Library::slot_geometry() const {
    return {size_.width, size_.height, {0, 0, view::kGridWidth, view::kGridHeight}, upside_down_};
}

namespace {

// Builds a 40-byte header with 1 plane, 24 bits, uncompressed, and an image size of width*height*3
// (230400 for 320 x 240). The remaining fields are zero.
void write_header(uint8_t* buffer, int width, int height) {
    const BITMAPINFOHEADER h{uint32_t(kHeaderBytes),       width, height, 1, 24, ZYTA_BI_RGB,
                             uint32_t(width * height * 3), 0,     0,      0, 0};
    std::memcpy(buffer, &h, sizeof h);
}

std::unique_ptr<uint8_t[]> zeroed(std::size_t bytes) {
    return std::make_unique<uint8_t[]>(bytes); // value-initialised: zeros
}

} // namespace

void Library::allocate_for(const FrameSize& size) {
    size_ = size;
    for (auto& frame : frames_) frame = zeroed(size.bytes());
    for (auto& buffer : output_) buffer = zeroed(kOutputBufferBytes);
    // Buffer 2 describes the whole frame; the view image in buffer 1 is always the grid's size.
    write_header(output_[1].get(), size.width, size.height);
    write_header(output_[0].get(), view::kGridWidth, view::kGridHeight);
    // The gray plane and the background counters are at least grid-sized: 76800 bytes for 320 x
    // 240, 307200 for 640 x 480.
    const std::size_t plane =
        std::max<std::size_t>(std::size_t(size.width) * size.height, std::size_t(view::kGridSize));
    gray_ = zeroed(plane);
    background_.allocate(plane);
    ping_pong_ = 0;
    last_frame_ = 0;
}

// Maps are rebuilt on the first use after allocation, or when the factor differs from the one last
// applied.
void Library::apply_zoom_if_changed() {
    const float zoom = zoom_factor_.load();
    if (maps_built_ && !geometry_->zoom_changed(zoom)) return;
    geometry_->apply_zoom(zoom, slot_geometry());
    maps_built_ = true;
}

void Library::take_in(const uint8_t* pixels) {
    IntakeSettings settings;
    settings.roi_filter_mode = roi_filter_mode_;
    settings.zoom_area = geometry_->zoom_area();
    settings.grayscale = grayscale_;
    settings.count_dark = blackout_check_;
    IntakeBuffers buffers;
    buffers.source = pixels;
    buffers.frame = frames_[std::size_t(ping_pong_)].get();
    buffers.gray = gray_.get();
    buffers.view = output_[0].get() + kHeaderBytes;
    buffers.background = &background_;
    buffers.tables = &geometry_->tables();
    // update_blackout carries first_dark_ms_ from frame to frame to time how long the scene has
    // been dark.
    blackout_state_ = 0;
    const DarkCounts dark = take_frame_in(size_, settings, buffers);
    blackout_state_ = view::update_blackout(blackout_check_, dark.dark, dark.total,
                                            platform::process_time(), first_dark_ms_);
}

int Library::detection_idle(const BITMAPINFOHEADER* frame) {
    // These checks run before the lock, so a refused frame changes nothing, not even the counter.
    if (frame == nullptr || !detector_) return 0;
    BITMAPINFOHEADER header;
    // The header is copied out rather than read in place.
    std::memcpy(&header, frame, sizeof header);
    const std::optional<FrameSize> size = frame_size_of(header);
    if (!size) return 0;
    RECT zoom_area;
    {
        std::lock_guard lock(frame_mutex_);
        // The buffers and maps are the first frame's: a frame of another size is refused.
        if (sized() && *size != size_) return 0;
        // The counter rises to kFrameCounterLast, then drops to kFrameCounterRestart (2000, then
        // 101, per the public header). A refused frame never reaches this step.
        frame_counter_ =
            frame_counter_ >= kFrameCounterLast ? kFrameCounterRestart : frame_counter_ + 1;
        if (!sized()) allocate_for(*size);
        apply_zoom_if_changed();
        take_in(reinterpret_cast<const uint8_t*>(frame) + kHeaderBytes);
        // The slot just written becomes last_frame_ and ping_pong_ moves to the other slot. The
        // next frame therefore fills the older buffer while image readers see this one.
        last_frame_ = ping_pong_;
        ping_pong_ ^= 1;
        // The zoom area is copied under the lock, so the detection pass gets a value consistent
        // with this frame.
        zoom_area = geometry_->zoom_area();
    }
    // Only kStarted yields 1. A pass still running leaves the frame taken in but unanalysed.
    return detector_->detect(size->width, size->height, zoom_area) ==
                   engine::DetectionEngine::Start::kStarted
               ? 1
               : 0;
}

int Library::buffer_size() {
    std::lock_guard lock(frame_mutex_);
    return int(size_.bytes());
}

// Examples: 50 on a 320-wide frame gives 0.75, and 150 gives 1.5. Before the first frame the width
// is 0, so the 75 floor does not apply yet. The return rounds, so 0.75 gives 75.
int Library::set_zoom(int percent) {
    float zoom = zoom_factor_.load();
    if (percent > 0) { // 0 (or a negative value) keeps the zoom
        std::lock_guard lock(frame_mutex_);
        zoom = (size_.width == view::kGridWidth && percent < 75) ? 0.75f : float(percent) / 100.0f;
    }
    zoom_factor_ = zoom;
    return static_cast<int>(zoom * 100.0f + 0.5f);
}

// On 640-wide frames the grid scale doubles, so zoom 1.0 gives 2.0.
float Library::effective_zoom() const {
    // Called on the host's thread, like everything that changes the size.
    return size_.wide() ? 2 * zoom_factor_.load() : zoom_factor_.load();
}

void Library::set_zoom_area(const RECT* area) {
    std::lock_guard lock(frame_mutex_);
    if (area != nullptr && geometry_) geometry_->set_zoom_area(*area);
}

void Library::get_zoom_area(RECT* area) {
    std::lock_guard lock(frame_mutex_);
    if (area != nullptr && geometry_) *area = geometry_->zoom_area();
}

void Library::convert_point(POINT* point) {
    std::lock_guard lock(frame_mutex_);
    if (point != nullptr && geometry_) *point = geometry_->convert_point(*point, slot_geometry());
}

void Library::convert_rect(RECT* rect) {
    std::lock_guard lock(frame_mutex_);
    if (rect != nullptr && geometry_) *rect = geometry_->convert_rect(*rect, slot_geometry());
}

// Once maps exist, the pixel tables are rebuilt at once. Before that, the next apply_zoom reads
// the flag through slot_geometry.
void Library::set_upside_down(bool on) {
    std::lock_guard lock(frame_mutex_);
    upside_down_ = on;
    if (maps_built_) geometry_->build_pixel_tables(slot_geometry());
}

} // namespace zyta::webcam
