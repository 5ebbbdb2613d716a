/*
 * libkovadi: access to the stereo depth camera.
 *
 * A session (TavikDI_Init .. TavikDI_Release) lists the video input devices, identifies the
 * cameras among them by their chip id, reaches their registers and flash files through the
 * camera's extension unit, and captures the colour and depth streams into frame rings from
 * which TavikDI_GetImage / TavikDI_Get2Image copy the newest frames.
 *
 * Every device function takes the session handle and a DEVSEL naming the wanted camera; the
 * common prologue of those functions:
 *   - null handle -> TDI_NO_OBJECT; null DEVSEL -> TDI_NULL_POINTER;
 *   - the current device has no capture object -> TDI_NO_OBJECT (a session without devices);
 *   - DEVSEL.index counts camera devices (chip family 1 or 2) in listing order; an index
 *     naming none -> TDI_DEVICE_INDEX;
 *   - that device becomes the current device.
 *
 * Results are TDI_OK (0), a count, or a negative TDI_ code; nothing throws. Functions may be
 * called from the thread that created the session and, for TavikDI_GetImage and
 * TavikDI_Get2Image, from one frame thread at the same time.
 *
 * Usable from C and C++. Records are little-endian with natural alignment; their layouts are
 * checked below.
 */
#ifndef KOVADI_KOVADI_H
#define KOVADI_KOVADI_H

#include <zyta/export.h>
#include <zyta/platform_types.h>

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Return codes ------------------------------------------------------------------------ */

#define TDI_OK 0
#define TDI_ENUM_FAILED (-1)        /* device enumeration failed */
#define TDI_NULL_POINTER (-2)       /* a required pointer is null, or no session could be made */
#define TDI_BUFFER_LENGTH (-3)      /* the caller's buffer length is wrong or too small */
#define TDI_NO_OBJECT (-4)          /* null handle, or no capture object / preview window */
#define TDI_READ_FLASH_FAILED (-6)  /* a flash file could not be read */
#define TDI_DEVICE_INDEX (-12)      /* the DEVSEL index names no camera device */
#define TDI_NOT_SUPPORTED (-18)     /* not available in this state or stream mode */
#define TDI_LOG_FILE (-19)          /* the log file could not be opened */
#define TDI_READ_REG_FAILED (-20)   /* a register read failed */
#define TDI_WRITE_REG_FAILED (-21)  /* a register write failed */
#define TDI_FPS_CHANGED (-22)       /* streams run, at another frame rate than asked for */
#define TDI_OPEN_FAILED (-23)       /* the capture streams could not be set up */
#define TDI_NOT_OPENED (-24)        /* the device's streams are not open */
#define TDI_NOT_FOUND (-25)         /* the device was not identified at enumeration */
#define TDI_NO_IMAGE (-26)          /* no frame available for TavikDI_GetImage */
#define TDI_NO_IMAGE_PAIR (-27)     /* no frame pair available for TavikDI_Get2Image */

/* Register flags (TavikDI_*Register): bit 1 = 16-bit address, bit 5 = 16-bit value; the other
 * bits are ignored. 0x11 is an 8-bit address with an 8-bit value. */
#define TDI_REG_ADDR_16 0x02
#define TDI_REG_VALUE_16 0x20

/* Message posted to the notice window when a new frame (pair) is complete; lParam = serial. */
#define TDI_WM_FRAME_NOTICE 1125u

/* Pair policies of TavikDI_OpenDevice2. */
#define TDI_PAIR_NEWEST 0  /* the newest colour and the newest depth frame */
#define TDI_PAIR_SAME_SERIAL 1  /* a colour and a depth frame with the same serial */

/* ---- Records ------------------------------------------------------------------------------- */

/* Which camera: position among the camera devices, 0 = first. Only `index` is read. */
typedef struct DEVSEL {
    int index;
} DEVSEL;

