/*
 * Builds the session's device list from the backend's listing. Each device's name and vendor and
 * product ids are read from the text after "vid" and "pid" in its device path.
 */
#include "capture_device_list.h"

namespace kovadi {
namespace {

// Four characters from `at` as hexadecimal; a character that is no hex digit (or lies
// beyond the text) counts as 15.
int four_hex(const std::string& text, std::size_t at) {
    // Each character shifts in one digit: "046d" gives 0x046D, and "04" at the end of the text
    // gives 0x04FF.
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        int digit = 15;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

DeviceIdentity identity_from_device_path(const std::string& friendly_name,
                                         const std::string& device_path) {
    DeviceIdentity id;
    id.name = friendly_name;
    if (device_path.empty()) return id;
    // Only lowercase "vid" and "pid" are found. Each id starts four characters on, past the marker
    // and one separator.
    const std::size_t vid = device_path.find("vid");
    const std::size_t pid = device_path.find("pid");
    if (vid != std::string::npos) id.vendor_id = static_cast<uint16_t>(four_hex(device_path, vid + 4));
    if (pid != std::string::npos) id.product_id = four_hex(device_path, pid + 4);
    // Without "vid" the name stays the friendly name, even when a pid was read.
    if (vid == std::string::npos) return id;
    // The text from "vid" up to "&mi", its first '&' made a space.
    std::size_t cut = device_path.find("&mi");
    // A missing "&mi", or one before "vid", takes the rest of the path.
    if (cut == std::string::npos || cut < vid) cut = device_path.size();
    std::string ids = device_path.substr(vid, cut - vid);
    const std::size_t amp = ids.find('&');
    if (amp != std::string::npos) ids[amp] = ' ';
    // For example, "Cam" with "...vid_046d&pid_0825&mi_00..." becomes "Cam:vid_046d pid_0825".
    id.name = friendly_name + ":" + ids;
    return id;
}

int CaptureDeviceList::enumerate(DeviceBackend& backend) {
    // Cleared first, so a failed listing leaves an empty list.
    video_.clear();
    std::vector<ListedDevice> listed;
    const int error = backend.list(listed);
    if (error != 0) return -error;
    for (const ListedDevice& device : listed) {
        // Devices past kMaxDevices are dropped in listing order.
        if (count() == kMaxDevices) break;
        const DeviceIdentity id = identity_from_device_path(device.friendly_name, device.device_path);
        video_.push_back({id.name, id.vendor_id, id.product_id, device});
    }
    return 0;
}

}  // namespace kovadi
