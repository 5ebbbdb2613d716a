/*
 * Loads the depth and webcam libraries and fills their entry tables name by name, and drops a
 * library that lacks a name the controller needs. Each load clears its table first, so a failed or
 * repeated load leaves no stale pointers. The reason for a failure is kept in last_error_ and
 * written to the debug log.
 */
#include "library_binding.h"

#include <utility>
#include <zyta/diagnostics.h>

namespace quiltra {
namespace {

// F is deduced from the entry's pointer type, so each name is looked up with that entry's
// signature.
template <typename F>
void bind(zyta::platform::DynamicLibrary& module, F*& entry, const char* name) {
    entry = module.function<F>(name);
}

} // namespace

LibraryBindings::LibraryBindings(std::filesystem::path program_dir, bool system_search)
    : program_dir_(std::move(program_dir)), system_search_(system_search) {}

bool LibraryBindings::open(zyta::platform::DynamicLibrary& module, const char* file) {
    // Beside the program first, so that an install folder is self-contained; then the system
    // loader's own search.
    if (module.open(program_dir_ / file) || (system_search_ && module.open(file))) return true;
    last_error_ = module.error();
    zyta::platform::debug_printf("Quiltra: %s not loaded: %s", file, last_error_.c_str());
    return false;
}

bool LibraryBindings::load_zytacam() {
    // Cleared before the open, so a load that fails at any step leaves every entry null.
    zytacam = {};
    if (!open(zytacam_module_, kZytacamFile)) return false;
    auto& m = zytacam_module_;
    bind(m, zytacam.InitZytaCam, "InitZytaCam");
    bind(m, zytacam.ExitZytaCam, "ExitZytaCam");
    bind(m, zytacam.ZYTA_IsCameraConnected, "ZYTA_IsCameraConnected");
    bind(m, zytacam.ZYTA_StartCam, "ZYTA_StartCam");
    bind(m, zytacam.ZYTA_StopCam, "ZYTA_StopCam");
    bind(m, zytacam.ZYTA_SetViewArea, "ZYTA_SetViewArea");
    bind(m, zytacam.ZYTA_SetDepthRange, "ZYTA_SetDepthRange");
    bind(m, zytacam.ZYTA_LoadZDTable, "ZYTA_LoadZDTable");
    bind(m, zytacam.ZYTA_EnableDepthLog, "ZYTA_EnableDepthLog");
    bind(m, zytacam.ZYTA_EnableZoomAdjust, "ZYTA_EnableZoomAdjust");
    bind(m, zytacam.ZYTA_SetZoom, "ZYTA_SetZoom");
    bind(m, zytacam.ZYTA_DoHandDetect, "ZYTA_DoHandDetect");
    bind(m, zytacam.ZYTA_GetColorImage, "ZYTA_GetColorImage");
    bind(m, zytacam.ZYTA_GetGrayImage, "ZYTA_GetGrayImage");
    bind(m, zytacam.ZYTA_GetHandObjects, "ZYTA_GetHandObjects");
    bind(m, zytacam.ZYTA_GetPeakPos, "ZYTA_GetPeakPos");
    // The first missing name in this order is the one reported: with InitZytaCam and ZYTA_StartCam
    // both missing, the message names InitZytaCam.
    const char* missing = zytacam.InitZytaCam == nullptr              ? "InitZytaCam"
                          : zytacam.ZYTA_IsCameraConnected == nullptr ? "ZYTA_IsCameraConnected"
                          : zytacam.ZYTA_StartCam == nullptr          ? "ZYTA_StartCam"
                                                                      : nullptr;
    if (missing == nullptr) return true;
    last_error_ = std::string(kZytacamFile) + " does not export " + missing;
    zyta::platform::debug_printf("Quiltra: %s; not used", last_error_.c_str());
    // Entries are cleared and the module closed together, so zytacam_loaded() is false whenever
    // the entries are unusable.
    zytacam = {};
    zytacam_module_.close();
    return false;
}

bool LibraryBindings::load_fendral() {
    fendral = {};
    if (!open(fendral_module_, kFendralFile)) return false;
    auto& m = fendral_module_;
    bind(m, fendral.InitOpenCV, "InitOpenCV");
    bind(m, fendral.DetectionIdle, "DetectionIdle");
    bind(m, fendral.IsDetected, "IsDetected");
    bind(m, fendral.GetTargetObj, "GetTargetObj");
    // InitOpenCV is the only name this library cannot do without.
    if (fendral.InitOpenCV != nullptr) return true;
    last_error_ = std::string(kFendralFile) + " does not export InitOpenCV";
    zyta::platform::debug_printf("Quiltra: %s; not used", last_error_.c_str());
    fendral = {};
    fendral_module_.close();
    return false;
}

void LibraryBindings::unbind_all() {
    // Each table is nulled before its library is closed, so no entry is left pointing into
    // unloaded code.
    zytacam = {};
    zytacam_module_.close();
    fendral = {};
    fendral_module_.close();
}

} // namespace quiltra
