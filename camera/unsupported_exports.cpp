// Exports this library offers for compatibility only: each returns TDI_NOT_SUPPORTED and
// touches nothing, whatever its arguments.
#include <kovadi/kovadi.h>

// Each use defines one exported function with the listed parameter types, all unnamed, so no
// argument is read, not even a null pointer.
#define KOVADI_UNSUPPORTED(name, ...) \
    ZYTA_EXPORT int name(__VA_ARGS__) { return TDI_NOT_SUPPORTED; }

// The stubs fall into groups: flash and table transfers, colour-to-depth mapping and merging,
// motor control, motion and pressure sensors, laser and LED power, exposure, gain and camera
// properties, and GPIO.
KOVADI_UNSUPPORTED(TavikDI_EnableSensorIF, void*, DEVSEL*, bool)
KOVADI_UNSUPPORTED(TavikDI_WriteFlashData, void*, DEVSEL*, int, const unsigned char*, int)
KOVADI_UNSUPPORTED(TavikDI_SetZDTable, void*, DEVSEL*, const unsigned char*, int, int)
KOVADI_UNSUPPORTED(TavikDI_GetYOffset, void*, DEVSEL*, unsigned char*, int, int*, int)
KOVADI_UNSUPPORTED(TavikDI_SetYOffset, void*, DEVSEL*, const unsigned char*, int, int)
KOVADI_UNSUPPORTED(TavikDI_GetRectifyTable, void*, DEVSEL*, unsigned char*, int, int*, int)
KOVADI_UNSUPPORTED(TavikDI_SetRectifyTable, void*, DEVSEL*, const unsigned char*, int, int)
KOVADI_UNSUPPORTED(TavikDI_GetLogData, void*, DEVSEL*, unsigned char*, int, int*, int)
KOVADI_UNSUPPORTED(TavikDI_SetLogData, void*, DEVSEL*, const unsigned char*, int, int)
KOVADI_UNSUPPORTED(TavikDI_GetUserData, void*, DEVSEL*, unsigned char*, int, int*, int)
KOVADI_UNSUPPORTED(TavikDI_SetUserData, void*, DEVSEL*, const unsigned char*, int, int)
KOVADI_UNSUPPORTED(TavikDI_GetRectifyLogData, void*, DEVSEL*, unsigned char*, int, int*, int)
KOVADI_UNSUPPORTED(TavikDI_SaveRectifyLogDataA, void*, DEVSEL*, const char*, int)
KOVADI_UNSUPPORTED(TavikDI_SaveRectifyLogDataW, void*, DEVSEL*, const wchar_t*, int)
KOVADI_UNSUPPORTED(TavikDI_GetSerialNumberFromLog, void*, DEVSEL*, unsigned char*, int, int*)
KOVADI_UNSUPPORTED(TavikDI_SetSerialNumber, void*, DEVSEL*, const unsigned char*, int)
KOVADI_UNSUPPORTED(TavikDI_SetPidVid, void*, DEVSEL*, uint16_t, uint16_t)

KOVADI_UNSUPPORTED(TavikDI_BuildMappingTable_FromColorToRect, void*, DEVSEL*, int, int, int*, int)
KOVADI_UNSUPPORTED(TavikDI_BuildColorSize_Depthmap, void*, DEVSEL*, const unsigned char*, int,
                   int, unsigned char*, int, int)
KOVADI_UNSUPPORTED(TavikDI_MergeRB_FromColorAndDepthA, void*, DEVSEL*, const char*, const char*,
                   const char*)
KOVADI_UNSUPPORTED(TavikDI_MergeRB_FromColorAndDepthW, void*, DEVSEL*, const wchar_t*,
                   const wchar_t*, const wchar_t*)

