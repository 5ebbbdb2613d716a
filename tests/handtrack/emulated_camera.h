// Emulated cameras for the depth library's stream tests: a folder of device description and
// scene files that ZYTA_EMULATOR points at while the object lives, and a host array for
// ZYTA_LoadObjectTrace.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zyta/sim/emulated_device.h>
#include <zytacam/zytacam.h>

namespace zyta::handtrack::testing {

// The push scene's hand held still at its nearest (440 mm, pointing at the camera) before a
// person at 1 m: every frame the emulator renders shows it near, however slowly a loaded or
// sanitized machine renders. A short loop, so every frame is soon in the emulator's cache.
inline constexpr const char* kNearHandScene = R"({"name": "near", "seed": 107, "duration_ms": 100,
    "person": {"position": [0, 20, 1000]},
    "sensor": {"noise": 2.0, "depth_noise_mm": 1.5, "holes": 0.15},
    "hands": [{"side": "right", "tremor_mm": 0.3, "keys": [
        {"t_ms": 0, "position": [-10, 70, 440], "pose": "point", "pitch": 50}]}]})";

class EmulatedDevices {
public:
    explicit EmulatedDevices(const std::string& name)
        : dir_(std::filesystem::temp_directory_path() /
               ("zyta-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~EmulatedDevices() {
        unsetenv("ZYTA_EMULATOR");
        zyta::sim::reload_emulated_devices();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    EmulatedDevices(const EmulatedDevices&) = delete;
    EmulatedDevices& operator=(const EmulatedDevices&) = delete;

    // Writes a scene file; returns the scene name a device description takes ("file:PATH").
    std::string scene(const std::string& name, const std::string& json) const {
        const std::filesystem::path file = dir_ / (name + ".json");
        std::ofstream(file) << json;
        return "file:" + file.string();
    }
    // Plugs in the devices of a description file's "devices" array; returns the emulator's
    // complaint about it ("" when none).
    std::string use(const std::string& devices_json) const {
        const std::filesystem::path file = dir_ / "devices.json";
        std::ofstream(file) << R"({"devices": )" << devices_json << "}";
        setenv("ZYTA_EMULATOR", file.c_str(), 1);
        zyta::sim::reload_emulated_devices();
        return zyta::sim::emulator_error();
    }
    // One depth camera at `fps` playing a hand held near it.
    std::string use_near_hand_camera(int fps) const {
        return use(R"([{"kind": "depth-camera", "fps": )" + std::to_string(fps) +
                   R"(, "scene": ")" + scene("near", kNearHandScene) + R"("}])");
    }

private:
    std::filesystem::path dir_;
};

// A host array for ZYTA_LoadObjectTrace.
struct TraceArray {
    ZytaTraceArray base{&TraceArray::resize};
    std::vector<ZytaTracePoint> points;
    static ZytaTracePoint* resize(ZytaTraceArray* self, int count) {
        auto* array = reinterpret_cast<TraceArray*>(self);
        array->points.resize(std::size_t(count));
        return array->points.data();
    }
};

} // namespace zyta::handtrack::testing
