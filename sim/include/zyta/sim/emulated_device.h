// An emulated camera: the device's side of everything a real one offers the camera library.
//
// - Extension unit (depth cameras only): the register protocol on selectors 2, 3 and 5
//   (hardware, firmware and sensor registers) and the flash protocol on selectors 10 (lock),
//   11 (command header) and 12 (data) over a small file system (directory, files 0, 1, 50 +
//   ZD table index). Controls answer like a UVC device: 0, or an errno value (ENODEV once
//   unplugged, ENOENT for a control the device lacks, EPIPE for a refused transfer).
// - Capture: pin 0 (colour) and, on depth cameras, pin 1 (depth: YUY2 of half the colour
//   width, one disparity byte per colour pixel). Frames come from the device's scene source,
//   encoded by the device (BT.601 YUY2 or MJPG, disparity through its own ZD table, serials
//   embedded) and are delivered on the device's own streaming threads, one per pin.
// - Faults from the description make it misbehave as real devices do.
//
// Thread-safe: the extension unit may be used while streaming.
#pragma once

#include <zyta/export.h>
#include <zyta/sim/device_description.h>
#include <zyta/sim/scene_source.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zyta::sim {

// Receives delivered frames; called on the device's streaming threads, which must not be
// blocked for long and must not call EmulatedDevice::stop().
class ZYTA_PLATFORM_API EmulatedFrameSink {
public:
    virtual ~EmulatedFrameSink();
    // `time_s`: seconds since the streams started.
    virtual void on_frame(int pin, const uint8_t* data, std::size_t bytes, double time_s) = 0;
    // The stream ended on its own (the device was unplugged); `error` is an errno value.
    virtual void on_stream_end(int pin, int error) = 0;
};

struct StreamRequest {
    bool enabled = false;
    StreamMode mode;  // one of the pin's modes
};

class EmulatedFrameProducer;
class EmulatedExtensionUnit;
class EmulatedStreams;

class ZYTA_PLATFORM_API EmulatedDevice {
public:
    EmulatedDevice(DeviceDescription description, int index);
    ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    const DeviceDescription& description() const { return description_; }
    int index() const { return index_; }
    // "\\?\usb#vid_2342&pid_0065&mi_00#emu0#{...}": the device path a capture device has.
    std::string device_path() const;
    // "USB\VID_2342&PID_0065\ZY00000001": what the USB device listing shows.
    std::string instance_id() const;

    // Plugged in? An unplugged device fails every transfer and is not listed.
    bool present() const { return present_.load(); }
    void set_present(bool present);

    // ---- Extension unit: 0 or an errno value. `length` must be the control's length (64 for
    // the register selectors, 1 for the lock, 16 for the command header, up to 64 for data).
    bool has_extension_unit() const { return description_.has_extension_unit; }
    int xu_get(uint8_t selector, uint8_t* data, std::size_t length);
    int xu_set(uint8_t selector, const uint8_t* data, std::size_t length);
    // Keeps request/reply pairs and whole flash sequences of one client together.
    std::mutex& exchange_mutex() { return exchange_mutex_; }

    // Register and flash contents, as the device holds them now (tests, tools).
    uint8_t hw_register(uint16_t address) const;
    uint16_t fw_register(uint8_t address) const;
    std::vector<uint8_t> flash_file(int file_id) const;  // empty when absent

    // ---- Capture
    int pin_count() const { return description_.kind == DeviceKind::DepthCamera ? 2 : 1; }
    const std::vector<StreamMode>& modes(int pin) const;
    // The frame rate the device runs at when `requested` is asked for (a higher one is
    // replaced by the device's highest rate).
    int frame_rate_for(int requested) const;
    // Starts the enabled pins at `fps` (see frame_rate_for). 0, or EBUSY (already streaming),
    // ENODEV (unplugged), EINVAL (no pin enabled or a mode the pin does not offer).
    int start(const std::array<StreamRequest, 2>& pins, int fps, EmulatedFrameSink& sink);
    // Stops the streams and waits for the streaming threads; safe to call when stopped.
    void stop();
    bool streaming() const;

    // Serials are 16-bit when the chip is of family 2 and hardware register 0xF0FE has bit 2
    // clear, 8-bit otherwise.
    bool sixteen_bit_serials() const;

private:
    DeviceDescription description_;
    int index_;
    std::atomic<bool> present_{true};
    std::mutex exchange_mutex_;
    std::unique_ptr<EmulatedExtensionUnit> xu_;
    mutable std::mutex streams_mutex_;
    std::unique_ptr<EmulatedStreams> streams_;
    // Encoded frames survive the streams: a re-open of the same mode replays them.
    std::shared_ptr<EmulatedFrameProducer> producer_;
};

// ---- The process-wide set of emulated devices (ZYTA_EMULATOR) ------------------------------

// Every described device (present or not), in description order. The setting is read at
// the first call; reload_emulated_devices() reads it again (tests and tools).
ZYTA_PLATFORM_API std::vector<std::shared_ptr<EmulatedDevice>> emulated_devices();
// Only the plugged-in ones.
ZYTA_PLATFORM_API std::vector<std::shared_ptr<EmulatedDevice>> present_emulated_devices();
// What was wrong with ZYTA_EMULATOR, or empty.
ZYTA_PLATFORM_API std::string emulator_error();
// Reads ZYTA_EMULATOR (and ZYTA_EMULATOR_TRUTH) again and replaces the devices; devices still
// held elsewhere keep working until released.
ZYTA_PLATFORM_API void reload_emulated_devices();

}  // namespace zyta::sim
