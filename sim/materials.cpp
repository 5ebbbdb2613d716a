/*
 * Turns a ray hit on the scene into a lit colour and a texture value. shade() is the entry for
 * primitives: it takes the hit point into the primitive's texture frame, picks the first or second
 * material by comparing `axial` with `p.split`, gets an albedo from the skin, cloth, hair or head
 * rules, and lights it with light(). wall() does the same for the wall by its x and y alone. The
 * Shader's noise, wall, shirt pattern and light directions are fixed in the constructor and only
 * read afterwards, so shading depends on the scene and the point only.
 */
#include "materials.h"

#include <algorithm>
#include <cmath>

namespace zyta::sim::detail {
namespace {

Rgb operator*(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb c, Rgb s) { return {c.r * s.r, c.g * s.g, c.b * s.b}; }
// Works with either edge order: smoothstep(-500, -680, y) rises from 0 at y = -500 to 1 at y =
// -680.
float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
float fract(float x) { return x - std::floor(x); }

// Darkness of a thin line at distance d (mm) from it: 1 on the line, 0 from `width` away.
float crease(float d, float width) {
    // Falls off quadratically twice: at half the width, t = 0.75 and the result is 0.5625.
    float t = std::max(0.0f, 1 - (d * d) / (width * width));
    return t * t;
}

// x^16 without pow.
float pow16(float x) {
    // Three squarings give x^8; the last product gives x^16.
    x *= x;
    x *= x;
    x *= x;
    return x * x;
}

}  // namespace

Shader::Shader(const Scene& scene)
    : noise_(scene.seed * 0x2545F4914F6CDD1Dull + 11),
      wall_(scene.wall),
      pattern_(scene.person ? scene.person->pattern : ShirtPattern::Plain),
      key_(normalize(Vec3{-0.35f, -0.75f, -0.55f})),
      half_(normalize(key_ + Vec3{0, 0, -1})) {}

// The camera sees everything from nearly the same direction (along +z), so the view vector of
// the fill light and of the highlights is taken as constant.
Rgb Shader::light(Rgb albedo, Vec3 n, float wrap, float gloss) const {
    float nl = dot(n, key_);
    // `wrap` lets diffuse light reach past the shadow line: with wrap 0.35, nl = -0.2 still gives
    // 0.15 / 1.35, about 0.11.
    float diffuse = std::max(0.0f, (nl + wrap) / (1 + wrap));
    float fill = std::max(0.0f, -n.z);
    // 1 for a normal facing straight up (n.y = -1), 0 facing down.
    float sky = 0.5f - 0.5f * n.y;  // light from above, little from the floor
    float lum = 0.30f + 0.12f * sky + 0.16f * fill + 0.58f * diffuse;
    Rgb out = albedo * lum;
    // Highlights only on the side the key light reaches.
    if (gloss > 0 && nl > 0) {
        float s = pow16(std::max(0.0f, dot(n, half_)));
        out = out + Rgb{255, 250, 240} * (gloss * s);
    }
    return out;
}

Surface Shader::wall(float x, float y) const {
    Rgb c = wall_.color;
    float texture = 0.45f;
    switch (wall_.texture) {
        case WallTexture::Plaster:
            c = c * (1 + 0.05f * noise_.fbm(x / 150, y / 150) + 0.035f * noise_.at(x / 7, y / 7));
            break;
        case WallTexture::Brick: {
            // Rows 75 mm tall and bricks 225 mm wide, odd rows shifted half a brick; the first 10
            // mm of each brick across and down are mortar. Example: x = 300, y = 100 gives row 1,
            // bx = 412.5, col 1, u = 187.5, v = 25: brick.
            float row = std::floor(y / 75);
            float bx = x + (int(row) & 1 ? 112.5f : 0);
            float col = std::floor(bx / 225);
            float u = bx - col * 225, v = y - row * 75;
            if (u < 10 || v < 10) {
                c = Rgb{196, 190, 178} * (1 + 0.06f * noise_.at(x / 3, y / 3));
            } else {
                // The shade is hashed from the brick's column and row, so each brick keeps one
                // shade across frames.
                float shade = 0.82f + 0.3f * unit_float(mix64(uint64_t(int64_t(col) * 7919 + int64_t(row) * 104729)));
                c = c * (shade + 0.06f * noise_.at(x / 5, y / 5));
            }
            texture = 0.9f;
            break;
        }
        case WallTexture::Plain: texture = 0.08f; break;
    }
    if (wall_.decor) {
        // A framed landscape picture, a door with its frame, and a light switch.
        if (x > 350 && x < 850 && y > -720 && y < -270) {
            // The picture is 500 x 450 mm above the centre; its outer 35 mm are frame.
            bool frame = x < 385 || x > 815 || y < -685 || y > -305;
            if (frame) {
                c = Rgb{92, 62, 40} * (0.9f + 0.1f * noise_.at(x / 2, y / 40));
            } else {
                float horizon = -500 + 40 * std::sin(x / 45) + 25 * noise_.at(x / 60, 3.7f);
                c = y < horizon ? mix(Rgb{205, 220, 235}, Rgb{120, 160, 215}, smoothstep(-500, -680, y))
                                : Rgb{80, 125, 62} * (1 + 0.18f * noise_.fbm(x / 25, y / 25));
            }
            texture = 0.95f;
        } else if (x < -1070) {
            if (x > -1160) {
                c = Rgb{232, 230, 222} * (x > -1080 ? 0.8f : 1.0f);
            } else {
                c = Rgb{150, 108, 72} * (1 + 0.1f * noise_.at(x / 3, y / 60));
                if (std::fabs(y - 120) < 30 && x > -1260 && x < -1200) c = Rgb{200, 190, 150};  // handle
            }
            texture = 0.8f;
        } else if (x > -955 && x < -875 && y > -95 && y < -5) {
            // The switch plate is 80 x 90 mm; its left and lower 5 mm are a darker edge.
            bool edge = x < -950 || y > -10;
            c = edge ? Rgb{190, 188, 182} : Rgb{242, 240, 234};
            texture = 0.7f;
        }
    }
    // The key light falls off across the wall.
    float fall = 1.06f - 0.10f * (y + 900) / 1800 - 0.05f * x / 1300;
    return {c * (0.88f * fall), texture};
}

// Sets `gloss` and `texture` as well as returning the albedo.
Rgb Shader::skin_albedo(const Primitive& p, Vec3 q, Vec3 n, float axial, float& gloss, float& texture) const {
    Rgb base = p.albedo;
    base = base * (1 + 0.05f * noise_.at(q.x / 12 + 0.2f * q.z / 12, q.y / 12 + 0.3f * q.z / 12) +
                   0.025f * noise_.at(q.x / 2.5f + q.z / 3, q.y / 2.5f));
    texture = 0.32f;
    gloss = 0.05f;

    // How much this point faces the palm side (of the hand, or of a finger segment).
    bool finger = p.part == Part::FingerBase || p.part == Part::FingerMiddle || p.part == Part::FingerTip;
    // Finger segments take their palm side from their own frame, other parts from their texture
    // frame.
    Vec3 palm_dir = finger ? p.frame.cz : p.tex.cz;
    // Parts other than palm, thenar and fingers get -1, so they never take the palm tint.
    float palmness = (p.part == Part::Palm || p.part == Part::Thenar || finger) ? dot(n, palm_dir) : -1.0f;
    if (palmness > 0) {
        Rgb palm = scale(base, {1.07f, 1.0f, 0.97f}) + Rgb{12, 5, 5};
        base = mix(base, palm, 0.75f * smoothstep(0.0f, 0.6f, palmness));
    } else if (p.hand >= 0 || finger) {
        base = base * 0.97f;
    }

    if (p.part == Part::Palm && palmness > 0.4f) {
        // Heart, head and life lines, in the palm's own coordinates (a toward the thumb).
        float a = q.x, b = q.y;
        float dark = 0;
        if (a > -42 && a < 24) {
            float t = (a + 42) / 66;
            dark += crease(b - (16 + 11 * t * t), 1.1f);
        }
        if (a > -36 && a < 32) dark += crease(b - (11 - 13 * (32 - a) / 68 + 3 * std::sin((a + 36) / 22)), 1.0f);
        {
            // The life line is an arc of radius 41 about (36, -36), drawn only for angles
            // 1.55..3.3 rad.
            float da = a - 36, db = b + 36;
            float ang = std::atan2(db, da);
            if (ang > 1.55f && ang < 3.3f) dark += crease(std::sqrt(da * da + db * db) - 41, 1.1f);
        }
        // Crossing lines add up, but the darkening stops at 20%.
        base = base * (1 - 0.2f * std::min(1.0f, dark));
        texture += 0.1f * dark;
    }

    if (finger) {
        // `axial` scaled by the segment's length: millimetres along it; creases sit 2 mm from its
        // start and 1 mm from its end.
        float along = axial * p.length;
        // Joint creases, deeper on the palm side; knuckle wrinkles on the back.
        float joints = crease(along - 2.0f, 1.3f) + crease(along - (p.length - 1.0f), 1.3f);
        base = base * (1 - (palmness > 0 ? 0.2f : 0.08f) * std::min(1.0f, joints));
        texture += 0.15f * joints;
        if (p.part == Part::FingerTip) {
            base = base + Rgb{9, -2, -3} * axial;
            // The nail shows only on the back of the tip (palmness below -0.35) and on its outer
            // part (axial above 0.4), fading in over both ranges.
            if (palmness < -0.35f && axial > 0.4f) {
                // The nail, its free edge whiter.
                float edge = smoothstep(0.35f, -0.6f, palmness) * smoothstep(0.4f, 0.55f, axial);
                Rgb nail = scale(base, {1.05f, 0.97f, 1.0f}) + Rgb{16, 12, 14};
                nail = mix(nail, nail * 1.12f, smoothstep(0.92f, 1.0f, axial));
                base = mix(base, nail, 0.75f * edge);
                gloss = 0.05f + 0.12f * edge;
                texture += 0.3f * edge;
            }
        }
    }
    return base;
}

Rgb Shader::cloth_albedo(const Primitive& p, Vec3 q, Rgb base, float axial) const {
    float u = q.x + 0.6f * q.z, v = q.y;
    // Capsules take v along their axis, so folds and stripes follow the sleeve.
    if (p.shape == Shape::Capsule) u = q.x + q.z, v = axial * p.length;
    float folds = 0.09f * noise_.fbm(u / 70, v / 28);
    float weave = 0.05f * noise_.at(u / 2.2f, v / 2.2f);
    Rgb c = base * (1 + folds + weave);
    if (p.part == Part::Torso) {
        switch (pattern_) {
            case ShirtPattern::Plain: break;
            case ShirtPattern::Stripes:
                // A 38 mm period, its first 35% light.
                if (fract(v / 38) < 0.35f) c = mix(c, Rgb{236, 234, 228}, 0.75f);
                break;
            case ShirtPattern::Check: {
                float a = fract(u / 46) < 0.3f ? 1.0f : 0.0f, b = fract(v / 46) < 0.3f ? 1.0f : 0.0f;
                // Bands 46 mm apart, 30% wide; where they cross the cloth is darkened by half.
                c = c * (1 - 0.25f * a - 0.25f * b);
                break;
            }
        }
    }
    return c;
}

Rgb Shader::head_albedo(const Primitive& p, Vec3 x, float& gloss) const {
    Vec3 l = p.frame.transpose_times(x - p.a);
    // The point scaled by the head's radii, so the head's surface is near the unit sphere.
    float lx = l.x / p.radii.x, ly = l.y / p.radii.y, lz = l.z / p.radii.z;
    Rgb skin = p.albedo * (1 + 0.05f * noise_.fbm(l.x / 12, l.y / 12));
    Rgb hair = p.albedo2 * (0.8f + 0.35f * noise_.at(l.x / 1.4f + l.z / 1.4f, l.y / 14));
    // Hair covers the crown, curving lower toward the sides, and the back half of the head (lz
    // toward positive, away from the camera).
    bool hair_here = ly < -0.5f + 0.15f * lx * lx || (lz > -0.3f && ly < 0.25f) || (lz > 0.2f && ly < 0.6f);
    if (hair_here) {
        gloss = 0.08f;
        return hair;
    }
    gloss = 0.03f;
    // Face features only on the front, facing the camera.
    if (lz < -0.5f) {
        float ex = std::fabs(lx) - 0.36f;
        float eye = (ex / 0.14f) * (ex / 0.14f) + ((ly + 0.1f) / 0.065f) * ((ly + 0.1f) / 0.065f);
        // Eyes sit at |lx| = 0.36, ly = -0.1, the centre of the iris darker; eye and brow return
        // before the socket shading is applied.
        if (eye < 1) {
            float iris = (ex * ex + (ly + 0.1f) * (ly + 0.1f)) / (0.058f * 0.058f);
            return iris < 1 ? Rgb{58, 40, 30} * (iris < 0.35f ? 0.4f : 1.0f) : Rgb{228, 222, 216};
        }
        float brow = (ex / 0.19f) * (ex / 0.19f) + ((ly + 0.27f) / 0.055f) * ((ly + 0.27f) / 0.055f);
        if (brow < 1) return p.albedo2 * 0.9f;
        // The eye sockets lie in shadow, darkest around the eye, as on a real face (a face
        // finder relies on that band being darker than the cheeks and the nose's bridge).
        float socket = (ex / 0.24f) * (ex / 0.24f) + ((ly + 0.13f) / 0.16f) * ((ly + 0.13f) / 0.16f);
        if (socket < 1) skin = skin * (0.55f + 0.45f * socket);
        float mouth = (lx / 0.2f) * (lx / 0.2f) + ((ly - 0.5f) / 0.045f) * ((ly - 0.5f) / 0.045f);
        if (mouth < 1) return scale(skin, {0.8f, 0.55f, 0.58f});
        // Cheeks a little redder.
        float cheek = std::exp(-((ex - 0.02f) * (ex - 0.02f) + (ly - 0.2f) * (ly - 0.2f)) / 0.02f);
        skin = skin + Rgb{10, -3, -3} * cheek;
    }
    return skin;
}

Surface Shader::shade(const Primitive& p, Vec3 x, Vec3 n, float axial) const {
    Vec3 q = p.tex.transpose_times(x - p.origin);
    // The part at or beyond `p.split` along the primitive uses the second material and albedo.
    Material m = (axial >= p.split) ? p.material2 : p.material;
    Rgb base = (axial >= p.split) ? p.albedo2 : p.albedo;
    float gloss = 0, texture = 0.5f, wrap = 0;
    Rgb albedo;
    switch (m) {
        case Material::Skin:
        case Material::Nail:
            albedo = skin_albedo(p, q, n, axial, gloss, texture);
            wrap = 0.35f;
            break;
        case Material::Cloth:
            albedo = cloth_albedo(p, q, base, axial);
            texture = pattern_ == ShirtPattern::Plain ? 0.5f : 0.9f;
            break;
        case Material::Hair:
            albedo = base * (0.8f + 0.35f * noise_.at(q.x / 1.4f, q.y / 14));
            gloss = 0.08f;
            texture = 0.6f;
            break;
        case Material::Head:
            // Takes the unmapped hit point: head_albedo uses the head's own frame and centre.
            albedo = head_albedo(p, x, gloss);
            texture = 0.45f;
            wrap = 0.3f;
            break;
    }
    return {light(albedo, n, wrap, gloss), texture};
}

}  // namespace zyta::sim::detail
