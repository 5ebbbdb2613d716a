/*
 * Looks up built-in scenes by name in a table generated from the scene files, fetches each scene's
 * text from the program's embedded resources, and hands it to parse_scene. builtin_scene_names and
 * load_builtin_scene both walk the same table, so the names reported in an error are exactly the
 * names that lookup accepts.
 */
#include <zyta/sim/builtin_scenes.h>

#include "builtin_scene_list.h"

#include <zyta/resources.h>

namespace zyta::sim {
namespace {
constexpr const char* kResourceType = "SCENE";
}

std::vector<std::string> builtin_scene_names() {
    std::vector<std::string> names;
    for (int i = 0; i < detail::kBuiltinSceneCount; ++i) names.emplace_back(detail::kBuiltinScenes[i].name);
    return names;
}

// The first entry whose name matches decides the result. If its resource comes back empty the
// result is nullopt, and the search does not go on to later entries.
std::optional<std::string_view> builtin_scene_text(std::string_view name) {
    for (int i = 0; i < detail::kBuiltinSceneCount; ++i) {
        if (detail::kBuiltinScenes[i].name != name) continue;
        auto bytes = platform::find_module_resource(detail::kBuiltinScenes[i].resource, kResourceType);
        if (bytes.empty()) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return std::nullopt;
}

std::optional<Scene> load_builtin_scene(std::string_view name, std::string& error) {
    auto text = builtin_scene_text(name);
    if (!text) {
        std::string known;
        for (const auto& n : builtin_scene_names()) known += (known.empty() ? "" : ", ") + n;
        error = "builtin:" + std::string(name) + ": no such built-in scene (there are " + known + ")";
        return std::nullopt;
    }
    // The source label "builtin:NAME" is what parse_scene receives. A scene file that names no
    // scene takes the name it was looked up by.
    auto scene = parse_scene(std::string(*text), "builtin:" + std::string(name), error);
    if (scene && scene->name.empty()) scene->name = name;
    return scene;
}

}  // namespace zyta::sim
