// Backends for tests of the session: a camera whose frames the test pushes by hand and whose
// stream setup fails where the test says, and a wrapper that records every extension-unit
// transfer of another backend.
#pragma once

#include "backend/device_backend.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kovadi::testing {

// Shared between a test and the devices its backend binds.
struct FakeCamera {
    // Colour comes in YUY2 and MJPG at 64 x 48, and depth at 32 x 48. Tests replace these lists to
    // shape what listing and opening see.
    std::vector<StreamFormat> color_modes{{64, 48, kFourccYUY2}, {64, 48, kFourccMJPG}};
    std::vector<StreamFormat> depth_modes{{32, 48, kFourccYUY2}};
    // Reported in byte 1 of the reply to a hardware-register request.
    int chip_id = 0x19;
    int actual_fps = 0;          // 0: whatever is asked
    int formats_error = 0;       // errno for listing modes
    int set_format_error = 0;    // errno for setting a mode
    // When set, start() returns this error.
    std::optional<StartError> start_failure;
    FrameSink* sink = nullptr;   // while started
    // Counts of start() and stop() calls, failed starts included.
    int starts = 0, stops = 0;
};

class FakeDevice final : public CaptureDevice {
public:
    explicit FakeDevice(FakeCamera& camera) : camera_(camera) {}
    bool has_extension_unit() const override { return true; }
    // Hardware register reads answer the chip id; everything else reads as zero.
    int xu_set(uint8_t selector, const uint8_t* data, std::size_t length) override {
        // Only selector 3 with 64-byte transfers is accepted, and anything else gives ENOENT. A
        // set stores the request that the next get answers.
        if (selector != 3 || length != 64) return ENOENT;
        std::memcpy(request_, data, 64);
        return 0;
    }
    int xu_get(uint8_t selector, uint8_t* data, std::size_t length) override {
        if (selector != 3 || length != 64) return ENOENT;
        std::memset(data, 0, 64);
        // Replies depend only on the last stored request, so a get with no set before it sees a
        // zeroed request.
        if (request_[0] == 0x82 && request_[1] == 0xF0 && request_[2] == 0x14)
            data[1] = static_cast<uint8_t>(camera_.chip_id);
        return 0;
    }
    void lock_exchange() override {}
    void unlock_exchange() override {}
    // An empty depth list makes the device single-pin.
    int pin_count() override { return camera_.depth_modes.empty() ? 1 : 2; }
    int formats(int pin, std::vector<StreamFormat>& out) override {
        // Pin 0 is colour and any other pin is depth. The list is filled even when formats_error
        // is returned.
        out = pin == 0 ? camera_.color_modes : camera_.depth_modes;
        return camera_.formats_error;
    }
    int set_format(int, const StreamFormat&, int fps, int& actual) override {
        // actual_fps 0 echoes the rate asked, and actual is written before any set_format_error is
        // returned.
        actual = camera_.actual_fps != 0 ? camera_.actual_fps : fps;
        return camera_.set_format_error;
    }
    std::optional<StartError> start(std::array<bool, 2>, FrameSink& sink) override {
        ++camera_.starts;
        // A failure at any step before StreamOn returns without keeping the sink, so no frames can
        // be pushed. A StreamOn failure keeps the sink as if streaming had begun.
        if (camera_.start_failure && camera_.start_failure->step != StartStep::StreamOn)
            return camera_.start_failure;
        camera_.sink = &sink;
        return camera_.start_failure;
    }
    void stop() override {
        ++camera_.stops;
        // Clearing the sink lets a test see that the session stopped the stream.
        camera_.sink = nullptr;
    }

private:
    // Refers to the test's FakeCamera, which must outlive the device.
    FakeCamera& camera_;
    uint8_t request_[64] = {};
};

class FakeBackend final : public DeviceBackend {
public:
    explicit FakeBackend(FakeCamera& camera) : camera_(camera) {}
    int list(std::vector<ListedDevice>& out) override {
        // Always lists exactly one device and never fails.
        out = {{"Fake", "\\\\?\\usb#vid_2342&pid_0065&mi_00#fake", "fake"}};
        return 0;
    }
    std::unique_ptr<CaptureDevice> bind(const ListedDevice&, int&) override {
        // Every bind creates a new FakeDevice over the same camera. FakeCamera state is shared
        // across binds, while request_ belongs to each device.
        return std::make_unique<FakeDevice>(camera_);
    }

private:
    FakeCamera& camera_;
};

// One extension-unit transfer as a device saw it.
struct Transfer {
    // true for xu_set, false for xu_get.
    bool set;
    uint8_t selector;
    // Copy of the buffer; for a get, taken after the inner device filled it.
    std::vector<uint8_t> bytes;
};

// Passes everything to another backend's devices and records the extension-unit transfers.
class RecordingBackend final : public DeviceBackend {
public:
    RecordingBackend(std::unique_ptr<DeviceBackend> inner, std::vector<Transfer>& log)
        : inner_(std::move(inner)), log_(log) {}
    int list(std::vector<ListedDevice>& out) override { return inner_->list(out); }
    std::unique_ptr<CaptureDevice> bind(const ListedDevice& device, int& error) override;

private:
    std::unique_ptr<DeviceBackend> inner_;
    // A reference: the vector must outlive this backend and every device it binds.
    std::vector<Transfer>& log_;
};

class RecordingDevice final : public CaptureDevice {
public:
    RecordingDevice(std::unique_ptr<CaptureDevice> inner, std::vector<Transfer>& log)
        : inner_(std::move(inner)), log_(log) {}
    bool has_extension_unit() const override { return inner_->has_extension_unit(); }
    int xu_get(uint8_t selector, uint8_t* data, std::size_t length) override {
        const int e = inner_->xu_get(selector, data, length);
        // Logged after the inner call so the record holds the reply, and logged even when the call
        // failed.
        log_.push_back({false, selector, std::vector<uint8_t>(data, data + length)});
        return e;
    }
    int xu_set(uint8_t selector, const uint8_t* data, std::size_t length) override {
        // Logged before forwarding, so the record shows the bytes as the caller sent them.
        log_.push_back({true, selector, std::vector<uint8_t>(data, data + length)});
        return inner_->xu_set(selector, data, length);
    }
    void lock_exchange() override { inner_->lock_exchange(); }
    void unlock_exchange() override { inner_->unlock_exchange(); }
    int pin_count() override { return inner_->pin_count(); }
    int formats(int pin, std::vector<StreamFormat>& out) override { return inner_->formats(pin, out); }
    int set_format(int pin, const StreamFormat& f, int fps, int& actual) override {
        return inner_->set_format(pin, f, fps, actual);
    }
    std::optional<StartError> start(std::array<bool, 2> pins, FrameSink& sink) override {
        return inner_->start(pins, sink);
    }
    void stop() override { inner_->stop(); }

private:
    std::unique_ptr<CaptureDevice> inner_;
    std::vector<Transfer>& log_;
};

inline std::unique_ptr<CaptureDevice> RecordingBackend::bind(const ListedDevice& device,
                                                             int& error) {
    auto inner = inner_->bind(device, error);
    // A failed inner bind passes through with its error value unchanged.
    if (inner == nullptr) return nullptr;
    // Every wrapped device shares log_, so transfers from all bound devices append to one vector
    // in call order, with no locking.
    return std::make_unique<RecordingDevice>(std::move(inner), log_);
}

}  // namespace kovadi::testing
