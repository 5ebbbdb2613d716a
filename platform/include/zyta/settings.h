// The settings store: per-user values under registry-style key paths, kept as INI files.
//
// Key "Software\Brivane\karsk" is the file $XDG_CONFIG_HOME/Brivane/karsk.ini (default
// ~/.config); values sit in its [General] section, the layout QSettings reads and writes, so
// the programs may use QSettings on the same files. Values are 32-bit numbers or strings
// (UTF-8); value names match without regard to case. A missing file, key or value, a file that
// cannot be read, or a key path that would leave the settings folder ("..", "/", empty parts),
// is simply "not there" to a read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <zyta/export.h>

namespace zyta::platform::settings {

// The INI file for a key path, or nothing when the path is not a safe key.
ZYTA_PLATFORM_API std::optional<std::filesystem::path> file_for_key(std::string_view key_path);

ZYTA_PLATFORM_API std::optional<uint32_t> get_dword(std::string_view key_path,
                                                    std::string_view name);
ZYTA_PLATFORM_API std::optional<std::string> get_string(std::string_view key_path,
                                                        std::string_view name);

// Writes create the key's folder and file as needed and replace the file atomically.
// They return false, and leave the file as it was, when the key path or name is not safe, when
// the file exists but cannot be read (writing it back would lose its other values), or when it
// cannot be written or replaced; `error` (may be null) then says why, naming the file.
ZYTA_PLATFORM_API bool set_dword(std::string_view key_path, std::string_view name, uint32_t value,
                                 std::string* error = nullptr);
ZYTA_PLATFORM_API bool set_string(std::string_view key_path, std::string_view name,
                                  std::string_view value, std::string* error = nullptr);
ZYTA_PLATFORM_API bool delete_value(std::string_view key_path, std::string_view name,
                                    std::string* error = nullptr);

} // namespace zyta::platform::settings
