// Whole files read into memory, for the tools and the authoring code that take paths from the
// command line. A path that cannot be read (missing, a folder, through a file, no permission)
// gives no contents and the system's reason; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <zyta/export.h>

namespace zyta::platform {

// The file's bytes, or nothing with `error` set to the reason ("No such file or directory",
// "Is a directory", ...). An empty file is read as no bytes.
ZYTA_PLATFORM_API std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path,
                                                                      std::string& error);

// The same as text.
ZYTA_PLATFORM_API std::optional<std::string> read_file_text(const std::string& path,
                                                            std::string& error);

} // namespace zyta::platform
