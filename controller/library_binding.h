// The binding table: the two hand libraries, loaded at run time by file name (beside the
// program first, then wherever the system loader looks) and bound name by name. A name a
// library does not export stays null, and every caller tests for null before calling.
//
// A library that lacks a name the controller cannot do without is treated as missing: the
// depth library without InitZytaCam, ZYTA_IsCameraConnected or ZYTA_StartCam (the camera could
// never be checked, set up or started), the webcam library without InitOpenCV.
#pragma once

#include <filesystem>
#include <string>
#include <zyta/dynamic_library.h>
#include <zytacam/zytacam.h>

namespace quiltra {

inline constexpr const char* kZytacamFile = "libZytacam_CAM.so";
inline constexpr const char* kFendralFile = "libFendralDLL.so";

// The webcam library's entries the controller calls.
using InitOpenCVFn = int(int, int, int, int);
using DetectionIdleFn = int(const void* image);
using IsDetectedFn = int();
using GetTargetObjFn = int(void* target_record);
// Never exported by the shipped depth library; bound when a build offers it.
using EnableZoomAdjustFn = void(bool);

struct ZytacamEntries {
    decltype(&::InitZytaCam) InitZytaCam = nullptr;
    decltype(&::ExitZytaCam) ExitZytaCam = nullptr;
    decltype(&::ZYTA_IsCameraConnected) ZYTA_IsCameraConnected = nullptr;
    decltype(&::ZYTA_StartCam) ZYTA_StartCam = nullptr;
    decltype(&::ZYTA_StopCam) ZYTA_StopCam = nullptr;
    decltype(&::ZYTA_SetViewArea) ZYTA_SetViewArea = nullptr;
    decltype(&::ZYTA_SetDepthRange) ZYTA_SetDepthRange = nullptr;
    decltype(&::ZYTA_LoadZDTable) ZYTA_LoadZDTable = nullptr;
    decltype(&::ZYTA_EnableDepthLog) ZYTA_EnableDepthLog = nullptr;
    EnableZoomAdjustFn* ZYTA_EnableZoomAdjust = nullptr;
    decltype(&::ZYTA_SetZoom) ZYTA_SetZoom = nullptr;
    decltype(&::ZYTA_DoHandDetect) ZYTA_DoHandDetect = nullptr;
    decltype(&::ZYTA_GetColorImage) ZYTA_GetColorImage = nullptr;
    decltype(&::ZYTA_GetGrayImage) ZYTA_GetGrayImage = nullptr;
    decltype(&::ZYTA_GetHandObjects) ZYTA_GetHandObjects = nullptr;
    decltype(&::ZYTA_GetPeakPos) ZYTA_GetPeakPos = nullptr;
};

struct FendralEntries {
    InitOpenCVFn* InitOpenCV = nullptr;
    DetectionIdleFn* DetectionIdle = nullptr;
    IsDetectedFn* IsDetected = nullptr;
    GetTargetObjFn* GetTargetObj = nullptr;
};

class LibraryBindings {
public:
    // `program_dir`: where the libraries are looked for first; then, with `system_search`,
    // wherever the system loader looks.
    explicit LibraryBindings(std::filesystem::path program_dir, bool system_search = true);

    // Loads and binds the depth library; false when it is missing or unusable.
    bool load_zytacam();
    // Loads and binds the webcam library; false when it is missing or unusable.
    bool load_fendral();
    // Releases both libraries and clears every entry.
    void unbind_all();

    bool zytacam_loaded() const { return zytacam_module_.is_open(); }
    bool fendral_loaded() const { return fendral_module_.is_open(); }
    // Why the last load failed (the loader's message or the missing name), for the debug log.
    const std::string& last_error() const { return last_error_; }

    ZytacamEntries zytacam;
    FendralEntries fendral;

private:
    bool open(zyta::platform::DynamicLibrary& module, const char* file);

    std::filesystem::path program_dir_;
    bool system_search_;
    zyta::platform::DynamicLibrary zytacam_module_;
    zyta::platform::DynamicLibrary fendral_module_;
    std::string last_error_;
};

} // namespace quiltra
