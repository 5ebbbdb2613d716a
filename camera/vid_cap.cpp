/*
 * CVidCap binds one listed device, checks each requested mode against the format table its pin
 * reports, sets the formats and starts the streams; frames then come in through FrameSink on the
 * backend's threads. on_frame passes each frame to its pin's SampleGrabberCallback, which counts
 * it, updates the rate, claims a ring slot under the pin's lock, fills it without the lock and
 * commits it, then calls frame_committed to send any frame notice. copy_image and copy_pair copy
 * the newest frames under the ring locks, colour before depth. render tears the streams down
 * first, because every callback must be rebound while no frame is arriving.
 */
#include "vid_cap.h"

#include <zyta/clock.h>
#include <zyta/diagnostics.h>
#include <zyta/yuy2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kovadi {
namespace {

constexpr UINT kFrameNotice = TDI_WM_FRAME_NOTICE;

const char* subtype_name(uint32_t fourcc) {
    return fourcc == kFourccYUY2 ? "YUY2" : fourcc == kFourccMJPG ? "MJPG" : "Unknown";
}

// The format must take exactly one int and then one unsigned value, in that order.
void error_box(const char* format, int a, unsigned code) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, code);
    zyta::platform::message_box("Error", text);
}

// The product is formed in size_t, so large modes cannot overflow int: 1280 x 720 x 3 = 2764800.
std::size_t frame_bytes(int width, int height, int bytes_per_pixel) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(bytes_per_pixel);
}

}  // namespace

// ---- SampleGrabberCallback -----------------------------------------------------------------

void SampleGrabberCallback::bind(const StreamFormat& format, bool rgb_output,
                                 const SerialSource& serials) {
    // Rebinding restarts the frame count, which feeds both the serial and the rate, so a new build
    // starts with fresh values.
    format_ = format;
    rgb_output_ = rgb_output;
    serials_ = serials;
    frame_count_ = 0;
    first_tick_ = 0;
    rate_x100_.store(0);
}

// ticks_ keeps the times of the last 16 frames, indexed by frame_count_ % 16. The slot read before
// the write, (n + 1) % 16, holds the time of frame n - 15, so the span covers 15 intervals and 15
// x 100 x 1000 / span gives frames per second x100. For example, 15 intervals over 500 ms give
// 3000, which is 30.00 fps. Unsigned subtraction keeps the span right when the tick counter wraps.
void SampleGrabberCallback::update_rate() {
    const uint32_t now = zyta::platform::tick_count();
    if (frame_count_ == 1) first_tick_ = now;
    const uint32_t index = frame_count_ % 16;
    const uint32_t fifteen_back = ticks_[(frame_count_ + 1) % 16];
    ticks_[index] = now;
    if (frame_count_ > 16) {
        const uint32_t span = now - fifteen_back;
        if (span > 0) rate_x100_.store(static_cast<int>(1500000u / span));
    } else if (frame_count_ > 1 && now != first_tick_) {
        rate_x100_.store(static_cast<int>((frame_count_ - 1) * 100000u / (now - first_tick_)));
    }
}

