// Counts heap allocations of the whole process (every thread, every library), for tests that
// show a path allocates nothing. A test program that uses it compiles allocation_counter.cpp,
// which replaces the global operator new. Sanitizer builds keep their own allocator; there
// the count stays unavailable.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZYTA_COUNTS_ALLOCATIONS 0
#else
#define ZYTA_COUNTS_ALLOCATIONS 1
#endif

namespace zyta::testing {
extern std::atomic<long> allocations;
}  // namespace zyta::testing

