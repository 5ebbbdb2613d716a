/*
 * Turns a JSON document of the form {"devices": [...]} into emulated device descriptions, and
 * builds the default depth camera and webcam that each description starts from. The per-field
 * readers validate one value each and throw FieldError carrying a dotted path such as
 * devices[2].color_modes[0].width. parse_device_descriptions catches that error once and turns it
 * into the error string, so one bad field rejects the whole list.
 * descriptions_for_emulator_setting maps the ZYTA_EMULATOR value to either a single default device
 * or a description file.
 */
#include <zyta/file_contents.h>
#include <zyta/sim/device_description.h>
#include <zyta/text_numbers.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace zyta::sim {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxTextLength = 60;  // serial and firmware texts fit one flash record
// Enforced by modes(), whose message spells out 48; change both together.
constexpr std::size_t kMaxModes = 48;

// Both default devices share these colour modes.
std::vector<StreamMode> default_color_modes() {
    return {{640, 480, PixelFormat::YUY2}, {320, 240, PixelFormat::YUY2},
            {640, 480, PixelFormat::MJPG}};
}

// A failure while reading one field; carries the field's path for the message.
struct FieldError {
    // The full message, already prefixed with the quoted field path.
    std::string what;
};

// Every reader reports through here. The throw unwinds straight to parse_device_descriptions, so
// callers never check a return value after calling it.
[[noreturn]] void fail(const std::string& field, const std::string& what) {
    throw FieldError{"\"" + field + "\": " + what};
}

// Accepts a JSON integer or a string run through platform::parse_int. Floats, booleans, null and a
// missing value (passed in as json()) all fail with the same message. The range lo..hi is
// inclusive on both ends.
int64_t integer(const json& value, const std::string& field, int64_t lo, int64_t hi) {
    std::optional<int64_t> n;
    if (value.is_number_integer()) {
        n = value.get<int64_t>();
    } else if (value.is_string()) {
        n = platform::parse_int(value.get<std::string>());
    }
    if (!n) fail(field, "expected an integer (decimal, or hexadecimal with 0x)");
    if (*n < lo || *n > hi)
        fail(field, "value " + std::to_string(*n) + " is outside " + std::to_string(lo) + ".." +
                        std::to_string(hi));
    return *n;
}

// The length is counted in bytes. Any byte outside 0x20..0x7E is rejected whether char is signed
// or not: with signed char, bytes from 0x80 up are negative and fail the lower bound.
std::string text(const json& value, const std::string& field, std::size_t max_length) {
    if (!value.is_string()) fail(field, "expected a string");
    std::string s = value.get<std::string>();
    if (s.size() > max_length) fail(field, "longer than " + std::to_string(max_length));
    for (char c : s)
        if (c < 0x20 || c > 0x7E) fail(field, "only printable ASCII characters are allowed");
    return s;
}

bool boolean(const json& value, const std::string& field) {
    if (!value.is_boolean()) fail(field, "expected true or false");
    return value.get<bool>();
}

// Width must lie in 2..4096 and be even; height must lie in 1..4096. A missing format means YUY2.
// A format that is present but not a string makes value() throw a json exception, which the outer
// catch in parse_device_descriptions reports.
std::vector<StreamMode> modes(const json& value, const std::string& field) {
    if (!value.is_array()) fail(field, "expected an array of modes");
    if (value.size() > kMaxModes) fail(field, "more than 48 modes");
    std::vector<StreamMode> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string f = field + "[" + std::to_string(i) + "]";
        const json& m = value[i];
        if (!m.is_object()) fail(f, "expected {\"width\", \"height\", \"format\"}");
        StreamMode mode;
        mode.width = static_cast<int>(integer(m.value("width", json()), f + ".width", 2, 4096));
        mode.height = static_cast<int>(integer(m.value("height", json()), f + ".height", 1, 4096));
        if (mode.width % 2 != 0) fail(f + ".width", "must be even (YUY2 pixel pairs)");
        std::string format = m.value("format", std::string("YUY2"));
        if (format == "YUY2") {
            mode.format = PixelFormat::YUY2;
        } else if (format == "MJPG") {
            mode.format = PixelFormat::MJPG;
        } else {
            fail(f + ".format", "expected \"YUY2\" or \"MJPG\"");
        }
        out.push_back(mode);
    }
    return out;
}

