// Work split over a few threads in fixed, contiguous parts, so that results gathered per
// part and combined in part order do not depend on timing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace zyta::cascade::training {

// Runs body(part, begin, end) over [0, n) cut into `threads` contiguous parts (fewer when n
// is small), part 0 first; returns when all are done.
template <typename Body>
void parallel_for(std::size_t n, int threads, Body body) {
    threads = std::max(1, std::min<int>(threads, int(std::max<std::size_t>(n, 1))));
    if (threads == 1) {
        body(0, std::size_t(0), n);
        return;
    }
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
        const std::size_t b = n * std::size_t(t) / std::size_t(threads);
        const std::size_t e = n * std::size_t(t + 1) / std::size_t(threads);
        pool.emplace_back([=, &body] { body(t, b, e); });
    }
}

} // namespace zyta::cascade::training