void SampleGrabberCallback::on_sample(double time_s, const uint8_t* data, std::size_t bytes) {
    // The serial uses the count before this frame is added. With the ring off or no data, the
    // frame is still counted and rated but not stored.
    const int serial = frame_serial(serials_, data, bytes, frame_count_);
    ++frame_count_;
    update_rate();
    if (!ring.enabled || data == nullptr) return;

    std::mutex& lock = owner_.ring_lock(pin_);
    int slot = 0;
    {
        std::lock_guard guard(lock);
        // The slot is claimed under the lock so that a reader never sees it as the newest frame
        // before commit.
        slot = ring.begin_write();
    }
    // The claimed slot is nobody else's until it is committed: fill it without the lock.
    uint8_t* dst = ring.slot(slot);
    const int w = format_.width, h = format_.height;
    std::size_t count = 0;
    if (rgb_output_) {
        if (format_.fourcc == kFourccMJPG) {
            // A failed decode returns before commit, so readers keep getting the previous frame.
            if (!decoder_.decode(data, bytes, w, h, dst)) return;  // a corrupt frame is skipped
        } else {
            // YUY2 needs width x height x 2 bytes, 614400 at 640 x 480. The conversion writes
            // BGR24 rows of width x 3 bytes.
            if (bytes < frame_bytes(w, h, 2)) return;  // a short frame is skipped
            zyta::platform::yuy2_to_bgr24(data, w, h, dst, static_cast<std::size_t>(w) * 3, true);
        }
        count = frame_bytes(w, h, 3);
    } else {
        const std::size_t slot_bytes = ring.slot_bytes();
        // Raw MJPG data is shorter than the slot, so the slot is first filled with 128 and stale
        // bytes never show past the data. A short YUY2 frame gets a zeroed tail instead.
        if (format_.fourcc == kFourccMJPG) std::memset(dst, 128, slot_bytes);
        count = std::min(bytes, slot_bytes);
        std::memcpy(dst, data, count);
        if (count < slot_bytes && format_.fourcc != kFourccMJPG)
            std::memset(dst + count, 0, slot_bytes - count);
    }
    {
        std::lock_guard guard(lock);
        // The commit records the serial, the byte count and the time under the lock, and only then
        // does the slot become the newest frame.
        ring.commit(slot, serial, static_cast<int>(count), time_s);
    }
    owner_.log().debugf("[s=%d,%d],Ser=%d\n", pin_, slot, serial);
    // The notice goes out after the commit, so a reader it wakes finds the frame already in the
    // ring.
    owner_.frame_committed(pin_, serial);
}

// ---- CVidCap -------------------------------------------------------------------------------

CVidCap::CVidCap(const SessionLog& log) : log_(log) {
    // There are always exactly two callbacks, for pin 0 and pin 1, even when only one pin streams.
    // A serial of -1 means no frame yet.
    callbacks_[0] = std::make_unique<SampleGrabberCallback>(*this, 0);
    callbacks_[1] = std::make_unique<SampleGrabberCallback>(*this, 1);
    newest_serial_[0].store(-1);
    newest_serial_[1].store(-1);
}

CVidCap::~CVidCap() { teardown(); }

int CVidCap::bind(DeviceBackend& backend, const ListedDevice& listed) {
    // Any running streams are stopped before the device is replaced. The result is 0, the
    // backend's errno, or ENODEV when the backend returns no device and no error.
    teardown();
    int error = 0;
    device_ = backend.bind(listed, error);
    return device_ != nullptr ? 0 : error != 0 ? error : ENODEV;
}

void CVidCap::set_frame_notice_callback(TDI_FrameNoticeCallback callback, void* user) {
    // The callback is only stored here; render copies it into the live notice fields, so a
    // registration made while streaming takes effect at the next open.
    next_callback_ = callback;
    next_user_ = user;
}

bool CVidCap::find_pins(bool with_depth) {
    const int pins = device_ != nullptr ? device_->pin_count() : 0;
    if (pins < 1) return false;
    if (with_depth && pins < 2) return false;
    return true;
}

bool CVidCap::read_table(int pin, std::vector<StreamFormat>& table) {
    // On failure the table is left empty. The mode list is capped at 48 entries, so a device that
    // reports more loses the rest.
    const int error = device_->formats(pin, table);
    if (error != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "pPin->QueryInterface(IID_IAMStreamConfig) Error = 0x%08x!",
                      static_cast<unsigned>(error));
        zyta::platform::message_box("Error", text);
        table.clear();
        return false;
    }
    if (table.size() > kMaxFormats) table.resize(kMaxFormats);
    return true;
}

bool CVidCap::read_format_tables(bool with_depth, std::vector<StreamFormat>& color,
                                 std::vector<StreamFormat>& depth) {
    color.clear();
    depth.clear();
    if (!find_pins(false)) return false;
    if (!read_table(0, color)) return false;
    // A device without a depth pin lists no depth modes.
    if (with_depth && find_pins(true) && !read_table(1, depth)) return false;
    return true;
}

