// A scene at one moment: the key frames interpolated to a time. The renderer draws a
// SceneState; the ground truth is computed from it.
#pragma once

#include <zyta/export.h>
#include <zyta/sim/scene.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zyta::sim {

struct HandState {
    HandSide side = HandSide::Right;
    Vec3 position;  // the palm's centre, mm
    float roll = 0, yaw = 0, pitch = 0;  // degrees, as in HandKey
    float spread = 1, bend = 0;
    // How much of each pose (index = Pose) the hand shows; the weights add up to 1.
    std::array<float, 4> pose_weights{1, 0, 0, 0};
    Pose pose = Pose::Open;  // the pose of the key nearest in time (reported as ground truth)
    Rgb skin;
};

struct SceneState {
    uint32_t t_ms = 0;  // time on the scene's timeline (wrapped into the loop)
    float light = 1;
    std::vector<HandState> hands;  // one per hand track, in scene order
};

// Interpolates `scene` to `t_ms` (ms since the streams started). `state` is reused from call
// to call so that evaluating a frame allocates nothing once the hand count is known.
ZYTA_PLATFORM_API void evaluate_scene(const Scene& scene, uint32_t t_ms, SceneState& state);

}  // namespace zyta::sim
