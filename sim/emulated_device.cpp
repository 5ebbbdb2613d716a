/*
 * EmulatedDevice turns a DeviceDescription into a simulated camera. The constructor creates a
 * frame producer for the described scene, swaps in any ZD tables the producer reports for its
 * source, and builds an extension unit only when the description has one. Register, flash and
 * extension-unit calls go to that unit: they return ENODEV while the device is absent, ENOENT when
 * there is no unit, and zeros or empty data for reads without one. start checks the requested
 * pins, configures and starts the producer, and then runs EmulatedStreams; stop takes both down
 * again, and the destructor calls it.
 */
#include <zyta/sim/emulated_device.h>

#include "emulated_extension_unit.h"
#include "emulated_streams.h"
#include "frame_producer.h"

#include <cerrno>
#include <cstdio>

namespace zyta::sim {
namespace {

// Only width, height and format are compared; the frame rate is chosen separately by
// frame_rate_for.
bool offers(const std::vector<StreamMode>& modes, const StreamMode& wanted) {
    for (const StreamMode& m : modes)
        if (m.width == wanted.width && m.height == wanted.height && m.format == wanted.format)
            return true;
    return false;
}

}  // namespace

EmulatedFrameSink::~EmulatedFrameSink() = default;

EmulatedDevice::EmulatedDevice(DeviceDescription description, int index)
    : description_(std::move(description)),
      index_(index),
      producer_(std::make_shared<EmulatedFrameProducer>(description_.scene, index)) {
    // Replayed frames carry the disparities of the camera that recorded them: the device
    // answers with that camera's ZD tables, so that they decode to the distances they meant.
    for (int table_index = 0; table_index < 2; ++table_index) {
        std::array<uint16_t, 256> table{};
        // A table replaces the described one only when the producer reports it; otherwise the
        // described table stays.
        if (producer_->source_zd_table(table_index, table))
            description_.zd_tables[table_index].assign(table.begin(), table.end());
    }
    // This runs after the tables are replaced, so the flash files built from description_ (files
    // 50 + i) hold the same tables the frames were recorded with.
    if (description_.has_extension_unit)
        xu_ = std::make_unique<EmulatedExtensionUnit>(description_);
}

EmulatedDevice::~EmulatedDevice() { stop(); }

std::string EmulatedDevice::device_path() const {
    char path[128];
    std::snprintf(path, sizeof path,
                  "\\\\?\\usb#vid_%04x&pid_%04x&mi_00#emu%d#{e5323777-f976-4f5b-9b55-b94699c46e44}",
                  description_.vid, description_.pid, index_);
    return path;
}

std::string EmulatedDevice::instance_id() const {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "USB\\VID_%04X&PID_%04X\\", description_.vid,
                  description_.pid);
    // For example, vid 0x1234, pid 0x0042 and serial "A1" give "USB\VID_1234&PID_0042\A1", with
    // the hex digits in upper case.
    return prefix + description_.serial;
}

void EmulatedDevice::set_present(bool present) { present_.store(present); }

int EmulatedDevice::xu_get(uint8_t selector, uint8_t* data, std::size_t length) {
    // Presence is checked first, so an unplugged device reports ENODEV even when it has no
    // extension unit.
    if (!present()) return ENODEV;
    if (xu_ == nullptr) return ENOENT;
    return xu_->get(selector, data, length);
}

int EmulatedDevice::xu_set(uint8_t selector, const uint8_t* data, std::size_t length) {
    if (!present()) return ENODEV;
    if (xu_ == nullptr) return ENOENT;
    return xu_->set(selector, data, length);
}

uint8_t EmulatedDevice::hw_register(uint16_t address) const {
    return xu_ != nullptr ? xu_->hw_register(address) : 0;
}

uint16_t EmulatedDevice::fw_register(uint8_t address) const {
    return xu_ != nullptr ? xu_->fw_register(address) : 0;
}

std::vector<uint8_t> EmulatedDevice::flash_file(int file_id) const {
    return xu_ != nullptr ? xu_->file(file_id) : std::vector<uint8_t>{};
}

const std::vector<StreamMode>& EmulatedDevice::modes(int pin) const {
    return pin == 0 ? description_.color_modes : description_.depth_modes;
}

int EmulatedDevice::frame_rate_for(int requested) const {
    // With fps 30, a request of 0 or 60 gives 30, and a request of 15 gives 15.
    if (requested <= 0 || requested > description_.fps) return description_.fps;
    return requested;
}

bool EmulatedDevice::sixteen_bit_serials() const {
    return has_extension_unit() && chip_family_of(description_.chip_id) == 2 &&
           (hw_register(0xF0FE) & 0x04) == 0;
}

int EmulatedDevice::start(const std::array<StreamRequest, 2>& pins, int fps,
                          EmulatedFrameSink& sink) {
    // The lock covers the whole start, so a second start that overlaps it sees streams_ already
    // set and returns EBUSY.
    std::lock_guard lock(streams_mutex_);
    if (!present()) return ENODEV;
    if (streams_ != nullptr) return EBUSY;
    if (!pins[0].enabled && !pins[1].enabled) return EINVAL;
    for (int pin = 0; pin < 2; ++pin)
        if (pins[pin].enabled && (pin >= pin_count() || !offers(modes(pin), pins[pin].mode)))
            return EINVAL;
    const int rate = frame_rate_for(fps);
    // The producer has to be configured before the streams are built, because EmulatedStreams
    // sizes its buffers from producer_->max_bytes.
    producer_->configure(pins, rate, description_.zd_tables);
    producer_->start();
    streams_ = std::make_unique<EmulatedStreams>(*this, *producer_, pins, rate, sink);
    streams_->start();
    return 0;
}

void EmulatedDevice::stop() {
    std::unique_ptr<EmulatedStreams> streams;
    {
        std::lock_guard lock(streams_mutex_);
        // The streams are moved out under the lock and stopped outside it, so joining their
        // threads does not block streaming() or another stop.
        streams = std::move(streams_);
    }
    if (streams != nullptr) streams->stop();
    // The producer is stopped even when no streams were running.
    if (producer_ != nullptr) producer_->stop();
}

bool EmulatedDevice::streaming() const {
    std::lock_guard lock(streams_mutex_);
    return streams_ != nullptr;
}

}  // namespace zyta::sim
