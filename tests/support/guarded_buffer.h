// A caller's buffer of exactly the size an export may write, set inside a larger block whose
// margins hold a known pattern: a test hands `data()` to the export and then checks that the
// margins are intact (nothing written before or after the buffer) and, where the call must
// fail without effect, that the buffer itself is untouched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zyta::testing {

class GuardedBuffer {
public:
    static constexpr std::uint8_t kGuardByte = 0xA5; // the margins
    static constexpr std::uint8_t kFillByte = 0x5A;  // the caller's buffer before the call
    static constexpr std::size_t kMargin = 256;      // bytes on each side

    explicit GuardedBuffer(std::size_t bytes)
        : bytes_(bytes), block_(kMargin + bytes + kMargin, kGuardByte) {
        std::fill_n(block_.begin() + static_cast<std::ptrdiff_t>(kMargin), bytes, kFillByte);
    }

    std::uint8_t* data() { return block_.data() + kMargin; }
    // The buffer as the export's argument type (a header, a record, an int array, ...).
    template <class T> T* as() { return reinterpret_cast<T*>(data()); }
    std::size_t size() const { return bytes_; }

    // Empty when both margins still hold their pattern; otherwise where the first and last
    // stray bytes are, relative to the buffer's start (negative: before it).
    std::string overrun() const {
        long first = 0, last = 0;
        bool found = false;
        for (std::size_t i = 0; i < block_.size(); ++i) {
            if (i >= kMargin && i < kMargin + bytes_) continue;
            if (block_[i] == kGuardByte) continue;
            const long at = static_cast<long>(i) - static_cast<long>(kMargin);
            if (!found) first = at;
            last = at;
            found = true;
        }
        if (!found) return {};
        return "written outside the " + std::to_string(bytes_) + "-byte buffer at offsets " +
               std::to_string(first) + " to " + std::to_string(last);
    }

    // True when the call wrote nothing into the buffer either.
    bool untouched() const {
        for (std::size_t i = 0; i < bytes_; ++i)
            if (block_[kMargin + i] != kFillByte) return false;
        return true;
    }

private:
    std::size_t bytes_;
    std::vector<std::uint8_t> block_;
};

using Buffers = std::vector<GuardedBuffer>;

template <class T> T* as(Buffers& b, std::size_t i) {
    return b[i].as<T>();
}
inline unsigned char* bytes(Buffers& b, std::size_t i) {
    return b[i].data();
}
inline int got(const void* p) {
    return p != nullptr ? 1 : 0;
}

// An export that writes into the host's buffers, each given at exactly the size it may write;
// returns 1 for a result (1, a pointer), else 0.
struct Getter {
    const char* name;
    std::vector<std::size_t> buffers;
    int live_result; // while frames come in (10 or more); -1: depends on the scene
    std::function<int(Buffers& b)> call;
    bool image = true; // an image getter: without live frames it writes nothing at all
};

// A setting out of range, applied before the getters run again.
struct Setting {
    const char* name;
    std::function<void()> apply;
};

// Runs every getter with fresh guarded buffers: nothing may be written outside them; without
// live frames an image getter writes nothing and returns 0; with `exact_results` the results
// are checked too.
inline void check_getters(const std::vector<Getter>& getters, bool live, bool exact_results) {
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        Buffers buffers;
        for (std::size_t n : g.buffers) buffers.emplace_back(n);
        const int result = g.call(buffers);
        if (exact_results && g.live_result >= 0) {
            EXPECT_EQ(result, live ? g.live_result : 0);
        }
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_EQ(buffers[i].overrun(), "") << "buffer " << i;
            if (!live && g.image) {
                EXPECT_TRUE(buffers[i].untouched()) << "buffer " << i;
            }
        }
    }
}

} // namespace zyta::testing
