// The process-wide set of emulated devices: read from ZYTA_EMULATOR at the first use, owned
// here for the life of the process (or until reloaded), and listed to the USB presence
// listing instead of real devices.
#include <zyta/sim/emulated_device.h>
#include <zyta/usb_presence.h>

#include "truth_writer.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zyta::sim {
namespace {

struct Registry {
    std::mutex mutex;
    bool loaded = false;
    std::vector<std::shared_ptr<EmulatedDevice>> devices;
    std::string error;

    void load_locked() {
        // Devices still streaming for someone keep running on their own until released.
        devices.clear();
        error.clear();
        const char* setting = std::getenv("ZYTA_EMULATOR");
        auto descriptions =
            descriptions_for_emulator_setting(setting != nullptr ? setting : "", error);
        if (!descriptions) {
            std::fprintf(stderr, "emulated devices: %s\n", error.c_str());
        } else {
            for (std::size_t i = 0; i < descriptions->size(); ++i)
                devices.push_back(
                    std::make_shared<EmulatedDevice>((*descriptions)[i], static_cast<int>(i)));
        }
        const char* truth = std::getenv("ZYTA_EMULATOR_TRUTH");
        const std::string truth_path = truth != nullptr ? truth : "";
        if (!truth_writer().open(truth_path))
            std::fprintf(stderr, "emulated devices: ZYTA_EMULATOR_TRUTH=%s cannot be written\n",
                         truth_path.c_str());
        loaded = true;
    }

    std::vector<std::shared_ptr<EmulatedDevice>> snapshot() {
        std::lock_guard lock(mutex);
        if (!loaded) load_locked();
        return devices;
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::vector<std::string> list_emulated_instance_ids() {
    std::vector<std::string> ids;
    for (const auto& device : present_emulated_devices()) ids.push_back(device->instance_id());
    return ids;
}

// The USB listing asks us whenever ZYTA_EMULATOR is set.
const bool lister_installed = [] {
    platform::usb::set_emulated_lister(&list_emulated_instance_ids);
    return true;
}();

}  // namespace

std::vector<std::shared_ptr<EmulatedDevice>> emulated_devices() { return registry().snapshot(); }

std::vector<std::shared_ptr<EmulatedDevice>> present_emulated_devices() {
    auto devices = registry().snapshot();
    std::erase_if(devices, [](const auto& d) { return !d->present(); });
    return devices;
}

std::string emulator_error() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.loaded) r.load_locked();
    return r.error;
}

void reload_emulated_devices() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.load_locked();
}

}  // namespace zyta::sim
