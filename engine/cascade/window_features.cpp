/*
 * Turns a Haar cascade's window and rectangles, scaled by a factor, into signed offsets into an
 * integral image with a given row stride. make_window_geometry must run first: it fills the
 * WindowGeometry whose factor, inverse area and offset rule scale_feature then uses for every
 * rectangle of a node. WindowGeometry::offset records the smallest and largest dx and dy it is
 * asked for, so after the features are scaled the geometry holds how far any tap reaches from the
 * window's origin.
 */
#include <algorithm>
#include <cmath>
#include <zyta/cascade/window_features.h>

namespace zyta::cascade {
namespace {

// Base windows and rectangles beyond this many pixels are not cascades; refusing them keeps
// every product below far from overflow.
constexpr int32_t kMaxCoordinate = 1 << 16;

bool sane(int32_t v) {
    return v > -kMaxCoordinate && v < kMaxCoordinate;
}

int32_t round_to_int(double v) {
    return int32_t(std::lround(v));
}

} // namespace

int32_t WindowGeometry::offset(int dx, int dy) {
    min_dx = std::min(min_dx, dx);
    max_dx = std::max(max_dx, dx);
    min_dy = std::min(min_dy, dy);
    max_dy = std::max(max_dy, dy);
    // Only used when the corner lies inside the image, where it fits.
    const int64_t column = parity_half != 0 ? (dx & 1) * int64_t(parity_half) + (dx >> 1) : dx;
    return int32_t(int64_t(dy) * stride + column);
}

bool make_window_geometry(int32_t W, int32_t H, double f, int stride, WindowGeometry& g) {
    g = WindowGeometry{};
    g.factor = f;
    g.stride = stride;
    if (W <= 2 || H <= 2 || W >= kMaxCoordinate || H >= kMaxCoordinate) return false;
    g.window = scaled_window({W, H}, f);
    // The inner area skips a one-pixel border scaled by f; e.g. W = H = 24 and f = 1.5 give inset
    // lround(1.5) = 2 and inner side lround(33) = 33, so corners at 2 and 35 and inverse_area
    // 1/1089.
    const int inset = round_to_int(f);
    const int inner_w = round_to_int((W - 2) * f);
    const int inner_h = round_to_int((H - 2) * f);
    if (inner_w <= 0 || inner_h <= 0) return false;
    g.inverse_area = 1.0 / (double(inner_h) * double(inner_w));
    g.inner[0] = g.offset(inset, inset);
    g.inner[1] = g.offset(inset + inner_w, inset);
    g.inner[2] = g.offset(inset, inset + inner_h);
    g.inner[3] = g.offset(inset + inner_w, inset + inner_h);
    return true;
}

bool scale_feature(const HaarNode& in, WindowGeometry& g, FeatureTaps& out) {
    out = FeatureTaps{};
    out.threshold = in.threshold;
    const double f = g.factor;
    double weight_sum = 0; // over rectangles 1..: area x weight
    double area0 = 0;
    for (int k = 0; k < in.rect_count; ++k) {
        const HaarRect& r = in.rects[std::size_t(k)];
        if (!sane(r.x) || !sane(r.y) || !sane(r.width) || !sane(r.height)) return false;
        const int x = round_to_int(r.x * f);
        const int y = round_to_int(r.y * f);
        const int w = round_to_int(r.width * f);
        const int h = round_to_int(r.height * f);
        int32_t* c = out.corner[k];
        // Tilted rectangles run at 45 degrees from their top corner: width goes along (+1,+1) and
        // height along (-1,+1).
        if (in.tilted) {
            c[0] = g.offset(x, y);
            c[1] = g.offset(x - h, y + h);
            c[2] = g.offset(x + w, y + w);
            c[3] = g.offset(x + w - h, y + w + h);
        } else {
            c[0] = g.offset(x, y);
            c[1] = g.offset(x + w, y);
            c[2] = g.offset(x, y + h);
            c[3] = g.offset(x + w, y + h);
        }
        // Weights are divided by the inner window area and halved for tilted rectangles.
        double weight = double(in.weights[std::size_t(k)]) * g.inverse_area;
        if (in.tilted) weight *= 0.5;
        out.weight[k] = float(weight);
        if (k == 0)
            area0 = double(w) * double(h);
        else
            weight_sum += double(w) * double(h) * double(out.weight[k]);
    }
    // Rectangle 0's weight is recomputed so the area-weighted sum over all rectangles is zero:
    // with rectangle 1 of area 12 and weight w, and rectangle 0 of area 48, weight 0 becomes -w/4.
    // A zero-area rectangle 0 gets weight 0.
    if (in.rect_count > 0) out.weight[0] = area0 != 0 ? float(-weight_sum / area0) : 0.0f;
    return true;
}

} // namespace zyta::cascade
