// The C exports of libkovadi.so. A temporary skeleton: a session without devices.
#include <kovadi/kovadi.h>

#include <memory>

namespace {

struct Session {
    int device_count = 0;
};

int select(void* handle, DEVSEL* device) {
    if (handle == nullptr) return TDI_NO_OBJECT;
    if (device == nullptr) return TDI_NULL_POINTER;
    return TDI_NO_OBJECT;  // no device has a capture object yet
}

}  // namespace

ZYTA_EXPORT int TavikDI_Init(void** handle, int) {
    if (handle == nullptr) return TDI_NULL_POINTER;
    *handle = std::make_unique<Session>().release();
    return 0;
}

ZYTA_EXPORT void TavikDI_Release(void** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    std::unique_ptr<Session> session(static_cast<Session*>(*handle));
    *handle = nullptr;
}

ZYTA_EXPORT int TavikDI_GetDeviceNumber(void* handle) {
    return handle == nullptr ? TDI_NO_OBJECT : static_cast<Session*>(handle)->device_count;
}

ZYTA_EXPORT int TavikDI_GetDeviceInfo(void* h, DEVSEL* d, CAMINFO*) { return select(h, d); }
ZYTA_EXPORT int TavikDI_FindDevice(void* h) { return h == nullptr ? TDI_NO_OBJECT : 0; }
ZYTA_EXPORT int TavikDI_RefreshDevice(void* h) { return h == nullptr ? TDI_NO_OBJECT : 0; }
ZYTA_EXPORT int TavikDI_SelectDevice(void*, DEVSEL*) { return TDI_NOT_SUPPORTED; }
ZYTA_EXPORT int TavikDI_GetPidVid(void* h, DEVSEL* d, uint16_t*, uint16_t*) { return select(h, d); }
ZYTA_EXPORT int TavikDI_GetDeviceResolutionList(void* h, DEVSEL* d, int, ResolutionEntry*, int,
                                                ResolutionEntry*) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_OpenDevice2(void* h, DEVSEL* d, int, int, bool, int, int, bool, HWND*,
                                    int*, int) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_OpenDevice(void*, DEVSEL*, HWND, HWND, int, int, int, int) {
    return TDI_NOT_SUPPORTED;
}
ZYTA_EXPORT int TavikDI_GetImage(void* h, DEVSEL* d, unsigned char*, int*, int*) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_Get2Image(void* h, DEVSEL* d, unsigned char*, unsigned char*, int*, int*,
                                  int*, int*) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_CloseDevice(void* h, DEVSEL* d) { return select(h, d); }
ZYTA_EXPORT int TavikDI_GetResolution_ColorAndDepth(void* h, DEVSEL* d, int*, int*, int*, int*) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_RegisterFrameNoticeCBFun(void* h, DEVSEL* d, TDI_FrameNoticeCallback,
                                                 void*) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_GetZDTable(void* h, DEVSEL* d, unsigned char*, int, int*, int) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_GetFwVersion(void* h, DEVSEL* d, char*, int, int*) { return select(h, d); }
ZYTA_EXPORT int TavikDI_GetSerialNumber(void* h, DEVSEL* d, unsigned char*, int, int*) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_ReadFlashData(void* h, DEVSEL* d, int, unsigned char*, int, int*) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_SetFWRegister(void* h, DEVSEL* d, int, int, int) { return select(h, d); }
ZYTA_EXPORT int TavikDI_GetFWRegister(void* h, DEVSEL* d, int, int*, int) { return select(h, d); }
ZYTA_EXPORT int TavikDI_GetHWRegister(void* h, DEVSEL* d, int, int*, int) { return select(h, d); }
ZYTA_EXPORT int TavikDI_SetHWRegister(void* h, DEVSEL* d, int, int, int) { return select(h, d); }
ZYTA_EXPORT int TavikDI_GetSensorRegister(void* h, DEVSEL* d, int, int, int*, int, int) {
    return select(h, d);
}
ZYTA_EXPORT int TavikDI_SetSensorRegister(void* h, DEVSEL* d, int, int, int, int, int) {
    return select(h, d);
}
