/*
 * The extension unit emulates the device side of the extension-unit protocol, with one mutex
 * guarding all of its state. Requests on the register selectors are answered when they are set:
 * the reply is stored per selector, and a later get returns it. Flash access follows a fixed
 * order. A get on the lock selector grants a token, a header set with that token chooses a read or
 * a write, data transfers then move chunks, and a lock set with the token releases it. A lock left
 * idle for kLockTimeout lapses the next time anything checks it. build_flash_files lays out the
 * initial flash contents from the description.
 */
#include "emulated_extension_unit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zyta::sim {
namespace {

constexpr uint8_t kSelSensor = 2, kSelChip = 3, kSelFourth = 5;
constexpr uint8_t kSelLock = 10, kSelHeader = 11, kSelData = 12;
constexpr uint8_t kHeaderRead = 0x41, kHeaderWrite = 0x81;
constexpr uint8_t kDirectoryArea = 0x10;
// Placed in reply byte 0 when a firmware-register write is refused by the fw_write_busy fault.
constexpr uint8_t kBusy = 0x08;
// A lock its holder stopped using is given up after this long, so that a client that died
// holding it does not lock the flash for good.
constexpr auto kLockTimeout = std::chrono::seconds(3);
// Writes must end within 16 bits, so every file length fits the two-byte answer in the directory.
constexpr std::size_t kMaxFileSize = 0xFFFF;

// Selector 2 maps to 0, 3 to 1, and any other selector to 2; it is only called with 2, 3 or 5.
int reply_index(uint8_t selector) { return selector == kSelSensor ? 0 : selector == kSelChip ? 1 : 2; }

void put_text_record(std::vector<uint8_t>& file, std::size_t at, const std::string& text) {
    // The length byte counts the 2 header bytes plus 2 bytes per character, so "Zyta" gives 10.
    const std::size_t length = 2 + 2 * text.size();
    // The file only grows. Passing its current size appends a record, which is how records are
    // chained.
    if (file.size() < at + length) file.resize(at + length);
    file[at] = static_cast<uint8_t>(length);
    file[at + 1] = 3;  // string descriptor
    for (std::size_t i = 0; i < text.size(); ++i) {
        file[at + 2 + 2 * i] = static_cast<uint8_t>(text[i]);  // UTF-16LE of ASCII
        file[at + 3 + 2 * i] = 0;
    }
}

}  // namespace

std::map<int, std::vector<uint8_t>> build_flash_files(const DeviceDescription& d) {
    std::map<int, std::vector<uint8_t>> files;

    // File 0: the serial-number record at byte 208.
    std::vector<uint8_t> older(512, 0);
    // The record starts at byte 208, so a serial longer than 151 characters grows the file past
    // 512 bytes.
    put_text_record(older, 208, d.serial);
    files[0] = older;

    // File 1: a USB device descriptor, byte 54, and from byte 59 a chain of string records:
    // 1 language ids, 2 manufacturer, 3 serial number, 4 product, 5 and 6 stream names,
    // 7 firmware version.
    std::vector<uint8_t> descriptor(63, 0);
    const uint8_t device_descriptor[18] = {
        18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64,
        static_cast<uint8_t>(d.vid), static_cast<uint8_t>(d.vid >> 8),
        static_cast<uint8_t>(d.pid), static_cast<uint8_t>(d.pid >> 8),
        0x00, 0x01, 2, 4, 3, 1};
    std::memcpy(descriptor.data(), device_descriptor, sizeof device_descriptor);
    descriptor[54] = static_cast<uint8_t>(d.descriptor_byte54);
    descriptor[59] = 4;  // record 1: language ids (English)
    descriptor[60] = 3;
    descriptor[61] = 0x09;
    descriptor[62] = 0x04;
    // The records are appended one after another from byte 63, so "Zyta" takes bytes 63 to 72 and
    // the serial starts at 73. The name is cut to 120 characters so its record length (242) fits
    // in one byte.
    for (const std::string& text :
         {std::string("Zyta"), d.serial, d.name.substr(0, 120), std::string("Colour"),
          std::string("Depth"), d.firmware_text})
        put_text_record(descriptor, descriptor.size(), text);
    files[1] = descriptor;

    // Each value is stored high byte first. Entries past 256 are dropped, and a shorter table
    // leaves zeros.
    for (const auto& [index, table] : d.zd_tables) {
        std::vector<uint8_t> bytes(512);
        for (std::size_t i = 0; i < 256 && i < table.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(table[i] >> 8);  // high byte first
            bytes[2 * i + 1] = static_cast<uint8_t>(table[i]);
        }
        files[50 + index] = bytes;
    }
    return files;
}

