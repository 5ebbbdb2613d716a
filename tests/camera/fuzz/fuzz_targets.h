// What the camera library's fuzzers feed their input to; the corpus replay test runs the same
// functions.
#pragma once

#include "../../support/fuzz_support.h"
#include "backend/v4l2/sysfs_video.h"
#include "backend/v4l2/uvc_descriptors.h"
#include "frame_serial.h"
#include "mjpg_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kovadi::fuzz {

// A USB device's sysfs "descriptors" file, as the backend looks for the camera's extension
// unit in it (the camera's GUID, and the unit's controls as the backend asks for them).
inline void uvc_descriptors(const uint8_t* data, std::size_t size) {
    auto unit = v4l2::find_extension_unit(data, size, v4l2::kCameraUnitGuid);
    if (unit) {
        for (int selector = 0; selector < 256; ++selector)
            (void)unit->has_control(static_cast<uint8_t>(selector));
    }
}

// The modes a camera's MJPG stream may be opened in (width x height the decoder is told).
constexpr std::array<std::array<int, 2>, 6> kMjpgModes{
    {{16, 8}, {8, 8}, {320, 240}, {640, 480}, {2, 2}, {1, 1}}};

// An MJPG frame as it arrives: the first byte picks the stream's mode, the rest is the frame.
// The library reads the frame serial from it and decodes it into a slot of the mode's size.
inline void mjpg_frame(const uint8_t* data, std::size_t size) {
    static MjpgDecoder decoder;
    static std::vector<uint8_t> slot;
    if (size < 1) return;
    const auto mode = kMjpgModes[data[0] % kMjpgModes.size()];
    ++data, --size;
    for (int family : {0, 1, 2})
        (void)frame_serial(SerialSource{family, true, false, family == 2}, data, size, 7);
    slot.assign(std::size_t(mode[0]) * std::size_t(mode[1]) * 3, 0);
    decoder.decode(data, size, mode[0], mode[1], slot.data());
}

// The sysfs attributes of two capture nodes under one USB device, as the backend lists them.
// The input is '\0'-separated texts: the first node's number, idVendor, idProduct,
// bInterfaceNumber, product, serial, the first node's index and name, the second node's number,
// index and interface number (each a file's contents, as the kernel would show them).
inline void sysfs_video(const uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static zyta::fuzz::TempDir dir;
    const fs::path root = dir.path() / "sys";
    fs::remove_all(root);
    auto parts = zyta::fuzz::split_input(data, size, '\0', 11);
    parts.resize(11);
    // A node's folder name comes from the kernel: one path component.
    auto node_name = [](std::string number) {
        std::replace(number.begin(), number.end(), '/', '_');
        return "video" + number.substr(0, 40);
    };
    const fs::path usb = root / "devices/usb1/1-1";
    const fs::path nodes = root / "class/video4linux";
    fs::create_directories(nodes);
    fs::create_directories(usb / "1-1:1.0");
    fs::create_directories(usb / "1-1:1.2");
    zyta::fuzz::write_file(usb / "idVendor", parts[1].data(), parts[1].size());
    zyta::fuzz::write_file(usb / "idProduct", parts[2].data(), parts[2].size());
    zyta::fuzz::write_file(usb / "1-1:1.0/bInterfaceNumber", parts[3].data(), parts[3].size());
    zyta::fuzz::write_file(usb / "product", parts[4].data(), parts[4].size());
    zyta::fuzz::write_file(usb / "serial", parts[5].data(), parts[5].size());
    zyta::fuzz::write_file(usb / "1-1:1.2/bInterfaceNumber", parts[10].data(), parts[10].size());
    struct Node {
        std::string name, index, card;
        const char* interface;
    };
    for (const Node& n : {Node{node_name(parts[0]), parts[6], parts[7], "1-1:1.0"},
                          Node{node_name(parts[8]), parts[9], parts[7], "1-1:1.2"}}) {
        std::error_code ec;
        fs::create_directory(nodes / n.name, ec);
        if (ec) continue; // the same name twice, or no valid name
        fs::create_directory_symlink(usb / n.interface, nodes / n.name / "device", ec);
        zyta::fuzz::write_file(nodes / n.name / "index", n.index.data(), n.index.size());
        zyta::fuzz::write_file(nodes / n.name / "name", n.card.data(), n.card.size());
    }
    for (const auto& f : v4l2::list_usb_video_functions(root)) {
        (void)v4l2::device_path_for(f);
        (void)v4l2::friendly_name_for(f);
    }
}

} // namespace kovadi::fuzz
