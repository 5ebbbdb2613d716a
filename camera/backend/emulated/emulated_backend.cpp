/*
 * Puts the simulator's emulated devices behind the camera library's backend interface. Listing
 * reports the present emulated devices, each keyed by its index, and binding looks that key up
 * again among the present devices. A bound device forwards extension-unit calls and the exchange
 * lock to the emulated device. set_format checks a mode against the pin's offered modes and keeps
 * it per pin. start then runs the pins whose format was set, and frames reach the library's sink
 * through an adapter.
 */
#include "backend/emulated/emulated_backend.h"

#include <zyta/sim/emulated_device.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace kovadi {
namespace {

using zyta::sim::EmulatedDevice;
using zyta::sim::PixelFormat;
using zyta::sim::StreamMode;
using zyta::sim::StreamRequest;

// The key a listed device is bound by: its index among the emulated devices.
std::string key_of(const EmulatedDevice& device) {
    // Sixteen bytes hold any int in decimal with its sign and terminator.
    char key[16];
    std::snprintf(key, sizeof key, "%d", device.index());
    return key;
}

// Every format other than MJPG is reported as YUY2.
uint32_t fourcc_of(PixelFormat format) {
    return format == PixelFormat::MJPG ? kFourccMJPG : kFourccYUY2;
}

// Passes the device's frames on to the library's sink.
class SinkAdapter final : public zyta::sim::EmulatedFrameSink {
public:
    // Set by start just before the emulated device starts its streams.
    FrameSink* sink = nullptr;
    void on_frame(int pin, const uint8_t* data, std::size_t bytes, double time_s) override {
        sink->on_frame(pin, data, bytes, time_s);
    }
    void on_stream_end(int pin, int error) override { sink->on_stream_end(pin, error); }
};

class EmulatedCaptureDevice final : public CaptureDevice {
public:
    explicit EmulatedCaptureDevice(std::shared_ptr<EmulatedDevice> device)
        : device_(std::move(device)) {}
    // Ends this binding's streams before the adapter they report through goes away.
    ~EmulatedCaptureDevice() override { stop(); }

    bool has_extension_unit() const override { return device_->has_extension_unit(); }
    int xu_get(uint8_t selector, uint8_t* data, std::size_t length) override {
        return device_->xu_get(selector, data, length);
    }
    int xu_set(uint8_t selector, const uint8_t* data, std::size_t length) override {
        return device_->xu_set(selector, data, length);
    }
    void lock_exchange() override { device_->exchange_mutex().lock(); }
    void unlock_exchange() override { device_->exchange_mutex().unlock(); }

    // A device that is no longer present reports no pins.
    int pin_count() override { return device_->present() ? device_->pin_count() : 0; }

    int formats(int pin, std::vector<StreamFormat>& out) override {
        out.clear();
        if (!device_->present()) return ENODEV;
        if (pin < 0 || pin >= device_->pin_count()) return EINVAL;
        for (const StreamMode& m : device_->modes(pin))
            out.push_back({m.width, m.height, fourcc_of(m.format)});
        return 0;
    }

    // The rate is kept for the whole device, not per pin: after set_format(0, ..., 30) and then
    // set_format(1, ..., 60), both pins start at the rate chosen for 60.
    int set_format(int pin, const StreamFormat& format, int fps, int& actual_fps) override {
        if (!device_->present()) return ENODEV;
        if (pin < 0 || pin >= device_->pin_count()) return EINVAL;
        if (format.fourcc != kFourccYUY2 && format.fourcc != kFourccMJPG) return EINVAL;
        StreamRequest request{true, {format.width, format.height,
                                     format.fourcc == kFourccMJPG ? PixelFormat::MJPG
                                                                  : PixelFormat::YUY2}};
        // Only an exact match of width, height and pixel format counts as offered.
        bool offered = false;
        for (const StreamMode& m : device_->modes(pin))
            offered = offered || (m.width == request.mode.width &&
                                  m.height == request.mode.height &&
                                  m.format == request.mode.format);
        if (!offered) return EINVAL;
        // The stored request's enabled flag marks the pin as configured.
        requests_[pin] = request;
        fps_ = device_->frame_rate_for(fps);
        actual_fps = fps_;
        return 0;
    }

    std::optional<StartError> start(std::array<bool, 2> pins, FrameSink& sink) override {
        std::array<StreamRequest, 2> requests{};
        for (int pin = 0; pin < 2; ++pin) {
            requests[pin] = requests_[pin];
            // A pin left out of `pins` stays off even when its format was set.
            requests[pin].enabled = pins[pin] && requests_[pin].enabled;
            // Asking for a pin whose format was never set fails before anything starts.
            if (pins[pin] && !requests[pin].enabled)
                return StartError{StartStep::RequestBuffers, pin, EINVAL};
        }
        adapter_.sink = &sink;
        const int error = device_->start(requests, fps_, adapter_);
        // The emulated device returns a single error, so it is put on pin 0 when colour was asked
        // for, else on pin 1.
        if (error != 0) return StartError{StartStep::RequestBuffers, pins[0] ? 0 : 1, error};
        // Set only on success, so stop leaves alone streams this binding did not start.
        started_ = true;
        return std::nullopt;
    }

    // Only the streams this binding started: another session may share the device.
    void stop() override {
        if (started_) device_->stop();
        started_ = false;
    }

private:
    std::shared_ptr<EmulatedDevice> device_;
    // Value-initialised, so every pin counts as unconfigured until set_format succeeds on it.
    std::array<StreamRequest, 2> requests_{};
    int fps_ = 30;
    bool started_ = false;
    SinkAdapter adapter_;
};

class EmulatedBackend final : public DeviceBackend {
public:
    int list(std::vector<ListedDevice>& out) override {
        out.clear();
        // When the emulator's configuration has an error, nothing is listed.
        if (!zyta::sim::emulator_error().empty()) return EINVAL;
        for (const auto& device : zyta::sim::present_emulated_devices())
            out.push_back({device->description().name, device->device_path(),
                           key_of(*device)});
        return 0;
    }

    std::unique_ptr<CaptureDevice> bind(const ListedDevice& listed, int& error) override {
        for (const auto& device : zyta::sim::present_emulated_devices())
            if (key_of(*device) == listed.key)
                return std::make_unique<EmulatedCaptureDevice>(device);
        error = ENODEV; // unplugged since it was listed
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<DeviceBackend> make_emulated_backend() {
    return std::make_unique<EmulatedBackend>();
}

}  // namespace kovadi
