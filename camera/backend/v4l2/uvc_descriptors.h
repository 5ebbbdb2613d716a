// Finding the camera's extension unit in its USB descriptors (sysfs "descriptors": the device
// descriptor followed by the configuration descriptors): the unit id to address, and which
// controls (selectors) it has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kovadi::v4l2 {

// {C2B1CCAD-ABF6-48B8-8E37-32D4F3A3FEEC} in the byte order of USB descriptors.
constexpr std::array<uint8_t, 16> kCameraUnitGuid = {0xAD, 0xCC, 0xB1, 0xC2, 0xF6, 0xAB,
                                                     0xB8, 0x48, 0x8E, 0x37, 0x32, 0xD4,
                                                     0xF3, 0xA3, 0xFE, 0xEC};

struct ExtensionUnit {
    uint8_t unit_id = 0;
    int interface_number = 0;       // the VideoControl interface it belongs to
    std::vector<uint8_t> controls;  // bmControls: bit (selector - 1) set = control present
    bool has_control(uint8_t selector) const;
};

// The first extension unit with `guid` inside a VideoControl interface, walking descriptors
// by their length bytes; nothing when there is none or the descriptors are cut short.
std::optional<ExtensionUnit> find_extension_unit(const uint8_t* data, std::size_t size,
                                                 const std::array<uint8_t, 16>& guid);

}  // namespace kovadi::v4l2
