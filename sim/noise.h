// Seeded randomness for the renderer. Everything random in a frame is a pure function of the
// scene's seed and the frame's time, so a frame renders the same whatever was rendered before.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zyta::sim::detail {

// SplitMix64 finaliser: a good 64-bit hash.
inline uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [0, 1).
inline float unit_float(uint64_t h) { return float(h >> 40) * (1.0f / 16777216.0f); }

// Smooth value noise in about -1..1 on a 256 x 256 lattice that repeats; one unit of input is
// one lattice step.
class ValueNoise {
public:
    explicit ValueNoise(uint64_t seed) : lattice_(256 * 256) {
        for (std::size_t i = 0; i < lattice_.size(); ++i)
            lattice_[i] = unit_float(mix64(seed ^ (i * 0x9E3779B97F4A7C15ull))) * 2 - 1;
    }

    float at(float x, float y) const {
        float fx = std::floor(x), fy = std::floor(y);
        int ix = int(fx) & 255, iy = int(fy) & 255;
        float tx = x - fx, ty = y - fy;
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        int jx = (ix + 1) & 255, jy = (iy + 1) & 255;
        float a = lattice_[iy * 256 + ix], b = lattice_[iy * 256 + jx];
        float c = lattice_[jy * 256 + ix], d = lattice_[jy * 256 + jx];
        return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
    }

    // Two octaves: broad variation with some finer detail.
    float fbm(float x, float y) const { return 0.67f * at(x, y) + 0.33f * at(x * 2.03f + 17.1f, y * 2.03f + 5.3f); }

private:
    std::vector<float> lattice_;
};

}  // namespace zyta::sim::detail
