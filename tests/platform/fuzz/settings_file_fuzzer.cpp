/*
 * Entry point libFuzzer calls with each input; the input goes straight to the settings target that
 * the corpus replay test also runs.
 */
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zyta::platform::fuzz::settings_file(data, size);
    return 0;
}