KOVADI_UNSUPPORTED(TavikDI_MotorInit, void*, DEVSEL*, int)
KOVADI_UNSUPPORTED(TavikDI_MotorStart, void*, DEVSEL*, int, int, int)
KOVADI_UNSUPPORTED(TavikDI_MotorStart_IndexCheckOption, void*, DEVSEL*, int, int, int, bool)
KOVADI_UNSUPPORTED(TavikDI_MotorStop, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_MotorStartReturnHome, void*, DEVSEL*, int)
KOVADI_UNSUPPORTED(TavikDI_IsMotorReturnHomeRunning, void*, DEVSEL*, bool*)
KOVADI_UNSUPPORTED(TavikDI_GetMotorAngle, void*, DEVSEL*, double*)
KOVADI_UNSUPPORTED(TavikDI_GetMotorStep, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_GetMotorTimePerStep, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_GetMotorStepPerSecond, void*, DEVSEL*, double*)
KOVADI_UNSUPPORTED(TavikDI_GetMotorDirection, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_GetMotorCurrentState, void*, DEVSEL*, bool*, long*, int*)
KOVADI_UNSUPPORTED(TavikDI_GetCurrentMotor, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_GetMotorCurrentState_IndexCheckOption, void*, DEVSEL*, bool*, long*,
                   int*)

KOVADI_UNSUPPORTED(TavikDI_GyroInit, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_ReadGyro, void*, DEVSEL*, int*, int*, int*)
KOVADI_UNSUPPORTED(TavikDI_AccelInit, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_ReadAccel, void*, DEVSEL*, int*, int*, int*)
KOVADI_UNSUPPORTED(TavikDI_ReadCompass, void*, DEVSEL*, int*, int*, int*)
KOVADI_UNSUPPORTED(TavikDI_GetAccMeterValue, void*, DEVSEL*, int*, int*, int*)
KOVADI_UNSUPPORTED(TavikDI_PsInit, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_ReadPressure, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_ReadTemperature, void*, DEVSEL*, int*)

KOVADI_UNSUPPORTED(TavikDI_SetLaserPowerState, void*, DEVSEL*, int)
KOVADI_UNSUPPORTED(TavikDI_GetLaserPowerState, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_SetDesktopLEDPowerState, void*, DEVSEL*, int)
KOVADI_UNSUPPORTED(TavikDI_GetDesktopLEDPowerState, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_SetMobileLEDBrightnessLevel, void*, DEVSEL*, int)
KOVADI_UNSUPPORTED(TavikDI_GetMobileLEDBrightnessLevel, void*, DEVSEL*, int*)

KOVADI_UNSUPPORTED(TavikDI_EnableAE, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_DisableAE, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_EnableAWB, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_DisableAWB, void*, DEVSEL*)
KOVADI_UNSUPPORTED(TavikDI_GetExposureTime, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_SetExposureTime, void*, DEVSEL*, int)
KOVADI_UNSUPPORTED(TavikDI_GetGlobalGain, void*, DEVSEL*, int*)
KOVADI_UNSUPPORTED(TavikDI_SetGlobalGain, void*, DEVSEL*, int)
KOVADI_UNSUPPORTED(TavikDI_GetColorGain, void*, DEVSEL*, int*, int*, int*)
KOVADI_UNSUPPORTED(TavikDI_SetColorGain, void*, DEVSEL*, int, int, int)
KOVADI_UNSUPPORTED(TavikDI_SetSensorTypeName, void*, DEVSEL*, const char*)
KOVADI_UNSUPPORTED(TavikDI_GetPUPropVal, void*, DEVSEL*, int, int*)
KOVADI_UNSUPPORTED(TavikDI_SetPUPropVal, void*, DEVSEL*, int, int)
KOVADI_UNSUPPORTED(TavikDI_GetCTPropVal, void*, DEVSEL*, int, int*)
KOVADI_UNSUPPORTED(TavikDI_SetCTPropVal, void*, DEVSEL*, int, int)

KOVADI_UNSUPPORTED(TavikDI_GetGPIOValue, void*, DEVSEL*, int, int*)
KOVADI_UNSUPPORTED(TavikDI_SetGPIOValue, void*, DEVSEL*, int, int)
