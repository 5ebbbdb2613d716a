/*
 * Fuzz entry point handing every input to image_file, always returning 0.
 */
#include "image_file_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zyta::cascade::fuzz::image_file(data, size);
    return 0;
}
