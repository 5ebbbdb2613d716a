// Real cameras through V4L2 (see v4l2_backend.cpp).
#pragma once

#include "backend/device_backend.h"
#include "backend/v4l2/device_calls.h"

namespace kovadi {

// Cameras listed from sysfs (ZYTA_SYSFS_ROOT, else /sys) and reached through `calls` (which
// must outlive the backend and its devices).
std::unique_ptr<DeviceBackend>
make_v4l2_backend(v4l2::DeviceCalls& calls = v4l2::system_device_calls());

} // namespace kovadi
