// The frame threads: pull frames from the camera, tell new frames from repeated ones by their
// serials, convert and track each new frame, tell the host, and pace to the frame period.
#include "library.h"

#include <cstring>
#include <zyta/clock.h>
#include <zyta/diagnostics.h>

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

// How many new frames a frame thread took, and which ones the camera delivered in between that
// it never read (gaps in the colour serial, 8 or 16 bits wide), for the debug output.
struct FrameTally {
    int slot = 0;
    unsigned frames = 0;
    unsigned skipped = 0;
    int last_serial = -1;

    void count(int serial) {
        ++frames;
        if (last_serial >= 0) {
            const int modulus = last_serial < 256 && serial < 256 ? 256 : 65536;
            const int gap = ((serial - last_serial) % modulus + modulus) % modulus;
            if (gap > 1 && gap < modulus / 2) {
                skipped += unsigned(gap - 1);
                platform::debug_printf(
                    "Zytacam_CAM: slot %d: frames with serials %d to %d were not read", slot,
                    (last_serial + 1) % modulus, (serial + modulus - 1) % modulus);
            }
        }
        last_serial = serial;
    }
};

// When a frame thread's passes start. A pass reads the camera's newest frame; to read every
// frame the camera delivers at the rate asked for, passes follow the camera's own clock where
// they can.
//
// With frame notices: a pass starts when the camera tells of a frame newer than the last read,
// as long as passes that take a new frame stay one period apart on average (the rate the host
// asked for): a frame that came late may be followed by the next one soon after, and both are
// read. Passes so start just after each frame arrives, and a late wake-up on a busy machine has
// a whole period to spare before it costs a frame. When no notice comes, a pass starts anyway:
// half a period late after a new frame (a frame may come a little late), then every period (a
// stalled camera's repeated frames are counted at the usual pace).
//
// Without notices: passes start one period apart, counted from the previous pass's planned start
// rather than from when its sleep ended: what a sleep oversleeps (and the clock's
// whole-millisecond steps) comes off the next pass. A pass that overran by a whole period or more
// starts the cadence afresh, with no burst of catch-up reads.
class PassPacer {
public:
    explicit PassPacer(CameraSlot& s)
        : slot_(s), notices_(s.notices.load()), pass_start_(process_time()),
          earliest_(pass_start_) {}

    // Just before the camera is read.
    void before_read() {
        if (notices_) notices_read_ = slot_.notice.count();
    }

    void wait(int period, bool frame_was_new) {
        const auto step = uint32_t(period);
        if (!notices_) {
            const uint32_t next = pass_start_ + step;
            const auto ahead = int32_t(next - process_time());
            if (ahead > 0) sleep_ms(uint32_t(ahead));
            pass_start_ = ahead > -period ? next : process_time();
            return;
        }
        if (frame_was_new) {
            // One period on from the last new frame's turn; never before this pass (no burst
            // of reads after a long pass).
            earliest_ += step;
            if (int32_t(earliest_ - pass_start_) < 0) earliest_ = pass_start_;
        }
        const uint32_t latest = pass_start_ + step + (frame_was_new ? step / 2 : 0);
        const auto ahead = int32_t(earliest_ - process_time());
        if (ahead > 0) sleep_ms(uint32_t(ahead));
        const auto left = int32_t(latest - process_time());
        if (left > 0) slot_.notice.wait(notices_read_, uint32_t(left));
        pass_start_ = process_time();
    }

private:
    CameraSlot& slot_;
    const bool notices_;
    uint64_t notices_read_ = 0;
    uint32_t pass_start_; // process clock
    uint32_t earliest_;   // when the next pass may take a new frame
};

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
    PassPacer pacer(s);
    sleep_ms(500);

    int warmup = 0;
    int previous_color = 0, previous_depth = 0;
    int unchanged = 0;
    FrameTally tally{slot};
    while (s.running.load()) {
        int period = params.period_ms;
        bool frame_was_new = false;
        const int pp = s.ping_pong;
        uint8_t* frame = s.frame_buffers[pp].get();
        {
            std::lock_guard lock(data_mutex_);
            apply_zoom_if_changed(s);
        }
        int color_serial = 0, depth_serial = 0;
        pacer.before_read();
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
                frame_was_new = true;
                if (color_serial != previous_color) tally.count(color_serial);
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
        pacer.wait(period, frame_was_new);
    }
    platform::debug_printf("Zytacam_CAM: slot %d: %u new frames read, %u not read", slot,
                           tally.frames, tally.skipped);
    s.busy = false;
    s.near_object = false;
    if (tracker_) tracker_->set_object_count(0);
}

void Library::getimage_thread(int slot) {
    CameraSlot& s = *slots_[slot];
    const FrameThreadParams params = s.params;
    begin_frame_thread(s);
    PassPacer pacer(s);

    int reads = 0;
    int previous_serial = 0;
    uint8_t* image = s.output[0] + kHeaderBytes;
    const WPARAM image_param = reinterpret_cast<WPARAM>(image);
    while (s.running.load()) {
        int serial = 0;
        int read = 0;
        bool frame_was_new = false;
        pacer.before_read();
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
                frame_was_new = true;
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
        pacer.wait(params.period_ms, frame_was_new);
    }
    s.busy = false;
}

} // namespace zyta::handtrack
