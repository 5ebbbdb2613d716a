/*
 * Lists USB devices by reading attribute files under the sysfs directory bus/usb/devices, whose
 * root can be moved with ZYTA_SYSFS_ROOT. Each device is turned into an instance ID of the form
 * USB\VID_xxxx&PID_xxxx\serial-or-name. list_instance_ids takes its IDs from sysfs, unless
 * ZYTA_EMULATOR is set non-empty. In that case it calls the lister installed through
 * set_emulated_lister, which is kept in an atomic so installing and loading it need no further
 * locking.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <zyta/text_numbers.h>
#include <zyta/usb_presence.h>

namespace zyta::platform::usb {
namespace fs = std::filesystem;
namespace {

// A null value means no lister is installed, and emulator mode then reports an empty device list.
std::atomic<EmulatedLister> emulated_lister{nullptr};

// Returns the first line with trailing CR, LF and spaces stripped. A missing or unreadable file
// yields an empty string.
std::string read_attribute(const fs::path& dir, const char* name) {
    std::ifstream in(dir / name);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value;
}

std::optional<uint16_t> read_hex16(const fs::path& dir, const char* name) {
    // sysfs writes IDs as bare hex such as "046d", so adding "0x" makes parse_int read base 16. An
    // empty attribute becomes "0x", which parse_int rejects.
    auto v = parse_int("0x" + read_attribute(dir, name));
    if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

} // namespace

fs::path sysfs_root() {
    const char* root = std::getenv("ZYTA_SYSFS_ROOT");
    // An empty variable is treated the same as an unset one.
    return (root != nullptr && root[0] != '\0') ? fs::path(root) : fs::path("/sys");
}

std::string instance_id(uint16_t vendor_id, uint16_t product_id,
                        const std::string& serial_or_location) {
    char prefix[32];
    // The prefix is at most 22 characters, which fits the 32-byte buffer. Vendor 0x046d with
    // product 0xc52b and serial "ABC" gives USB\VID_046D&PID_C52B\ABC.
    std::snprintf(prefix, sizeof prefix, "USB\\VID_%04X&PID_%04X\\", vendor_id, product_id);
    return prefix + serial_or_location;
}

std::vector<Device> list_sysfs_devices() {
    std::vector<Device> devices;
    std::error_code ec;
    fs::directory_iterator it(sysfs_root() / "bus/usb/devices", ec);
    // A missing or unreadable directory yields an empty list rather than an error.
    if (ec) return devices;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.find(':') != std::string::npos) continue; // an interface, not a device
        auto vid = read_hex16(entry.path(), "idVendor");
        auto pid = read_hex16(entry.path(), "idProduct");
        // Entries without readable 16-bit vendor and product IDs are skipped.
        if (!vid || !pid) continue;
        Device d;
        d.vendor_id = *vid;
        d.product_id = *pid;
        d.serial = read_attribute(entry.path(), "serial");
        d.product = read_attribute(entry.path(), "product");
        d.manufacturer = read_attribute(entry.path(), "manufacturer");
        d.sysfs_name = name;
        // Devices without a serial are keyed by their sysfs name instead.
        d.instance_id = instance_id(d.vendor_id, d.product_id, d.serial.empty() ? name : d.serial);
        devices.push_back(std::move(d));
    }
    // Directory order is unspecified, so sorting by sysfs name keeps the list in the same order
    // from call to call.
    std::sort(devices.begin(), devices.end(),
              [](const Device& a, const Device& b) { return a.sysfs_name < b.sysfs_name; });
    return devices;
}

bool emulator_active() {
    const char* value = std::getenv("ZYTA_EMULATOR");
    return value != nullptr && value[0] != '\0';
}

std::vector<std::string> list_instance_ids() {
    if (emulator_active()) {
        EmulatedLister lister = emulated_lister.load();
        return lister != nullptr ? lister() : std::vector<std::string>{};
    }
    std::vector<std::string> ids;
    for (const Device& d : list_sysfs_devices()) ids.push_back(d.instance_id);
    return ids;
}

EmulatedLister set_emulated_lister(EmulatedLister lister) {
    // Returns the previous lister so a caller can restore it later.
    return emulated_lister.exchange(lister);
}

} // namespace zyta::platform::usb
