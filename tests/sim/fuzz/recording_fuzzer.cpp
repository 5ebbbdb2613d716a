/*
 * Hands each libFuzzer input to the shared recording fuzz target.
 */
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zyta::sim::fuzz::recording(data, size);
    return 0;
}
