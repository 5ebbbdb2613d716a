/*
 * Defines the shared allocation count and, when counting is on, replaces the global new operators
 * so that each throwing or nothrow allocation bumps it before calling malloc, while the delete
 * operators free without counting.
 */
#include "allocation_counter.h"

namespace zyta::testing {
std::atomic<long> allocations{0};
}  // namespace zyta::testing

#if ZYTA_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) {
    zyta::testing::allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks for one byte, because malloc(0) may return null, which here would
    // throw bad_alloc.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    zyta::testing::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