// The string "builtin" selects builtin_zd_table for this index. Anything else must be an array of
// exactly 256 integers in 0..65535.
std::vector<uint16_t> zd_table(const json& value, const std::string& field, int index) {
    if (value.is_string() && value.get<std::string>() == "builtin") return builtin_zd_table(index);
    if (!value.is_array() || value.size() != 256)
        fail(field, "expected \"builtin\" or an array of 256 distances in mm");
    std::vector<uint16_t> table;
    for (std::size_t i = 0; i < 256; ++i)
        table.push_back(static_cast<uint16_t>(
            integer(value[i], field + "[" + std::to_string(i) + "]", 0, 0xFFFF)));
    return table;
}

// Only the six named keys are accepted and any other key fails. Faults that are not mentioned keep
// DeviceFaults' own defaults.
DeviceFaults faults(const json& value, const std::string& field) {
    if (!value.is_object()) fail(field, "expected an object");
    DeviceFaults f;
    for (const auto& [key, v] : value.items()) {
        const std::string k = field + "." + key;
        if (key == "stall_after_frames") {
            f.stall_after_frames = static_cast<int>(integer(v, k, 0, 1 << 30));
        } else if (key == "fw_write_busy") {
            f.fw_write_busy = boolean(v, k);
        } else if (key == "flash_lock_denied") {
            f.flash_lock_denied = boolean(v, k);
        } else if (key == "flash_read_fails") {
            f.flash_read_fails = boolean(v, k);
        } else if (key == "drop_every_nth_frame") {
            int n = static_cast<int>(integer(v, k, 0, 1 << 30));
            // Zero turns dropping off. With n = 3, every third frame would be dropped.
            if (n == 1) fail(k, "1 would drop every frame; use 0 (off) or 2 and more");
            f.drop_every_nth_frame = n;
        } else if (key == "unplug_after_ms") {
            f.unplug_after_ms = static_cast<int>(integer(v, k, 0, 1 << 30));
        } else {
            fail(k, "unknown fault");
        }
    }
    return f;
}

