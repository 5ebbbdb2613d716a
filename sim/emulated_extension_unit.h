// The device's side of the camera's extension unit: register requests on selectors 2 (sensor
// registers), 3 (hardware and firmware registers) and 5 (a fourth kind, answered with
// zeros), and the flash protocol on selectors 10 (lock), 11 (command header) and 12 (data).
#pragma once

#include <zyta/sim/device_description.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace zyta::sim {

class EmulatedExtensionUnit {
public:
    explicit EmulatedExtensionUnit(const DeviceDescription& description);

    // 0 or an errno value: EINVAL for a wrong length, ENOENT for a selector the unit lacks,
    // EPIPE for a transfer the device refuses (wrong token, no command, failing flash).
    int get(uint8_t selector, uint8_t* data, std::size_t length);
    int set(uint8_t selector, const uint8_t* data, std::size_t length);

    uint8_t hw_register(uint16_t address) const;
    uint16_t fw_register(uint8_t address) const;
    std::vector<uint8_t> file(int file_id) const;

private:
    using Request = std::array<uint8_t, 64>;
    using Clock = std::chrono::steady_clock;

    void register_request(uint8_t selector, const Request& request);
    void sensor_request(const Request& request, Request& reply);
    void chip_request(const Request& request, Request& reply);
    bool token_valid(uint8_t token);
    int flash_data_get(uint8_t* data, std::size_t length);
    int flash_data_set(const uint8_t* data, std::size_t length);

    mutable std::mutex mutex_;
    DeviceFaults faults_;
    std::map<uint16_t, uint8_t> hw_;
    std::map<uint8_t, uint16_t> fw_;
    std::map<std::pair<int, int>, uint16_t> sensor_;  // (slave id, address)
    std::array<Request, 3> replies_{};                // selectors 2, 3, 5
    std::map<int, std::vector<uint8_t>> files_;

    uint8_t token_ = 0;  // 0: unlocked
    uint8_t next_token_ = 1;
    Clock::time_point lock_touched_{};
    std::array<uint8_t, 16> header_{};
    bool header_valid_ = false;
};

// Flash contents of a device: file 0 (older serial-number file), 1 (descriptor file) and
// 50 + i for each ZD table i.
std::map<int, std::vector<uint8_t>> build_flash_files(const DeviceDescription& description);

}  // namespace zyta::sim
