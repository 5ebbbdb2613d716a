// What the platform layer's fuzzer feeds its input to; the corpus replay test runs the same
// function.
#pragma once

#include "../../support/fuzz_support.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <zyta/settings.h>

namespace zyta::platform::fuzz {

// A settings file as another program (or a person) may have left it. Every read must cope;
// a write must keep every other value as it read before it and read back what it wrote.
// The settings are those of the folder $XDG_CONFIG_HOME names.
inline void settings_file_in_place(const uint8_t* data, std::size_t size) {
    constexpr const char* kKey = "Software\\Fuzz\\app";
    const std::filesystem::path file = *settings::file_for_key(kKey);
    std::filesystem::create_directories(file.parent_path());
    zyta::fuzz::write_file(file, data, size);

    static constexpr std::array<const char*, 5> kNames{"Value", "value", "Count", "Name", "x"};
    std::array<std::optional<std::string>, kNames.size()> before;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        before[i] = settings::get_string(kKey, kNames[i]);
        (void)settings::get_dword(kKey, kNames[i]);
    }
    // A value written from the file's own bytes (any byte a string may hold).
    const std::string written(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    using zyta::fuzz::require;
    require(settings::set_string(kKey, "Added", written), "a string value could not be written");
    require(settings::get_string(kKey, "Added") == written, "a string reads back otherwise");
    for (std::size_t i = 0; i < kNames.size(); ++i)
        require(settings::get_string(kKey, kNames[i]) == before[i],
                "writing one value changed another");
    require(settings::set_dword(kKey, "Count", 4000000000u) &&
                settings::get_dword(kKey, "Count") == 4000000000u,
            "a number reads back otherwise");
    require(settings::delete_value(kKey, "value") && !settings::get_string(kKey, "Value"),
            "a deleted value is still there");
}

// Settings live under a folder of the fuzzer's own: $XDG_CONFIG_HOME points there for the
// call (and back where it was after, for the tests that share the process).
inline void settings_file(const uint8_t* data, std::size_t size) {
    static const zyta::fuzz::TempDir dir;
    const char* was = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    settings_file_in_place(data, size);
    if (saved)
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace zyta::platform::fuzz
