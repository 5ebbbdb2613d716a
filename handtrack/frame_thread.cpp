// The frame threads: pull frames from the camera, tell new frames from repeated ones by their
// serials, convert and track each new frame, tell the host, and pace to the frame period.
#include "library.h"

#include <cstring>
#include <zyta/clock.h>

namespace zyta::handtrack {

using platform::process_time;
using platform::sleep_ms;
using platform::tick_count;
namespace {

constexpr int kWarmupReads = 30;       // good reads before frames count
constexpr int kWarmupTrackerRead = 10; // the warm-up read on which the tracker runs once
constexpr int kWarmupSleepMs = 33;
constexpr int kBlankAfterRepeats = 80; // from here a repeated frame is shown black
constexpr int kStallRepeats = 120;     // beyond this the camera counts as stalled
constexpr unsigned kCounterWrap = 20000;
constexpr unsigned kCounterRestart = 1001;
constexpr int kRateFrames = 20;
constexpr uint32_t kDetectionTimeoutMs = 1600;
constexpr int kIdleNearCount = 1500;
constexpr int kStereoWarmupReads = 40;

// The measured rate: 1000 / (average ms per frame over the last 20 new frames).
void count_frame_for_rate(CameraSlot& s) {
    if (++s.frames_since_rate < kRateFrames) return;
    const uint32_t now = process_time();
    const int per_frame = int(now - s.rate_clock) / kRateFrames;
    if (per_frame > 0) s.measured_fps = 1000 / per_frame;
    s.frames_since_rate = 0;
    s.rate_clock = now;
}

} // namespace

void Library::begin_frame_thread(CameraSlot& s) {
    {
        std::lock_guard lock(data_mutex_);
        s.ping_pong = s.last_frame_buffer ^ 1;
    }
    s.rate_clock = process_time();
    s.frames_since_rate = 0;
    s.measured_fps = 0;
    s.new_frame = false;
    s.busy = true;
}

// Passes start one period apart, counted from the previous pass's planned start rather than from
// when its sleep ended: what a sleep oversleeps (and the clock's whole-millisecond steps) comes off
// the next pass, so the polls keep the camera's cadence instead of drifting behind it and missing
// frames. A pass that overran by a whole period or more starts the cadence afresh, with no burst
// of catch-up reads.
void Library::paced_sleep(uint32_t& pass_start, int period) {
    const uint32_t next = pass_start + uint32_t(period);
    const uint32_t now = process_time();
    const auto ahead = int32_t(next - now);
    if (ahead > 0) sleep_ms(uint32_t(ahead));
    pass_start = ahead > -period ? next : now;
}

void Library::apply_zoom_if_changed(CameraSlot& s) {
    const float zoom = zoom_factor_.load();
    if (geometry_.zoom_changed(zoom)) geometry_.apply_zoom(zoom, s.geometry());
}

int Library::convert_frame(int slot, uint8_t* frame) {
    CameraSlot& s = *slots_[slot];
    const bool slot0 = slot == 0;
    DepthConversionInput in;
    in.width = s.width;
    in.height = s.height;
    in.view_area = s.view_area;
    in.zoom_area = geometry_.zoom_area();
    in.zoom = geometry_.last_applied_zoom();
    in.tables = &geometry_.tables();
    in.zd = &zd_;
    in.far_limit = s.far_limit.load();
    in.roi_filter_mode = s.roi_filter_mode.load();
    in.near_object = s.near_object.load();
    in.low_texture = s.low_texture.load();
    in.grayscale = s.grayscale.load();
    in.depth_log = s.depth_log_enabled.load();
    in.collect_runs = slot0 && tracker_;
    in.blackout_check = slots_[0]->blackout_check.load();
    in.near_range = tracker_ ? tracker_->near_range() : 500;

    DepthConversionOutput out;
    out.color_frame = frame;
    out.depth_frame = frame + s.color_size;
    out.disparity_map = s.output[2] + kHeaderBytes;
    out.luma_map = s.gray.get();
    out.view_image = s.output[0] + kHeaderBytes;
    out.runs = in.collect_runs ? &tracker_->run_list() : nullptr;

    s.blackout_state = 0;
    const int near_count = convert_depth(in, s.depth_log, s.background, out);
    s.blackout_state = update_blackout(s.blackout_check.load(), out.dark_samples, out.total_samples,
                                       process_time(), s.first_dark_time);
    return near_count;
}

void Library::get2image_thread(int slot) {
    CameraSlot& s = *slots_[slot];
    const FrameThreadParams params = s.params;
    begin_frame_thread(s);
    uint32_t pass_start = process_time();
    sleep_ms(500);

    int warmup = 0;
    int previous_color = 0, previous_depth = 0;
    int unchanged = 0;
    while (s.running.load()) {
        int period = params.period_ms;
        const int pp = s.ping_pong;
        uint8_t* frame = s.frame_buffers[pp].get();
        {
            std::lock_guard lock(data_mutex_);
            apply_zoom_if_changed(s);
        }
        int color_serial = 0, depth_serial = 0;
        const int read =
            TavikDI_Get2Image(s.device, &s.devsel, frame, frame + s.color_size, &s.image_size[0],
                              &s.image_size[1], &color_serial, &depth_serial);
        if (read == TDI_OK) {
            if (warmup < kWarmupReads) {
                if (++warmup == kWarmupTrackerRead && tracker_) {
                    std::lock_guard lock(data_mutex_);
                    tracker_->step(s.frame_counter.load(), s.output[2] + kHeaderBytes, s.gray.get(),
                                   0, {tick_count(), process_time()});
                }
                sleep_ms(kWarmupSleepMs);
                continue;
            }
            const WPARAM frame_param = reinterpret_cast<WPARAM>(frame);
            if (color_serial == previous_color && depth_serial == previous_depth) {
                ++unchanged;
                if (params.window != nullptr && unchanged > kStallRepeats) {
                    zyta_post_message(params.window, params.message, frame_param, 0);
                    break;
                }
                if (unchanged >= kBlankAfterRepeats) {
                    std::lock_guard lock(data_mutex_);
                    std::memset(frame, 0, std::size_t(s.width) * s.height * 3);
                }
                if (s.frame_counter.load() > 0 && unchanged < kBlankAfterRepeats)
                    zyta_post_message(params.window, params.message, frame_param, 1);
            } else {
                unchanged = 0;
                previous_color = color_serial;
                previous_depth = depth_serial;
                bool idle = false;
                {
                    std::lock_guard lock(data_mutex_);
                    unsigned counter = s.frame_counter.load() + 1;
                    s.frame_counter = counter > kCounterWrap ? kCounterRestart : counter;
                    const int near_count = convert_frame(slot, frame);
                    const bool hand_seen = hand_detector_ && hand_detector_->hand_seen();
                    idle = s.saving_mode.load() != 0 && !hand_seen &&
                           !slots_[0]->near_object.load() && near_count <= kIdleNearCount &&
                           s.frame_counter.load() % 4 != 0;
                    if (tracker_) {
                        if (s.far_limit.load() == kInitialFarLimit || slot != 0) {
                            tracker_->set_object_count(0);
                        } else if (!idle) {
                            tracker_->step(s.frame_counter.load(), s.output[2] + kHeaderBytes,
                                           s.gray.get(), near_count,
                                           {tick_count(), process_time()});
                        }
                        s.near_object = tracker_->near_state() != 0;
                    }
                    s.last_frame_buffer = pp;
                }
                s.new_frame = true;
                zyta_post_message(params.window, params.message, frame_param, 1);
                count_frame_for_rate(s);
                s.ping_pong = pp ^ 1;
                if (idle) period = 2 * params.period_ms;
            }
        }
        if (hand_detector_) hand_detector_->expire_detection(tick_count(), kDetectionTimeoutMs);
        if (s.depth_log_reset.exchange(false)) {
            std::lock_guard lock(data_mutex_);
            s.depth_log.reset();
        }
        paced_sleep(pass_start, period);
    }
    s.busy = false;
    s.near_object = false;
    if (tracker_) tracker_->set_object_count(0);
}

void Library::getimage_thread(int slot) {
    CameraSlot& s = *slots_[slot];
    const FrameThreadParams params = s.params;
    begin_frame_thread(s);
    uint32_t pass_start = process_time();

    int reads = 0;
    int previous_serial = 0;
    uint8_t* image = s.output[0] + kHeaderBytes;
    const WPARAM image_param = reinterpret_cast<WPARAM>(image);
    while (s.running.load()) {
        int serial = 0;
        int read = 0;
        {
            std::lock_guard lock(data_mutex_); // the host may be copying the image
            read = TavikDI_GetImage(s.device, &s.devsel, image, &s.image_size[0], &serial);
        }
        if (reads < kStereoWarmupReads) {
            ++reads;
            sleep_ms(kWarmupSleepMs);
            continue;
        }
        if (read == TDI_OK) {
            if (serial == previous_serial) {
                zyta_post_message(params.window, params.message, image_param, 0);
            } else {
                s.frame_counter = s.frame_counter.load() + 1;
                previous_serial = serial;
                {
                    std::lock_guard lock(data_mutex_);
                    s.last_frame_buffer = s.ping_pong;
                }
                s.new_frame = true;
                zyta_post_message(params.window, params.message, image_param, 0);
                count_frame_for_rate(s);
                s.ping_pong ^= 1;
            }
        }
        paced_sleep(pass_start, params.period_ms);
    }
    s.busy = false;
}

} // namespace zyta::handtrack
