// A caller's buffer of exactly the size an export may write, set inside a larger block whose
// margins hold a known pattern: a test hands `data()` to the export and then checks that the
// margins are intact (nothing written before or after the buffer) and, where the call must
// fail without effect, that the buffer itself is untouched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

} // namespace zyta::testing