/* Filled by TavikDI_GetDeviceInfo. */
typedef struct CAMINFO {
    uint16_t product_id;           /* USB product id; 0xFFFF when the device has no path */
    uint16_t vendor_id;            /* USB vendor id; 0xFFFF when the device has no path */
    char* device_name;             /* UTF-8, owned by the session, valid until the next
                                      enumeration or the release */
    uint16_t chip_id;              /* hardware register 0xF014, 0xFFFF when unreadable */
    const char* chip_family_name;  /* "TEMBO" (family 1), "RAFFE" (family 2) or "OTHERS" */
} CAMINFO;

/* One stream mode of a capture stream. */
typedef struct ResolutionEntry {
    int width;
    int height;
    int format; /* 1 = MJPG, 0 = otherwise (YUY2) */
} ResolutionEntry;

/* Frame notice callback: called on a streaming thread when a frame (pair) is complete, with
 * the newest colour and depth serials and the serial of the pair, just before
 * TDI_WM_FRAME_NOTICE is posted for it. Notices of one open device leave one at a time, in
 * serial order, while the library holds its notice lock: the callback (and the notice
 * window's post) must return quickly, must not block, and must not call the library (closing
 * or reopening the device from there would wait for the very thread that runs it). */
typedef void (*TDI_FrameNoticeCallback)(int color_serial, int depth_serial, int serial,
                                        void* user);

/* ---- Session ------------------------------------------------------------------------------- */

/* Creates a session, stores its handle in *handle (before enumerating, so a failed init still
 * leaves a handle to release) and lists the devices. `log` (only its low byte counts) appends
 * lines to "log.txt" in the current folder.
 * Result: the number of listed video input devices (0 when there are none, and the handle is
 * still valid), TDI_NULL_POINTER (null `handle`, or no session), TDI_LOG_FILE,
 * TDI_ENUM_FAILED. */
ZYTA_EXPORT int TavikDI_Init(void** handle, int log);

/* Destroys the session (stopping every stream) and sets *handle to null. A null pointer or a
 * null handle does nothing. */
ZYTA_EXPORT void TavikDI_Release(void** handle);

/* ---- Enumeration and identification ------------------------------------------------------- */

/* Number of camera devices (chip family 1 or 2); TDI_NO_OBJECT for a null handle. */
ZYTA_EXPORT int TavikDI_GetDeviceNumber(void* handle);

/* Product and vendor id, name, chip id and chip family name of the selected camera. */
ZYTA_EXPORT int TavikDI_GetDeviceInfo(void* handle, DEVSEL* device, CAMINFO* info);

/* Repeat the enumeration (closing every open stream first). Result as TavikDI_Init's. */
ZYTA_EXPORT int TavikDI_FindDevice(void* handle);
ZYTA_EXPORT int TavikDI_RefreshDevice(void* handle);

/* Not available: always TDI_NOT_SUPPORTED (every device function selects its device). */
ZYTA_EXPORT int TavikDI_SelectDevice(void* handle, DEVSEL* device);

/* USB product and vendor id of the selected camera (either pointer may be null). */
ZYTA_EXPORT int TavikDI_GetPidVid(void* handle, DEVSEL* device, uint16_t* product_id,
                                  uint16_t* vendor_id);

/* ---- Capture ------------------------------------------------------------------------------- */

/* Copies the stream modes of the colour stream (at most color_capacity entries) and, when
 * `depth_list` is not null, of the depth stream (at most depth_capacity).
 * Result: colour count * 256 + depth count; 0 when the device has no capture object or was
 * not identified; or a selection code. */
ZYTA_EXPORT int TavikDI_GetDeviceResolutionList(void* handle, DEVSEL* device,
                                                int color_capacity, ResolutionEntry* color_list,
                                                int depth_capacity, ResolutionEntry* depth_list);

/* Opens the streams (closing them first when open): colour only (depth size 0 x 0), depth
 * only (colour size 0 x 0) or both. `color_mjpg` asks MJPG colour frames; `rgb_output`
 * delivers colour as bottom-up 24-bit BGR instead of YUY2. `notice_window` (may be null, or
 * point to a null handle) receives TDI_WM_FRAME_NOTICE, in serial order, posted from a
 * streaming thread (see TDI_FrameNoticeCallback); `fps` (may be null = 30) is the frame
 * rate asked for and receives the rate set. `pair_policy` is TDI_PAIR_NEWEST or
 * TDI_PAIR_SAME_SERIAL.
 * Result: TDI_OK, TDI_FPS_CHANGED (running at *fps), TDI_NO_OBJECT, TDI_NOT_FOUND,
 * TDI_NOT_SUPPORTED (no size given), TDI_OPEN_FAILED, or a selection code. */
