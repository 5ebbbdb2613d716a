/*
 * Walks a raw USB descriptor blob by each descriptor's length byte, remembering the latest
 * interface descriptor. It returns the first class-specific extension unit with the given GUID
 * inside a VideoControl interface. has_control then tests that unit's control bitmap by selector.
 */
#include "backend/v4l2/uvc_descriptors.h"

#include <algorithm>

namespace kovadi::v4l2 {
namespace {

constexpr uint8_t kInterfaceDescriptor = 0x04;
constexpr uint8_t kClassSpecificInterface = 0x24;
constexpr uint8_t kVideoClass = 0x0E, kVideoControlSubclass = 0x01;
constexpr uint8_t kExtensionUnitSubtype = 0x06;

}  // namespace

bool ExtensionUnit::has_control(uint8_t selector) const {
    // Selector s maps to bit s-1: selector 3 is bit 2 of byte 0, and selector 9 is bit 0 of byte
    // 1. Selector 0 and selectors past the bitmap are absent.
    if (selector == 0) return false;
    const std::size_t bit = selector - 1u;
    return bit / 8 < controls.size() && (controls[bit / 8] >> (bit % 8) & 1) != 0;
}

std::optional<ExtensionUnit> find_extension_unit(const uint8_t* data, std::size_t size,
                                                 const std::array<uint8_t, 16>& guid) {
    bool in_video_control = false;
    int interface_number = -1;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t length = data[at];
        // A length below 2 could never move the walk forward.
        if (length < 2 || at + length > size) break;  // cut short or broken
        const uint8_t* d = data + at;
        // Bytes 2, 5 and 6 of an interface descriptor are its number, class and subclass; the
        // descriptors after it belong to it until the next interface descriptor.
        if (d[1] == kInterfaceDescriptor && length >= 9) {
            interface_number = d[2];
            in_video_control = d[5] == kVideoClass && d[6] == kVideoControlSubclass;
        } else if (in_video_control && d[1] == kClassSpecificInterface && length >= 24 &&
                   d[2] == kExtensionUnitSubtype && std::equal(guid.begin(), guid.end(), d + 4)) {
            // Byte 21 counts the source pins listed from byte 22; the control size byte follows
            // them, then the bitmap, and each is checked to lie inside this descriptor.
            const std::size_t pins = d[21];
            if (22 + pins < length) {
                const std::size_t control_size = d[22 + pins];
                if (23 + pins + control_size <= length) {
                    ExtensionUnit unit;
                    unit.unit_id = d[3];
                    unit.interface_number = interface_number;
                    unit.controls.assign(d + 23 + pins, d + 23 + pins + control_size);
                    return unit;
                }
            }
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace kovadi::v4l2
