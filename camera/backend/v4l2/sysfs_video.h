// Finding V4L2 capture nodes in sysfs and grouping them by USB video function: a camera with a
// colour and a depth stream shows two nodes under the same USB interface. Also builds the
// device path and friendly name a listed device carries, so that the library derives the
// vendor id, product id and name from them as it does on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kovadi::v4l2 {

struct VideoNode {
    std::string name;      // "video0"
    std::string dev_path;  // "/dev/video0"
    int number = 0;        // 0 for video0
    int index = 0;         // the node's index within its interface (metadata nodes are 1)
};

struct UsbVideoFunction {
    std::filesystem::path usb_device;  // sysfs folder of the USB device
    std::string sysfs_name;            // "1-1.2"
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::string product;  // USB product string, may be empty
    std::string serial;   // may be empty
    std::string card;     // the V4L2 card name of the first node
    int interface_number = 0;
    std::vector<VideoNode> nodes;  // by node number
};

// The USB video functions under `sysfs_root` (class/video4linux), in the order of their USB
// device and interface. Nodes that do not belong to a USB device are left out.
std::vector<UsbVideoFunction> list_usb_video_functions(const std::filesystem::path& sysfs_root);

// "\\?\usb#vid_2342&pid_0065&mi_00#1-1.2#{...}": lower-case hex, the interface number.
std::string device_path_for(const UsbVideoFunction& function);
// The USB product string, else the V4L2 card name.
std::string friendly_name_for(const UsbVideoFunction& function);

}  // namespace kovadi::v4l2
