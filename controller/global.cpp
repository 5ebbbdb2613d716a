/*
 * Builds the program's settings object from its own path: the install folder is the path's parent,
 * the data folder lies under the user's data location or beside the program, and the version is
 * written to the settings store only where its key already exists. for_this_program finds the
 * running executable through /proc/self/exe.
 */
#include "global.h"

#include <QStandardPaths>
#include <system_error>
#include <utility>
#include <zyta/dynamic_library.h>
#include <zyta/settings.h>

namespace quiltra {
namespace fs = std::filesystem;
namespace settings = zyta::platform::settings;

CGlobal::CGlobal(const fs::path& program_file, std::string product_version,
                 const fs::path& common_data_root)
    : install_folder_(program_file.parent_path()), product_version_(std::move(product_version)) {
    const auto key_file = settings::file_for_key(kSettingsKey);
    std::error_code ec;
    // The key's file is checked first so a first run creates no key; if the check fails the key
    // counts as absent.
    if (key_file && fs::exists(*key_file, ec))
        settings::set_string(kSettingsKey, "CurVersion", product_version_);

    // Example: /opt/q/Quiltra.bin with root /home/u/.local/share gives
    // /home/u/.local/share/Quiltra; with no root it gives /opt/q/Quiltra.
    data_folder_ = common_data_root.empty() ? fs::path(program_file).replace_extension()
                                            : common_data_root / program_file.stem();
    fs::create_directories(data_folder_, ec); // an existing folder or a failure is ignored
}

CGlobal CGlobal::for_this_program() {
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // Only the parent folder and stem of this path are used, so a fallback name in the program
    // folder is enough.
    if (ec) program = zyta::platform::program_dir() / "Quiltra";
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return CGlobal(program, QUILTRA_PRODUCT_VERSION,
                   root.isEmpty() ? fs::path() : fs::path(root.toStdString()));
}

bool CGlobal::write_install_path() const {
    return settings::set_string(kSettingsKey, "InstallPath", install_folder_.string());
}

} // namespace quiltra
