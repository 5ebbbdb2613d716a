// The session's list of video input devices, as the backend lists them, with each device's
// name and USB ids taken from its device path.
#pragma once

#include "backend/device_backend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kovadi {

// Name and ids from a friendly name and a device path such as
// "\\?\usb#vid_2342&pid_0065&mi_00#...": "Zytacam 3D USB:vid_2342 pid_0065", 0x2342, 0x0065.
// Without a device path: the friendly name and ids 0xFFFF.
struct DeviceIdentity {
    std::string name;
    uint16_t vendor_id = 0xFFFF;
    int product_id = 0xFFFF;
};
DeviceIdentity identity_from_device_path(const std::string& friendly_name,
                                         const std::string& device_path);

struct CaptureDeviceEntry {
    std::string name;
    uint16_t vendor_id = 0xFFFF;
    int product_id = 0xFFFF;
    ListedDevice listed;
};

class CaptureDeviceList {
public:
    static constexpr int kMaxDevices = 29;

    // Lists the video input devices (at most 29, further ones are ignored). Returns 0, or a
    // negative errno value when listing fails.
    int enumerate(DeviceBackend& backend);

    int count() const { return static_cast<int>(video_.size()); }
    const CaptureDeviceEntry& at(int i) const { return video_[static_cast<std::size_t>(i)]; }
    void clear() { video_.clear(); }

private:
    std::vector<CaptureDeviceEntry> video_;
};

}  // namespace kovadi
