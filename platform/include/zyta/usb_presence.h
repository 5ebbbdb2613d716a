// Which USB devices are present: the list plug detection works from. Real devices come from
// sysfs (/sys/bus/usb/devices, root redirected by ZYTA_SYSFS_ROOT for tests); when
// ZYTA_EMULATOR is set, the emulated devices are listed instead, through a hook that the
// emulator installs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <zyta/export.h>

namespace zyta::platform::usb {

struct Device {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::string serial;       // empty when the device has none
    std::string product;      // USB product string, may be empty
    std::string manufacturer; // may be empty
    std::string sysfs_name;   // e.g. "1-1.2"
    std::string instance_id;  // USB\VID_2342&PID_0065\ZY00000001
};

// The sysfs root in use: $ZYTA_SYSFS_ROOT, or "/sys".
ZYTA_PLATFORM_API std::filesystem::path sysfs_root();

// The USB instance id of a device: "USB\VID_%04X&PID_%04X\" and its serial number, or its
// sysfs name when it has no serial number.
ZYTA_PLATFORM_API std::string instance_id(uint16_t vendor_id, uint16_t product_id,
                                          const std::string& serial_or_location);

// Present USB devices read from sysfs (interfaces and hubs' ports without ids are skipped).
ZYTA_PLATFORM_API std::vector<Device> list_sysfs_devices();

// Instance ids of the present devices: emulated ones when ZYTA_EMULATOR is set, real ones
// otherwise.
ZYTA_PLATFORM_API std::vector<std::string> list_instance_ids();

using EmulatedLister = std::vector<std::string> (*)();
// Installed by the emulated device registry; null removes it. Returns the lister it replaces
// (a test that installs its own puts that one back).
ZYTA_PLATFORM_API EmulatedLister set_emulated_lister(EmulatedLister lister);

// True when ZYTA_EMULATOR is set and not empty.
ZYTA_PLATFORM_API bool emulator_active();

} // namespace zyta::platform::usb
