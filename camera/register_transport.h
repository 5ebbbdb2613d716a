// Registers behind the camera's extension unit: hardware (chip) registers, firmware registers
// and the image sensor's registers, each reached by a 64-byte request set on the kind's
// control and a 64-byte reply read back from it.
#pragma once

#include "backend/device_backend.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace kovadi {

class SessionLog;

enum class RegisterKind { Hardware = 0, Firmware = 1, Sensor = 2, Fourth = 3 };

// Flags of the public register calls: bit 1 two-byte address, bit 5 two-byte value.
constexpr int kFlagTwoByteAddress = 0x02;
constexpr int kFlagTwoByteValue = 0x20;

struct RegisterRequest {
    RegisterKind kind = RegisterKind::Hardware;
    int variant = 0;      // hardware registers: the alternative command byte
    int value_width = 0;  // sensor registers: 0, 1 or 2
    bool two_byte_address = false;
    bool two_byte_value = false;
    int slave_id = 0;     // sensor registers
    int device_index = 0;
};

using RegisterPacket = std::array<uint8_t, 64>;

RegisterRequest request_from_flags(RegisterKind kind, int flags);
uint8_t register_selector(RegisterKind kind);  // 3 hardware/firmware, 2 sensor, 5 fourth

RegisterPacket build_read_request(const RegisterRequest& request, int address);
RegisterPacket build_write_request(const RegisterRequest& request, int address, int value);
uint16_t value_from_reply(const RegisterRequest& request, const RegisterPacket& reply);
// A write's reply with bit 3 of byte 0 set means "busy, send again".
inline bool reply_busy(const RegisterPacket& reply) { return (reply[0] & 0x08) != 0; }

// One read: set the request, get the reply, under `lock`. False (value 0xFFFF) when a
// transfer fails.
bool read_register(CaptureDevice& device, std::mutex& lock, const RegisterRequest& request,
                   int address, uint16_t& value, const SessionLog& log);
// A write, sent up to `attempts` times while the device answers busy or a transfer fails.
bool write_register(CaptureDevice& device, std::mutex& lock, const RegisterRequest& request,
                    int address, int value, int attempts, const SessionLog& log);

}  // namespace kovadi