ZYTA_EXPORT int TavikDI_OpenDevice2(void* handle, DEVSEL* device, int color_width,
                                    int color_height, bool color_mjpg, int depth_width,
                                    int depth_height, bool rgb_output, HWND* notice_window,
                                    int* fps, int pair_policy);

/* Older open call: not available, TDI_NOT_SUPPORTED. */
ZYTA_EXPORT int TavikDI_OpenDevice(void* handle, DEVSEL* device, HWND color_window,
                                   HWND depth_window, int color_width, int color_height,
                                   int depth_width, int depth_height);

/* Copies the newest colour frame of a colour-only or depth-only stream: width x height x 3
 * bytes with `rgb_output`, else x 2. The buffer must hold that many bytes.
 * Result: TDI_OK (with *byte_count = the frame's byte count and *serial = its serial),
 * TDI_NO_IMAGE, TDI_NOT_SUPPORTED (both streams open), TDI_NOT_OPENED, TDI_NOT_FOUND,
 * TDI_NO_OBJECT, or a selection code. */
ZYTA_EXPORT int TavikDI_GetImage(void* handle, DEVSEL* device, unsigned char* buffer,
                                 int* byte_count, int* serial);

/* Copies one colour and one depth frame (both streams open), chosen by the pair policy.
 * Result: TDI_OK, TDI_NO_IMAGE_PAIR, TDI_NOT_SUPPORTED (not both streams open),
 * TDI_NOT_OPENED, TDI_NOT_FOUND, TDI_NO_OBJECT, or a selection code. */
ZYTA_EXPORT int TavikDI_Get2Image(void* handle, DEVSEL* device, unsigned char* color_buffer,
                                  unsigned char* depth_buffer, int* color_byte_count,
                                  int* depth_byte_count, int* color_serial, int* depth_serial);

/* Stops the streams. TDI_OK once the device is selected. */
ZYTA_EXPORT int TavikDI_CloseDevice(void* handle, DEVSEL* device);

/* Sizes of the frames the open streams deliver. TDI_NOT_OPENED when they are not open. */
ZYTA_EXPORT int TavikDI_GetResolution_ColorAndDepth(void* handle, DEVSEL* device,
                                                    int* color_width, int* color_height,
                                                    int* depth_width, int* depth_height);

/* Registers (or, with null, removes) a frame notice callback for the device's next opens.
 * The callback must not call the library (see TDI_FrameNoticeCallback). */
ZYTA_EXPORT int TavikDI_RegisterFrameNoticeCBFun(void* handle, DEVSEL* device,
                                                 TDI_FrameNoticeCallback callback, void* user);

/* ---- Flash files --------------------------------------------------------------------------- */

/* The 512-byte ZD table number `table_index` (256 big-endian 16-bit distances in mm).
 * *length_out is set to 512 before `buffer_length` is checked.
 * Result: TDI_OK, TDI_NULL_POINTER, TDI_BUFFER_LENGTH (buffer_length != 512),
 * TDI_READ_FLASH_FAILED, or a selection code. */
ZYTA_EXPORT int TavikDI_GetZDTable(void* handle, DEVSEL* device, unsigned char* buffer,
                                   int buffer_length, int* length_out, int table_index);

/* The firmware version as NUL-terminated text. Result: TDI_OK, TDI_BUFFER_LENGTH,
 * TDI_NULL_POINTER, or a selection code. */
ZYTA_EXPORT int TavikDI_GetFwVersion(void* handle, DEVSEL* device, char* buffer,
                                     int buffer_length, int* length_out);

/* The serial number as UTF-16LE characters without terminator; *length_out = its byte count.
 * Result: TDI_OK, TDI_NULL_POINTER, TDI_NOT_SUPPORTED, TDI_READ_FLASH_FAILED,
 * TDI_BUFFER_LENGTH, or a selection code. */