EmulatedExtensionUnit::EmulatedExtensionUnit(const DeviceDescription& d)
    : faults_(d.faults), hw_(d.hw_registers), fw_(d.fw_registers), files_(build_flash_files(d)) {
    // This sets the chip id after the described registers are copied, so it overrides any value
    // given for 0xF014.
    hw_[0xF014] = d.chip_id;
}

uint8_t EmulatedExtensionUnit::hw_register(uint16_t address) const {
    std::lock_guard lock(mutex_);
    auto it = hw_.find(address);
    return it == hw_.end() ? 0 : it->second;
}

uint16_t EmulatedExtensionUnit::fw_register(uint8_t address) const {
    std::lock_guard lock(mutex_);
    auto it = fw_.find(address);
    return it == fw_.end() ? 0 : it->second;
}

std::vector<uint8_t> EmulatedExtensionUnit::file(int file_id) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(file_id);
    return it == files_.end() ? std::vector<uint8_t>{} : it->second;
}

int EmulatedExtensionUnit::get(uint8_t selector, uint8_t* data, std::size_t length) {
    if (data == nullptr) return EFAULT;
    std::lock_guard lock(mutex_);
    switch (selector) {
    case kSelSensor:
    case kSelChip:
    case kSelFourth:
        // A get returns the reply stored by the last set on the same selector, or zeros if none
        // has been set.
        if (length != 64) return EINVAL;
        std::memcpy(data, replies_[reply_index(selector)].data(), 64);
        return 0;
    case kSelLock:
        if (length != 1) return EINVAL;
        // An idle lock lapses here, so a new client can take the lock once the timeout has passed.
        if (token_ != 0 && Clock::now() - lock_touched_ > kLockTimeout) token_ = 0;
        // A refusal still returns 0; the caller has to check for a zero token byte.
        if (faults_.flash_lock_denied || token_ != 0) {
            data[0] = 0;  // not granted
            return 0;
        }
        // Tokens cycle from 1 to 255 and skip 0, which means unlocked. Clearing header_valid_
        // makes the new holder send a header before any data transfer.
        token_ = next_token_;
        next_token_ = static_cast<uint8_t>(next_token_ == 255 ? 1 : next_token_ + 1);
        lock_touched_ = Clock::now();
        header_valid_ = false;
        data[0] = token_;
        return 0;
    case kSelHeader:
        if (length != 16) return EINVAL;
        // This returns the last accepted header whether or not it is still valid.
        std::memcpy(data, header_.data(), 16);
        return 0;
    case kSelData:
        if (length == 0 || length > 64) return EINVAL;
        return flash_data_get(data, length);
    default:
        return ENOENT;
    }
}

