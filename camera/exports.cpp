// The C exports of libkovadi.so: a thin layer over CTavikDI. Nothing throws past here.
#include <kovadi/kovadi.h>

#include "backend/device_backend.h"
#include "session.h"

#include <unistd.h>

#include <climits>
#include <memory>
#include <new>

namespace {

using kovadi::CTavikDI;
using kovadi::RegisterKind;

// Runs a session call; a failure inside (out of memory, ...) becomes `on_failure`.
template <typename F>
int guarded(int on_failure, F&& call) noexcept {
    // Any exception, not only std ones, becomes the export's fallback code, so no C++ exception
    // reaches a C caller. Each export picks a fallback that fits its kind of failure.
    try {
        return call();
    } catch (...) {
        return on_failure;
    }
}

// The handle is the CTavikDI pointer that TavikDI_Init stored, cast back.
CTavikDI* session(void* handle) { return static_cast<CTavikDI*>(handle); }

std::string current_folder() {
    // A getcwd failure, such as a path longer than PATH_MAX, falls back to ".". The folder is
    // passed to the session's init.
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

}  // namespace

ZYTA_EXPORT int TavikDI_Init(void** handle, int log) {
    // Init answers a null out-pointer with TDI_NULL_POINTER. The other exports answer a null
    // handle with TDI_NO_OBJECT.
    if (handle == nullptr) return TDI_NULL_POINTER;
    CTavikDI* created = nullptr;
    try {
        // A failed allocation or backend creation is also TDI_NULL_POINTER, and *handle is left
        // untouched.
        created = new CTavikDI(kovadi::make_system_backend());
    } catch (...) {
        return TDI_NULL_POINTER;
    }
    *handle = created;  // stored first: a failed init still leaves a handle to release
    // init's own return is the result; only an exception inside it becomes TDI_ENUM_FAILED. In
    // both cases the caller holds a handle to release.
    return guarded(TDI_ENUM_FAILED, [&] { return created->init(log, current_folder()); });
}

ZYTA_EXPORT void TavikDI_Release(void** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    // Ownership is taken before *handle is cleared, so the session is deleted once and the
    // caller's variable is null even if destruction throws.
    std::unique_ptr<CTavikDI> owned(session(*handle));
    *handle = nullptr;
    try {
        // Destruction errors are swallowed because Release returns nothing.
        owned.reset();
    } catch (...) {
    }
}

// Each handle-taking export checks for a null handle first, then runs the session call inside
// guarded.
ZYTA_EXPORT int TavikDI_GetDeviceNumber(void* h) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_NO_OBJECT, [&] { return session(h)->device_number(); });
}

ZYTA_EXPORT int TavikDI_GetDeviceInfo(void* h, DEVSEL* d, CAMINFO* info) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_NO_OBJECT, [&] { return session(h)->get_device_info(d, info); });
}

ZYTA_EXPORT int TavikDI_FindDevice(void* h) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_ENUM_FAILED, [&] { return session(h)->find_device(); });
}

// Behaves exactly like FindDevice, including its null check and fallback.
ZYTA_EXPORT int TavikDI_RefreshDevice(void* h) { return TavikDI_FindDevice(h); }

// Answers TDI_NOT_SUPPORTED without checking its arguments. Other exports take the device through
// their DEVSEL parameter.
ZYTA_EXPORT int TavikDI_SelectDevice(void*, DEVSEL*) { return TDI_NOT_SUPPORTED; }

ZYTA_EXPORT int TavikDI_GetPidVid(void* h, DEVSEL* d, uint16_t* product_id, uint16_t* vendor_id) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_NO_OBJECT, [&] { return session(h)->get_pid_vid(d, product_id, vendor_id); });
}

ZYTA_EXPORT int TavikDI_GetDeviceResolutionList(void* h, DEVSEL* d, int color_capacity,
                                                ResolutionEntry* color_list, int depth_capacity,
                                                ResolutionEntry* depth_list) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // Falls back to 0 rather than an error code. The two capacities give how many entries each
    // caller array holds.
    return guarded(0, [&] {
        return session(h)->get_device_resolution_list(d, color_capacity, color_list,
                                                      depth_capacity, depth_list);
    });
}

ZYTA_EXPORT int TavikDI_OpenDevice2(void* h, DEVSEL* d, int color_width, int color_height,
                                    bool color_mjpg, int depth_width, int depth_height,
                                    bool rgb_output, HWND* notice_window, int* fps,
                                    int pair_policy) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // Every open parameter, including the pair policy, goes to the session unchanged. An exception
    // becomes TDI_OPEN_FAILED.
    return guarded(TDI_OPEN_FAILED, [&] {
        return session(h)->open_device2(d, color_width, color_height, color_mjpg, depth_width,
                                        depth_height, rgb_output, notice_window, fps,
                                        pair_policy);
    });
}

// Only OpenDevice2 is implemented. This entry point answers TDI_NOT_SUPPORTED without checking the
// handle.
ZYTA_EXPORT int TavikDI_OpenDevice(void*, DEVSEL*, HWND, HWND, int, int, int, int) {
    return TDI_NOT_SUPPORTED;
}

