/*
 * Checks the process-wide clock behind tick_count, process_time and sleep_ms. By default it is a
 * SystemClock that follows real time. A ScopedClock puts a ManualClock in its place for its scope
 * and puts the system clock back afterwards. A ManualClock either moves forward by each sleep
 * (auto advance) or holds sleeping threads until advance passes their deadline.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <zyta/clock.h>

namespace zyta::platform {
namespace {

TEST(SystemClock, TicksFollowRealTimeAndSleepsLastAtLeastTheirLength) {
    uint32_t t0 = tick_count();
    uint32_t p0 = process_time();
    auto wall0 = std::chrono::steady_clock::now();
    sleep_ms(30);
    auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - wall0)
                       .count();
    EXPECT_GE(wall_ms, 30);
    // 29 rather than 30 allows one tick of rounding between the tick clock and the steady clock.
    EXPECT_GE(uint32_t(tick_count() - t0), 29u);
    EXPECT_GE(uint32_t(process_time() - p0), 29u);
    EXPECT_LT(process_time(), tick_count()) << "process clock starts at process start";
}

TEST(ManualClock, AutoAdvanceMovesTimeBySleepsAndWrapsAt32Bits) {
    // Starts 16 ticks before the 32-bit wrap, so sleeping 0x20 ends at 0xFFFFFFF0 + 0x20 = 0x10.
    ManualClock manual(0xFFFFFFF0u);
    ScopedClock scope(manual);
    sleep_ms(0x20);
    EXPECT_EQ(tick_count(), 0x10u);
    EXPECT_EQ(uint32_t(tick_count() - 0xFFFFFFF0u), 0x20u) << "differences survive the wrap";
    manual.advance(5);
    // 0x10 + 5 = 0x15; on this manual clock process_time reads the same value tick_count would.
    EXPECT_EQ(process_time(), 0x15u);
}

TEST(ManualClock, SleepingThreadWakesOnlyWhenTimeIsAdvancedPastItsDeadline) {
    ManualClock manual(1000, /*auto_advance=*/false);
    ScopedClock scope(manual);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        sleep_ms(100);
        woke = true;
    });
    while (manual.sleepers() == 0) std::this_thread::yield();
    manual.advance(99);
    // A real 20 ms pause gives a sleeper that wrongly woke at 1099 time to set woke.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    manual.advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    // 1000 + 99 + 1 = 1100, the deadline exactly.
    EXPECT_EQ(tick_count(), 1100u);
}

TEST(Clock, RestoresSystemClockAfterScope) {
    {
        ManualClock manual(5);
        ScopedClock scope(manual);
        EXPECT_EQ(tick_count(), 5u);
    }
    EXPECT_EQ(&clock(), &clock());
    EXPECT_EQ(dynamic_cast<SystemClock*>(&clock()) != nullptr, true);
}

} // namespace
} // namespace zyta::platform
