// The people in a scene as renderer primitives: an articulated hand (palm, thenar pad and the
// three segments of each finger and the thumb), wrist, forearm and upper arm reaching back to
// the shoulder, and the person's body (torso, neck, head, the arms without a scene hand).
#pragma once

#include "primitives.h"

#include <zyta/sim/scene.h>
#include <zyta/sim/scene_source.h>
#include <zyta/sim/scene_state.h>

#include <vector>

namespace zyta::sim::detail {

// The hand's frame in camera space: origin at the palm's centre; axes toward the thumb, toward
// the fingers and out of the palm (for a left hand the thumb axis is mirrored, so the same
// joint angles give a mirrored hand).
struct HandFrame {
    Vec3 origin;
    Mat3 axes;
    float mirror = 1;  // +1 right hand, -1 left hand
    Vec3 to_world(float a, float b, float c) const { return origin + axes * Vec3{a, b, c}; }
};

HandFrame hand_frame(const HandState& hand);

// Appends the primitives of the hand (tagged with `hand_index`) and of its arm. With a person
// the arm reaches back to that side's shoulder; without one a forearm runs down and back.
void build_hand(const HandState& hand, int hand_index, const Person* person,
                std::vector<Primitive>& out);

// The person's head: an ellipsoid of these radii (mm) around this centre.
constexpr Vec3 kHeadRadii{79, 110, 95};
// Where the head's centre is at `t_ms`: above the shoulders, swayed sideways.
Vec3 head_centre(const Person& person, uint32_t t_ms);

// Appends the head (with nose and ears) at `t_ms`.
void build_head(const Person& person, uint32_t t_ms, std::vector<Primitive>& out);

// Appends the parts of the person that do not move: torso, neck, the head when it does not sway,
// and the arms of the sides that have no scene hand (hanging down).
void build_person(const Person& person, bool right_arm_raised, bool left_arm_raised,
                  std::vector<Primitive>& out);

// Ground truth of the hands among `prims` (the primitives tagged with a hand index): the
// projection of each hand's palm centre and its bounding box on the 320 x 240 grid.
void hand_truth(const std::vector<Primitive>& prims, const SceneState& state, FrameTruth& truth);

// Ground truth of the person's face (none without a person or with the head out of view).
void face_truth(const Person* person, uint32_t t_ms, FrameTruth& truth);

}  // namespace zyta::sim::detail