// The kind is read first because it picks the defaults that all later fields overwrite. Fields
// that are absent or null keep those defaults. Example: {"kind": "webcam", "fps": 15} yields
// default_webcam() with fps 15.
DeviceDescription device(const json& d, const std::string& field) {
    if (!d.is_object()) fail(field, "expected an object");
    DeviceKind kind = DeviceKind::DepthCamera;
    if (d.contains("kind")) {
        // A kind that is not a string becomes "", so it fails the check below rather than
        // defaulting to a depth camera.
        std::string k = d["kind"].is_string() ? d["kind"].get<std::string>() : "";
        if (k == "webcam") {
            kind = DeviceKind::Webcam;
        } else if (k != "depth-camera") {
            fail(field + ".kind", "expected \"depth-camera\" or \"webcam\"");
        }
    }
    DeviceDescription out = kind == DeviceKind::Webcam ? default_webcam() : default_depth_camera();
    auto has = [&](const char* key) { return d.contains(key) && !d[key].is_null(); };
    auto f = [&](const char* key) { return field + "." + key; };
    if (has("name")) out.name = text(d["name"], f("name"), 120);
    if (has("vid")) out.vid = static_cast<uint16_t>(integer(d["vid"], f("vid"), 0, 0xFFFF));
    if (has("pid")) out.pid = static_cast<uint16_t>(integer(d["pid"], f("pid"), 0, 0xFFFF));
    if (has("serial")) out.serial = text(d["serial"], f("serial"), kMaxTextLength);
    if (has("chip_id"))
        out.chip_id = static_cast<uint8_t>(integer(d["chip_id"], f("chip_id"), 0, 0xFF));
    if (has("hw_registers")) {
        if (!d["hw_registers"].is_object()) fail(f("hw_registers"), "expected an object");
        for (const auto& [key, v] : d["hw_registers"].items()) {
            // JSON object keys are always strings, so addresses go through parse_int. Only the
            // registers named are written; the rest keep the default values.
            auto address = platform::parse_int(key);
            if (!address || *address < 0 || *address > 0xFFFF)
                fail(f("hw_registers"), "bad register address \"" + key + "\"");
            out.hw_registers[static_cast<uint16_t>(*address)] = static_cast<uint8_t>(
                integer(v, f("hw_registers") + "." + key, 0, 0xFF));
        }
    }
    if (has("fw_registers")) {
        if (!d["fw_registers"].is_object()) fail(f("fw_registers"), "expected an object");
        for (const auto& [key, v] : d["fw_registers"].items()) {
            auto address = platform::parse_int(key);
            if (!address || *address < 0 || *address > 0xFF)
                fail(f("fw_registers"), "bad register address \"" + key + "\"");
            out.fw_registers[static_cast<uint8_t>(*address)] = static_cast<uint16_t>(
                integer(v, f("fw_registers") + "." + key, 0, 0xFFFF));
        }
    }
    if (has("firmware_text"))
        out.firmware_text = text(d["firmware_text"], f("firmware_text"), kMaxTextLength);
    if (has("descriptor_byte54"))
        out.descriptor_byte54 =
            static_cast<int>(integer(d["descriptor_byte54"], f("descriptor_byte54"), 0, 0xFF));
    // Each index from 0 to 9 that is given replaces that one table. Indices not given keep the
    // defaults' tables.
    if (has("zd_tables")) {
        if (!d["zd_tables"].is_object()) fail(f("zd_tables"), "expected an object");
        for (const auto& [key, v] : d["zd_tables"].items()) {
            auto index = platform::parse_int(key);
            if (!index || *index < 0 || *index > 9)
                fail(f("zd_tables"), "table index \"" + key + "\" is not 0..9");
            out.zd_tables[static_cast<int>(*index)] =
                zd_table(v, f("zd_tables") + "." + key, static_cast<int>(*index));
        }
    }
    // A list that is given replaces the default list as a whole and is not merged with it.
    if (has("color_modes")) out.color_modes = modes(d["color_modes"], f("color_modes"));
    if (has("depth_modes")) out.depth_modes = modes(d["depth_modes"], f("depth_modes"));
    if (has("fps")) out.fps = static_cast<int>(integer(d["fps"], f("fps"), 1, 1000));
    if (has("scene")) {
        if (!d["scene"].is_string()) fail(f("scene"), "expected a string");
        out.scene = d["scene"].get<std::string>();
    }
    if (has("faults")) out.faults = faults(d["faults"], f("faults"));
    // Checked after all overrides, so an explicit "color_modes": [] is rejected.
    if (out.color_modes.empty()) fail(f("color_modes"), "a device needs at least one colour mode");
    // A webcam never has depth modes, even if the description lists some.
    if (kind == DeviceKind::Webcam) out.depth_modes.clear();
    return out;
}

}  // namespace

// Entry 0 is 250. Entries 1..flat are 10000, and later entries are numerator / (d - 1) with
// integer division. Index 0 at d = 7 gives 52584 / 6 = 8764; index 1 at d = 4 gives 23610 / 3 =
// 7870. Every index except 0 gets the second curve.
std::vector<uint16_t> builtin_zd_table(int index) {
    // Flat at 10000 mm for the first disparities, then inversely proportional to disparity.
    const int flat = index == 0 ? 6 : 3;
    const int numerator = index == 0 ? 52584 : 23610;
    std::vector<uint16_t> table(256);
    table[0] = 250;
    for (int d = 1; d < 256; ++d)
        table[d] = static_cast<uint16_t>(d <= flat ? 10000 : numerator / (d - 1));
    return table;
}

