// The renderer's building blocks: capsules (a sphere swept along a segment; a sphere when both
// ends meet), ellipsoids and slabs (a sphere swept over a convex polygon: palms and torsos).
// Every shape is convex, so the first boundary point a camera ray meets is where it enters, and
// intersecting a ray costs a few dozen operations. Rays start at the camera's centre and have
// direction (x, y, 1), so the ray parameter t of a hit is its depth z in millimetres.
#pragma once

#include <zyta/sim/geometry.h>
#include <zyta/sim/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zyta::sim::detail {

constexpr float kMiss = std::numeric_limits<float>::infinity();

enum class Shape : uint8_t { Capsule, Ellipsoid, Slab };

enum class Material : uint8_t { Skin, Nail, Cloth, Hair, Head };

// What a skin primitive is part of: the shading draws creases, nails and palm lines by it.
enum class Part : uint8_t {
    Other,
    Palm,
    Thenar,
    FingerBase,    // proximal segment of a finger (thumb: metacarpal)
    FingerMiddle,  // middle segment (thumb: proximal)
    FingerTip,     // distal segment, with the nail
    Forearm,
    UpperArm,
    Torso,
    Neck,
    Head,
};

struct Primitive {
    Shape shape = Shape::Capsule;
    Material material = Material::Skin;
    Material material2 = Material::Skin;  // capsules: material from axial parameter `split` on
    Part part = Part::Other;
    int8_t hand = -1;  // the scene hand this belongs to (palm and fingers only), -1 none
    float split = 2;

    Vec3 a, b;  // capsule: axis ends; ellipsoid and slab: centre in a
    float r = 0;  // capsule and slab radius

    // Shape frame: ellipsoid axes; slab plane axes (cz = normal); for finger segments (across,
    // along the segment, the segment's palm side).
    Mat3 frame;
    Vec3 radii;  // ellipsoid radii along the frame axes

    // Texture frame: surface patterns are drawn in these coordinates (the hand's own frame for
    // every part of a hand, so that its skin pattern moves with it and joins up at the joints).
    Mat3 tex;
    Vec3 origin;

    int nverts = 0;  // slab polygon, counter-clockwise in (cx, cy) coordinates about `a`
    float vx[8] = {}, vy[8] = {};

    Rgb albedo, albedo2;
    float length = 0;  // capsule axis length, for textures in millimetres

    // Precomputed by prepare().
    Vec3 ba;
    float baba = 0, inv_baba = 0, baoa = 0, oaoa = 0, cyl_c = 0;
    float ex[8] = {}, ey[8] = {}, ec[8] = {};  // slab polygon edges as half-planes ex*u + ey*v <= ec
    struct Edge {  // a slab edge as a capsule: its first vertex, direction and the ray terms
        Vec3 a, ba;
        float baba, baoa, cyl_c;
    };
    Edge edges[8] = {};
    float bound_z = 0;  // nearest depth the shape can reach
};

inline void prepare(Primitive& p) {
    if (p.shape == Shape::Capsule) {
        p.ba = p.b - p.a;
        p.baba = dot(p.ba, p.ba);
        p.inv_baba = p.baba > 0 ? 1 / p.baba : 0;
        p.baoa = -dot(p.ba, p.a);
        p.oaoa = dot(p.a, p.a);
        p.cyl_c = p.baba * p.oaoa - p.baoa * p.baoa - p.r * p.r * p.baba;
        p.length = std::sqrt(p.baba);
        p.bound_z = std::min(p.a.z, p.b.z) - p.r;
    } else if (p.shape == Shape::Ellipsoid) {
        p.bound_z = p.a.z - std::max(p.radii.x, std::max(p.radii.y, p.radii.z));
    } else {
        float zmin = kMiss;
        for (int i = 0; i < p.nverts; ++i) {
            int j = (i + 1) % p.nverts;
            float dx = p.vx[j] - p.vx[i], dy = p.vy[j] - p.vy[i];
            float len = std::sqrt(dx * dx + dy * dy);
            p.ex[i] = dy / len;  // outward normal of a counter-clockwise polygon
            p.ey[i] = -dx / len;
            p.ec[i] = p.ex[i] * p.vx[i] + p.ey[i] * p.vy[i];
            Vec3 v = p.a + p.frame.cx * p.vx[i] + p.frame.cy * p.vy[i];
            Vec3 w = p.a + p.frame.cx * p.vx[j] + p.frame.cy * p.vy[j];
            Primitive::Edge& e = p.edges[i];
            e.a = v;
            e.ba = w - v;
            e.baba = dot(e.ba, e.ba);
            e.baoa = -dot(e.ba, v);
            e.cyl_c = e.baba * dot(v, v) - e.baoa * e.baoa - p.r * p.r * e.baba;
            zmin = std::min(zmin, v.z);
        }
        p.bound_z = zmin - p.r;
    }
}

// Sphere of centre c and radius r: nearest t, or kMiss.
inline float hit_sphere(Vec3 c, float r, Vec3 rd, float rdrd) {
    float b = dot(rd, c);
    float h = b * b - rdrd * (dot(c, c) - r * r);
    if (h < 0) return kMiss;
    float t = (b - std::sqrt(h)) / rdrd;
    return t > 1 ? t : kMiss;
}

