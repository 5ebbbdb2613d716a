// Names the calling thread (as `top -H`, debuggers and the CPU figures of the benchmarks show
// it); the name is cut to the 15 characters Linux keeps.
#pragma once

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace zyta::platform {

inline void name_this_thread(const char* name) {
    char cut[16] = {};
    std::memcpy(cut, name, std::min(std::strlen(name), sizeof cut - 1));
    pthread_setname_np(pthread_self(), cut);
}

} // namespace zyta::platform
