// Time for the libraries: the 32-bit tick counter (ms, wraps after ~49 days), the process
// clock (ms since the process started) and sleeps. All go through one replaceable clock so
// that tests can drive time by hand instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <zyta/export.h>

namespace zyta::platform {

class ZYTA_PLATFORM_API Clock {
public:
    virtual ~Clock();
    virtual uint32_t tick_count() = 0;   // ms, monotonic, truncated to 32 bits
    virtual uint32_t process_time() = 0; // ms since the process started
    virtual void sleep(uint32_t ms) = 0;
};

// The real clock: CLOCK_MONOTONIC and std::this_thread::sleep_for.
class ZYTA_PLATFORM_API SystemClock final : public Clock {
public:
    uint32_t tick_count() override;
    uint32_t process_time() override;
    void sleep(uint32_t ms) override;
};

// A clock that moves only when told. With `auto_advance` a sleep moves time forward by its
// own length and returns at once (single-threaded tests); without it a sleeping thread waits
// until another thread advances time past its wake-up point.
class ZYTA_PLATFORM_API ManualClock final : public Clock {
public:
    explicit ManualClock(uint32_t start_ms = 0, bool auto_advance = true);
    uint32_t tick_count() override;
    uint32_t process_time() override;
    void sleep(uint32_t ms) override;

    void advance(uint32_t ms);
    void set(uint32_t now_ms);
    int sleepers() const; // threads waiting in sleep() now

private:
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    uint64_t now_;
    bool auto_advance_;
    int sleepers_ = 0;
};

// The clock in use; the system clock unless a test installed another.
ZYTA_PLATFORM_API Clock& clock();
// Installs a clock (not owned); null restores the system clock.
ZYTA_PLATFORM_API void set_clock(Clock* clock);

inline uint32_t tick_count() {
    return clock().tick_count();
}
inline uint32_t process_time() {
    return clock().process_time();
}
inline void sleep_ms(uint32_t ms) {
    clock().sleep(ms);
}

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { set_clock(&clock); }
    ~ScopedClock() { set_clock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace zyta::platform
