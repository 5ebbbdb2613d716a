// Hand detection in the depth library: the exports' operations on the detection engine, and
// the host through which the engine reads the camera slot and the depth tracker.
#include "hand_detection.h"

#include "library.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/clock.h>
#include <zyta/settings.h>
#include <zyta/wide_text.h>
#include <zytacam/zytacam.h>

namespace zyta::handtrack {

// get_hand_objects and get_face_objects copy the engine's records byte for byte into the host's
// ZytaHandObject array. Their size and the offsets of the two trailing fields must therefore
// match. A field added or moved on either side stops the build here instead of shifting the host's
// data.
static_assert(sizeof(engine::HandObject) == sizeof(ZytaHandObject) &&
                  offsetof(engine::HandObject, variant) == offsetof(ZytaHandObject, variant) &&
                  offsetof(engine::HandObject, extent) == offsetof(ZytaHandObject, extent),
              "the exported hand record is the engine's");

void HandDetectionHost::fill_region(uint8_t* gray, uint8_t* depth, const RECT& region,
                                    int static_limit) {
    // unmasked is false, so the engine sees background and far pixels as white. A positive
    // static_limit also whitens pixels whose background counter exceeds it. Gray and depth values
    // land at the output positions of the region's pixels.
    library_.get_gray_image(gray, false, &region, depth, static_limit);
}

bool HandDetectionHost::copy_view(uint8_t* gray) {
    // Asks for the whole view, unmasked, with no depth and no static check. A null return means
    // failure, for example while fewer than 10 frames have arrived or the frame buffers are
    // missing.
    return library_.get_gray_image(gray, true, nullptr, nullptr, 0) != nullptr;
}

bool HandDetectionHost::copy_depth_plane(uint8_t* out, std::size_t capacity, int& width,
                                         int& height) {
    return library_.copy_disparity_map(out, capacity, width, height);
}

engine::PeakQuery HandDetectionHost::peaks() {
    return library_.detection_peaks();
}

int HandDetectionHost::first_object(RECT* out) {
    // Asks the tracker for at most one object rectangle; the result is how many it wrote (0 or 1).
    return library_.get_object(out, 1);
}

float HandDetectionHost::effective_zoom() {
    return library_.effective_zoom();
}

engine::DepthTable HandDetectionHost::depth_table() {
    return library_.zd_table_copy();
}

ZytaDebugWindow* HandDetectionHost::debug_window() {
    // Only the host built with draws = true, the hand detector's, reaches the debug window; the
    // face host always gets null.
    return draws_ ? library_.debug_window() : nullptr;
}

namespace {

constexpr std::string_view kDetectionKey = "Software\\Brivane\\karsk";

} // namespace

// A second call keeps the existing engines and the settings made on them. Each host is built
// before its engine because the engine keeps a reference to it.
void Library::create_detectors() {
    if (hand_detector_) return;
    hand_host_ = std::make_unique<HandDetectionHost>(*this, true);
    hand_detector_ =
        std::make_unique<engine::DetectionEngine>(engine::kDepthHandProfile, *hand_host_);
    hand_detector_->load_cascades(cascade::this_module(), cascade::kDepthArchiveResource,
                                  cascade::kHandCascadeEntries);
    hand_detector_->set_two_hand_mode(1);
    hand_detector_->set_hand_mode(0);
    // Read once per initialisation; a missing or unreadable value leaves the default.
    const auto save = platform::settings::get_dword(kDetectionKey, "_SAVE_FP");
    hand_detector_->set_save_samples(save.value_or(0) != 0);
    const auto power = platform::settings::get_dword(kDetectionKey, "PowerMode");
    // A present PowerMode is reduced to 0 or 1, so 5 gives 1 and 0 gives 0; without a value power
    // mode is 1.
    power_mode_ = power ? (*power != 0 ? 1 : 0) : 1;

    face_host_ = std::make_unique<HandDetectionHost>(*this, false);
    face_detector_ = std::make_unique<engine::DetectionEngine>(engine::kFaceProfile, *face_host_);
    face_detector_->load_cascades(cascade::this_module(), cascade::kDepthArchiveResource,
                                  cascade::kFaceCascadeEntries);
}

// The engines go before the hosts they were built with. A pass still running while a host is
// destroyed would call back into freed memory.
void Library::release_detectors() {
    hand_detector_.reset(); // each waits for a running pass
    face_detector_.reset();
    hand_host_.reset();
    face_host_.reset();
}

void Library::do_face_detect() {
    // This also makes slot 0 the current slot, for the host's image calls during the pass and for
    // any later call without a slot.
    current_slot_ = 0;
    CameraSlot& s = *slots_[0];
    if (!s.running.load() || !face_detector_) return;
    face_detector_->detect(s.width, s.height, zoom_area());
}

void Library::get_face_objects(void* out) {
    if (out == nullptr || !face_detector_) return;
    engine::HandPair faces;
    face_detector_->get_hand_objects(faces);
    // Writes the full HandPair, the two records, whether or not hands were found, so out must have
    // room for both.
    std::memcpy(out, faces.data(), sizeof faces);
}

int Library::is_face_detected() {
    return face_detector_ ? face_detector_->is_tracking() : 0;
}

void Library::enable_save_positive(int value) {
    // Only the low byte counts: 0x100 turns saving off, and 0x101 turns it on.
    if (hand_detector_) hand_detector_->set_save_samples((value & 0xFF) != 0);
}

void Library::set_data_path(const wchar_t* path) {
    if (hand_detector_) hand_detector_->set_data_path(platform::utf8_from_wide(path));
}

bool Library::copy_disparity_map(uint8_t* out, std::size_t capacity, int& width, int& height) {
    CameraSlot& s = *slots_[0];
    std::lock_guard lock(data_mutex_);
    // Slot 0's disparity buffer is read under the data lock, so the header and the pixels come
    // from the same frame.
    if (s.output[2] == nullptr) return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, s.output[2], sizeof header);
    width = header.biWidth;
    // A negative biHeight marks a top-down bitmap; its absolute value is the row count. For
    // example, 320 and -240 give 76800 bytes.
    height = std::abs(header.biHeight);
    const std::size_t bytes = std::size_t(width) * std::size_t(height);
    // Empty or negative sizes, or a plane larger than the caller's capacity, give false; width and
    // height are written even then.
    if (width <= 0 || height <= 0 || bytes > capacity) return false;
    std::memcpy(out, s.output[2] + kHeaderBytes, bytes);
    return true;
}

