/*
 * Picks the device backend at run time: the emulated devices while the emulator is active, else
 * real cameras through V4L2.
 */
#include "backend/device_backend.h"
#include "backend/emulated/emulated_backend.h"
#include "backend/v4l2/v4l2_backend.h"

#include <zyta/usb_presence.h>

namespace kovadi {

std::unique_ptr<DeviceBackend> make_system_backend() {
    if (zyta::platform::usb::emulator_active()) return make_emulated_backend();
    return make_v4l2_backend();
}

}  // namespace kovadi
