// The streaming threads of an emulated device, one per running pin. Frame k of a session is
// due k frame periods after the start on every pin, carries serial k (8 or 16 bits, stamped
// into the frame bytes as the camera does) and is followed, on the colour pin, by its ground
// truth line. The device's faults (drops, stalls, unplugging) act here.
#pragma once

#include "frame_producer.h"

#include <zyta/sim/emulated_device.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zyta::sim {

// Writes `serial` into a frame as the camera does: YUY2 frames carry it in the lowest bits of
// their first 8 (or 16) bytes; MJPG frames of family-2 chips in bytes 6 and 7 (high first).
void stamp_serial(uint8_t* frame, std::size_t bytes, PixelFormat format, int chip_family,
                  bool sixteen_bit, int serial);

// 1 for chip ids 0x18..0x1B, 2 for 0x12 and 0x14, 0 otherwise.
int chip_family_of(int chip_id);

class EmulatedStreams {
public:
    EmulatedStreams(EmulatedDevice& device, EmulatedFrameProducer& producer,
                    const std::array<StreamRequest, 2>& pins, int fps, EmulatedFrameSink& sink);
    ~EmulatedStreams();
    EmulatedStreams(const EmulatedStreams&) = delete;
    EmulatedStreams& operator=(const EmulatedStreams&) = delete;

    void start();
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    void run(int pin);

    EmulatedDevice& device_;
    EmulatedFrameProducer& producer_;
    std::array<StreamRequest, 2> pins_;
    std::chrono::nanoseconds period_;
    EmulatedFrameSink& sink_;
    int chip_family_;
    bool sixteen_bit_;
    int truth_pin_;
    DeviceFaults faults_;
    std::array<std::vector<uint8_t>, 2> buffers_;  // one delivery buffer per pin
    FrameTruth truth_;                             // used by the truth pin's thread only

    Clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::array<std::thread, 2> threads_;
};

}  // namespace zyta::sim
