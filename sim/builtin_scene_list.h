// The table of built-in scenes, generated at build time from the scene files in sim/scenes/.
#pragma once

#include <string_view>

namespace zyta::sim::detail {

struct BuiltinSceneEntry {
    std::string_view name;
    int resource;  // number of the embedded scene file (type "SCENE")
};

extern const BuiltinSceneEntry kBuiltinScenes[];
extern const int kBuiltinSceneCount;

}  // namespace zyta::sim::detail
