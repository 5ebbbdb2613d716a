// CGlobal, the program's settings object: where it is installed, its data folder and its
// version, and the two values it leaves in the settings store for other programs (an installer,
// the next version): "CurVersion" and "InstallPath" under "Software\Brivane\Quiltra".
#pragma once

#include <filesystem>
#include <string>

namespace quiltra {

inline constexpr const char* kSettingsKey = "Software\\Brivane\\Quiltra";

class CGlobal {
public:
    // `program_file`: the running program's full path. `common_data_root`: the folder for the
    // program's data (created when absent); empty when none can be had, and the data folder is
    // then the program's path without its extension. Writes "CurVersion" when the key exists
    // already (a first run leaves the store untouched); creates the data folder.
    CGlobal(const std::filesystem::path& program_file, std::string product_version,
            const std::filesystem::path& common_data_root);

    // The settings object of this process: the running program, the build's version and the
    // user's data folder.
    static CGlobal for_this_program();

    const std::filesystem::path& data_folder() const { return data_folder_; }
    const std::filesystem::path& install_folder() const { return install_folder_; }
    const std::string& product_version() const { return product_version_; }

    // Records the install folder as "InstallPath", creating the key when needed. False when the
    // store cannot be written (nothing is reported to the user).
    bool write_install_path() const;

private:
    std::filesystem::path data_folder_;
    std::filesystem::path install_folder_;
    std::string product_version_;
};

} // namespace quiltra
