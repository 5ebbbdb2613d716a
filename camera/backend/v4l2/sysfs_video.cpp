/*
 * Scans sysfs class/video4linux for videoN entries, follows each one to its USB interface and that
 * interface's parent USB device, and groups the nodes by USB device name and interface number. A
 * group takes its identity fields from the first node found for it. Afterwards its nodes are
 * sorted by number, and its card name is read from the lowest-numbered node. The path and name
 * builders at the end only format fields gathered here.
 */
#include "backend/v4l2/sysfs_video.h"

#include <zyta/text_numbers.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

namespace kovadi::v4l2 {
namespace fs = std::filesystem;
namespace {

// Reads only the first line of the attribute file; a missing file leaves the value empty, and
// trailing carriage returns and spaces are stripped too.
std::string attribute(const fs::path& dir, const char* name) {
    std::ifstream in(dir / name);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value;
}

// sysfs writes these ids without a prefix, so "0x" is put in front to read them as hex; a value
// that does not parse, or lies outside 0..0xFFFF, yields the fallback.
int hex_attribute(const fs::path& dir, const char* name, int fallback) {
    auto v = zyta::platform::parse_int("0x" + attribute(dir, name));
    return v && *v >= 0 && *v <= 0xFFFF ? static_cast<int>(*v) : fallback;
}

// The caller has already checked the "video" prefix: "video12" gives 12, and a rest that does not
// parse gives -1.
int node_number(const std::string& name) {
    auto v = zyta::platform::parse_int(name.substr(5));  // after "video"
    return v ? static_cast<int>(*v) : -1;
}

}  // namespace

std::vector<UsbVideoFunction> list_usb_video_functions(const fs::path& sysfs_root) {
    std::map<std::pair<std::string, int>, UsbVideoFunction> functions;
    std::error_code ec;
    // With the error_code overload, a missing class directory gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(sysfs_root / "class/video4linux", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) != 0 || node_number(name) < 0) continue;
        // device -> the USB interface; its parent is the USB device.
        const fs::path interface = fs::canonical(entry.path() / "device", ec);
        // A device link that cannot be resolved skips the node; ec is cleared before moving on.
        if (ec) {
            ec.clear();
            continue;
        }
        const fs::path usb_device = interface.parent_path();
        const int vid = hex_attribute(usb_device, "idVendor", -1);
        const int pid = hex_attribute(usb_device, "idProduct", -1);
        const int number = hex_attribute(interface, "bInterfaceNumber", -1);
        if (vid < 0 || pid < 0 || number < 0) continue;  // not a USB video interface

        auto key = std::make_pair(usb_device.filename().string(), number);
        // operator[] creates an empty group the first time a key is seen; the ordered map makes
        // the output run by USB device name, then interface number.
        UsbVideoFunction& f = functions[key];
        // No nodes yet marks a new group, so only its first node fills in the USB fields.
        if (f.nodes.empty()) {
            f.usb_device = usb_device;
            f.sysfs_name = usb_device.filename().string();
            f.vendor_id = static_cast<uint16_t>(vid);
            f.product_id = static_cast<uint16_t>(pid);
            f.product = attribute(usb_device, "product");
            f.serial = attribute(usb_device, "serial");
            f.interface_number = number;
        }
        VideoNode node;
        node.name = name;
        node.dev_path = "/dev/" + name;
        node.number = node_number(name);
        // A missing or unparsable index counts as 0.
        auto index = zyta::platform::parse_int(attribute(entry.path(), "index"));
        node.index = index ? static_cast<int>(*index) : 0;
        f.nodes.push_back(node);
    }
    std::vector<UsbVideoFunction> out;
    for (auto& [key, f] : functions) {
        // Directory order is not fixed, so nodes are sorted by number: video0 comes before video1.
        std::sort(f.nodes.begin(), f.nodes.end(),
                  [](const VideoNode& a, const VideoNode& b) { return a.number < b.number; });
        // Every group holds at least one node, so front() is valid.
        f.card = attribute(sysfs_root / "class/video4linux" / f.nodes.front().name, "name");
        out.push_back(std::move(f));
    }
    return out;
}

// Ids are written as lower-case hex padded to 4, 4 and 2 digits. The doubled backslashes in the
// literal give a path that starts with \\?\. snprintf cuts anything past 255 characters.
std::string device_path_for(const UsbVideoFunction& f) {
    char path[256];
    std::snprintf(path, sizeof path,
                  "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02x#%s#{e5323777-f976-4f5b-9b55-b94699c46e44}",
                  f.vendor_id, f.product_id, f.interface_number, f.sysfs_name.c_str());
    return path;
}

std::string friendly_name_for(const UsbVideoFunction& f) {
    return !f.product.empty() ? f.product : f.card;
}

}  // namespace kovadi::v4l2
