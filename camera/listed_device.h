// What enumeration found out about each listed video input device, and why one is no camera
// the library can use, in words for people: the tools list every device with its reason, and
// the session's log says why a device cannot be opened.
#pragma once

#include <cstdint>
#include <string>

namespace kovadi {

struct ListedDeviceState {
    std::string name; // "Zytacam 3D USB:vid_2342 pid_0065"
    uint16_t vendor_id = 0xFFFF;
    uint16_t product_id = 0xFFFF;
    int open_error = 0; // errno value when the device could not be opened, else 0
    bool has_extension_unit = false;
    uint16_t chip_id = 0xFFFF; // 0xFFFF when it could not be read
    int chip_family = 0;       // 1 or 2 for cameras of ours
};

// Why the system could not open a device, from the errno value: "permission denied: add the
// user to group video", "busy: ...", or the system's own text.
std::string open_failure_reason(int error);

// Why the device is not a usable camera ("cannot be opened (...)", "not a camera of ours:
// ..."), or empty for a camera.
std::string unusable_reason(const ListedDeviceState& device);

} // namespace kovadi
