// Ground truth: where each hand is on the 320 x 240 analysis grid, computed from the geometry
// (not from the pixels), so it holds whatever the picture size and the sensor's faults.
#include "body_model.h"

#include <algorithm>
#include <cmath>
#include <zyta/sim/renderer.h>

namespace zyta::sim {
namespace detail {
namespace {

constexpr double kGridFocal = 343.0;
constexpr double kGridCx = kGridWidth / 2.0, kGridCy = kGridHeight / 2.0;

// Grows a box (in grid pixels) by the exact projection of a sphere.
void add_sphere(Vec3 c, float r, double box[4], bool& any) {
    double den = double(c.z) * c.z - double(r) * r;
    if (c.z - r < 1 || den <= 0) {
        // Reaches the camera's plane: it fills the view.
        if (c.z + r > 1) box[0] = -1e9, box[1] = -1e9, box[2] = 1e9, box[3] = 1e9, any = true;
        return;
    }
    double sx = r * std::sqrt(double(c.x) * c.x + den), sy = r * std::sqrt(double(c.y) * c.y + den);
    box[0] = std::min(box[0], kGridFocal * (c.x * c.z - sx) / den + kGridCx);
    box[2] = std::max(box[2], kGridFocal * (c.x * c.z + sx) / den + kGridCx);
    box[1] = std::min(box[1], kGridFocal * (c.y * c.z - sy) / den + kGridCy);
    box[3] = std::max(box[3], kGridFocal * (c.y * c.z + sy) / den + kGridCy);
    any = true;
}

} // namespace

void hand_truth(const std::vector<Primitive>& prims, const SceneState& state, FrameTruth& truth) {
    truth.known = true;
    std::size_t count = 0;
    truth.hands.resize(state.hands.size());
    for (std::size_t h = 0; h < state.hands.size(); ++h) {
        double box[4] = {1e9, 1e9, -1e9, -1e9};
        bool any = false;
        for (const Primitive& p : prims) {
            if (p.hand != int(h)) continue;
            switch (p.shape) {
            case Shape::Capsule:
                add_sphere(p.a, p.r, box, any);
                add_sphere(p.b, p.r, box, any);
                break;
            case Shape::Ellipsoid:
                add_sphere(p.a, std::max(p.radii.x, std::max(p.radii.y, p.radii.z)), box, any);
                break;
            case Shape::Slab:
                for (int i = 0; i < p.nverts; ++i) add_sphere(slab_vertex(p, i), p.r, box, any);
                break;
            }
        }
        if (!any) continue;
        RECT r{int(std::clamp(std::floor(box[0]), 0.0, double(kGridWidth))),
               int(std::clamp(std::floor(box[1]), 0.0, double(kGridHeight))),
               int(std::clamp(std::ceil(box[2]), 0.0, double(kGridWidth))),
               int(std::clamp(std::ceil(box[3]), 0.0, double(kGridHeight)))};
        if (r.left >= r.right || r.top >= r.bottom) continue; // entirely outside the view
        const HandState& hand = state.hands[h];
        HandTruth& out = truth.hands[count++];
        Vec3 c = hand.position;
        out.cx = c.z > 0 ? kGridFocal * c.x / c.z + kGridCx : 0;
        out.cy = c.z > 0 ? kGridFocal * c.y / c.z + kGridCy : 0;
        out.box = r;
        out.depth_mm = int(std::lround(c.z));
        out.pose = pose_name(hand.pose);
    }
    truth.hands.resize(count);
}

void face_truth(const Person* person, uint32_t t_ms, FrameTruth& truth) {
    truth.face.reset();
    if (person == nullptr) return;
    // The outline of the head seen from the front: its width from the side radius, its height
    // from the vertical one (the projection of a sphere of each radius around the centre).
    const Vec3 c = head_centre(*person, t_ms);
    double wide[4] = {1e9, 1e9, -1e9, -1e9}, tall[4] = {1e9, 1e9, -1e9, -1e9};
    bool any = false;
    add_sphere(c, kHeadRadii.x, wide, any);
    add_sphere(c, kHeadRadii.y, tall, any);
    if (!any || c.z <= 0) return;
    RECT r{int(std::clamp(std::floor(wide[0]), 0.0, double(kGridWidth))),
           int(std::clamp(std::floor(tall[1]), 0.0, double(kGridHeight))),
           int(std::clamp(std::ceil(wide[2]), 0.0, double(kGridWidth))),
           int(std::clamp(std::ceil(tall[3]), 0.0, double(kGridHeight)))};
    if (r.left >= r.right || r.top >= r.bottom) return;
    FaceTruth& face = truth.face.emplace();
    face.cx = kGridFocal * c.x / c.z + kGridCx;
    face.cy = kGridFocal * c.y / c.z + kGridCy;
    face.box = r;
    face.depth_mm = int(std::lround(c.z - kHeadRadii.z));
}

} // namespace detail

void compute_truth(const SceneState& state, FrameTruth& truth, const Person* person) {
    std::vector<detail::Primitive> prims;
    for (std::size_t i = 0; i < state.hands.size(); ++i)
        detail::build_hand(state.hands[i], int(i), person, prims);
    detail::hand_truth(prims, state, truth);
    detail::face_truth(person, state.t_ms, truth);
}

} // namespace zyta::sim
