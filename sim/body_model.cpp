// Hand, arm and body geometry. Sizes are those of an adult (hand length 188 mm, palm 82 mm
// wide); angles are degrees. In the hand's own frame a points toward the thumb, b toward the
// fingers and c out of the palm, so flexing a finger turns it from +b toward +c.
#include "body_model.h"

#include <algorithm>
#include <cmath>

namespace zyta::sim::detail {
namespace {

struct FingerSpec {
    float ka, kb;     // knuckle position in the palm plane, mm
    float len[3];     // proximal, middle, distal segment lengths, mm
    float rad[3];     // their radii, mm
    float abduction;  // sideways angle at spread 1, degrees toward the thumb
};

// Index, middle, ring, little.
constexpr FingerSpec kFingers[4] = {
    {28, 42, {37, 22, 16}, {9.6f, 9.0f, 8.4f}, 6},
    {9, 45, {41, 25, 17}, {10.0f, 9.4f, 8.7f}, 0},
    {-10, 43, {38, 24, 16}, {9.5f, 8.9f, 8.3f}, -6},
    {-27, 38, {30, 18, 14}, {8.5f, 8.0f, 7.4f}, -14},
};

constexpr float kThumbLen[3] = {36, 28, 21};
constexpr float kThumbRad[3] = {12.0f, 10.4f, 9.6f};
constexpr Vec3 kThumbBase{20, -30, 2};

struct PoseAngles {
    float flex[4][3];  // per finger: knuckle, middle and end joint flexion
    float abduction;   // share of the natural spread
    float thumb[4];    // sideways angle in the palm plane, angle out of the palm, two flexions
    float yaw;         // the pose's own turn of the hand (side: edge-on)
};

// Indexed by Pose: open, closed, side, point.
constexpr PoseAngles kPoses[4] = {
    // open: fingers straight and spread, thumb out
    {{{5, 6, 4}, {5, 6, 4}, {5, 6, 4}, {6, 6, 4}}, 1.0f, {40, 24, 10, 12}, 0},
    // closed: a fist, the thumb across the middle segments
    {{{88, 104, 55}, {90, 104, 55}, {92, 102, 52}, {94, 98, 50}}, 0.15f, {14, 38, 42, 32}, 0},
    // side: a flat hand, fingers together, seen edge-on
    {{{8, 10, 6}, {8, 10, 6}, {8, 10, 6}, {9, 10, 6}}, 0.1f, {14, 8, 10, 10}, 90},
    // point: the index finger out, the others curled
    {{{2, 4, 3}, {90, 104, 55}, {92, 102, 52}, {94, 98, 50}}, 0.35f, {14, 38, 42, 32}, 0},
};

constexpr float kUpperArm = 285, kForearm = 265;

Primitive capsule(Vec3 a, Vec3 b, float r, Material m, Part part, int hand, Rgb albedo) {
    Primitive p;
    p.shape = Shape::Capsule;
    p.a = a;
    p.b = b;
    p.r = r;
    p.material = p.material2 = m;
    p.part = part;
    p.hand = static_cast<int8_t>(hand);
    p.albedo = p.albedo2 = albedo;
    return p;
}

Primitive ellipsoid(Vec3 centre, Mat3 axes, Vec3 radii, Material m, Part part, int hand, Rgb albedo) {
    Primitive p;
    p.shape = Shape::Ellipsoid;
    p.a = p.origin = centre;
    p.frame = p.tex = axes;
    p.radii = radii;
    p.material = p.material2 = m;
    p.part = part;
    p.hand = static_cast<int8_t>(hand);
    p.albedo = p.albedo2 = albedo;
    return p;
}

void push(std::vector<Primitive>& out, Primitive p) {
    prepare(p);
    out.push_back(p);
}

PoseAngles blend(const HandState& h) {
    PoseAngles out{};
    for (int p = 0; p < 4; ++p) {
        float w = h.pose_weights[p];
        if (w == 0) continue;
        const PoseAngles& k = kPoses[p];
        for (int f = 0; f < 4; ++f)
            for (int j = 0; j < 3; ++j) out.flex[f][j] += w * k.flex[f][j];
        out.abduction += w * k.abduction;
        for (int j = 0; j < 4; ++j) out.thumb[j] += w * k.thumb[j];
        out.yaw += w * k.yaw;
    }
    // Bend curls every finger further in, the end joints less than the others.
    for (auto& finger : out.flex) {
        finger[0] += 35 * h.bend;
        finger[1] += 55 * h.bend;
        finger[2] += 35 * h.bend;
    }
    out.thumb[2] += 20 * h.bend;
    out.abduction *= h.spread;
    return out;
}

// Skin of the palm side is lighter and pinker than the back of the hand.
void build_finger(const HandFrame& f, const FingerSpec& spec, const float flex[3], float abduction,
                  int hand, Rgb skin, std::vector<Primitive>& out) {
    float abd = radians(spec.abduction * abduction);
    Vec3 d0{std::sin(abd), std::cos(abd), 0};
    Vec3 c{0, 0, 1};
    Vec3 p{spec.ka, spec.kb, 0};
    float bend = 0;
    static constexpr Part kParts[3] = {Part::FingerBase, Part::FingerMiddle, Part::FingerTip};
    for (int s = 0; s < 3; ++s) {
        bend += radians(flex[s]);
        Vec3 d = d0 * std::cos(bend) + c * std::sin(bend);
        Vec3 palm_side = c * std::cos(bend) - d0 * std::sin(bend);
        Vec3 q = p + d * spec.len[s];
        Primitive seg = capsule(f.to_world(p.x, p.y, p.z), f.to_world(q.x, q.y, q.z), spec.rad[s],
                                Material::Skin, kParts[s], hand, skin);
        seg.frame = {f.axes * Vec3{1, 0, 0}, f.axes * d, f.axes * palm_side};
        seg.tex = f.axes;
        seg.origin = f.origin;
        push(out, seg);
        p = q;
    }
}

void build_thumb(const HandFrame& f, const float angles[4], int hand, Rgb skin, std::vector<Primitive>& out) {
    float alpha = radians(angles[0]), beta = radians(angles[1]);
    Vec3 d{std::sin(alpha) * std::cos(beta), std::cos(alpha) * std::cos(beta), std::sin(beta)};
    // The thumb flexes across the palm, toward the little finger and the palm side.
    const Vec3 toward = normalize(Vec3{-0.8f, 0.2f, 0.6f});
    Vec3 p = kThumbBase;
    static constexpr Part kParts[3] = {Part::FingerBase, Part::FingerMiddle, Part::FingerTip};
    for (int s = 0; s < 3; ++s) {
        if (s > 0) {
            Vec3 perp = normalize(toward - d * dot(toward, d));
            float a = radians(angles[1 + s]);
            d = normalize(d * std::cos(a) + perp * std::sin(a));
        }
        Vec3 pad = normalize(toward - d * dot(toward, d));
        Vec3 q = p + d * kThumbLen[s];
        Primitive seg = capsule(f.to_world(p.x, p.y, p.z), f.to_world(q.x, q.y, q.z), kThumbRad[s],
                                Material::Skin, kParts[s], hand, skin);
        seg.frame = {f.axes * Vec3{1, 0, 0}, f.axes * d, f.axes * pad};
        seg.tex = f.axes;
        seg.origin = f.origin;
        push(out, seg);
        p = q;
    }
}

void build_palm(const HandFrame& f, int hand, Rgb skin, std::vector<Primitive>& out) {
    Primitive palm;
    palm.shape = Shape::Slab;
    palm.material = palm.material2 = Material::Skin;
    palm.part = Part::Palm;
    palm.hand = static_cast<int8_t>(hand);
    palm.albedo = palm.albedo2 = skin;
    palm.a = palm.origin = f.origin;
    palm.frame = palm.tex = f.axes;
    palm.r = 13;
    // Narrower at the wrist than at the knuckles (inner outline; the slab adds 13 mm around).
    const float u[6] = {-14, 15, 23, 29, -27, -22}, v[6] = {-38, -38, -26, 33, 31, -26};
    palm.nverts = 6;
    for (int i = 0; i < 6; ++i) palm.vx[i] = u[i], palm.vy[i] = v[i];
    // A left hand's frame is mirrored: keep the outline counter-clockwise in its coordinates.
    push(out, palm);

    Mat3 tilt = rotation_z(radians(-22));
    Primitive thenar = ellipsoid(f.to_world(19, -15, 5), f.axes * tilt, {17, 27, 10}, Material::Skin,
                                 Part::Thenar, hand, skin);
    thenar.origin = f.origin;
    thenar.tex = f.axes;
    push(out, thenar);
}

// Where the elbow goes when the shoulder and the wrist are known: two bones of fixed length,
// the elbow bent down and outward as a relaxed arm bends.
Vec3 solve_elbow(Vec3 shoulder, Vec3 wrist, float outward) {
    Vec3 sw = wrist - shoulder;
    float d = length(sw);
    Vec3 u = d > 0 ? sw * (1 / d) : Vec3{0, 1, 0};
    if (d >= kUpperArm + kForearm - 1) return shoulder + u * (d * kUpperArm / (kUpperArm + kForearm));
    d = std::max(d, kUpperArm - kForearm + 1);
    float along = (kUpperArm * kUpperArm - kForearm * kForearm + d * d) / (2 * d);
    float off = std::sqrt(std::max(0.0f, kUpperArm * kUpperArm - along * along));
    Vec3 pole = normalize(Vec3{outward * 0.35f, 1, 0.45f});
    Vec3 perp = pole - u * dot(pole, u);
    if (length(perp) < 1e-3f) perp = Vec3{outward, 0, 0};
    return shoulder + u * along + normalize(perp) * off;
}

void build_arm(Vec3 shoulder, Vec3 elbow, Vec3 wrist, const Person* person, Rgb skin, std::vector<Primitive>& out) {
    Rgb sleeve = person ? person->shirt : Rgb{90, 90, 96};
    bool short_sleeves = person && person->short_sleeves;
    Vec3 mid = lerp(wrist, elbow, 0.45f);
    Primitive lower = capsule(wrist, mid, 21, Material::Skin, Part::Forearm, -1, skin);
    lower.material2 = short_sleeves ? Material::Skin : Material::Cloth;
    lower.albedo2 = short_sleeves ? skin : sleeve;
    lower.split = std::min(1.0f, 65.0f / std::max(1.0f, length(mid - wrist)));
    lower.origin = wrist;
    push(out, lower);
    Primitive upper_fore = capsule(mid, elbow, 29, short_sleeves ? Material::Skin : Material::Cloth,
                                   Part::Forearm, -1, short_sleeves ? skin : sleeve);
    upper_fore.origin = wrist;
    push(out, upper_fore);
    if (!person) return;
    Primitive upper = capsule(elbow, shoulder, 40, short_sleeves ? Material::Skin : Material::Cloth,
                              Part::UpperArm, -1, short_sleeves ? skin : sleeve);
    upper.material2 = Material::Cloth;
    upper.albedo2 = sleeve;
    upper.split = short_sleeves ? 0.45f : 0;
    upper.origin = shoulder;
    push(out, upper);
}

Vec3 shoulder_of(const Person& person, HandSide side) {
    float x = side == HandSide::Right ? -175.0f : 175.0f;
    return person.position + Vec3{x, 15, 5};
}

// The palm, fingers and wrist; returns the wrist joint.
Vec3 build_hand_only(const HandState& hand, int hand_index, std::vector<Primitive>& out) {
    HandFrame f = hand_frame(hand);
    PoseAngles angles = blend(hand);
    build_palm(f, hand_index, hand.skin, out);
    for (int i = 0; i < 4; ++i) build_finger(f, kFingers[i], angles.flex[i], angles.abduction, hand_index, hand.skin, out);
    build_thumb(f, angles.thumb, hand_index, hand.skin, out);
    // The wrist: flatter than it is wide, a little behind the palm's surface.
    Vec3 wrist = f.to_world(0, -60, -7);
    Primitive w;
    w.shape = Shape::Slab;
    w.part = Part::Forearm;
    w.albedo = w.albedo2 = hand.skin;
    w.a = w.origin = f.to_world(0, -49, -7);
    w.frame = w.tex = f.axes;
    w.r = 14;
    const float u[4] = {-11, 11, 13, -13}, v[4] = {-12, -12, 8, 8};
    w.nverts = 4;
    for (int i = 0; i < 4; ++i) w.vx[i] = u[i], w.vy[i] = v[i];
    push(out, w);
    return wrist;
}

}  // namespace

HandFrame hand_frame(const HandState& hand) {
    float s = hand.side == HandSide::Right ? 1.0f : -1.0f;
    PoseAngles angles = blend(hand);
    Mat3 r = rotation_z(radians(hand.roll)) * rotation_x(radians(hand.pitch)) *
             rotation_y(radians(s * (hand.yaw + angles.yaw)));
    HandFrame f;
    f.origin = hand.position;
    f.mirror = s;
    // Palm toward the camera, fingers up, thumb toward the body's middle.
    f.axes = {r * Vec3{s, 0, 0}, r * Vec3{0, -1, 0}, r * Vec3{0, 0, -1}};
    return f;
}

void build_hand(const HandState& hand, int hand_index, const Person* person, std::vector<Primitive>& out) {
    Vec3 wrist = build_hand_only(hand, hand_index, out);
    if (person) {
        Vec3 shoulder = shoulder_of(*person, hand.side);
        float outward = hand.side == HandSide::Right ? -1.0f : 1.0f;
        build_arm(shoulder, solve_elbow(shoulder, wrist, outward), wrist, person, hand.skin, out);
    } else {
        build_arm({}, wrist + normalize(Vec3{0, 0.75f, 0.66f}) * kForearm, wrist, nullptr, hand.skin, out);
    }
}

Vec3 head_centre(const Person& person, uint32_t t_ms) {
    float sway = 0;
    if (person.sway_mm != 0) {
        const double phase = double(t_ms % person.sway_period_ms) / person.sway_period_ms;
        sway = person.sway_mm * float(std::sin(2 * 3.14159265358979 * phase));
    }
    return person.position + Vec3{sway, -232, 2};
}

void build_head(const Person& person, uint32_t t_ms, std::vector<Primitive>& out) {
    const Vec3 centre = head_centre(person, t_ms);
    Primitive head = ellipsoid(centre, Mat3{}, kHeadRadii, Material::Head, Part::Head, -1, person.skin);
    head.albedo2 = person.hair;
    push(out, head);
    Primitive nose = ellipsoid(centre + Vec3{0, 10, -91}, Mat3{}, {10, 21, 13}, Material::Skin, Part::Head, -1, person.skin);
    nose.origin = centre;
    push(out, nose);
    for (float side : {-1.0f, 1.0f}) {
        Primitive ear = ellipsoid(centre + Vec3{side * 78, 4, 12}, Mat3{}, {10, 27, 15}, Material::Skin,
                                  Part::Head, -1, person.skin);
        ear.origin = centre;
        push(out, ear);
    }
}

void build_person(const Person& person, bool right_arm_raised, bool left_arm_raised, std::vector<Primitive>& out) {
    const Vec3 p = person.position;

    Primitive torso;
    torso.shape = Shape::Slab;
    torso.material = torso.material2 = Material::Cloth;
    torso.part = Part::Torso;
    torso.albedo = torso.albedo2 = person.shirt;
    torso.a = torso.origin = p + Vec3{0, 260, 0};
    torso.frame = torso.tex = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    torso.r = 80;
    // Sloping shoulders, the chest a little wider than the waist (inner outline).
    const float u[8] = {-72, 72, 92, 100, 55, -55, -100, -92}, v[8] = {-290, -290, 110, 205, 258, 258, 205, 110};
    torso.nverts = 8;
    for (int i = 0; i < 8; ++i) torso.vx[i] = u[i], torso.vy[i] = v[i];
    push(out, torso);

    Primitive neck = capsule(p + Vec3{0, -30, 12}, p + Vec3{0, -130, 16}, 56, Material::Skin, Part::Neck, -1, person.skin);
    neck.origin = p;
    push(out, neck);

    if (person.sway_mm == 0) build_head(person, 0, out);

    // Arms without a scene hand hang down, palms toward the thighs, thumbs forward.
    for (HandSide side : {HandSide::Right, HandSide::Left}) {
        if ((side == HandSide::Right) ? right_arm_raised : left_arm_raised) continue;
        float outward = side == HandSide::Right ? -1.0f : 1.0f;
        Vec3 shoulder = shoulder_of(person, side);
        Vec3 elbow = shoulder + Vec3{outward * 22, 280, 22};
        Vec3 wrist = elbow + Vec3{outward * 6, 255, -28};
        HandState h;
        h.side = side;
        h.position = wrist + Vec3{0, 72, -6};
        h.roll = 180;
        h.yaw = 90;
        h.spread = 0.3f;
        h.bend = 0.35f;
        h.skin = person.skin;
        build_hand_only(h, -1, out);
        build_arm(shoulder, elbow, wrist, &person, person.skin, out);
    }
}

}  // namespace zyta::sim::detail