ZYTA_EXPORT int TavikDI_GetSerialNumber(void* handle, DEVSEL* device, unsigned char* buffer,
                                        int buffer_length, int* length_out);

/* Reads `length` bytes (at most 65536) of flash file `file_id` into `buffer`;
 * *length_out (may be null) = length. Result: TDI_OK, TDI_NULL_POINTER, TDI_BUFFER_LENGTH,
 * TDI_READ_FLASH_FAILED, or a selection code. */
ZYTA_EXPORT int TavikDI_ReadFlashData(void* handle, DEVSEL* device, int file_id,
                                      unsigned char* buffer, int length, int* length_out);

/* ---- Registers ----------------------------------------------------------------------------- */
/* `flags`: TDI_REG_ADDR_16 and TDI_REG_VALUE_16. Writes try up to 10 times while the device
 * answers busy. Reads give TDI_READ_REG_FAILED and writes TDI_WRITE_REG_FAILED on failure. */

/* Firmware-register write; always TDI_OK once the device is selected. */
ZYTA_EXPORT int TavikDI_SetFWRegister(void* handle, DEVSEL* device, int address, int value,
                                      int flags);
ZYTA_EXPORT int TavikDI_GetFWRegister(void* handle, DEVSEL* device, int address, int* value,
                                      int flags);
ZYTA_EXPORT int TavikDI_GetHWRegister(void* handle, DEVSEL* device, int address, int* value,
                                      int flags);
ZYTA_EXPORT int TavikDI_SetHWRegister(void* handle, DEVSEL* device, int address, int value,
                                      int flags);
/* Image sensor registers behind the camera: `slave_id` is the sensor's bus address,
 * `value_width` (0, 1 or 2) the sensor's register access mode. */
ZYTA_EXPORT int TavikDI_GetSensorRegister(void* handle, DEVSEL* device, int slave_id,
                                          int address, int* value, int flags, int value_width);
ZYTA_EXPORT int TavikDI_SetSensorRegister(void* handle, DEVSEL* device, int slave_id,
                                          int address, int value, int flags, int value_width);

/* ---- Not available in this library: each returns TDI_NOT_SUPPORTED and does nothing -------- */

ZYTA_EXPORT int TavikDI_EnableSensorIF(void* handle, DEVSEL* device, bool enable);

/* flash writing and calibration data */
ZYTA_EXPORT int TavikDI_WriteFlashData(void* handle, DEVSEL* device, int file_id,
                                       const unsigned char* buffer, int length);
ZYTA_EXPORT int TavikDI_SetZDTable(void* handle, DEVSEL* device, const unsigned char* buffer,
                                   int buffer_length, int table_index);
ZYTA_EXPORT int TavikDI_GetYOffset(void* handle, DEVSEL* device, unsigned char* buffer,
                                   int buffer_length, int* length_out, int index);
ZYTA_EXPORT int TavikDI_SetYOffset(void* handle, DEVSEL* device, const unsigned char* buffer,
                                   int buffer_length, int index);
ZYTA_EXPORT int TavikDI_GetRectifyTable(void* handle, DEVSEL* device, unsigned char* buffer,
                                        int buffer_length, int* length_out, int index);
ZYTA_EXPORT int TavikDI_SetRectifyTable(void* handle, DEVSEL* device,
                                        const unsigned char* buffer, int buffer_length,
                                        int index);
ZYTA_EXPORT int TavikDI_GetLogData(void* handle, DEVSEL* device, unsigned char* buffer,
                                   int buffer_length, int* length_out, int index);
ZYTA_EXPORT int TavikDI_SetLogData(void* handle, DEVSEL* device, const unsigned char* buffer,
                                   int buffer_length, int index);
ZYTA_EXPORT int TavikDI_GetUserData(void* handle, DEVSEL* device, unsigned char* buffer,
                                    int buffer_length, int* length_out, int index);
ZYTA_EXPORT int TavikDI_SetUserData(void* handle, DEVSEL* device, const unsigned char* buffer,
                                    int buffer_length, int index);
