/*
 * Turns an errno value and enumeration facts into text for people; unusable_reason checks the open
 * error, the extension unit, the chip id and the chip family in that order, and returns empty only
 * when all of them pass.
 */
#include "listed_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kovadi {

std::string open_failure_reason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied: add the user to group video";
    case EBUSY:
        return "busy: another program is using it";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "it is gone: unplugged, or its driver let it go";
    case ENOTTY:
        return "it has no video capture stream";
    default:
        return std::strerror(error);
    }
}

std::string unusable_reason(const ListedDeviceState& device) {
    // The open error takes precedence over every later check.
    if (device.open_error != 0)
        return "cannot be opened (" + open_failure_reason(device.open_error) + ")";
    if (!device.has_extension_unit) return "not a camera of ours: it has no camera extension unit";
    if (device.chip_id == 0xFFFF) return "not a camera of ours: its chip id cannot be read";
    if (device.chip_family != 1 && device.chip_family != 2) {
        char text[64];
        // %02x pads to two digits, so chip id 0x5 prints as "chip id 0x05".
        std::snprintf(text, sizeof text, "not a camera of ours: chip id 0x%02x", device.chip_id);
        return text;
    }
    return "";
}

} // namespace kovadi