bool CVidCap::set_pin_format(int pin, const StreamFormat& format) {
    // set_format may report the rate the device actually chose; a report of 0 or less leaves fps_
    // unchanged.
    int actual = fps_;
    const int error = device_->set_format(pin, format, fps_, actual);
    if (error != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Cannot set preview pin(#%d) resolution(%dx%d,%s) !", pin,
                      format.width, format.height, subtype_name(format.fourcc));
        zyta::platform::message_box("Error", text);
        return false;
    }
    // The rate as the device's frame period gives it, in whole frames per second.
    if (actual > 0) fps_ = 10000000 / (10000000 / actual);
    return true;
}

bool CVidCap::start_streams() {
    // Pin 0 always starts; pin 1 starts only for a two-pin build. Each failing step maps to its
    // own error box.
    const auto failure = device_->start({true, two_pins_}, *this);
    if (!failure) return true;
    const unsigned code = static_cast<unsigned>(failure->code);
    const int n = failure->pin;
    switch (failure->step) {
    case StartStep::RequestBuffers:
        error_box("Add Sample Grabber Filter #%d Error! (ErrCode=0x%08x)", n, code);
        return false;
    case StartStep::QueryBuffers:
        error_box("Get ISampleGrabber Error #%d! (ErrCode=0x%08x)", n, code);
        return false;
    case StartStep::MapBuffers:
        error_box("Set SampleGrabber MediaType Error #%d! (ErrCode=0x%08x)", n, code);
        return false;
    case StartStep::StartThread:
        error_box("Cannot biuld preview graph #%d! (ErrCode=0x%08x)", n, code);
        return false;
    case StartStep::QueueBuffers:
        if (n == 1) {
            error_box("Add Null2 Filter Error #%d! (ErrCode=0x%08x)", n, code);
        } else {
            error_box("Cannot biuld preview graph #%d! (ErrCode=0x%08x)", n, code);
        }
        return false;
    case StartStep::StreamOn:
        // Nothing runs and no frame will come, but the open still counts as done: callers
        // then read no frames, as from a camera that stalls.
        zyta::platform::message_box("Error", " Cannot Run Graph!");
        zyta::platform::debug_printf("kovadi: stream #%d cannot be switched on (%s)", n,
                                     std::strerror(failure->code));
        return true;
    }
    return false;
}

