// Surface colours: skin (tone variation, lighter palms, creases, nails), cloth, hair, the face,
// and the wall with its decor, lit by one key light from the upper left, a soft fill from the
// camera and ambient light. Colours come out at full room light; the light level of the scene
// is applied later, with the sensor's noise.
#pragma once

#include "noise.h"
#include "primitives.h"

#include <zyta/sim/scene.h>

namespace zyta::sim::detail {

struct Surface {
    Rgb color;      // 0..255 (may exceed 255 on highlights; clamped later)
    float texture;  // 0..1: how much detail stereo matching finds here (0 = none: a hole)
};

class Shader {
public:
    Shader(const Scene& scene);

    // The wall at (x, y) mm on its plane.
    Surface wall(float x, float y) const;
    // A primitive at point x with normal n; `axial` as from surface_normal.
    Surface shade(const Primitive& p, Vec3 x, Vec3 n, float axial) const;

private:
    Rgb skin_albedo(const Primitive& p, Vec3 q, Vec3 n, float axial, float& gloss, float& texture) const;
    Rgb cloth_albedo(const Primitive& p, Vec3 q, Rgb base, float axial) const;
    Rgb head_albedo(const Primitive& p, Vec3 x, float& gloss) const;
    Rgb light(Rgb albedo, Vec3 n, float wrap, float gloss) const;

    ValueNoise noise_;
    Wall wall_;
    ShirtPattern pattern_ = ShirtPattern::Plain;
    Vec3 key_;   // unit vector toward the key light
    Vec3 half_;  // halfway between it and the camera, for highlights
};

}  // namespace zyta::sim::detail
