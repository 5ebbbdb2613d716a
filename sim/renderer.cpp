#include <zyta/sim/renderer.h>

#include "body_model.h"
#include "materials.h"
#include "noise.h"
#include "primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zyta::sim {
namespace {

using namespace detail;

// Disparity scale of the camera at 640 pixels width (pixels x millimetres): what sets the width
// of the band a near object hides from the second lens.
constexpr float kStereoScale640 = 52584;

struct Camera {
    int width = 0, height = 0;
    float f = 0, cx = 0, cy = 0;
    std::vector<float> rx, ry;  // ray direction of each column and row through pixel centres
};

Camera make_camera(int width, int height) {
    Camera c;
    c.width = width;
    c.height = height;
    c.f = float(focal_length(width));
    c.cx = width * 0.5f;
    c.cy = height * 0.5f;
    c.rx.resize(width);
    c.ry.resize(height);
    for (int u = 0; u < width; ++u) c.rx[u] = (u + 0.5f - c.cx) / c.f;
    for (int v = 0; v < height; ++v) c.ry[v] = (v + 0.5f - c.cy) / c.f;
    return c;
}

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Rect unite(Rect a, Rect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
Rect intersect(Rect a, Rect b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Exact extent of a sphere's projection in normalised image coordinates (x / z, y / z); false
// when the sphere reaches the camera's plane.
bool sphere_extent(Vec3 c, float r, float& xlo, float& xhi, float& ylo, float& yhi) {
    float den = c.z * c.z - r * r;
    if (c.z - r < 1 || den <= 0) return false;
    float sx = r * std::sqrt(std::max(0.0f, c.x * c.x + den));
    float sy = r * std::sqrt(std::max(0.0f, c.y * c.y + den));
    xlo = (c.x * c.z - sx) / den;
    xhi = (c.x * c.z + sx) / den;
    ylo = (c.y * c.z - sy) / den;
    yhi = (c.y * c.z + sy) / den;
    return true;
}

// Calls fn(centre, radius) for spheres whose union bounds the primitive.
template <typename Fn>
void bounding_spheres(const Primitive& p, Fn fn) {
    switch (p.shape) {
        case Shape::Capsule:
            fn(p.a, p.r);
            fn(p.b, p.r);
            break;
        case Shape::Ellipsoid: fn(p.a, std::max(p.radii.x, std::max(p.radii.y, p.radii.z))); break;
        case Shape::Slab:
            for (int i = 0; i < p.nverts; ++i) fn(slab_vertex(p, i), p.r);
            break;
    }
}

// Screen rectangle of pixels whose centre ray may hit the primitive; null when it is not in
// front of the camera at all.
Rect screen_bounds(const Primitive& p, const Camera& cam) {
    float xlo = 1e9f, xhi = -1e9f, ylo = 1e9f, yhi = -1e9f;
    bool whole = false, any = false;
    bounding_spheres(p, [&](Vec3 c, float r) {
        float a, b, c0, d;
        if (c.z + r <= 1) return;  // behind the camera
        any = true;
        if (!sphere_extent(c, r, a, b, c0, d)) {
            whole = true;
            return;
        }
        xlo = std::min(xlo, a), xhi = std::max(xhi, b), ylo = std::min(ylo, c0), yhi = std::max(yhi, d);
    });
    Rect full{0, 0, cam.width, cam.height};
    if (!any) return {};
    if (whole) return full;
    Rect r{int(std::floor(cam.f * xlo + cam.cx - 1)), int(std::floor(cam.f * ylo + cam.cy - 1)),
           int(std::ceil(cam.f * xhi + cam.cx + 1)), int(std::ceil(cam.f * yhi + cam.cy + 1))};
    return intersect(r, full);
}

// A capsule's outline on the screen lies inside the hull of two circles (each around one end
// sphere's projection); rows are scanned only over that hull, which for a slanted finger is a
// fraction of its bounding rectangle. Pixel coordinates, pixel (u, v) centred at u + 0.5.
struct ScreenCapsule {
    float ax = 0, ay = 0, dx = 0, dy = 0, len = 0, radius = 0;

    // Columns whose centres lie inside on the row with centre y: [u0, u1).
    void row_span(float y, int& u0, int& u1) const {
        float lo = 1e9f, hi = -1e9f;
        auto circle = [&](float cx, float cy) {
            float e = radius * radius - (y - cy) * (y - cy);
            if (e < 0) return;
            float sq = std::sqrt(e);
            lo = std::min(lo, cx - sq), hi = std::max(hi, cx + sq);
        };
        circle(ax, ay);
        circle(ax + dx * len, ay + dy * len);
        // The band between: 0 <= (x - ax) dx + (y - ay) dy <= len, |(x - ax) (-dy) + (y - ay) dx| <= radius.
        float blo = -1e9f, bhi = 1e9f;
        auto constrain = [&](float k, float c, float cmin, float cmax) {  // cmin <= k x + c <= cmax
            if (std::fabs(k) < 1e-6f) {
                if (c < cmin || c > cmax) blo = 1, bhi = 0;
                return;
            }
            float a = (cmin - c) / k, b = (cmax - c) / k;
            blo = std::max(blo, std::min(a, b)), bhi = std::min(bhi, std::max(a, b));
        };
        float ry = y - ay;
        constrain(dx, -ax * dx + ry * dy, 0, len);
        constrain(-dy, ax * dy + ry * dx, -radius, radius);
        if (blo <= bhi) lo = std::min(lo, blo), hi = std::max(hi, bhi);
        u0 = int(std::ceil(lo - 0.5f));
        u1 = int(std::floor(hi - 0.5f)) + 1;
    }
};

// A sphere's projection on the screen lies inside this circle (pixel coordinates): around the
// centre of its exact bounding rectangle, with the rectangle's half diagonal as radius. False
// when the sphere reaches the camera's plane.
bool screen_circle(Vec3 c, float r, const Camera& cam, float& x, float& y, float& radius) {
    float xlo, xhi, ylo, yhi;
    if (!sphere_extent(c, r, xlo, xhi, ylo, yhi)) return false;
    x = cam.f * (xlo + xhi) * 0.5f + cam.cx;
    y = cam.f * (ylo + yhi) * 0.5f + cam.cy;
    float hx = cam.f * (xhi - xlo) * 0.5f, hy = cam.f * (yhi - ylo) * 0.5f;
    radius = std::sqrt(hx * hx + hy * hy);
    return true;
}

ScreenCapsule between(float ax, float ay, float bx, float by, float radius) {
    ScreenCapsule out;
    out.ax = ax, out.ay = ay;
    float dx = bx - ax, dy = by - ay;
    out.len = std::sqrt(dx * dx + dy * dy);
    out.dx = out.len > 0 ? dx / out.len : 1;
    out.dy = out.len > 0 ? dy / out.len : 0;
    out.radius = radius + 0.5f;
    return out;
}

// The screen outline of a capsule (one piece) or a slab (one piece per polygon edge: a convex
// shape's row span is the widest of its edges' spans). False when the bounding rectangle must
// serve instead (a sphere reaches the camera's plane, or an ellipsoid).
bool screen_outline(const Primitive& p, const Camera& cam, ScreenCapsule* pieces, int& count) {
    if (p.shape == Shape::Ellipsoid) return false;
    Vec3 centres[8];
    int n = 0;
    if (p.shape == Shape::Capsule) {
        centres[n++] = p.a, centres[n++] = p.b;
    } else {
        for (int i = 0; i < p.nverts; ++i) centres[n++] = slab_vertex(p, i);
    }
    float x[8], y[8], r = 0;
    for (int i = 0; i < n; ++i) {
        float ri;
        if (!screen_circle(centres[i], p.r, cam, x[i], y[i], ri)) return false;
        r = std::max(r, ri);
    }
    count = p.shape == Shape::Capsule ? 1 : n;
    for (int i = 0; i < count; ++i) pieces[i] = between(x[i], y[i], x[(i + 1) % n], y[(i + 1) % n], r);
    return true;
}

// Gaussian deviates, standard deviation kNoiseUnit, as signed bytes: one table for the process,
// read in sequence from a place each frame's seed picks (sequential reads keep the cache warm;
// the table is longer than a frame's samples, so no pattern repeats within a frame).
constexpr int kNoiseBits = 20;
constexpr uint32_t kNoiseMask = (1u << kNoiseBits) - 1;
constexpr float kNoiseUnit = 32;

const std::vector<int8_t>& gaussian_table() {
    static const std::vector<int8_t> table = [] {
        std::vector<int8_t> t(std::size_t(1) << kNoiseBits);
        for (std::size_t i = 0; i < t.size(); i += 2) {
            uint64_t h = mix64(i * 0xD6E8FEB86659FD93ull);
            float u1 = std::max(unit_float(h), 1e-7f), u2 = unit_float(mix64(h));
            float r = std::sqrt(-2 * std::log(u1)) * kNoiseUnit;
            t[i] = int8_t(std::clamp(r * std::cos(2 * kPi * u2), -127.0f, 127.0f));
            t[i + 1] = int8_t(std::clamp(r * std::sin(2 * kPi * u2), -127.0f, 127.0f));
        }
        return t;
    }();
    return table;
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

struct Renderer::Impl {
    // What is drawn once per picture size: the scene without its hands and their arms.
    struct Layer {
        Camera cam;
        std::vector<uint8_t> bgr;
        std::vector<uint16_t> depth;
        std::vector<uint8_t> texture;
        std::vector<float> vignette_x, vignette_y;
    };

    explicit Impl(Scene s) : scene(std::move(s)), shader(scene), noise(gaussian_table()) {
        if (scene.person) {
            bool right = false, left = false;
            for (const auto& h : scene.hands) (h.side == HandSide::Right ? right : left) = true;
            build_person(*scene.person, right, left, statics);
        }
    }

    Layer& layer_for(int width, int height);
    void rasterise(const std::vector<Primitive>& prims, const Camera& cam, Rect region);
    void shade(const std::vector<Primitive>& prims, const Camera& cam, Rect region, bool draw_wall,
               uint8_t* bgr, uint16_t* depth, uint8_t* texture);
    void soften_outlines(const Camera& cam, Rect region, uint8_t* bgr);
    void finish(const Layer& layer, float light, uint32_t t_ms, SceneFrame& frame);
    // `count` noise values for row `row` of a frame: a stretch of the table picked by both.
    const int8_t* noise_row(uint64_t frame_seed, int row, std::size_t count) const {
        return noise.data() + mix64(frame_seed + uint64_t(row) * 0x9E3779B97F4A7C15ull) % (noise.size() - count + 1);
    }
    void punch_holes(const Layer& layer, uint64_t frame_seed, uint16_t* depth);

    Scene scene;
    Shader shader;
    const std::vector<int8_t>& noise;
    std::vector<Primitive> statics, dynamics;
    std::vector<Layer> layers;

    // Work buffers of the current picture size.
    std::vector<uint8_t> color, texture;
    std::vector<uint16_t> depth;
    std::vector<float> zbuf;
    std::vector<uint16_t> ids;
    std::vector<float> clumps;
    std::vector<int> gains;
    struct OutlinePixel {
        uint32_t index;
        uint8_t b, g, r;
    };
    std::vector<OutlinePixel> outline;
    SceneState state;
};

Renderer::Impl::Layer& Renderer::Impl::layer_for(int width, int height) {
    for (auto& l : layers)
        if (l.cam.width == width && l.cam.height == height) return l;
    Layer& l = layers.emplace_back();
    l.cam = make_camera(width, height);
    std::size_t n = std::size_t(width) * height;
    l.bgr.resize(n * 3);
    l.depth.resize(n);
    l.texture.resize(n);
    zbuf.assign(n, scene.wall.distance_mm);
    ids.assign(n, 0);
    Rect full{0, 0, width, height};
    rasterise(statics, l.cam, full);
    shade(statics, l.cam, full, true, l.bgr.data(), l.depth.data(), l.texture.data());
    soften_outlines(l.cam, full, l.bgr.data());
    // The lens darkens the corners a little.
    l.vignette_x.resize(width);
    l.vignette_y.resize(height);
    float strength = scene.sensor.vignette ? 0.17f : 0.0f;
    for (int u = 0; u < width; ++u) {
        float x = (u + 0.5f - l.cam.cx) / l.cam.cx;
        l.vignette_x[u] = 1 - strength * x * x;
    }
    for (int v = 0; v < height; ++v) {
        float y = (v + 0.5f - l.cam.cy) / l.cam.cx;
        l.vignette_y[v] = 1 - strength * y * y;
    }
    return l;
}

void Renderer::Impl::rasterise(const std::vector<Primitive>& prims, const Camera& cam, Rect region) {
    const int w = cam.width;
    for (std::size_t k = 0; k < prims.size(); ++k) {
        const Primitive& p = prims[k];
        Rect r = intersect(screen_bounds(p, cam), region);
        ScreenCapsule pieces[8];
        int count = 0;
        bool spans = screen_outline(p, cam, pieces, count);
        for (int v = r.y0; v < r.y1; ++v) {
            const float y = cam.ry[v];
            const float yy1 = y * y + 1;
            float* z = &zbuf[std::size_t(v) * w];
            uint16_t* id = &ids[std::size_t(v) * w];
            int u0 = r.x0, u1 = r.x1;
            if (spans) {
                int lo = r.x1, hi = r.x0;
                for (int k = 0; k < count; ++k) {
                    int a, b;
                    pieces[k].row_span(v + 0.5f, a, b);
                    if (a < b) lo = std::min(lo, a), hi = std::max(hi, b);
                }
                u0 = std::max(lo, r.x0), u1 = std::min(hi, r.x1);
            }
            for (int u = u0; u < u1; ++u) {
                if (p.bound_z >= z[u]) continue;
                const float x = cam.rx[u];
                float t = intersect(p, Vec3{x, y, 1}, x * x + yy1);
                if (t < z[u]) {
                    z[u] = t;
                    id[u] = uint16_t(k + 1);
                }
            }
        }
    }
}

// Colours the pixels the rasteriser gave a primitive; the others get the wall when `draw_wall`,
// else keep what the buffers hold.
void Renderer::Impl::shade(const std::vector<Primitive>& prims, const Camera& cam, Rect region,
                           bool draw_wall, uint8_t* bgr, uint16_t* depth_out, uint8_t* texture_out) {
    const int w = cam.width;
    const float wall = scene.wall.distance_mm;
    for (int v = region.y0; v < region.y1; ++v) {
        for (int u = region.x0; u < region.x1; ++u) {
            std::size_t i = std::size_t(v) * w + u;
            Surface s;
            float z = zbuf[i];
            if (ids[i] == 0) {
                if (!draw_wall) continue;
                s = shader.wall(cam.rx[u] * wall, cam.ry[v] * wall);
            } else {
                const Primitive& p = prims[ids[i] - 1];
                Vec3 x{cam.rx[u] * z, cam.ry[v] * z, z};
                float axial;
                Vec3 n = surface_normal(p, x, axial);
                s = shader.shade(p, x, n, axial);
            }
            bgr[i * 3 + 0] = to_byte(s.color.b);
            bgr[i * 3 + 1] = to_byte(s.color.g);
            bgr[i * 3 + 2] = to_byte(s.color.r);
            depth_out[i] = uint16_t(std::min(z + 0.5f, 65535.0f));
            texture_out[i] = to_byte(s.texture * 255);
        }
    }
}

// A lens does not draw a hard staircase where one surface ends in front of another: pixels on
// an outline (their neighbour belongs to another primitive) take the mean colour of their 3 x 3
// neighbourhood. Depth keeps its exact edge.
void Renderer::Impl::soften_outlines(const Camera& cam, Rect region, uint8_t* bgr) {
    const int w = cam.width;
    // Only pixels whose neighbours lie in the region: outside it the ids are not this frame's.
    const int x0 = region.x0 + 1, x1 = region.x1 - 1, y0 = region.y0 + 1, y1 = region.y1 - 1;
    outline.clear();
    for (int v = y0; v < y1; ++v) {
        for (int u = x0; u < x1; ++u) {
            std::size_t i = std::size_t(v) * w + u;
            uint16_t id = ids[i];
            if (id == ids[i + 1] && id == ids[i - 1] && id == ids[i + w] && id == ids[i - w]) continue;
            int sum[3] = {0, 0, 0};
            for (int dv = -1; dv <= 1; ++dv)
                for (int du = -1; du <= 1; ++du)
                    for (int c = 0; c < 3; ++c) sum[c] += bgr[(i + std::ptrdiff_t(dv) * w + du) * 3 + c];
            outline.push_back({uint32_t(i), uint8_t(sum[0] / 9), uint8_t(sum[1] / 9), uint8_t(sum[2] / 9)});
        }
    }
    for (const OutlinePixel& o : outline) {
        bgr[o.index * 3] = o.b;
        bgr[o.index * 3 + 1] = o.g;
        bgr[o.index * 3 + 2] = o.r;
    }
}

// Depth drop-outs of a stereo camera: where the surface has too little detail to match, in
// clumps that change from frame to frame, and in the band beside a near object's left edge
// that the second lens cannot see.
void Renderer::Impl::punch_holes(const Layer& layer, uint64_t frame_seed, uint16_t* d) {
    const Camera& cam = layer.cam;
    const int w = cam.width, h = cam.height;
    const float holes = scene.sensor.holes;
    const float scale = w / 640.0f;

    // Occlusion band, from the depth before any other change.
    for (int v = 0; v < h; ++v) {
        uint16_t* row = d + std::size_t(v) * w;
        for (int u = 1; u < w; ++u) {
            int near = row[u], far = row[u - 1];
            if (near == 0 || far == 0 || near + 40 > far) continue;
            int band = int(kStereoScale640 * scale * (1.0f / near - 1.0f / far) * std::min(1.0f, holes * 2));
            for (int k = std::max(0, u - band); k < u; ++k)
                if (row[k] > near + 40) row[k] = 0;
        }
    }

    // Texture-less areas: clumps of about 6 pixels (at 640 wide) from a coarse random field.
    const int cell = std::max(2, int(std::lround(6 * scale)));
    const int gw = w / cell + 2, gh = h / cell + 2;
    clumps.resize(std::size_t(gw) * gh);
    for (std::size_t i = 0; i < clumps.size(); ++i) clumps[i] = unit_float(mix64(frame_seed ^ (i * 0x9E3779B97F4A7C15ull)));
    // Only surfaces with less detail than this can lose their depth.
    const int threshold = int(holes * 1.3f * 255);
    for (int v = 0; v < h; ++v) {
        float gy = float(v) / cell;
        int iy = int(gy);
        float ty = gy - iy;
        for (int u = 0; u < w; ++u) {
            std::size_t i = std::size_t(v) * w + u;
            if (texture[i] >= threshold || d[i] == 0) continue;
            float want = (holes * 1.3f - texture[i] * (1 / 255.0f)) * 2.5f;
            float gx = float(u) / cell;
            int ix = int(gx);
            float tx = gx - ix;
            const float* c0 = &clumps[std::size_t(iy) * gw + ix];
            const float* c1 = c0 + gw;
            float r = (c0[0] + (c0[1] - c0[0]) * tx) * (1 - ty) + (c1[0] + (c1[1] - c1[0]) * tx) * ty;
            if (r < want) d[i] = 0;
        }
    }
}

void Renderer::Impl::finish(const Layer& layer, float light, uint32_t t_ms, SceneFrame& frame) {
    const Camera& cam = layer.cam;
    const int w = cam.width, h = cam.height;
    const Sensor& sensor = scene.sensor;
    const uint64_t frame_seed = mix64(scene.seed * 0x632BE59BD9B4E019ull + t_ms);

    // Colour: light level, lens falloff, sensor noise; fixed point, 8 fractional bits. Each
    // row reads its noise from a stretch of the table that the frame's seed and the row pick.
    const int noise_q = int(sensor.noise / kNoiseUnit * 256 + 0.5f);
    const std::size_t row_samples = std::size_t(w) * 3;
    gains.resize(row_samples);
    for (int v = 0; v < h; ++v) {
        const std::size_t row = std::size_t(v) * row_samples;
        const float gy = light * layer.vignette_y[v] * 256;
        for (int u = 0; u < w; ++u) gains[u * 3] = gains[u * 3 + 1] = gains[u * 3 + 2] = int(gy * layer.vignette_x[u] + 0.5f);
        const uint8_t* __restrict src = &color[row];
        uint8_t* __restrict dst = &frame.bgr[row];
        const int8_t* __restrict nz = noise_row(frame_seed, v, row_samples);
        const int* __restrict g = gains.data();
        for (std::size_t j = 0; j < row_samples; ++j)
            dst[j] = uint8_t(std::clamp((src[j] * g[j] + nz[j] * noise_q + 128) >> 8, 0, 255));
    }

    // Depth: drop-outs, then noise that grows with the square of the distance.
    uint16_t* d = frame.depth_mm.data();
    std::memcpy(d, depth.data(), depth.size() * sizeof(uint16_t));
    if (sensor.holes > 0) punch_holes(layer, frame_seed, d);
    if (sensor.depth_noise_mm > 0) {
        const float k = sensor.depth_noise_mm / (1e6f * kNoiseUnit);
        for (int v = 0; v < h; ++v) {
            const int8_t* __restrict nz = noise_row(~frame_seed, v, std::size_t(w));
            uint16_t* __restrict row = d + std::size_t(v) * w;
            for (int u = 0; u < w; ++u) {
                float z = row[u];
                int noisy = std::clamp(int(z + z * z * k * nz[u] + 0.5f), 1, 65535);
                row[u] = uint16_t(row[u] != 0 ? noisy : 0);
            }
        }
    }
}

Renderer::Renderer(Scene scene) : impl_(std::make_unique<Impl>(std::move(scene))) {}
Renderer::~Renderer() = default;

const Scene& Renderer::scene() const { return impl_->scene; }

void Renderer::render(const SceneState& state, int width, int height, SceneFrame& frame) {
    Impl& m = *impl_;
    Impl::Layer& layer = m.layer_for(width, height);
    const Camera& cam = layer.cam;
    const std::size_t n = std::size_t(width) * height;

    frame.kind = SceneFrame::Kind::Rendered;
    frame.width = width;
    frame.height = height;
    frame.bgr.resize(n * 3);
    frame.depth_mm.resize(n);
    m.color = layer.bgr;
    m.depth = layer.depth;
    m.texture = layer.texture;
    if (m.zbuf.size() != n) m.zbuf.resize(n), m.ids.resize(n);

    // The hands and their arms over the still layer.
    m.dynamics.clear();
    const Person* person = m.scene.person ? &*m.scene.person : nullptr;
    for (std::size_t i = 0; i < state.hands.size(); ++i) build_hand(state.hands[i], int(i), person, m.dynamics);
    if (person != nullptr && person->sway_mm != 0) build_head(*person, state.t_ms, m.dynamics);
    Rect region;
    for (const auto& p : m.dynamics) region = unite(region, screen_bounds(p, cam));
    for (int v = region.y0; v < region.y1; ++v) {
        for (int u = region.x0; u < region.x1; ++u) {
            std::size_t i = std::size_t(v) * width + u;
            m.zbuf[i] = m.depth[i];
            m.ids[i] = 0;
        }
    }
    m.rasterise(m.dynamics, cam, region);
    m.shade(m.dynamics, cam, region, false, m.color.data(), m.depth.data(), m.texture.data());
    m.soften_outlines(cam, region, m.color.data());

    m.finish(layer, state.light, state.t_ms, frame);
    detail::hand_truth(m.dynamics, state, frame.truth);
    detail::face_truth(person, state.t_ms, frame.truth);
}

void Renderer::render_at(uint32_t t_ms, int width, int height, SceneFrame& frame) {
    evaluate_scene(impl_->scene, t_ms, impl_->state);
    render(impl_->state, width, height, frame);
}

}  // namespace zyta::sim
