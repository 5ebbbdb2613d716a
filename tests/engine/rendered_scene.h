// A detection host that films an emulated scene without a camera: each frame is rendered at
// 320 x 240, its blue bytes are the gray image and its depths (10 mm per step) the depth image,
// as the depth library would hand them to the engine.
#pragma once

#include "engine_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/cascade/haar_like.h>
#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>

namespace zyta::engine::testing {

class RenderedScene : public FakeHost {
public:
    explicit RenderedScene(const std::string& name) : renderer_(load(name)) {}

    // Renders the scene at `t_ms` into the host's pictures; returns its ground truth.
    const sim::FrameTruth& film(uint32_t t_ms) {
        renderer_.render_at(t_ms, kImageWidth, kImageHeight, frame_);
        for (std::size_t i = 0; i < gray.size(); ++i) {
            gray[i] = frame_.bgr[3 * i];
            depth[i] = uint8_t(std::min(frame_.depth_mm[i] / 10, 255));
        }
        return frame_.truth;
    }

private:
    static sim::Scene load(const std::string& name) {
        std::string error;
        auto scene = sim::load_builtin_scene(name, error);
        if (!scene) throw std::runtime_error(error);
        return *scene;
    }
    sim::Renderer renderer_;
    sim::SceneFrame frame_;
};

// The shipped hand cascades, read from data/cascades in their index order.
inline int load_shipped_hand_cascades(cascade::CHaarLike& model) {
    int count = 0;
    for (std::string_view entry : cascade::kHandCascadeEntries) {
        std::ifstream in(std::string(ZYTA_FIXTURES_DIR) + "/../../data/cascades/" +
                         std::string(entry));
        std::stringstream text;
        text << in.rdbuf();
        if (model.read(text.str()) >= 0) ++count;
    }
    return count;
}

} // namespace zyta::engine::testing
