// Key-frame interpolation. A key's `ease` says how the motion runs to the next key; a looping
// scene treats its keys as a cycle, so the last key moves on to the first one at the start of
// the next loop and a loop point shows no jump.
#include <zyta/sim/scene_state.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zyta::sim {
namespace {

const Rgb kDefaultSkin{224, 172, 138};

// The keys around time t: k0 at or before t, k1 the next one (times unwrapped so that
// t0 <= t < t1), and their neighbours for curves. For a single key all are the same.
struct Segment {
    std::size_t i0 = 0, i1 = 0, im = 0, i2 = 0;  // indexes: k0, k1, the one before k0, after k1
    double t0 = 0, t1 = 0, tm = 0, t2 = 0;       // unwrapped times, ms
};

template <typename Key>
Segment find_segment(const std::vector<Key>& keys, double t, double duration, bool loop) {
    Segment s;
    const std::size_t n = keys.size();
    auto time = [&](std::ptrdiff_t i) {
        // Key i of the cycle, with indexes outside 0..n-1 taken from the previous or next loop.
        std::ptrdiff_t wraps = (i >= 0) ? i / std::ptrdiff_t(n) : -((-i + std::ptrdiff_t(n) - 1) / std::ptrdiff_t(n));
        std::size_t k = std::size_t(i - wraps * std::ptrdiff_t(n));
        return std::pair<std::size_t, double>{k, keys[k].t_ms + double(wraps) * duration};
    };
    auto clamp_index = [&](std::ptrdiff_t i) { return std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1)); };

    // Index (possibly -1 when t lies before the first key) of the last key at or before t.
    std::ptrdiff_t last = -1;
    for (std::size_t i = 0; i < n; ++i)
        if (keys[i].t_ms <= t) last = std::ptrdiff_t(i);

    if (loop && n > 1) {
        auto [k0, t0] = time(last);
        auto [k1, t1] = time(last + 1);
        auto [km, tm] = time(last - 1);
        auto [k2, t2] = time(last + 2);
        return {k0, k1, km, k2, t0, t1, tm, t2};
    }
    std::size_t i0 = clamp_index(last), i1 = clamp_index(last + 1);
    s = {i0, i1, clamp_index(last - 1), clamp_index(last + 2), double(keys[i0].t_ms), double(keys[i1].t_ms), 0, 0};
    s.tm = keys[s.im].t_ms;
    s.t2 = keys[s.i2].t_ms;
    return s;
}

float ease(Ease e, float u) {
    switch (e) {
        case Ease::Linear:
        case Ease::Curve: return u;
        case Ease::Smooth: return u * u * (3 - 2 * u);
        case Ease::Step: return 0;
    }
    return u;
}

// Cubic Hermite through p0 (time t0) and p1 (t1), tangents from the neighbours: a centred
// difference that takes the uneven spacing of the keys into account.
Vec3 curve_point(Vec3 pm, Vec3 p0, Vec3 p1, Vec3 p2, const Segment& s, float u) {
    double span = s.t1 - s.t0;
    Vec3 m0 = (s.t1 > s.tm) ? (p1 - pm) * float(span / (s.t1 - s.tm)) : p1 - p0;
    Vec3 m1 = (s.t2 > s.t0) ? (p2 - p0) * float(span / (s.t2 - s.t0)) : p1 - p0;
    float u2 = u * u, u3 = u2 * u;
    return p0 * (2 * u3 - 3 * u2 + 1) + m0 * (u3 - 2 * u2 + u) + p1 * (-2 * u3 + 3 * u2) + m1 * (u3 - u2);
}

float mix(float a, float b, float u) { return a + (b - a) * u; }

// A small, smooth unsteadiness: a few sines with seeded phases. Their frequencies are whole
// multiples of the loop rate so that the tremor, too, joins up at the loop point.
Vec3 tremor(uint64_t seed, std::size_t hand, double t_ms, double duration_ms, float amplitude) {
    if (amplitude <= 0) return {};
    static constexpr double kHz[3] = {0.6, 3.1, 8.7};
    static constexpr double kShare[3] = {0.55, 0.3, 0.15};
    Vec3 out;
    float* axis[3] = {&out.x, &out.y, &out.z};
    uint64_t h = seed * 0x9E3779B97F4A7C15ull + hand * 0xD1B54A32D192ED03ull + 0x8CB92BA72F3D8DD7ull;
    for (int a = 0; a < 3; ++a) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            h ^= h >> 31;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
            double phase = double(h >> 11) * (1.0 / 9007199254740992.0) * 2 * 3.14159265358979;
            double cycles = std::max(1.0, std::round(kHz[k] * duration_ms / 1000.0));
            sum += kShare[k] * std::sin(2 * 3.14159265358979 * cycles * t_ms / duration_ms + phase);
        }
        *axis[a] = float(sum) * amplitude * (a == 2 ? 0.5f : 1.0f);
    }
    return out;
}

void evaluate_hand(const Scene& scene, std::size_t index, double t, HandState& out) {
    const HandTrack& track = scene.hands[index];
    const auto& keys = track.keys;
    Segment s = find_segment(keys, t, scene.duration_ms, scene.loop);
    const HandKey& k0 = keys[s.i0];
    const HandKey& k1 = keys[s.i1];
    float u = (s.t1 > s.t0) ? float(std::clamp((t - s.t0) / (s.t1 - s.t0), 0.0, 1.0)) : 0.0f;
    float e = ease(k0.ease, u);

    out.side = track.side;
    if (k0.ease == Ease::Curve && s.i0 != s.i1)
        out.position = curve_point(keys[s.im].position, k0.position, k1.position, keys[s.i2].position, s, u);
    else
        out.position = lerp(k0.position, k1.position, e);
    out.position = out.position + tremor(scene.seed, index, t, scene.duration_ms, track.tremor_mm);
    out.roll = mix(k0.roll, k1.roll, e);
    out.yaw = mix(k0.yaw, k1.yaw, e);
    out.pitch = mix(k0.pitch, k1.pitch, e);
    out.spread = mix(k0.spread, k1.spread, e);
    out.bend = mix(k0.bend, k1.bend, e);
    out.pose_weights = {0, 0, 0, 0};
    out.pose_weights[std::size_t(k0.pose)] += 1 - e;
    out.pose_weights[std::size_t(k1.pose)] += e;
    out.pose = (e < 0.5f) ? k0.pose : k1.pose;
    out.skin = track.skin ? *track.skin : scene.person ? scene.person->skin : kDefaultSkin;
}

float evaluate_light(const Scene& scene, double t) {
    if (scene.light.empty()) return 1;
    Segment s = find_segment(scene.light, t, scene.duration_ms, scene.loop);
    float u = (s.t1 > s.t0) ? float(std::clamp((t - s.t0) / (s.t1 - s.t0), 0.0, 1.0)) : 0.0f;
    return mix(scene.light[s.i0].level, scene.light[s.i1].level, u);
}

}  // namespace

void evaluate_scene(const Scene& scene, uint32_t t_ms, SceneState& state) {
    uint32_t t = scene.loop ? t_ms % scene.duration_ms : std::min(t_ms, scene.duration_ms);
    state.t_ms = t;
    state.light = evaluate_light(scene, t);
    state.hands.resize(scene.hands.size());
    for (std::size_t i = 0; i < scene.hands.size(); ++i) evaluate_hand(scene, i, t, state.hands[i]);
}

}  // namespace zyta::sim
