#include "emulated_streams.h"

#include "truth_writer.h"
#include <zyta/thread_name.h>

#include <algorithm>
#include <cerrno>

namespace zyta::sim {

int chip_family_of(int chip_id) {
    if (chip_id >= 0x18 && chip_id <= 0x1B) return 1;
    if (chip_id == 0x12 || chip_id == 0x14) return 2;
    return 0;
}

void stamp_serial(uint8_t* frame, std::size_t bytes, PixelFormat format, int chip_family,
                  bool sixteen_bit, int serial) {
    if (chip_family == 0) return;
    if (format == PixelFormat::MJPG) {
        if (chip_family == 2 && bytes >= 8) {
            frame[6] = static_cast<uint8_t>(serial >> 8);
            frame[7] = static_cast<uint8_t>(serial);
        }
        return;
    }
    const std::size_t bits = sixteen_bit ? 16 : 8;
    for (std::size_t i = 0; i < bits && i < bytes; ++i)
        frame[i] = static_cast<uint8_t>((frame[i] & 0xFE) | ((serial >> i) & 1));
}

EmulatedStreams::EmulatedStreams(EmulatedDevice& device, EmulatedFrameProducer& producer,
                                 const std::array<StreamRequest, 2>& pins, int fps,
                                 EmulatedFrameSink& sink)
    : device_(device), producer_(producer), pins_(pins),
      period_(std::chrono::nanoseconds(1'000'000'000LL / fps)), sink_(sink),
      chip_family_(device.has_extension_unit() ? chip_family_of(device.description().chip_id) : 0),
      sixteen_bit_(device.sixteen_bit_serials()), truth_pin_(pins[0].enabled ? 0 : 1),
      faults_(device.description().faults) {
    for (int pin = 0; pin < 2; ++pin)
        if (pins_[pin].enabled) buffers_[pin].resize(producer_.max_bytes(pin));
}

EmulatedStreams::~EmulatedStreams() {
    stop();
}

void EmulatedStreams::start() {
    start_ = Clock::now();
    for (int pin = 0; pin < 2; ++pin)
        if (pins_[pin].enabled)
            threads_[pin] = std::thread([this, pin] {
                platform::name_this_thread(pin == 0 ? "zyta-emu-color" : "zyta-emu-depth");
                run(pin);
            });
}

void EmulatedStreams::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void EmulatedStreams::run(int pin) {
    std::vector<uint8_t>& buffer = buffers_[pin];
    const PixelFormat format = pins_[pin].mode.format;
    const uint32_t serial_mask = sixteen_bit_ ? 0xFFFF : 0xFF;
    std::size_t count = 0; // bytes of the frame in `buffer`; 0 before the first
    bool raw = false;
    int serial = 0;
    int64_t last_shown = -1;
    const bool writes_truth = pin == truth_pin_ && truth_writer().active();

    for (int64_t k = 0;; ++k) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, start_ + k * period_, [this] { return stopping_; })) return;
        }
        const auto elapsed = Clock::now() - start_;
        // A stream that fell behind (a slow receiver) loses the frames it missed, as a camera
        // does, instead of sending them late in a burst.
        const int64_t due = elapsed / period_;
        if (due > k + 1) k = due;
        const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
        if (faults_.unplug_after_ms > 0 && elapsed_ms.count() >= faults_.unplug_after_ms)
            device_.set_present(false);
        if (!device_.present()) {
            sink_.on_stream_end(pin, ENODEV);
            return;
        }
        if (faults_.drop_every_nth_frame > 0 && (k + 1) % faults_.drop_every_nth_frame == 0)
            continue;
        // A stalled camera keeps showing frame N - 1 with its serial.
        const int64_t shown = faults_.stall_after_frames > 0
                                  ? std::min<int64_t>(k, faults_.stall_after_frames - 1)
                                  : k;
        if (shown != last_shown) {
            std::size_t fresh = 0;
            bool late = false;
            if (producer_.copy_frame(pin, shown, buffer, fresh, raw, late,
                                     writes_truth ? &truth_ : nullptr))
                count = fresh;
            // A replayed recording's frame goes out only as itself: one not read in time is
            // left out (the serials skip it, as a camera's do when it drops a frame) rather
            // than stood in for by another frame under its serial.
            if (raw && late) {
                count = 0;
                continue;
            }
            last_shown = shown;
            serial = static_cast<int>(shown & serial_mask);
            // Replayed frames are stamped too: their serials count on from loop to loop
            // instead of jumping back to the recorded ones.
            if (count > 0)
                stamp_serial(buffer.data(), count, format, chip_family_, sixteen_bit_, serial);
        }
        if (count == 0) continue;
        sink_.on_frame(pin, buffer.data(), count, std::chrono::duration<double>(elapsed).count());
        if (writes_truth)
            truth_writer().write(device_.index(), static_cast<uint32_t>(elapsed_ms.count()),
                                 serial & 0xFF, serial & 0xFF, truth_);
    }
}

} // namespace zyta::sim
