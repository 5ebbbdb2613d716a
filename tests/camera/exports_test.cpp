// The library's exported names, as hosts bind them by name.
#include <kovadi/kovadi.h>
#include <zyta/dynamic_library.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Defined in c_header_check.c. extern "C" keeps the name unmangled so that this C++ file links to
// it.
extern "C" int kovadi_c_session_round_trip(void);

namespace {

// The main capture path. Both lists are checked the same way, by symbol presence only.
const std::vector<std::string> kRoadExports = {
    "TavikDI_Init", "TavikDI_GetDeviceNumber", "TavikDI_GetDeviceInfo",
    "TavikDI_GetDeviceResolutionList", "TavikDI_OpenDevice2", "TavikDI_GetImage",
    "TavikDI_Get2Image", "TavikDI_CloseDevice", "TavikDI_GetZDTable", "TavikDI_GetFwVersion",
    "TavikDI_GetSerialNumber", "TavikDI_SetFWRegister", "TavikDI_Release"};

// Every remaining export, including calls the library answers with TDI_NOT_SUPPORTED, must still
// be present by name.
const std::vector<std::string> kOtherExports = {
    "TavikDI_FindDevice", "TavikDI_RefreshDevice", "TavikDI_SelectDevice", "TavikDI_OpenDevice",
    "TavikDI_RegisterFrameNoticeCBFun", "TavikDI_EnableSensorIF", "TavikDI_GetFWRegister",
    "TavikDI_GetHWRegister", "TavikDI_SetHWRegister", "TavikDI_GetSensorRegister",
    "TavikDI_SetSensorRegister", "TavikDI_ReadFlashData", "TavikDI_WriteFlashData",
    "TavikDI_SetZDTable", "TavikDI_GetYOffset", "TavikDI_SetYOffset", "TavikDI_GetRectifyTable",
    "TavikDI_SetRectifyTable", "TavikDI_GetLogData", "TavikDI_SetLogData", "TavikDI_GetUserData",
    "TavikDI_SetUserData", "TavikDI_GetRectifyLogData", "TavikDI_SaveRectifyLogDataA",
    "TavikDI_SaveRectifyLogDataW", "TavikDI_GetSerialNumberFromLog", "TavikDI_SetSerialNumber",
    "TavikDI_GetPidVid", "TavikDI_SetPidVid", "TavikDI_GetResolution_ColorAndDepth",
    "TavikDI_BuildMappingTable_FromColorToRect", "TavikDI_BuildColorSize_Depthmap",
    "TavikDI_MergeRB_FromColorAndDepthA", "TavikDI_MergeRB_FromColorAndDepthW",
    "TavikDI_MotorInit", "TavikDI_MotorStart", "TavikDI_MotorStart_IndexCheckOption",
    "TavikDI_MotorStop", "TavikDI_MotorStartReturnHome", "TavikDI_IsMotorReturnHomeRunning",
    "TavikDI_GetMotorAngle", "TavikDI_GetMotorStep", "TavikDI_GetMotorTimePerStep",
    "TavikDI_GetMotorStepPerSecond", "TavikDI_GetMotorDirection", "TavikDI_GetMotorCurrentState",
    "TavikDI_GetCurrentMotor", "TavikDI_GetMotorCurrentState_IndexCheckOption",
    "TavikDI_GyroInit", "TavikDI_ReadGyro", "TavikDI_AccelInit", "TavikDI_ReadAccel",
    "TavikDI_ReadCompass", "TavikDI_GetAccMeterValue", "TavikDI_PsInit", "TavikDI_ReadPressure",
    "TavikDI_ReadTemperature", "TavikDI_SetLaserPowerState", "TavikDI_GetLaserPowerState",
    "TavikDI_SetDesktopLEDPowerState", "TavikDI_GetDesktopLEDPowerState",
    "TavikDI_SetMobileLEDBrightnessLevel", "TavikDI_GetMobileLEDBrightnessLevel",
    "TavikDI_EnableAE", "TavikDI_DisableAE", "TavikDI_EnableAWB", "TavikDI_DisableAWB",
    "TavikDI_GetExposureTime", "TavikDI_SetExposureTime", "TavikDI_GetGlobalGain",
    "TavikDI_SetGlobalGain", "TavikDI_GetColorGain", "TavikDI_SetColorGain",
    "TavikDI_SetSensorTypeName", "TavikDI_GetPUPropVal", "TavikDI_SetPUPropVal",
    "TavikDI_GetCTPropVal", "TavikDI_SetCTPropVal", "TavikDI_GetGPIOValue",
    "TavikDI_SetGPIOValue"};

TEST(KovadiExports, EveryNameIsBoundFromTheInstalledLibrary) {
    zyta::platform::DynamicLibrary library;
    // The library is loaded by path from ZYTA_BIN_DIR, and the loader's error text is printed if
    // that fails.
    ASSERT_TRUE(library.open(std::string(ZYTA_BIN_DIR) + "/libkovadi.so")) << library.error();
    // Iterates over pointers to the two lists, so neither vector is copied.
    for (const auto* names : {&kRoadExports, &kOtherExports})
        for (const std::string& name : *names)
            EXPECT_NE(library.symbol(name.c_str()), nullptr) << name;
}

// Null handles and null pointers: each unsupported call returns TDI_NOT_SUPPORTED without touching
// its arguments.
TEST(KovadiExports, UnsupportedCallsDoNothingWhateverTheArguments) {
    DEVSEL first{0};
    int value = 7;
    EXPECT_EQ(TavikDI_SelectDevice(nullptr, &first), TDI_NOT_SUPPORTED);
    EXPECT_EQ(TavikDI_MotorStart(nullptr, nullptr, 1, 100, 10), TDI_NOT_SUPPORTED);
    EXPECT_EQ(TavikDI_GetGlobalGain(nullptr, &first, &value), TDI_NOT_SUPPORTED);
    EXPECT_EQ(TavikDI_WriteFlashData(nullptr, &first, 50, nullptr, 512), TDI_NOT_SUPPORTED);
    // value still being 7 shows GetGlobalGain wrote nothing through its pointer.
    EXPECT_EQ(value, 7);
}

TEST(KovadiExports, UsableFromC) {
    // The C helper returns the GetDeviceInfo result, expected here to be TDI_NO_OBJECT. It returns
    // 1 instead if Init failed or Release left the handle non-null.
    EXPECT_EQ(kovadi_c_session_round_trip(), TDI_NO_OBJECT);
}

}  // namespace
