/*
 * Keeps a process-wide map from scheme names to SceneFactory functions and turns a
 * "SCHEME:ARGUMENT" string into a SceneSource. register_scene_scheme adds or replaces a factory
 * under the mutex. make_scene_source splits the string at the first colon, copies the matching
 * factory out under the lock, then calls it with the rest of the string.
 */
#include <map>
#include <mutex>
#include <zyta/sim/scene_source.h>

namespace zyta::sim {
namespace {

std::mutex registry_mutex;

// The map is a function-local static, so it is built on first use, even when that use comes from
// another file's static initialiser.
std::map<std::string, SceneFactory>& registry() {
    static std::map<std::string, SceneFactory> factories;
    return factories;
}

} // namespace

SceneSource::~SceneSource() = default;

void register_scene_scheme(const std::string& scheme, SceneFactory factory) {
    std::lock_guard lock(registry_mutex);
    // Registering a scheme twice keeps the later factory.
    registry()[scheme] = std::move(factory);
}

std::unique_ptr<SceneSource> make_scene_source(const std::string& name, std::string& error) {
    // Only the first colon splits: "file:C:/x" gives scheme "file" and argument "C:/x".
    auto colon = name.find(':');
    if (colon == std::string::npos) {
        error = "scene '" + name +
                "': expected SCHEME:ARGUMENT (builtin:NAME, file:PATH, "
                "recording:PATH, pattern:)";
        return nullptr;
    }
    SceneFactory factory;
    {
        std::lock_guard lock(registry_mutex);
        auto it = registry().find(name.substr(0, colon));
        if (it == registry().end()) {
            error = "scene '" + name + "': unknown scheme '" + name.substr(0, colon) + "'";
            return nullptr;
        }
        // Copying lets the factory run without the lock held, so a factory may itself register or
        // look up schemes without deadlock.
        factory = it->second;
    }
    // The argument may be empty, as in "pattern:"; each factory decides whether that is allowed.
    return factory(name.substr(colon + 1), error);
}

} // namespace zyta::sim
