/*
 * Builds the 64-byte request packets for register reads and writes, sends them on the
 * extension-unit control chosen by register kind, and decodes the replies. Byte 0 carries the
 * command flags, with 0x80 added for a read. For sensor registers the slave id follows, then the
 * address and, for a write, the value. read_register and write_register hold the caller's mutex,
 * and each set/get pair also holds an ExchangeGuard, so the reply that is read belongs to the
 * request just set. Writes are sent again while the reply reports busy.
 */
#include "register_transport.h"

#include "session_log.h"

namespace kovadi {
namespace {

// Command flags shared by a read (with 0x80) and a write.
uint8_t command_flags(const RegisterRequest& r) {
    // Example: a sensor request with value_width 1, a two-byte address and a one-byte value gives
    // 0x01 | 0x02 | 0x08 = 0x0B, and a read of it sends 0x8B.
    switch (r.kind) {
    case RegisterKind::Firmware:
        return 0x20;
    case RegisterKind::Sensor: {
        // value_width 0 maps to 0x10 and 1 maps to 0x08; any other value, 2 included, maps to
        // 0x18.
        const uint8_t width = r.value_width == 0 ? 0x10 : r.value_width == 1 ? 0x08 : 0x18;
        return static_cast<uint8_t>(0x01 | (r.two_byte_address ? 0x02 : 0) |
                                    (r.two_byte_value ? 0x04 : 0) | width);
    }
    case RegisterKind::Hardware:
    case RegisterKind::Fourth:
    default:
        // Hardware, Fourth and any unlisted kind share this form: a nonzero variant adds 0x60.
        return static_cast<uint8_t>((r.variant ? 0x60 : 0x00) | (r.two_byte_address ? 0x02 : 0));
    }
}

// Puts the address at `at` (high byte first when it has two bytes); returns the next index.
std::size_t put_address(RegisterPacket& p, std::size_t at, bool two_bytes, int address) {
    // Example: address 0xF014 with two bytes puts 0xF0 then 0x14 and returns at + 2. With one
    // byte, only the low byte is kept.
    if (two_bytes) {
        p[at] = static_cast<uint8_t>(address >> 8);
        p[at + 1] = static_cast<uint8_t>(address);
        return at + 2;
    }
    p[at] = static_cast<uint8_t>(address);
    return at + 1;
}

// Keeps a request/reply pair together against other clients of the unit.
class ExchangeGuard {
public:
    // Locking in the constructor and unlocking in the destructor releases the exchange on every
    // return path, failed transfers included.
    explicit ExchangeGuard(CaptureDevice& device) : device_(device) { device_.lock_exchange(); }
    ~ExchangeGuard() { device_.unlock_exchange(); }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

private:
    CaptureDevice& device_;
};

}  // namespace

// Only bits 0x02 and 0x20 of flags are read. Variant, value_width, slave_id and device_index keep
// their defaults until the caller sets them.
RegisterRequest request_from_flags(RegisterKind kind, int flags) {
    RegisterRequest r;
    r.kind = kind;
    r.two_byte_address = (flags & kFlagTwoByteAddress) != 0;
    r.two_byte_value = (flags & kFlagTwoByteValue) != 0;
    return r;
}

uint8_t register_selector(RegisterKind kind) {
    switch (kind) {
    case RegisterKind::Sensor:
        return 2;
    case RegisterKind::Fourth:
        return 5;
    default:
        return 3;
    }
}

// The bytes not written stay zero from the value-initialised packet. A firmware address is cut to
// one byte. Example: a hardware read of 0xF014 with a two-byte address gives {0x82, 0xF0, 0x14, 0,
// ...}.
RegisterPacket build_read_request(const RegisterRequest& r, int address) {
    RegisterPacket p{};
    p[0] = static_cast<uint8_t>(command_flags(r) | 0x80);
    switch (r.kind) {
    case RegisterKind::Firmware:
        p[1] = static_cast<uint8_t>(address);
        break;
    case RegisterKind::Sensor:
        p[1] = static_cast<uint8_t>(r.slave_id);
        put_address(p, 2, r.two_byte_address, address);
        break;
    default:
        put_address(p, 1, r.two_byte_address, address);
        break;
    }
    return p;
}

// A firmware write sends only the low bytes of address and value. A sensor value takes one or two
// bytes, high byte first. Any other kind always writes a single value byte after the address.
RegisterPacket build_write_request(const RegisterRequest& r, int address, int value) {
    RegisterPacket p{};
    p[0] = command_flags(r);
    switch (r.kind) {
    case RegisterKind::Firmware:
        p[1] = static_cast<uint8_t>(address);
        p[2] = static_cast<uint8_t>(value);
        break;
    case RegisterKind::Sensor: {
        p[1] = static_cast<uint8_t>(r.slave_id);
        std::size_t at = put_address(p, 2, r.two_byte_address, address);
        put_address(p, at, r.two_byte_value, value);
        break;
    }
    default: {
        std::size_t at = put_address(p, 1, r.two_byte_address, address);
        p[at] = static_cast<uint8_t>(value);
        break;
    }
    }
    return p;
}

// A two-byte value on a non-firmware kind is big-endian. Every other case is little-endian.
// Example: reply[1] = 0x34 and reply[2] = 0x12 give 0x3412 in the first case and 0x1234 in the
// second.
uint16_t value_from_reply(const RegisterRequest& r, const RegisterPacket& reply) {
    if (r.kind != RegisterKind::Firmware && r.two_byte_value)
        return static_cast<uint16_t>(reply[1] << 8 | reply[2]);
    return static_cast<uint16_t>(reply[1] | reply[2] << 8);
}

bool read_register(CaptureDevice& device, std::mutex& lock, const RegisterRequest& request,
                   int address, uint16_t& value, const SessionLog& log) {
    // The caller's mutex orders the calls that share it, and the exchange guard below keeps other
    // clients of the unit off the same control between set and get.
    std::lock_guard guard(lock);
    log.debugf("[TavikCapW]_ReadReg:: 0x%04x\n", address);
    const uint8_t selector = register_selector(request.kind);
    const RegisterPacket packet = build_read_request(request, address);
    RegisterPacket reply{};
    ExchangeGuard exchange(device);
    if (device.xu_set(selector, packet.data(), packet.size()) != 0 ||
        device.xu_get(selector, reply.data(), reply.size()) != 0) {
        // The value always becomes 0xFFFF on a failed transfer, so callers that ignore the result
        // still see a recognisable marker.
        value = 0xFFFF;
        return false;
    }
    value = value_from_reply(request, reply);
    return true;
}

bool write_register(CaptureDevice& device, std::mutex& lock, const RegisterRequest& request,
                    int address, int value, int attempts, const SessionLog& log) {
    std::lock_guard guard(lock);
    log.debugf("[TavikCapW]_WriteReg:: 0x%04x, 0x%04x\n", address, value);
    const uint8_t selector = register_selector(request.kind);
    const RegisterPacket packet = build_write_request(request, address, value);
    // With attempts of 0 or less nothing is sent and the result is false. Each attempt takes a
    // fresh guard and reply, so the exchange lock is released between attempts. A failed transfer
    // uses up an attempt, just as a busy reply does.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        RegisterPacket reply{};
        ExchangeGuard exchange(device);
        if (device.xu_set(selector, packet.data(), packet.size()) == 0 &&
            device.xu_get(selector, reply.data(), reply.size()) == 0 && !reply_busy(reply))
            return true;
    }
    return false;
}

}  // namespace kovadi
