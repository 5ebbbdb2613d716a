/*
 * Runs each fuzzer input through the extension-unit search of uvc_descriptors.
 */
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    kovadi::fuzz::uvc_descriptors(data, size);
    return 0;
}
