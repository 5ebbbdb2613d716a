// A fixed ring of the last records of some kind: the entry at `next` is the one being written;
// advancing past the oldest entry drops it. Holds at most N - 1 entries; empty when the oldest
// and the next index meet.
#pragma once

#include <array>

namespace zyta::handtrack {

template <class T, int N> class HistoryRing {
public:
    static constexpr int kCapacity = N;

    bool empty() const { return oldest_ == next_; }
    int size() const { return (next_ - oldest_ + N) % N; }
    void clear() { oldest_ = next_ = 0; }

    // The i-th entry counted back from the newest (0 = newest); i < size().
    T& from_newest(int i) { return entries_[std::size_t((next_ - 1 - i + 2 * N) % N)]; }
    const T& from_newest(int i) const { return entries_[std::size_t((next_ - 1 - i + 2 * N) % N)]; }
    T& newest() { return from_newest(0); }
    const T& newest() const { return from_newest(0); }

    // The entry the next advance() adds.
    T& next_entry() { return entries_[std::size_t(next_)]; }

    void advance() {
        next_ = (next_ + 1) % N;
        if (next_ == oldest_) oldest_ = (oldest_ + 1) % N;
    }
    void push(const T& value) {
        next_entry() = value;
        advance();
    }

private:
    std::array<T, N> entries_{};
    int oldest_ = 0;
    int next_ = 0;
};

} // namespace zyta::handtrack
