/*
 * Stores one pin's frames in 16 equal slots; commit stamps each slot with its serial and a counter
 * one past the newest slot's, so find can pick the newest slot holding a serial.
 */
#include "frame_ring.h"

namespace kovadi {

void FrameRing::allocate(std::size_t bytes) {
    // The buffer never shrinks, so a smaller size reuses the old storage.
    if (buffer_.size() < bytes * kSlots) buffer_.resize(bytes * kSlots);
    slot_bytes_ = bytes;
    forget();
}

void FrameRing::forget() {
    serial_.fill(-1);
    last_serial_ = -1;
    last_byte_count_ = 0;
}

int FrameRing::begin_write() {
    const int next = (last_slot_ + 1) % kSlots;
    // This hides the slot from find until commit stamps it.
    serial_[next] = -1;
    return next;
}

void FrameRing::commit(int index, int serial, int byte_count, double sample_time) {
    // For example, a newest counter of 0xFFFFFF gives 0 here.
    counter_[index] = (counter_[last_slot_] + 1) & kCounterMask;
    serial_[index] = serial;
    last_serial_ = serial;
    last_byte_count_ = byte_count;
    last_sample_time_ = sample_time;
    last_slot_ = index;
}

int FrameRing::find(int serial) const {
    if (serial < 0) return -1;
    int best = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (serial_[i] != serial) continue;
        // Newer by the 24-bit counter, with wrap-around.
        if (best < 0 || ((counter_[i] - counter_[best]) & kCounterMask) - 1 < kCounterMask / 2)
            best = i;
    }
    return best;
}

}  // namespace kovadi
