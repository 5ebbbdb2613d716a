// The scene renderer: one frame of 24-bit colour and exact depth (millimetres along the
// optical axis) for a pinhole camera of any size, focal length 343 pixels per 320 pixels of
// width, the optical centre in the middle of the picture.
//
// What does not move (wall, body, arms without a scene hand) is drawn once per picture size
// and kept; a frame copies it and draws the hands and their arms over it, then applies the
// light level and the sensor's faults. Drawing is ray casting of a few convex shapes inside
// their screen bounds, with a depth buffer.
#pragma once

#include <zyta/export.h>
#include <zyta/sim/scene.h>
#include <zyta/sim/scene_source.h>
#include <zyta/sim/scene_state.h>

#include <cstdint>
#include <memory>

namespace zyta::sim {

// Focal length in pixels of a camera `width` pixels wide.
constexpr double focal_length(int width) { return 343.0 * width / 320.0; }

// The analysis grid the ground truth is given on.
constexpr int kGridWidth = 320;
constexpr int kGridHeight = 240;

class ZYTA_PLATFORM_API Renderer {
public:
    explicit Renderer(Scene scene);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const Scene& scene() const;

    // Draws the scene as it is at `state` for a camera `width` x `height` pixels into `frame`
    // (kind Rendered; colour, depth and ground truth). The frame's buffers are resized only when
    // the size changes. Not thread-safe: one renderer per thread.
    void render(const SceneState& state, int width, int height, SceneFrame& frame);

    // The same for the scene at time `t_ms` (ms since the streams started).
    void render_at(uint32_t t_ms, int width, int height, SceneFrame& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Ground truth of a scene state: per hand in view, the projection of the palm's centre and the
// hand's bounding box on the 320 x 240 grid, the palm centre's depth and the pose; with a
// person, also the face.
ZYTA_PLATFORM_API void compute_truth(const SceneState& state, FrameTruth& truth,
                                     const Person* person = nullptr);

}  // namespace zyta::sim