ZYTA_EXPORT int TavikDI_GetRectifyLogData(void* handle, DEVSEL* device, unsigned char* buffer,
                                          int buffer_length, int* length_out, int index);
ZYTA_EXPORT int TavikDI_SaveRectifyLogDataA(void* handle, DEVSEL* device, const char* path,
                                            int index);
ZYTA_EXPORT int TavikDI_SaveRectifyLogDataW(void* handle, DEVSEL* device, const wchar_t* path,
                                            int index);
ZYTA_EXPORT int TavikDI_GetSerialNumberFromLog(void* handle, DEVSEL* device,
                                               unsigned char* buffer, int buffer_length,
                                               int* length_out);
ZYTA_EXPORT int TavikDI_SetSerialNumber(void* handle, DEVSEL* device,
                                        const unsigned char* buffer, int buffer_length);
ZYTA_EXPORT int TavikDI_SetPidVid(void* handle, DEVSEL* device, uint16_t product_id,
                                  uint16_t vendor_id);

/* rectification and merging */
ZYTA_EXPORT int TavikDI_BuildMappingTable_FromColorToRect(void* handle, DEVSEL* device,
                                                          int color_width, int color_height,
                                                          int* table, int table_length);
ZYTA_EXPORT int TavikDI_BuildColorSize_Depthmap(void* handle, DEVSEL* device,
                                                const unsigned char* depth, int depth_width,
                                                int depth_height, unsigned char* output,
                                                int color_width, int color_height);
ZYTA_EXPORT int TavikDI_MergeRB_FromColorAndDepthA(void* handle, DEVSEL* device,
                                                   const char* color_path,
                                                   const char* depth_path,
                                                   const char* output_path);
ZYTA_EXPORT int TavikDI_MergeRB_FromColorAndDepthW(void* handle, DEVSEL* device,
                                                   const wchar_t* color_path,
                                                   const wchar_t* depth_path,
                                                   const wchar_t* output_path);

/* motor */
ZYTA_EXPORT int TavikDI_MotorInit(void* handle, DEVSEL* device, int motor_index);
ZYTA_EXPORT int TavikDI_MotorStart(void* handle, DEVSEL* device, int direction, int steps,
                                   int time_per_step);
ZYTA_EXPORT int TavikDI_MotorStart_IndexCheckOption(void* handle, DEVSEL* device,
                                                    int direction, int steps,
                                                    int time_per_step, bool index_check);
