// CVidCap: the capture object of one listed device. It binds the device through the backend,
// reads the stream modes of its two capture pins (0 colour, 1 depth), builds and runs the
// streams, and receives every frame in a SampleGrabberCallback per pin, which keeps the
// newest frames in the pin's frame ring. Readers copy frames out of the rings.
//
// Locks: the colour-ring lock guards ring 0; the depth-ring lock guards ring 1 and also
// serialises register writes; the register-read lock serialises register reads. A reader of
// a pair takes the colour lock, then the depth lock; a writer takes only its own.
#pragma once

#include "backend/device_backend.h"
#include "frame_ring.h"
#include "frame_serial.h"
#include "mjpg_decoder.h"
#include "preview_window.h"
#include "session_log.h"

#include <kovadi/kovadi.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kovadi {

class CVidCap;

// Receives the frames of one pin on its streaming thread.
class SampleGrabberCallback {
public:
    SampleGrabberCallback(CVidCap& owner, int pin) : owner_(owner), pin_(pin) {}

    // The pin's media type and how its frames go into the ring. Called with the streams
    // stopped.
    void bind(const StreamFormat& format, bool rgb_output, const SerialSource& serials);

    void on_sample(double time_s, const uint8_t* data, std::size_t bytes);

    const StreamFormat& format() const { return format_; }
    // Frames per second over the last 16 frames, x100 (0 before the second frame).
    int rate_x100() const { return rate_x100_.load(); }

    FrameRing ring;

private:
    void update_rate();

    CVidCap& owner_;
    int pin_;
    StreamFormat format_;
    bool rgb_output_ = false;
    SerialSource serials_;
    uint32_t frame_count_ = 0;
    std::array<uint32_t, 16> ticks_{};
    uint32_t first_tick_ = 0;
    std::atomic<int> rate_x100_{0};
    MjpgDecoder decoder_;
};

// What an open asks for.
struct RenderRequest {
    StreamFormat color;       // pin 0
    StreamFormat depth;       // pin 1, used when two_pins
    bool two_pins = false;
    bool depth_only = false;  // pin 0 carries depth (its serials are counted, not read)
    bool rgb_output = false;
    int pair_policy = 0;
    HWND notice_window = nullptr;
    int fps = 30;
};

class CVidCap final : public FrameSink {
public:
    static constexpr int kMaxFormats = 48;

    explicit CVidCap(const SessionLog& log);
    ~CVidCap() override;
    CVidCap(const CVidCap&) = delete;
    CVidCap& operator=(const CVidCap&) = delete;

    // Binds the listed device: 0, or the errno value saying why the backend cannot open it
    // (the object then stays, without a device, and every transfer fails).
    int bind(DeviceBackend& backend, const ListedDevice& listed);
    CaptureDevice* device() { return device_.get(); }
    const CaptureDevice* device() const { return device_.get(); }

    void set_chip_family(int family) { chip_family_ = family; }
    int chip_family() const { return chip_family_; }
    void set_sixteen_bit_serials(bool on) { sixteen_bit_serials_ = on; }
    bool sixteen_bit_serials() const { return sixteen_bit_serials_; }
    void set_windows(PreviewWindow* color, PreviewWindow* depth) {
        color_window_ = color;
        depth_window_ = depth;
    }
    void set_frame_notice_callback(TDI_FrameNoticeCallback callback, void* user);

    std::mutex& register_read_lock() { return register_read_lock_; }
    std::mutex& register_write_lock() { return depth_lock_; }

    // The stream modes of the colour pin and, when asked, the depth pin, in the device's
    // order (at most 48 each), read without disturbing running streams. False when the pins
    // cannot be found or queried.
    bool read_format_tables(bool with_depth, std::vector<StreamFormat>& color,
                            std::vector<StreamFormat>& depth);

    // Builds and runs the streams. False when the build failed (the open then fails); a
    // stream that cannot be switched on is reported but counts as built.
    bool render(const RenderRequest& request);
    // The frame rate set at the last build (frames per second).
    int fps() const { return fps_; }
    // Stops the streams and forgets the build; the rings keep their frames.
    void teardown();
    bool graph_built() const { return graph_built_; }

    // The newest frame of pin 0 when the pin runs at width x height: width * height * 3 bytes
    // with RGB output, else * 2. TDI_OK or TDI_NO_IMAGE.
    int copy_image(int width, int height, uint8_t* buffer, int* byte_count, int* serial);
    // A colour and a depth frame by the pair policy. TDI_OK or TDI_NO_IMAGE_PAIR.
    int copy_pair(int color_width, int color_height, int depth_width, int depth_height,
                  uint8_t* color_buffer, uint8_t* depth_buffer, int* color_bytes,
                  int* depth_bytes, int* color_serial, int* depth_serial);

    // FrameSink: frames and stream ends from the backend's threads.
    void on_frame(int pin, const uint8_t* data, std::size_t bytes, double time_s) override;
    void on_stream_end(int pin, int error) override;

    // Used by the callbacks.
    std::mutex& ring_lock(int pin) { return pin == 0 ? color_lock_ : depth_lock_; }
    void frame_committed(int pin, int serial);
    const SessionLog& log() const { return log_; }

private:
    bool find_pins(bool with_depth);
    bool read_table(int pin, std::vector<StreamFormat>& table);
    bool set_pin_format(int pin, const StreamFormat& format);
    bool start_streams();

    const SessionLog& log_;
    std::mutex color_lock_;
    std::mutex depth_lock_;
    std::mutex register_read_lock_;

    std::unique_ptr<CaptureDevice> device_;
    std::array<std::vector<StreamFormat>, 2> tables_;
    std::array<std::unique_ptr<SampleGrabberCallback>, 2> callbacks_;
    PreviewWindow* color_window_ = nullptr;
    PreviewWindow* depth_window_ = nullptr;

    bool two_pins_ = false;
    int chip_family_ = 0;
    bool sixteen_bit_serials_ = false;
    bool depth_only_ = false;
    bool rgb_output_ = false;
    int pair_policy_ = 0;
    int fps_ = 30;
    bool graph_built_ = false;

    // Frame notices: read by the streaming threads, set while they are stopped.
    HWND notice_window_ = nullptr;
    TDI_FrameNoticeCallback notice_callback_ = nullptr;
    void* notice_user_ = nullptr;
    TDI_FrameNoticeCallback next_callback_ = nullptr;  // registered, taken at the next build
    void* next_user_ = nullptr;
    std::mutex notice_lock_; // held while a notice is decided and sent
    int last_notified_serial_ = -1;
    std::array<std::atomic<int>, 2> newest_serial_{};
};

}  // namespace kovadi
