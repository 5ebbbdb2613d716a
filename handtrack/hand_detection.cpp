// Hand detection in the depth library: the exports' operations on the detection engine, and
// the host through which the engine reads the camera slot and the depth tracker.
#include "hand_detection.h"

#include "library.h"

#include <cstddef>
#include <cstring>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/clock.h>
#include <zytacam/zytacam.h>

namespace zyta::handtrack {

static_assert(sizeof(engine::HandObject) == sizeof(ZytaHandObject) &&
                  offsetof(engine::HandObject, variant) == offsetof(ZytaHandObject, variant) &&
                  offsetof(engine::HandObject, extent) == offsetof(ZytaHandObject, extent),
              "the exported hand record is the engine's");

void HandDetectionHost::fill_region(uint8_t* gray, uint8_t* depth, const RECT& region,
                                    int static_limit) {
    library_.get_gray_image(gray, false, &region, depth, static_limit);
}

bool HandDetectionHost::copy_view(uint8_t* gray) {
    return library_.get_gray_image(gray, true, nullptr, nullptr, 0) != nullptr;
}

engine::PeakQuery HandDetectionHost::peaks() {
    return library_.detection_peaks();
}

int HandDetectionHost::first_object(RECT* out) {
    return library_.get_object(out, 1);
}

float HandDetectionHost::effective_zoom() {
    return library_.effective_zoom();
}

engine::DepthTable HandDetectionHost::depth_table() {
    return library_.zd_table_copy();
}

ZytaDebugWindow* HandDetectionHost::debug_window() {
    return library_.debug_window();
}

void Library::create_detectors() {
    if (hand_detector_) return;
    detection_host_ = std::make_unique<HandDetectionHost>(*this);
    hand_detector_ =
        std::make_unique<engine::DetectionEngine>(engine::kDepthHandProfile, *detection_host_);
    hand_detector_->load_cascades(cascade::this_module(), cascade::kDepthArchiveResource,
                                  cascade::kHandCascadeEntries);
    hand_detector_->set_two_hand_mode(1);
    hand_detector_->set_hand_mode(0);
}

void Library::release_detectors() {
    hand_detector_.reset(); // waits for a running pass
    detection_host_.reset();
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
    if (hand_detector_) hand_detector_->set_two_hand_mode(mode & 0xFF);
}

void Library::set_sensitivity(int value) {
    if (hand_detector_) hand_detector_->set_sensitivity(value);
}

engine::PeakQuery Library::detection_peaks() {
    std::lock_guard lock(data_mutex_);
    engine::PeakQuery q;
    if (!tracker_) return q;
    PeakRecord record{};
    // Planning only looks: a push waiting for the host must stay there.
    q.count = tracker_->peak_pos(reinterpret_cast<float*>(&record), platform::tick_count(),
                                 /*hand_out_push=*/false);
    for (std::size_t i = 0; i < 2; ++i)
        q.points[i] = {record.position[i][0], record.position[i][1], record.position[i][2],
                       record.seen[i], record.rect[i]};
    return q;
}

engine::DepthTable Library::zd_table_copy() {
    std::lock_guard lock(data_mutex_);
    engine::DepthTable table;
    std::copy(zd_.begin(), zd_.end(), table.begin());
    return table;
}

} // namespace zyta::handtrack
