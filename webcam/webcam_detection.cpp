// Hand detection in the webcam library: the engine with the webcam profile, the host it reads
// frames through, and the hand records handed to the host.
#include "webcam_detection.h"

#include "library.h"

#include <cstring>
#include <zyta/wide_text.h>

namespace zyta::webcam {

// Links the library and the detection engine both ways: the host forwards the engine's requests
// for gray pixels, the whole view, the zoom and the debug window to the Library, and the Library's
// hand, gesture and sample operations forward to the engine and turn its hand pair into the
// records hosts read. The static checks pin the exported layouts to the engine's record, so a
// plain byte copy stays valid. Each Library operation here does nothing, or returns 0, while there
// is no detector.
static_assert(sizeof(WebcamHandObject) == engine::kShortHandObjectBytes &&
                  offsetof(WebcamHandObject, extent) == offsetof(engine::HandObject, extent) &&
                  offsetof(WebcamHandObject, last_seen) == offsetof(engine::HandObject, last_seen),
              "the exported hand record is the engine's without its last field");
// These offsets fix where each field of an 18-int group sits, so the fields written by
// fill_target_record land where hosts read them.
static_assert(sizeof(TargetHand) == 18 * 4 && offsetof(TargetHand, present) == 4 * 4 &&
                  offsetof(TargetHand, x) == 6 * 4 && offsetof(TargetHand, x_copy) == 9 * 4 &&
                  offsetof(TargetHand, last_seen) == 14 * 4 && offsetof(TargetHand, type) == 17 * 4,
              "TargetRecord groups are 18 ints");

void WebcamDetectionHost::fill_region(uint8_t* gray, uint8_t* /*depth*/, const RECT& region,
                                      int static_limit) {
    // The depth plane is ignored because the webcam has none.
    library_.get_gray_image(gray, &region, static_limit);
}

bool WebcamDetectionHost::copy_view(uint8_t* gray) {
    return library_.copy_view(gray);
}

float WebcamDetectionHost::effective_zoom() {
    return library_.effective_zoom();
}

ZytaDebugWindow* WebcamDetectionHost::debug_window() {
    return library_.debug_window();
}

// Valid hands are counted even when record is null. An invalid hand only has present cleared; for
// example, with the first hand valid and the second not, it returns 1 and hand[1] keeps its old
// rect and coordinates.
int fill_target_record(const engine::HandPair& hands, TargetRecord* record) {
    int count = 0;
    for (std::size_t i = 0; i < hands.size(); ++i) {
        const engine::HandObject& hand = hands[i];
        if (hand.valid) ++count;
        if (record == nullptr) continue;
        TargetHand& out = record->hand[i];
        out.present = hand.valid ? 1 : 0;
        if (!hand.valid) continue; // the rest keeps what the host had there
        out.rect = hand.rect;
        out.x = out.x_copy = hand.centre_x;
        out.y = out.y_copy = hand.centre_y;
        out.depth = out.depth_copy = hand.depth;
        out.last_seen = hand.last_seen;
        out.first_seen = hand.first_seen;
        out.type = hand.type;
    }
    return count;
}

// Only the first kShortHandObjectBytes of each engine record are copied, packed back to back,
// which drops the last field; the static check above guarantees the shared prefix matches.
void copy_hand_records(const engine::HandPair& hands, void* out) {
    auto* bytes = static_cast<uint8_t*>(out);
    for (std::size_t i = 0; i < hands.size(); ++i)
        std::memcpy(bytes + i * engine::kShortHandObjectBytes, &hands[i],
                    engine::kShortHandObjectBytes);
}

int Library::is_detected() {
    return detector_ ? detector_->is_detected() : 0;
}

int Library::get_target(TargetRecord* record) {
    if (!detector_) return 0;
    engine::HandPair hands;
    detector_->get_hand_objects(hands);
    return fill_target_record(hands, record);
}

void Library::get_hand_objects(void* out) {
    if (out == nullptr || !detector_) return;
    engine::HandPair hands;
    detector_->get_hand_objects(hands);
    copy_hand_records(hands, out);
}

int Library::side_in_state() {
    return detector_ ? detector_->side_in_state() : 0;
}

void Library::set_gesture_callback(HWND window, UINT message, int mask) {
    if (!detector_) return;
    // Any nonzero mask also turns side-in mode on, and a zero mask turns it off.
    detector_->set_side_in_mode(mask != 0);
    detector_->set_gesture_target(window, message, mask);
}

void Library::set_side_in_gesture_callback(HWND window, UINT message, int mask) {
    if (detector_) detector_->set_side_in_target(window, message, mask);
}

int Library::set_side_in_mode(unsigned on) {
    // Only the low byte counts: 0x100 gives 0, so side-in goes off and 0 is returned.
    const int value = int(on & 0xFF);
    if (detector_) detector_->set_side_in_mode(value != 0);
    return value;
}

void Library::set_roi(const RECT* region) {
    if (detector_) detector_->set_default_region(region);
}

void Library::set_hand_mode(int mode) {
    if (detector_) detector_->set_hand_mode(mode);
}

int Library::set_two_hand_mode(unsigned mode) {
    const int value = int(mode & 0xFF);
    if (detector_) detector_->set_two_hand_mode(value);
    return value;
}

void Library::enable_save_positive(int on) {
    if (detector_) detector_->set_save_samples((on & 0xFF) != 0);
}

void Library::set_data_path(const wchar_t* path) {
    // The path is stored even without a detector, so data_path() still reports it.
    data_path_ = platform::utf8_from_wide(path);
    if (detector_) detector_->set_data_path(data_path_);
}

} // namespace zyta::webcam