void Library::do_hand_detect() {
    current_slot_ = 0;
    CameraSlot& s = *slots_[0];
    if (!s.running.load() || !hand_detector_) return;
    hand_detector_->detect(s.width, s.height, zoom_area());
}

void Library::get_hand_objects(void* out) {
    if (out == nullptr || !hand_detector_) return;
    engine::HandPair hands;
    hand_detector_->get_hand_objects(hands);
    std::memcpy(out, hands.data(), sizeof hands);
}

int Library::is_hand_detected() {
    return hand_detector_ ? hand_detector_->is_detected() : 0;
}

int Library::side_in_state() {
    return hand_detector_ ? hand_detector_->side_in_state() : 0;
}

void Library::set_hand_mode(int mode) {
    if (hand_detector_) hand_detector_->set_hand_mode(mode);
}

void Library::set_two_hand_mode(int mode) {
    // Only the low byte reaches the engine, matching the export's "low byte non-zero" rule.
    if (hand_detector_) hand_detector_->set_two_hand_mode(mode & 0xFF);
}

void Library::set_sensitivity(int value) {
    if (hand_detector_) hand_detector_->set_sensitivity(value);
}

engine::PeakQuery Library::detection_peaks() {
    std::lock_guard lock(data_mutex_);
    engine::PeakQuery q;
    if (!tracker_) return q;
    // peak_pos writes the 39-word peak record through a float pointer, so the typed record is
    // passed reinterpreted. Its return value, 0, 1 or 2, becomes the query's count.
    PeakRecord record{};
    // Planning only looks: a push waiting for the host must stay there.
    q.count = tracker_->peak_pos(reinterpret_cast<float*>(&record), platform::tick_count(),
                                 /*hand_out_push=*/false);
    // Both points are copied even when count is below 2; an unseen point has a last-seen tick of
    // 0. With no tracker the query stays default-built.
    for (std::size_t i = 0; i < 2; ++i)
        q.points[i] = {record.position[i][0], record.position[i][1], record.position[i][2],
                       record.seen[i], record.rect[i]};
    return q;
}

engine::DepthTable Library::zd_table_copy() {
    std::lock_guard lock(data_mutex_);
    engine::DepthTable table;
    // The copy is made under the data lock, so an update of the table under the same lock is never
    // seen half done.
    std::copy(zd_.begin(), zd_.end(), table.begin());
    return table;
}

} // namespace zyta::handtrack
