// Real cameras through V4L2 (see v4l2_backend.cpp).
#pragma once

#include "backend/device_backend.h"

namespace kovadi {

std::unique_ptr<DeviceBackend> make_v4l2_backend();

}  // namespace kovadi
