// The built-in scenes: scene files embedded in the library, played by emulated cameras as
// "builtin:NAME" (ZYTA_EMULATOR=scene:NAME) and listed by zyta-sim --list.
#pragma once

#include <zyta/export.h>
#include <zyta/sim/scene.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zyta::sim {

// Names of the built-in scenes, in a fixed order.
ZYTA_PLATFORM_API std::vector<std::string> builtin_scene_names();

// The scene file text of a built-in scene; nothing when there is no such scene.
ZYTA_PLATFORM_API std::optional<std::string_view> builtin_scene_text(std::string_view name);

// The built-in scene `name`, read; on failure (no such scene) nothing, with `error` set.
ZYTA_PLATFORM_API std::optional<Scene> load_builtin_scene(std::string_view name, std::string& error);

}  // namespace zyta::sim
