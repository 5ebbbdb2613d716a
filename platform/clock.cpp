/*
 * Supplies the time source the libraries read: the real monotonic clock, or a manual one that
 * tests install. clock() returns whatever set_clock stored, or the system clock when that is null.
 * The manual clock keeps a 64-bit time under a mutex and wakes sleepers through a condition
 * variable whenever time moves.
 */
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <zyta/clock.h>

namespace zyta::platform {
namespace {

uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds from CLOCK_MONOTONIC's arbitrary origin. tick_count truncates this to 32 bits,
    // so the tick wraps every 2^32 ms.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Taken when the platform library is loaded, which is at process start for every program
// that links it.
const auto process_start = std::chrono::steady_clock::now();

SystemClock system_clock;
std::atomic<Clock*> current{nullptr};

} // namespace

Clock::~Clock() = default;

uint32_t SystemClock::tick_count() {
    return static_cast<uint32_t>(monotonic_ms());
}

uint32_t SystemClock::process_time() {
    auto elapsed = std::chrono::steady_clock::now() - process_start;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SystemClock::sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ManualClock::ManualClock(uint32_t start_ms, bool auto_advance)
    : now_(start_ms), auto_advance_(auto_advance) {}

uint32_t ManualClock::tick_count() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(now_);
}

uint32_t ManualClock::process_time() {
    return tick_count();
}

void ManualClock::sleep(uint32_t ms) {
    std::unique_lock lock(mutex_);
    // Auto-advance moves time by the sleep's length, releases the lock before notifying, and
    // yields so that other threads can run.
    if (auto_advance_) {
        now_ += ms;
        lock.unlock();
        moved_.notify_all();
        std::this_thread::yield();
        return;
    }
    // now_ is 64-bit, so the wake point does not wrap. The predicate re-checks after spurious
    // wakeups, and if set() moves time backward the sleeper keeps waiting.
    const uint64_t wake = now_ + ms;
    ++sleepers_;
    moved_.notify_all();
    moved_.wait(lock, [&] { return now_ >= wake; });
    --sleepers_;
}

void ManualClock::advance(uint32_t ms) {
    {
        std::lock_guard lock(mutex_);
        now_ += ms;
    }
    moved_.notify_all();
}

void ManualClock::set(uint32_t now_ms) {
    {
        std::lock_guard lock(mutex_);
        now_ = now_ms;
    }
    moved_.notify_all();
}

int ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

Clock& clock() {
    // Acquire pairs with set_clock's release, so a newly installed clock is fully visible; null
    // means the system clock.
    Clock* c = current.load(std::memory_order_acquire);
    return c != nullptr ? *c : system_clock;
}

void set_clock(Clock* clock) {
    current.store(clock, std::memory_order_release);
}

} // namespace zyta::platform