int EmulatedExtensionUnit::set(uint8_t selector, const uint8_t* data, std::size_t length) {
    if (data == nullptr) return EFAULT;
    std::lock_guard lock(mutex_);
    switch (selector) {
    case kSelSensor:
    case kSelChip:
    case kSelFourth: {
        if (length != 64) return EINVAL;
        Request request;
        std::memcpy(request.data(), data, 64);
        register_request(selector, request);
        return 0;
    }
    case kSelLock:
        if (length != 1) return EINVAL;
        // Releasing with a wrong token or an expired token fails with EPIPE.
        if (!token_valid(data[0])) return EPIPE;
        token_ = 0;
        header_valid_ = false;
        return 0;
    case kSelHeader:
        if (length != 16) return EINVAL;
        // The header layout, as the code reads it: byte 0 is the token, 1 the command, 2 must be
        // 5, 3 the area, 5 the file id, 6 and 7 the offset (high byte first), and 9 the chunk
        // size.
        if (!token_valid(data[0]) || data[2] != 5 ||
            (data[1] != kHeaderRead && data[1] != kHeaderWrite))
            return EPIPE;
        std::memcpy(header_.data(), data, 16);
        header_valid_ = true;
        // Each accepted header also keeps the lock alive.
        lock_touched_ = Clock::now();
        return 0;
    case kSelData:
        if (length == 0 || length > 64) return EINVAL;
        return flash_data_set(data, length);
    default:
        return ENOENT;
    }
}

bool EmulatedExtensionUnit::token_valid(uint8_t token) {
    // Expiry is only checked when a call arrives. After 3 idle seconds the next check clears the
    // token and the holder's calls fail with EPIPE.
    if (token_ != 0 && Clock::now() - lock_touched_ > kLockTimeout) token_ = 0;
    return token_ != 0 && token == token_;
}

int EmulatedExtensionUnit::flash_data_get(uint8_t* data, std::size_t length) {
    if (!header_valid_ || header_[1] != kHeaderRead || !token_valid(header_[0])) return EPIPE;
    if (faults_.flash_read_fails) return EPIPE;
    lock_touched_ = Clock::now();
    // The buffer is cleared first, so short payloads and bytes past the end of a file read as
    // zeros.
    std::memset(data, 0, length);
    std::vector<uint8_t> payload;
    // For example, with header byte 7 = 3 and byte 6 = 50, a 512-byte table file answers 0x00,
    // 0x02 (low byte first).
    if (header_[3] == kDirectoryArea) {
        // Directory: offset 1 = entry count, 2 = file ids, (file id << 8 | 3) = file length.
        switch (header_[7]) {
        case 1:
            payload.push_back(static_cast<uint8_t>(files_.size()));
            break;
        case 2:
            // The map keeps ids in ascending order, for example 0, 1, 50, 51.
            for (const auto& entry : files_) payload.push_back(static_cast<uint8_t>(entry.first));
            break;
        case 3: {
            auto it = files_.find(header_[6]);
            if (it == files_.end()) return EPIPE;
            payload = {static_cast<uint8_t>(it->second.size()),
                       static_cast<uint8_t>(it->second.size() >> 8)};
            break;
        }
        default:
            return EPIPE;
        }
    } else {
        auto it = files_.find(header_[5]);
        if (it == files_.end()) return EPIPE;
        // For example, bytes 6 and 7 equal to 0x01 and 0x20 give offset 288. The offset comes only
        // from the header, so each further chunk needs a new header.
        const std::size_t offset = (std::size_t{header_[6]} << 8) | header_[7];
        const std::size_t chunk = std::min<std::size_t>(header_[9], length);
        // Beyond the file's end the flash reads as zeros.
        for (std::size_t i = 0; i < chunk && offset + i < it->second.size(); ++i)
            data[i] = it->second[offset + i];
        return 0;
    }
    std::memcpy(data, payload.data(), std::min(payload.size(), length));
    return 0;
}

int EmulatedExtensionUnit::flash_data_set(const uint8_t* data, std::size_t length) {
    if (!header_valid_ || header_[1] != kHeaderWrite || !token_valid(header_[0])) return EPIPE;
    // Writes into the directory area are refused, and so is every write while the flash_read_fails
    // fault is set.
    if (faults_.flash_read_fails || header_[3] == kDirectoryArea) return EPIPE;
    lock_touched_ = Clock::now();
    const std::size_t offset = (std::size_t{header_[6]} << 8) | header_[7];
    const std::size_t chunk = std::min<std::size_t>(header_[9], length);
    if (offset + chunk > kMaxFileSize) return EPIPE;
    // operator[] creates a file id that does not exist yet, and resize pads any gap with zeros.
    std::vector<uint8_t>& file = files_[header_[5]];
    if (file.size() < offset + chunk) file.resize(offset + chunk, 0);
    std::memcpy(file.data() + offset, data, chunk);
    return 0;
}

