// The newest frames of one capture pin: 16 slots written round-robin by the pin's streaming
// thread and copied out by readers. The ring has no lock of its own: its owner guards it
// (the colour-ring lock for pin 0, the depth-ring lock for pin 1).
//
// A writer claims the slot after the newest one (its serial becomes -1, so no reader takes
// it), fills it without the lock, and commits it under the lock. Readers copy the newest slot,
// or the slot holding a given serial, under the lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovadi {

class FrameRing {
public:
    static constexpr int kSlots = 16;
    static constexpr uint32_t kCounterMask = 0xFFFFFF;  // slot counters run modulo 2^24

    // Makes every slot hold `bytes` bytes (allocating only when they grow) and forgets every
    // serial, so that no frame from before is delivered.
    void allocate(std::size_t bytes);
    std::size_t slot_bytes() const { return slot_bytes_; }

    // Forgets every serial: the ring has no frame until the next commit.
    void forget();

    // Writer. begin_write() (under the lock) returns the slot to fill; commit() (under the
    // lock) makes it the newest.
    int begin_write();
    uint8_t* slot(int index) { return buffer_.data() + static_cast<std::size_t>(index) * slot_bytes_; }
    const uint8_t* slot(int index) const {
        return buffer_.data() + static_cast<std::size_t>(index) * slot_bytes_;
    }
    void commit(int index, int serial, int byte_count, double sample_time);

    // Readers (under the lock).
    bool has_frame() const { return last_serial_ != -1; }
    int last_slot() const { return last_slot_; }
    int last_serial() const { return last_serial_; }
    int last_byte_count() const { return last_byte_count_; }
    double last_sample_time() const { return last_sample_time_; }
    int serial(int index) const { return serial_[index]; }
    uint32_t counter(int index) const { return counter_[index]; }
    // The newest slot holding `serial` (by slot counter, as a stall may repeat serials), or -1.
    int find(int serial) const;

    bool enabled = false;  // set while a pin is bound to the ring

private:
    std::vector<uint8_t> buffer_;
    std::size_t slot_bytes_ = 0;
    int last_slot_ = 0;
    std::array<uint32_t, kSlots> counter_{};
    std::array<int, kSlots> serial_{};
    int last_serial_ = -1;
    int last_byte_count_ = 0;
    double last_sample_time_ = 0;
};

}  // namespace kovadi