bool CVidCap::render(const RenderRequest& request) {
    if (device_ == nullptr) return false;
    teardown();
    // A rate of zero or less in the request falls back to 30.
    fps_ = request.fps > 0 ? request.fps : 30;
    two_pins_ = request.two_pins;
    if (!find_pins(two_pins_)) return false;
    for (int pin = 0; pin < (two_pins_ ? 2 : 1); ++pin) {
        if (!read_table(pin, tables_[pin])) return false;
        const StreamFormat& wanted = pin == 0 ? request.color : request.depth;
        // Heights are compared without their sign. A mode missing from the pin's table fails the
        // open before any format is set.
        const bool offered = std::any_of(tables_[pin].begin(), tables_[pin].end(), [&](const StreamFormat& f) {
            return f.width == wanted.width && std::abs(f.height) == std::abs(wanted.height) &&
                   f.fourcc == wanted.fourcc;
        });
        if (!offered) return false;
    }

    // Only pin 0 passes on depth_only; the serials of pin 1 are always built with it off.
    const SerialSource serials0{chip_family_, request.color.fourcc == kFourccMJPG,
                                request.depth_only, sixteen_bit_serials_};
    // A failed build gives up what the device may already hold for it (the formats set), so
    // that other programs can use the camera.
    if (!set_pin_format(0, request.color)) {
        teardown();
        return false;
    }
    {
        // The ring is rebound under its lock because a reader may still be copying from it, even
        // though the streams are stopped.
        std::lock_guard guard(color_lock_);
        callbacks_[0]->bind(request.color, request.rgb_output, serials0);
        const int bpp = request.rgb_output ? 3 : 2;
        // The slot size is width x height x 3 with RGB output, else x 2: 640 x 480 RGB gives
        // 921600 bytes.
        callbacks_[0]->ring.allocate(frame_bytes(request.color.width, request.color.height, bpp));
        callbacks_[0]->ring.enabled = true;
    }
    if (two_pins_) {
        if (!set_pin_format(1, request.depth)) {
            teardown();
            return false;
        }
        const SerialSource serials1{chip_family_, request.depth.fourcc == kFourccMJPG, false,
                                    sixteen_bit_serials_};
        std::lock_guard guard(depth_lock_);
        callbacks_[1]->bind(request.depth, false, serials1);
        callbacks_[1]->ring.allocate(frame_bytes(request.depth.width, request.depth.height, 2));
        callbacks_[1]->ring.enabled = true;
    } else {
        std::lock_guard guard(depth_lock_);
        // With the depth ring off, copy_pair returns TDI_NO_IMAGE_PAIR for a single-pin build.
        callbacks_[1]->ring.enabled = false;
    }
    if (color_window_ != nullptr)
        color_window_->post(PreviewWindow::kSizeNotice, request.color.width, request.color.height);

    depth_only_ = request.depth_only;
    rgb_output_ = request.rgb_output;
    pair_policy_ = request.pair_policy;
    notice_window_ = request.notice_window;
    // These fields are written only here, while no stream runs, so the streaming threads read them
    // without a lock. The notice history and newest serials are reset so the first notice waits
    // for new frames.
    notice_callback_ = next_callback_;
    notice_user_ = next_user_;
    last_notified_serial_ = -1;
    newest_serial_[0].store(-1);
    newest_serial_[1].store(-1);

    // A start failure stops what has started, so the device is not left half running.
    if (!start_streams()) {
        teardown();
        return false;
    }
    graph_built_ = true;
    return true;
}

void CVidCap::teardown() {
    // Only the streams stop; the rings keep their frames and stay enabled.
    if (device_ != nullptr) device_->stop();
    graph_built_ = false;
}

int CVidCap::copy_image(int width, int height, uint8_t* buffer, int* byte_count, int* serial) {
    std::lock_guard guard(color_lock_);
    const SampleGrabberCallback& cb = *callbacks_[0];
    const FrameRing& ring = cb.ring;
    // A frame is returned only while the pin runs at the asked size and has committed a frame;
    // after a mode change, a stale size request gets TDI_NO_IMAGE.
    if (!ring.enabled || cb.format().width != width || cb.format().height != height ||
        !ring.has_frame())
        return TDI_NO_IMAGE;
    const int slot = ring.last_slot();
    // The copy is always the full frame size, while byte_count reports the committed byte count,
    // which for raw MJPG can be smaller.
    std::memcpy(buffer, ring.slot(slot), frame_bytes(width, height, rgb_output_ ? 3 : 2));
    *serial = ring.serial(slot);
    *byte_count = ring.last_byte_count();
    log_.debugf("[g=%d,%d],Ser=%d\n", 0, slot, *serial);
    log_.debugf("CTavikDI::GetImage()--[s%d],Ser=%d\n", slot, *serial);
    return TDI_OK;
}

