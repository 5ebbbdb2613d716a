// What an emulated device is: its identity, registers, flash contents, stream modes, scene
// and faults, with the defaults of the default depth camera and the default webcam, and the
// reader of device description files (JSON, documented in docs/emulated-devices.md).
#pragma once

#include <zyta/export.h>
#include <zyta/sim/scene_source.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zyta::sim {

enum class DeviceKind { DepthCamera, Webcam };

// Ways an emulated device misbehaves, as real ones do; all off by default.
struct DeviceFaults {
    int stall_after_frames = 0;    // after N frames repeat the last frame (same serials)
    bool fw_write_busy = false;    // every firmware-register write answers "busy"
    bool flash_lock_denied = false;  // every flash lock answers token 0
    bool flash_read_fails = false;   // every flash data transfer fails
    int drop_every_nth_frame = 0;  // skip every Nth frame (serials jump by 2)
    int unplug_after_ms = 0;       // disappear T ms after the streams start
};

struct DeviceDescription {
    DeviceKind kind = DeviceKind::DepthCamera;
    std::string name;  // friendly name
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serial;
    bool has_extension_unit = true;  // false for webcams: no registers, no flash
    uint8_t chip_id = 0;             // hardware register 0xF014
    std::map<uint16_t, uint8_t> hw_registers;  // 8-bit hardware registers by address
    std::map<uint8_t, uint16_t> fw_registers;  // firmware registers by address
    std::string firmware_text;
    int descriptor_byte54 = 6;
    // ZD tables by index (flash file 50 + index): distance in mm per disparity value.
    std::map<int, std::vector<uint16_t>> zd_tables;
    std::vector<StreamMode> color_modes;  // pin 0
    std::vector<StreamMode> depth_modes;  // pin 1 (width in YUY2 pixels: half the colour's)
    int fps = 30;                         // the highest rate the device delivers
    std::string scene;                    // "builtin:NAME", "file:PATH", "recording:PATH", ...
    DeviceFaults faults;
};

// The default depth camera and the default webcam, each playing `scene`.
ZYTA_PLATFORM_API DeviceDescription default_depth_camera(std::string scene = "builtin:hand-wave");
ZYTA_PLATFORM_API DeviceDescription default_webcam(std::string scene = "builtin:hand-wave");

// The built-in ZD tables the default camera carries: index 0 for 640-wide modes, 1 for
// 320-wide modes.
ZYTA_PLATFORM_API std::vector<uint16_t> builtin_zd_table(int index);

// Reads a description file's text. Missing fields take the defaults of the device's kind; a
// partial "faults" object merges with "all off". On failure returns nothing and says what was
// wrong in `error` (with the device number and field).
ZYTA_PLATFORM_API std::optional<std::vector<DeviceDescription>> parse_device_descriptions(
    std::string_view json_text, std::string& error);
ZYTA_PLATFORM_API std::optional<std::vector<DeviceDescription>> load_device_descriptions(
    const std::filesystem::path& file, std::string& error);

// The devices a ZYTA_EMULATOR value asks for: "scene:NAME", "webcam:NAME" or a path to a
// ".json" description file. Empty value: no devices.
ZYTA_PLATFORM_API std::optional<std::vector<DeviceDescription>> descriptions_for_emulator_setting(
    std::string_view value, std::string& error);

}  // namespace zyta::sim
