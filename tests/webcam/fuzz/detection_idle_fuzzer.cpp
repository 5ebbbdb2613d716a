#include "fuzz_targets.h"

#include <cstdlib>

// The library reads one setting (whether to save samples): the fuzzer's settings are an empty
// folder of its own, so that a user's settings cannot make it write files.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const zyta::fuzz::TempDir settings;
    ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zyta::webcam::fuzz::detection_idle(data, size);
    return 0;
}
