/*
 * Checks MessageQueue as the receiving end of a host handle. Messages posted through hwnd() come
 * out of pop in posting order with their parameters intact. wait_for takes the first message of
 * one number and leaves the others queued. Posts from several threads lose nothing.
 */
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include <zyta/message_queue.h>

// Defined in the C file that includes the shared header compiled as C.
extern "C" int c_header_post_through(UINT message);

namespace zyta::platform {
namespace {

using namespace std::chrono_literals;

TEST(PlatformTypes, CHostPostsThroughHandleAndIgnoresNull) {
    // The result is the last message the handler saw: the post to NULL is dropped, so it stays
    // 1026 rather than 1027.
    EXPECT_EQ(c_header_post_through(1026), 1026);
}

TEST(MessageQueue, PostThroughHandleKeepsOrderAndParameters) {
    MessageQueue queue;
    zyta_post_message(queue.hwnd(), 1026, 7, -3);
    zyta_post_message(queue.hwnd(), 1125, WPARAM(-1), LPARAM(INTPTR_MIN));
    auto first = queue.pop();
    auto second = queue.pop();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->message, 1026u);
    EXPECT_EQ(first->wparam, 7u);
    EXPECT_EQ(first->lparam, -3);
    EXPECT_EQ(second->wparam, WPARAM(-1));
    EXPECT_EQ(second->lparam, LPARAM(INTPTR_MIN));
    EXPECT_FALSE(queue.pop());
}

TEST(MessageQueue, WaitForSkipsOtherMessagesAndKeepsThem) {
    MessageQueue queue;
    queue.post(1, 0, 0);
    queue.post(2, 0, 0);
    queue.post(1, 1, 0);
    // A zero timeout still finds a message already in the queue.
    auto two = queue.wait_for(2, 0ms);
    ASSERT_TRUE(two);
    auto rest = queue.drain();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].wparam, 0u);
    EXPECT_EQ(rest[1].wparam, 1u);
    // No message 3 was posted, so this waits 10 ms and comes back empty.
    EXPECT_FALSE(queue.wait_for(3, 10ms));
}

TEST(MessageQueue, ManyThreadsPostWithoutLoss) {
    MessageQueue queue;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) zyta_post_message(queue.hwnd(), 100 + t, i, 0);
        });
    // A reader waiting concurrently sees a message from the posters.
    EXPECT_TRUE(queue.wait_for(103, 5s));
    for (auto& th : threads) th.join();
    // wait_for took one message 103 out of the queue: 4*2000 - 1 = 7999 remain.
    EXPECT_EQ(queue.size(), std::size_t(kThreads * kEach - 1));
    std::vector<int> next(kThreads, 0);
    // Starts at 1 for the message wait_for removed; which one that was is unknown, so the order of
    // poster 3 is not checked.
    int seen_103 = 1;
    for (const Message& m : queue.drain()) {
        int t = int(m.message) - 100;
        if (t == 3) {
            ++seen_103;
            continue;
        }
        EXPECT_EQ(int(m.wparam), next[t]++) << "per-poster order kept";
    }
    EXPECT_EQ(seen_103, kEach);
}

} // namespace
} // namespace zyta::platform