// Capsule from a to b of radius r; a, b and the precomputed terms come from the primitive or
// from a slab edge.
inline float hit_capsule(Vec3 a, Vec3 ba, float baba, float baoa, float cyl_c, float r, Vec3 rd,
                         float rdrd) {
    float bard = dot(ba, rd);
    float rdoa = -dot(rd, a);
    float A = baba * rdrd - bard * bard;
    float B = baba * rdoa - baoa * bard;
    float h = B * B - A * cyl_c;
    if (h < 0) return kMiss;
    if (A > 1e-9f * baba * rdrd) {
        float t = (-B - std::sqrt(h)) / A;
        float y = baoa + t * bard;
        if (y > 0 && y < baba) return t > 1 ? t : kMiss;
        return hit_sphere(y <= 0 ? a : a + ba, r, rd, rdrd);
    }
    // Ray along the axis: only the caps.
    return std::min(hit_sphere(a, r, rd, rdrd), hit_sphere(a + ba, r, rd, rdrd));
}

inline float hit_ellipsoid(const Primitive& p, Vec3 rd) {
    // In the frame where the ellipsoid is the unit sphere.
    Vec3 o = p.frame.transpose_times(-p.a);
    Vec3 d = p.frame.transpose_times(rd);
    o = {o.x / p.radii.x, o.y / p.radii.y, o.z / p.radii.z};
    d = {d.x / p.radii.x, d.y / p.radii.y, d.z / p.radii.z};
    float a = dot(d, d), b = dot(o, d), c = dot(o, o) - 1;
    float h = b * b - a * c;
    if (h < 0) return kMiss;
    float t = (-b - std::sqrt(h)) / a;
    return t > 1 ? t : kMiss;
}

inline Vec3 slab_vertex(const Primitive& p, int i) {
    return p.a + p.frame.cx * p.vx[i] + p.frame.cy * p.vy[i];
}

inline float hit_slab(const Primitive& p, Vec3 rd, float rdrd) {
    Vec3 n = p.frame.cz;
    float dn = dot(n, rd);
    if (std::fabs(dn) > 1e-6f) {
        // The face turned toward the camera; a hit inside the polygon is the entry point.
        Vec3 nf = dn < 0 ? n : -n;
        float t = dot(nf, p.a + nf * p.r) / dot(nf, rd);
        Vec3 q = rd * t - p.a;
        float u = dot(q, p.frame.cx), v = dot(q, p.frame.cy);
        bool inside = true;
        for (int i = 0; i < p.nverts && inside; ++i) inside = p.ex[i] * u + p.ey[i] * v <= p.ec[i];
        if (inside) return t > 1 ? t : kMiss;
    }
    float best = kMiss;
    for (int i = 0; i < p.nverts; ++i) {
        const Primitive::Edge& e = p.edges[i];
        best = std::min(best, hit_capsule(e.a, e.ba, e.baba, e.baoa, e.cyl_c, p.r, rd, rdrd));
    }
    return best;
}

inline float intersect(const Primitive& p, Vec3 rd, float rdrd) {
    switch (p.shape) {
        case Shape::Capsule: return hit_capsule(p.a, p.ba, p.baba, p.baoa, p.cyl_c, p.r, rd, rdrd);
        case Shape::Ellipsoid: return hit_ellipsoid(p, rd);
        case Shape::Slab: return hit_slab(p, rd, rdrd);
    }
    return kMiss;
}

// Surface normal at a point x on the primitive; `axial` receives the capsule's axial
// parameter 0..1 (0 elsewhere).
inline Vec3 surface_normal(const Primitive& p, Vec3 x, float& axial) {
    axial = 0;
    switch (p.shape) {
        case Shape::Capsule: {
            float s = p.baba > 0 ? std::clamp(dot(x - p.a, p.ba) * p.inv_baba, 0.0f, 1.0f) : 0.0f;
            axial = s;
            return normalize(x - (p.a + p.ba * s));
        }
        case Shape::Ellipsoid: {
            Vec3 l = p.frame.transpose_times(x - p.a);
            Vec3 g{l.x / (p.radii.x * p.radii.x), l.y / (p.radii.y * p.radii.y), l.z / (p.radii.z * p.radii.z)};
            return normalize(p.frame * g);
        }
        case Shape::Slab: {
            Vec3 q = x - p.a;
            float u = dot(q, p.frame.cx), v = dot(q, p.frame.cy);
            bool inside = true;
            for (int i = 0; i < p.nverts && inside; ++i) inside = p.ex[i] * u + p.ey[i] * v <= p.ec[i];
            if (inside) return dot(q, p.frame.cz) < 0 ? -p.frame.cz : p.frame.cz;
            // Nearest point of the polygon's outline.
            float bu = 0, bv = 0, bd = kMiss;
            for (int i = 0; i < p.nverts; ++i) {
                int j = (i + 1) % p.nverts;
                float ex = p.vx[j] - p.vx[i], ey = p.vy[j] - p.vy[i];
                float s = std::clamp(((u - p.vx[i]) * ex + (v - p.vy[i]) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
                float cu = p.vx[i] + ex * s, cv = p.vy[i] + ey * s;
                float d = (u - cu) * (u - cu) + (v - cv) * (v - cv);
                if (d < bd) bd = d, bu = cu, bv = cv;
            }
            return normalize(x - (p.a + p.frame.cx * bu + p.frame.cy * bv));
        }
    }
    return {0, 0, -1};
}

}  // namespace zyta::sim::detail
