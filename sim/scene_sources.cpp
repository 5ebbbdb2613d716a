// The scene schemes this module gives emulated cameras: "builtin:NAME" (a scene embedded in
// the library), "file:PATH" (a scene file) and "recording:PATH" (a recorded device's frames).
// They register when the library loads.
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/recording.h>
#include <zyta/sim/renderer.h>
#include <zyta/sim/scene_source.h>

namespace zyta::sim {
namespace {

// The largest picture a scene is rendered at: beyond any camera mode, and small enough that a
// bad mode cannot exhaust memory.
constexpr int kMaxSide = 4096;

class RenderedSource final : public SceneSource {
public:
    explicit RenderedSource(Scene scene) : renderer_(std::move(scene)) {}

    bool frame_at(uint32_t t_ms, const StreamMode& mode, SceneFrame& frame) override {
        if (mode.width < 2 || mode.height < 2 || mode.width > kMaxSide || mode.height > kMaxSide) return false;
        renderer_.render_at(t_ms, mode.width, mode.height, frame);
        return true;
    }
    uint32_t loop_ms() const override { return renderer_.scene().loop ? renderer_.scene().duration_ms : 0; }

private:
    Renderer renderer_;
};

std::unique_ptr<SceneSource> make_builtin(const std::string& name, std::string& error) {
    auto scene = load_builtin_scene(name, error);
    if (!scene) return nullptr;
    return std::make_unique<RenderedSource>(std::move(*scene));
}

std::unique_ptr<SceneSource> make_file(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "file: expected the path of a scene file after 'file:'";
        return nullptr;
    }
    auto scene = load_scene_file(path, error);
    if (!scene) return nullptr;
    return std::make_unique<RenderedSource>(std::move(*scene));
}

const bool registered = [] {
    register_scene_scheme("builtin", make_builtin);
    register_scene_scheme("file", make_file);
    register_scene_scheme("recording", make_recording_source);
    return true;
}();

}  // namespace
}  // namespace zyta::sim