int CVidCap::copy_pair(int color_width, int color_height, int depth_width, int depth_height,
                       uint8_t* color_buffer, uint8_t* depth_buffer, int* color_bytes,
                       int* depth_bytes, int* color_serial, int* depth_serial) {
    // Colour first, then depth: the order every pair reader keeps, while writers hold only one
    // lock, so no cycle can form.
    std::lock_guard color_guard(color_lock_);
    std::lock_guard depth_guard(depth_lock_);
    const SampleGrabberCallback& c = *callbacks_[0];
    const SampleGrabberCallback& d = *callbacks_[1];
    if (!c.ring.enabled || !d.ring.enabled || c.format().width != color_width ||
        c.format().height != color_height || d.format().width != depth_width ||
        d.format().height != depth_height)
        return TDI_NO_IMAGE_PAIR;
    const int cs = c.ring.last_serial(), ds = d.ring.last_serial();
    // -1 means that ring has no frame since its last reset or stream end.
    if (cs == -1 || ds == -1) return TDI_NO_IMAGE_PAIR;
    int color_slot = c.ring.last_slot(), depth_slot = d.ring.last_slot();
    int out_color = cs, out_depth = ds;
    // Policy 1 asks for the older of the two newest serials in both rings. With colour at 41 and
    // depth at 40, both slots for 40 are looked up, and the call fails if the colour ring no
    // longer holds 40. Any other policy takes the newest frame of each ring.
    if (pair_policy_ == 1) {
        const int serial = serial_newer(cs, ds) ? ds : cs;
        color_slot = c.ring.find(serial);
        depth_slot = d.ring.find(serial);
        if (color_slot < 0 || depth_slot < 0) return TDI_NO_IMAGE_PAIR;
        out_color = out_depth = serial;
    }
    std::memcpy(color_buffer, c.ring.slot(color_slot),
                frame_bytes(color_width, color_height, rgb_output_ ? 3 : 2));
    std::memcpy(depth_buffer, d.ring.slot(depth_slot), frame_bytes(depth_width, depth_height, 2));
    *color_serial = out_color;
    *depth_serial = out_depth;
    *color_bytes = c.ring.last_byte_count();
    *depth_bytes = d.ring.last_byte_count();
    return TDI_OK;
}

void CVidCap::on_frame(int pin, const uint8_t* data, std::size_t bytes, double time_s) {
    // Frames for any other pin number are dropped.
    if (pin == 0 || pin == 1) callbacks_[pin]->on_sample(time_s, data, bytes);
}

void CVidCap::on_stream_end(int pin, int error) {
    if (pin != 0 && pin != 1) return;
    {
        // Nothing the stream delivered before is handed out any more.
        std::lock_guard guard(ring_lock(pin));
        // After a stream ends, readers get no frame until the stream delivers again.
        callbacks_[pin]->ring.forget();
    }
    newest_serial_[pin].store(-1);
    zyta::platform::debug_printf("kovadi: stream #%d ended (%s)", pin, std::strerror(error));
}

void CVidCap::frame_committed(int pin, int serial) {
    // The streams' threads take turns: each notice is decided from the newest serials of that
    // moment and goes out before the next is decided, so notices leave in serial order.
    std::lock_guard guard(notice_lock_);
    // The serial is recorded even when no one receives notices, so a later notice sees the current
    // serials.
    newest_serial_[pin].store(serial);
    if (notice_window_ == nullptr && notice_callback_ == nullptr) return;
    const int cs = newest_serial_[0].load(), ds = newest_serial_[1].load();
    int pair_serial = serial;
    // With two pins, both must have frames. Policy 1 notifies only when the serials match;
    // otherwise the older one is used. With policy 0, colour 41 and depth 40 notify 40, depth 41
    // then notifies 41, and a later colour 42 gives 41 again, which is suppressed.
    if (two_pins_) {
        if (cs == -1 || ds == -1) return;
        if (pair_policy_ == 1) {
            if (cs != ds) return;
            pair_serial = cs;
        } else {
            pair_serial = serial_newer(cs, ds) ? ds : cs;  // the older of the two
        }
    }
    if (pair_serial == last_notified_serial_) return;
    last_notified_serial_ = pair_serial;
    // The callback gets both newest serials along with the pair serial; the window message carries
    // only the pair serial.
    if (notice_callback_ != nullptr) notice_callback_(cs, ds, pair_serial, notice_user_);
    zyta_post_message(notice_window_, kFrameNotice, 0, pair_serial);
}

}  // namespace kovadi