ZYTA_EXPORT int TavikDI_GetImage(void* h, DEVSEL* d, unsigned char* buffer, int* byte_count,
                                 int* serial) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // An exception becomes TDI_NO_IMAGE; in the two-image call below it becomes TDI_NO_IMAGE_PAIR.
    return guarded(TDI_NO_IMAGE, [&] { return session(h)->get_image(d, buffer, byte_count, serial); });
}

ZYTA_EXPORT int TavikDI_Get2Image(void* h, DEVSEL* d, unsigned char* color_buffer,
                                  unsigned char* depth_buffer, int* color_byte_count,
                                  int* depth_byte_count, int* color_serial, int* depth_serial) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_NO_IMAGE_PAIR, [&] {
        return session(h)->get_2image(d, color_buffer, depth_buffer, color_byte_count,
                                      depth_byte_count, color_serial, depth_serial);
    });
}

ZYTA_EXPORT int TavikDI_CloseDevice(void* h, DEVSEL* d) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // An exception while closing is reported as TDI_OK.
    return guarded(TDI_OK, [&] { return session(h)->close_device(d); });
}

ZYTA_EXPORT int TavikDI_GetResolution_ColorAndDepth(void* h, DEVSEL* d, int* color_width,
                                                    int* color_height, int* depth_width,
                                                    int* depth_height) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // An exception here is reported as TDI_NOT_OPENED.
    return guarded(TDI_NOT_OPENED, [&] {
        return session(h)->get_resolution(d, color_width, color_height, depth_width, depth_height);
    });
}

ZYTA_EXPORT int TavikDI_RegisterFrameNoticeCBFun(void* h, DEVSEL* d,
                                                 TDI_FrameNoticeCallback callback, void* user) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_NO_OBJECT, [&] { return session(h)->register_frame_notice(d, callback, user); });
}

ZYTA_EXPORT int TavikDI_GetZDTable(void* h, DEVSEL* d, unsigned char* buffer, int buffer_length,
                                   int* length_out, int table_index) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_READ_FLASH_FAILED, [&] {
        return session(h)->get_zd_table(d, buffer, buffer_length, length_out, table_index);
    });
}

ZYTA_EXPORT int TavikDI_GetFwVersion(void* h, DEVSEL* d, char* buffer, int buffer_length,
                                     int* length_out) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // An exception while reading the version becomes TDI_BUFFER_LENGTH.
    return guarded(TDI_BUFFER_LENGTH,
                   [&] { return session(h)->get_fw_version(d, buffer, buffer_length, length_out); });
}

ZYTA_EXPORT int TavikDI_GetSerialNumber(void* h, DEVSEL* d, unsigned char* buffer,
                                        int buffer_length, int* length_out) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_READ_FLASH_FAILED, [&] {
        return session(h)->get_serial_number(d, buffer, buffer_length, length_out);
    });
}

ZYTA_EXPORT int TavikDI_ReadFlashData(void* h, DEVSEL* d, int file_id, unsigned char* buffer,
                                      int length, int* length_out) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_READ_FLASH_FAILED, [&] {
        return session(h)->read_flash_data(d, file_id, buffer, length, length_out);
    });
}

ZYTA_EXPORT int TavikDI_SetFWRegister(void* h, DEVSEL* d, int address, int value, int flags) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // Firmware register writes go through set_fw_register, not set_register, and an exception
    // becomes TDI_OK.
    return guarded(TDI_OK, [&] { return session(h)->set_fw_register(d, address, value, flags); });
}

ZYTA_EXPORT int TavikDI_GetFWRegister(void* h, DEVSEL* d, int address, int* value, int flags) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_READ_REG_FAILED, [&] {
        // Firmware and hardware reads use the same session call with slave id 0 and value width 0;
        // only RegisterKind differs.
        return session(h)->get_register(d, RegisterKind::Firmware, 0, address, value, flags, 0);
    });
}

ZYTA_EXPORT int TavikDI_GetHWRegister(void* h, DEVSEL* d, int address, int* value, int flags) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_READ_REG_FAILED, [&] {
        return session(h)->get_register(d, RegisterKind::Hardware, 0, address, value, flags, 0);
    });
}

ZYTA_EXPORT int TavikDI_SetHWRegister(void* h, DEVSEL* d, int address, int value, int flags) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_WRITE_REG_FAILED, [&] {
        return session(h)->set_register(d, RegisterKind::Hardware, 0, address, value, flags, 0);
    });
}

ZYTA_EXPORT int TavikDI_GetSensorRegister(void* h, DEVSEL* d, int slave_id, int address,
                                          int* value, int flags, int value_width) {
    if (h == nullptr) return TDI_NO_OBJECT;
    // Sensor access passes the slave id and value width through to the session.
    return guarded(TDI_READ_REG_FAILED, [&] {
        return session(h)->get_register(d, RegisterKind::Sensor, slave_id, address, value, flags,
                                        value_width);
    });
}

ZYTA_EXPORT int TavikDI_SetSensorRegister(void* h, DEVSEL* d, int slave_id, int address,
                                          int value, int flags, int value_width) {
    if (h == nullptr) return TDI_NO_OBJECT;
    return guarded(TDI_WRITE_REG_FAILED, [&] {
        return session(h)->set_register(d, RegisterKind::Sensor, slave_id, address, value, flags,
                                        value_width);
    });
}
