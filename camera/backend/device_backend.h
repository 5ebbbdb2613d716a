// The narrow interface between the camera library and whatever delivers the devices: list the
// video input devices, bind one, talk to its extension unit, list and set its stream formats,
// and run its capture streams with a frame callback. The V4L2 backend (real cameras) and the
// emulated backend (ZYTA_EMULATOR) implement it; nothing above it knows which one it has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovadi {

constexpr uint32_t make_fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourccYUY2 = make_fourcc('Y', 'U', 'Y', '2');
constexpr uint32_t kFourccMJPG = make_fourcc('M', 'J', 'P', 'G');

// One stream mode a capture pin offers.
struct StreamFormat {
    int width = 0;
    int height = 0;
    uint32_t fourcc = 0;  // kFourccYUY2, kFourccMJPG, or another code
};

// A video input device as listed: friendly name, device path (empty when it has none) and the
// backend's own key for binding it.
struct ListedDevice {
    std::string friendly_name;
    std::string device_path;
    std::string key;
};

// Where starting the streams failed; each step has its own message.
enum class StartStep {
    RequestBuffers,  // the stream's buffers cannot be requested (or it is busy)
    QueryBuffers,    // ... described
    MapBuffers,      // ... mapped
    StartThread,     // the stream's capture thread cannot be started
    QueueBuffers,    // the buffers cannot be queued
    StreamOn,        // the stream cannot be switched on
};

struct StartError {
    StartStep step;
    int pin;
    int code;  // errno value
};

// Receives frames on the backend's streaming threads (one per pin).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // `data` holds the frame as the device sent it; `time_s` is the sample time in seconds.
    virtual void on_frame(int pin, const uint8_t* data, std::size_t bytes, double time_s) = 0;
    // The stream ended by itself (device unplugged or failing); `error` is an errno value.
    virtual void on_stream_end(int pin, int error) = 0;
};

// One bound device. Extension-unit calls return 0 or an errno value.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;

    virtual bool has_extension_unit() const = 0;
    // Control transfers on the camera's extension unit; `length` is the protocol's length for
    // the selector (a backend pads to what its driver wants).
    virtual int xu_get(uint8_t selector, uint8_t* data, std::size_t length) = 0;
    virtual int xu_set(uint8_t selector, const uint8_t* data, std::size_t length) = 0;
    // Keeps one client's request/reply pairs and flash sequences together, against other
    // sessions and processes.
    virtual void lock_exchange() = 0;
    virtual void unlock_exchange() = 0;

    // Capture pins: 0 colour, 1 depth.
    virtual int pin_count() = 0;
    // The pin's stream modes, in the device's order; 0 or an errno value.
    virtual int formats(int pin, std::vector<StreamFormat>& out) = 0;
    // Sets the pin's mode and asks for `fps`; `actual_fps` receives the rate set. 0 or errno.
    virtual int set_format(int pin, const StreamFormat& format, int fps, int& actual_fps) = 0;
    // Starts the pins marked in `pins` (their formats set before), all or none: after a
    // failure nothing runs, and the error names the step and the pin that failed.
    virtual std::optional<StartError> start(std::array<bool, 2> pins, FrameSink& sink) = 0;
    // Stops the streams and waits for their threads; never calls the sink afterwards.
    virtual void stop() = 0;
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // The video input devices in a stable order; 0, or an errno value when listing fails.
    virtual int list(std::vector<ListedDevice>& out) = 0;
    // Binds a listed device; null when it cannot be opened, with `error` (an errno value)
    // saying why.
    virtual std::unique_ptr<CaptureDevice> bind(const ListedDevice& device, int& error) = 0;
};

// The backend of this process: emulated devices when ZYTA_EMULATOR is set, else V4L2.
std::unique_ptr<DeviceBackend> make_system_backend();

}  // namespace kovadi