void EmulatedExtensionUnit::register_request(uint8_t selector, const Request& request) {
    Request& reply = replies_[reply_index(selector)];
    // The reply is cleared first, so fields nothing answers, and all of selector 5, read as zeros.
    reply.fill(0);
    if (selector == kSelSensor) {
        sensor_request(request, reply);
    } else if (selector == kSelChip) {
        chip_request(request, reply);
    }
    // Selector 5: the fourth register kind is answered with zeros.
}

void EmulatedExtensionUnit::chip_request(const Request& q, Request& reply) {
    // Bit 7 marks a read. Flags with bits 0x60 equal to 0x20 address firmware registers.
    const bool read = (q[0] & 0x80) != 0;
    const uint8_t flags = q[0] & 0x7F;
    if ((flags & 0x60) == 0x20) {  // firmware register
        const uint8_t address = q[1];
        if (read) {
            auto it = fw_.find(address);
            const uint16_t value = it == fw_.end() ? 0 : it->second;
            reply[1] = static_cast<uint8_t>(value);
            reply[2] = static_cast<uint8_t>(value >> 8);
        } else if (faults_.fw_write_busy) {
            reply[0] = kBusy;
        } else {
            // Only the single byte q[2] is stored, so the register's high byte becomes zero.
            fw_[address] = q[2];
        }
        return;
    }
    // Hardware registers: 8-bit registers; a read answers the register and the next one, so a
    // 16-bit read sees the pair high byte first.
    const bool wide_address = (flags & 0x02) != 0;
    // A wide address is q[1] high and q[2] low, and the value written then moves to q[3].
    const uint16_t address = wide_address ? static_cast<uint16_t>(q[1] << 8 | q[2]) : q[1];
    if (read) {
        auto at = [&](uint16_t a) {
            auto it = hw_.find(a);
            return it == hw_.end() ? uint8_t{0} : it->second;
        };
        reply[1] = at(address);
        // For example, reading 0xF014 gives the chip id in reply[1] and register 0xF015 in
        // reply[2]. Reading 0xFFFF wraps its partner to 0.
        reply[2] = at(static_cast<uint16_t>(address + 1));
    } else {
        hw_[address] = q[wide_address ? 3 : 2];
    }
}

void EmulatedExtensionUnit::sensor_request(const Request& q, Request& reply) {
    // Bit 0 must be set; otherwise the cleared reply is left as it is.
    if ((q[0] & 0x01) == 0) return;  // not a sensor request
    const bool read = (q[0] & 0x80) != 0;
    const bool wide_address = (q[0] & 0x02) != 0;
    const bool wide_value = (q[0] & 0x04) != 0;
    const int slave = q[1];
    const int address = wide_address ? (q[2] << 8 | q[3]) : q[2];
    const std::size_t value_at = wide_address ? 4 : 3;
    if (read) {
        auto it = sensor_.find({slave, address});
        const uint16_t value = it == sensor_.end() ? 0 : it->second;
        if (wide_value) {
            // Wide values go high byte first, for reads and for writes alike.
            reply[1] = static_cast<uint8_t>(value >> 8);
            reply[2] = static_cast<uint8_t>(value);
        } else {
            reply[1] = static_cast<uint8_t>(value);
        }
    } else {
        // sensor_ starts empty, so any address that has not been written reads as 0.
        sensor_[{slave, address}] =
            wide_value ? static_cast<uint16_t>(q[value_at] << 8 | q[value_at + 1]) : q[value_at];
    }
}

}  // namespace zyta::sim