ZYTA_EXPORT int TavikDI_MotorStop(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_MotorStartReturnHome(void* handle, DEVSEL* device, int time_per_step);
ZYTA_EXPORT int TavikDI_IsMotorReturnHomeRunning(void* handle, DEVSEL* device, bool* running);
ZYTA_EXPORT int TavikDI_GetMotorAngle(void* handle, DEVSEL* device, double* degrees);
ZYTA_EXPORT int TavikDI_GetMotorStep(void* handle, DEVSEL* device, int* steps);
ZYTA_EXPORT int TavikDI_GetMotorTimePerStep(void* handle, DEVSEL* device, int* time_per_step);
ZYTA_EXPORT int TavikDI_GetMotorStepPerSecond(void* handle, DEVSEL* device,
                                              double* steps_per_second);
ZYTA_EXPORT int TavikDI_GetMotorDirection(void* handle, DEVSEL* device, int* direction);
ZYTA_EXPORT int TavikDI_GetMotorCurrentState(void* handle, DEVSEL* device, bool* running,
                                             long* steps, int* direction);
ZYTA_EXPORT int TavikDI_GetCurrentMotor(void* handle, DEVSEL* device, int* motor_index);
ZYTA_EXPORT int TavikDI_GetMotorCurrentState_IndexCheckOption(void* handle, DEVSEL* device,
                                                              bool* running, long* steps,
                                                              int* index_state);

/* motion and environment sensors */
ZYTA_EXPORT int TavikDI_GyroInit(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_ReadGyro(void* handle, DEVSEL* device, int* x, int* y, int* z);
ZYTA_EXPORT int TavikDI_AccelInit(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_ReadAccel(void* handle, DEVSEL* device, int* x, int* y, int* z);
ZYTA_EXPORT int TavikDI_ReadCompass(void* handle, DEVSEL* device, int* x, int* y, int* z);
ZYTA_EXPORT int TavikDI_GetAccMeterValue(void* handle, DEVSEL* device, int* x, int* y, int* z);
ZYTA_EXPORT int TavikDI_PsInit(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_ReadPressure(void* handle, DEVSEL* device, int* pressure);
ZYTA_EXPORT int TavikDI_ReadTemperature(void* handle, DEVSEL* device, int* temperature);

/* lighting */
ZYTA_EXPORT int TavikDI_SetLaserPowerState(void* handle, DEVSEL* device, int state);
ZYTA_EXPORT int TavikDI_GetLaserPowerState(void* handle, DEVSEL* device, int* state);
ZYTA_EXPORT int TavikDI_SetDesktopLEDPowerState(void* handle, DEVSEL* device, int state);
ZYTA_EXPORT int TavikDI_GetDesktopLEDPowerState(void* handle, DEVSEL* device, int* state);
ZYTA_EXPORT int TavikDI_SetMobileLEDBrightnessLevel(void* handle, DEVSEL* device, int level);
ZYTA_EXPORT int TavikDI_GetMobileLEDBrightnessLevel(void* handle, DEVSEL* device, int* level);

/* image controls */
ZYTA_EXPORT int TavikDI_EnableAE(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_DisableAE(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_EnableAWB(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_DisableAWB(void* handle, DEVSEL* device);
ZYTA_EXPORT int TavikDI_GetExposureTime(void* handle, DEVSEL* device, int* exposure);
ZYTA_EXPORT int TavikDI_SetExposureTime(void* handle, DEVSEL* device, int exposure);
ZYTA_EXPORT int TavikDI_GetGlobalGain(void* handle, DEVSEL* device, int* gain);
ZYTA_EXPORT int TavikDI_SetGlobalGain(void* handle, DEVSEL* device, int gain);
ZYTA_EXPORT int TavikDI_GetColorGain(void* handle, DEVSEL* device, int* red, int* green,
                                     int* blue);
ZYTA_EXPORT int TavikDI_SetColorGain(void* handle, DEVSEL* device, int red, int green,
                                     int blue);
ZYTA_EXPORT int TavikDI_SetSensorTypeName(void* handle, DEVSEL* device, const char* name);
ZYTA_EXPORT int TavikDI_GetPUPropVal(void* handle, DEVSEL* device, int property, int* value);
ZYTA_EXPORT int TavikDI_SetPUPropVal(void* handle, DEVSEL* device, int property, int value);
ZYTA_EXPORT int TavikDI_GetCTPropVal(void* handle, DEVSEL* device, int property, int* value);
ZYTA_EXPORT int TavikDI_SetCTPropVal(void* handle, DEVSEL* device, int property, int value);

/* general-purpose pins */
ZYTA_EXPORT int TavikDI_GetGPIOValue(void* handle, DEVSEL* device, int pin, int* value);
ZYTA_EXPORT int TavikDI_SetGPIOValue(void* handle, DEVSEL* device, int pin, int value);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks ------------------------------------------------------------------------- */

ZYTA_STATIC_ASSERT(sizeof(DEVSEL) == 4, "DEVSEL is one int");
ZYTA_STATIC_ASSERT(sizeof(ResolutionEntry) == 12 && offsetof(ResolutionEntry, height) == 4 &&
                       offsetof(ResolutionEntry, format) == 8,
                   "ResolutionEntry is three ints");
ZYTA_STATIC_ASSERT(offsetof(CAMINFO, product_id) == 0 && offsetof(CAMINFO, vendor_id) == 2 &&
                       offsetof(CAMINFO, device_name) == sizeof(void*) &&
                       offsetof(CAMINFO, chip_id) == 2 * sizeof(void*) &&
                       offsetof(CAMINFO, chip_family_name) == 3 * sizeof(void*) &&
                       sizeof(CAMINFO) == 4 * sizeof(void*),
                   "CAMINFO field order and natural alignment");

#endif /* KOVADI_KOVADI_H */
