// The emulated devices of ZYTA_EMULATOR as a device backend.
#pragma once

#include "backend/device_backend.h"

namespace kovadi {

std::unique_ptr<DeviceBackend> make_emulated_backend();

}  // namespace kovadi
