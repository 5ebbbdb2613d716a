// Small vector and rotation types for the scene renderer. Camera space throughout:
// millimetres, x to the right, y down, z away from the camera along the optical axis.
#pragma once

#include <cmath>

namespace zyta::sim {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3 operator*(float s, Vec3 a) { return a * s; }
constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    float l = length(a);
    return l > 0 ? a * (1.0f / l) : Vec3{0, 0, 0};
}
constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// A rotation as its three column vectors: the images of the x, y and z axes.
struct Mat3 {
    Vec3 cx{1, 0, 0}, cy{0, 1, 0}, cz{0, 0, 1};

    constexpr Vec3 operator*(Vec3 v) const { return cx * v.x + cy * v.y + cz * v.z; }
    constexpr Mat3 operator*(const Mat3& m) const { return {*this * m.cx, *this * m.cy, *this * m.cz}; }
    // The inverse of a rotation: coordinates of v along the three columns.
    constexpr Vec3 transpose_times(Vec3 v) const { return {dot(cx, v), dot(cy, v), dot(cz, v)}; }
};

constexpr float kPi = 3.14159265358979f;
constexpr float radians(float degrees) { return degrees * (kPi / 180.0f); }

inline Mat3 rotation_x(float a) {
    float c = std::cos(a), s = std::sin(a);
    return {{1, 0, 0}, {0, c, s}, {0, -s, c}};
}
inline Mat3 rotation_y(float a) {
    float c = std::cos(a), s = std::sin(a);
    return {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
}
inline Mat3 rotation_z(float a) {
    float c = std::cos(a), s = std::sin(a);
    return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

// Rotation by angle a about the unit axis k (Rodrigues).
inline Vec3 rotate_about(Vec3 v, Vec3 k, float a) {
    float c = std::cos(a), s = std::sin(a);
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
}

}  // namespace zyta::sim