// Starting point for depth-camera descriptions. device() overwrites whichever fields the JSON
// provides.
DeviceDescription default_depth_camera(std::string scene) {
    DeviceDescription d;
    d.kind = DeviceKind::DepthCamera;
    d.name = "Zytacam 3D USB";
    d.vid = 0x2342;
    d.pid = 0x0065;
    d.serial = "ZY00000001";
    d.has_extension_unit = true;
    d.chip_id = 0x19;
    d.hw_registers = {{0xF0FE, 0x00}};
    d.fw_registers = {{0, 1}, {1, 2}, {3, 7}, {4, 1}};
    d.firmware_text = "1.2.7.0";
    d.descriptor_byte54 = 6;
    d.zd_tables = {{0, builtin_zd_table(0)}, {1, builtin_zd_table(1)}};
    d.color_modes = default_color_modes();
    d.depth_modes = {{320, 480, PixelFormat::YUY2}, {160, 240, PixelFormat::YUY2},
                     {320, 480, PixelFormat::MJPG}};
    d.fps = 30;
    d.scene = std::move(scene);
    return d;
}

// Fields not set here, such as chip_id, registers and depth modes, keep DeviceDescription's own
// defaults.
DeviceDescription default_webcam(std::string scene) {
    DeviceDescription d;
    d.kind = DeviceKind::Webcam;
    d.name = "Emulated Webcam";
    d.vid = 0x1209;
    d.pid = 0x0001;
    d.serial = "WC00000001";
    d.has_extension_unit = false;
    d.color_modes = default_color_modes();
    d.fps = 30;
    d.scene = std::move(scene);
    return d;
}

// Works in two stages: syntax first, then per-device validation. error is written only when
// nullopt is returned. An empty devices array succeeds with an empty list.
std::optional<std::vector<DeviceDescription>> parse_device_descriptions(std::string_view json_text,
                                                                        std::string& error) {
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::exception& e) {
        error = std::string("not valid JSON: ") + e.what();
        return std::nullopt;
    }
    if (!root.is_object() || !root.contains("devices") || !root["devices"].is_array()) {
        error = "expected an object with a \"devices\" array";
        return std::nullopt;
    }
    std::vector<DeviceDescription> out;
    try {
        for (std::size_t i = 0; i < root["devices"].size(); ++i)
            out.push_back(device(root["devices"][i], "devices[" + std::to_string(i) + "]"));
    } catch (const FieldError& e) {
        error = e.what;
        return std::nullopt;
    } catch (const json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<DeviceDescription>> load_device_descriptions(
    const std::filesystem::path& file, std::string& error) {
    std::string reason;
    const auto text = platform::read_file_text(file.string(), reason);
    if (!text) {
        error = file.string() + ": cannot be read (" + reason + ")";
        return std::nullopt;
    }
    auto devices = parse_device_descriptions(*text, error);
    // The file name is prefixed to whatever error the parser reported.
    if (!devices) error = file.string() + ": " + error;
    return devices;
}

// An empty value means no emulated devices and counts as success. The prefixes are tested before
// the .json suffix, so "scene:x.json" names a scene. Scene names are not checked here; an unknown
// name only fails later, when the scene is loaded.
std::optional<std::vector<DeviceDescription>> descriptions_for_emulator_setting(
    std::string_view value, std::string& error) {
    if (value.empty()) return std::vector<DeviceDescription>{};
    // Returns the part of the value after the prefix, e.g. "hands" from "webcam:hands".
    auto argument = [&](std::string_view prefix) { return std::string(value.substr(prefix.size())); };
    if (value.starts_with("scene:")) {
        if (argument("scene:").empty()) {
            error = "ZYTA_EMULATOR=scene:NAME needs a scene name";
            return std::nullopt;
        }
        return std::vector<DeviceDescription>{default_depth_camera("builtin:" + argument("scene:"))};
    }
    if (value.starts_with("webcam:")) {
        if (argument("webcam:").empty()) {
            error = "ZYTA_EMULATOR=webcam:NAME needs a scene name";
            return std::nullopt;
        }
        return std::vector<DeviceDescription>{default_webcam("builtin:" + argument("webcam:"))};
    }
    if (value.ends_with(".json")) return load_device_descriptions(std::string(value), error);
    error = "ZYTA_EMULATOR='" + std::string(value) +
            "': expected scene:NAME, webcam:NAME or a device description .json file";
    return std::nullopt;
}

}  // namespace zyta::sim
