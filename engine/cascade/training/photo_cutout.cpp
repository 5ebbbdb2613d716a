/*
 * Builds training material from hand photographs as five-channel cutouts. cut_out fills colours
 * and coverage, from the PNG's alpha or by keying warmth against the backdrop's median border
 * tint, and keep_largest_piece keeps one piece, fills its holes and sets the hand channel from
 * coverage. find_palm measures the shape for mark_wrist_below, which clears the hand channel lower
 * down; transform_cutout resamples all five channels together, so hand_box, reading the hand
 * channel, follows the turned and scaled hand.
 */
#include <algorithm>
#include <cmath>
#include <zyta/cascade/training/photo_cutout.h>

namespace zyta::cascade::training {
namespace {

// 128 is also the cut hand_box applies to the hand channel.
constexpr int kOpaque = 128; // coverage from which a pixel belongs to the shape

// Pixels reachable from `seeds` through pixels where `open` holds (4-connected).
std::vector<uint8_t> flood(int w, int h, const std::vector<uint8_t>& open,
                           const std::vector<std::size_t>& seeds) {
    // Depth-first with an explicit stack; a pixel is marked when pushed, so each is pushed at most
    // once, and seeds that are not open are skipped.
    std::vector<uint8_t> reached(open.size(), 0);
    std::vector<std::size_t> stack;
    for (std::size_t s : seeds)
        if (open[s] && !reached[s]) reached[s] = 1, stack.push_back(s);
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int x = int(i % std::size_t(w)), y = int(i / std::size_t(w));
        // Indices may wrap at row ends or below 0, but inside lets only real neighbours reach
        // open.
        const std::size_t next[4] = {i - 1, i + 1, i - std::size_t(w), i + std::size_t(w)};
        const bool inside[4] = {x > 0, x + 1 < w, y > 0, y + 1 < h};
        for (int k = 0; k < 4; ++k)
            if (inside[k] && open[next[k]] && !reached[next[k]])
                reached[next[k]] = 1, stack.push_back(next[k]);
    }
    return reached;
}

// Keeps the largest opaque piece and fills the holes in it: a backdrop-coloured highlight on
// the palm is still hand, a speck of skin-coloured backdrop is not.
void keep_largest_piece(Cutout& c) {
    const int w = c.width, h = c.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<uint8_t> opaque(n);
    for (std::size_t i = 0; i < n; ++i)
        opaque[i] = c.pixels[i * Cutout::kChannels + Cutout::kAlpha] >= kOpaque;
    // Only a strictly larger piece replaces the best, so of equal pieces the first in scan order
    // wins.
    std::vector<uint8_t> best, seen(n, 0);
    std::size_t best_size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!opaque[i] || seen[i]) continue;
        std::vector<uint8_t> piece = flood(w, h, opaque, {i});
        std::size_t size = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (piece[j]) seen[j] = 1, ++size;
        if (size > best_size) best_size = size, best = std::move(piece);
    }
    // With no opaque pixel the cutout is left as it came, hand channel included.
    if (best.empty()) return;
    std::vector<uint8_t> outside(n);
    std::vector<std::size_t> border;
    for (std::size_t i = 0; i < n; ++i) outside[i] = !best[i];
    for (int x = 0; x < w; ++x)
        border.push_back(std::size_t(x)), border.push_back(n - 1 - std::size_t(x));
    for (int y = 0; y < h; ++y)
        border.push_back(std::size_t(y) * std::size_t(w)),
            border.push_back(std::size_t(y + 1) * std::size_t(w) - 1);
    // Outside-the-piece pixels the four edges reach are backdrop; those they cannot reach are
    // enclosed by the piece.
    const std::vector<uint8_t> backdrop = flood(w, h, outside, border);
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t& a = c.pixels[i * Cutout::kChannels + Cutout::kAlpha];
        if (backdrop[i])
            a = std::min<uint8_t>(a, kOpaque - 1); // soft edges stay soft
        else if (!best[i])
            a = 255; // a hole in the hand
        // Other pieces touching the backdrop end at 127 at most, so they drop out of the hand
        // channel while keeping partial coverage.
        c.pixels[i * Cutout::kChannels + Cutout::kHand] = a >= kOpaque ? 255 : 0;
    }
}

// Warmth of a blue-green-red pixel: how much redder than blue it is. Skin is warm under any
// light; a gray backdrop is not, however bright.
int warmth(const uint8_t* bgr) {
    return int(bgr[2]) - int(bgr[0]);
}

} // namespace

Cutout cut_out(const Image& photo) {
    Cutout c;
    c.width = photo.width;
    c.height = photo.height;
    const std::size_t n = std::size_t(c.width) * std::size_t(c.height);
    c.pixels.assign(n * Cutout::kChannels, 0);
    const int ch = photo.channels;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t* p = &c.pixels[i * Cutout::kChannels];
        for (int k = 0; k < 3; ++k)
            p[k] = photo.pixels[std::size_t(ch) * i + std::size_t(ch == 1 ? 0 : k)];
        p[Cutout::kAlpha] = photo.alpha.empty() ? 0 : photo.alpha[i];
    }
    if (photo.alpha.empty() && n > 0) {
        // The backdrop's own tint: the median warmth along the picture's border.
        std::vector<int> border;
        // Samples the top row and both side columns, w + 2h values; nth_element places the middle
        // one without a full sort.
        for (int x = 0; x < c.width; ++x) border.push_back(warmth(c.at(x, 0)));
        for (int y = 0; y < c.height; ++y)
            border.push_back(warmth(c.at(0, y))), border.push_back(warmth(c.at(c.width - 1, y)));
        std::nth_element(border.begin(), border.begin() + std::ptrdiff_t(border.size() / 2),
                         border.end());
        const int tint = border[border.size() / 2];
        for (std::size_t i = 0; i < n; ++i) {
            uint8_t* p = &c.pixels[i * Cutout::kChannels];
            // Coverage starts above 8 warmer than the tint and is full at 22 above; 15 above gives
            // 7 x 255 / 14 = 127 and 16 gives 145, so opaque starts at 16.
            p[Cutout::kAlpha] = uint8_t(std::clamp((warmth(p) - tint - 8) * 255 / 14, 0, 255));
        }
    }
    keep_largest_piece(c);
    return c;
}

std::optional<Palm> find_palm(const Cutout& c) {
    // Chamfer distance to the nearest pixel off the shape (3 straight, 4 diagonal: thirds of
    // a pixel); outside the picture counts as off the shape.
    const int w = c.width, h = c.height;
    if (w <= 0 || h <= 0) return std::nullopt;
    constexpr int kFar = 1 << 28;
    std::vector<int> d(std::size_t(w) * std::size_t(h));
    auto at = [&](int x, int y) -> int {
        return x < 0 || y < 0 || x >= w || y >= h
                   ? 0
                   : d[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                c.at(x, y)[Cutout::kAlpha] >= kOpaque ? kFar : 0;
    // Forward pass from upper and left neighbours, backward pass from lower and right ones; after
    // both each value counts 3 per straight and 4 per diagonal step to the nearest off-shape
    // pixel, so best is final only then.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int& v = d[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            if (v == 0) continue;
            v = std::min({v, at(x - 1, y) + 3, at(x, y - 1) + 3, at(x - 1, y - 1) + 4,
                          at(x + 1, y - 1) + 4});
        }
    int best = 0;
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            int& v = d[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            if (v == 0) continue;
            v = std::min({v, at(x + 1, y) + 3, at(x, y + 1) + 3, at(x + 1, y + 1) + 4,
                          at(x - 1, y + 1) + 4});
            best = std::max(best, v);
        }
    if (best == 0) return std::nullopt;
    double sx = 0, sy = 0, count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (10 * d[std::size_t(y) * std::size_t(w) + std::size_t(x)] >= 9 * best)
                sx += x + 0.5, sy += y + 0.5, ++count;
    // Dividing by 3 gives pixels: the middle column of a 5-pixel-wide bar is 3 straight steps from
    // off-shape, d = 9, radius 3.
    return Palm{{sx / count, sy / count}, best / 3.0};
}

void mark_wrist_below(Cutout& c, const Palm& palm, double reach) {
    // Rows are judged by their centre: centre y 100, radius 40, reach 1.5 give limit 160, so row
    // 159 (centre 159.5) stays and row 160 on loses the hand mark; coverage is untouched.
    const double limit = palm.centre.y + reach * palm.radius;
    for (int y = 0; y < c.height; ++y)
        if (y + 0.5 > limit)
            for (int x = 0; x < c.width; ++x) c.at(x, y)[Cutout::kHand] = 0;
}

Cutout transform_cutout(const Cutout& in, double degrees, double scale, bool mirror, Point* point) {
    const double a = degrees * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double w = in.width * scale, h = in.height * scale;
    Cutout out;
    // The scaled picture's turned bounding box plus 2 pixels; unturned 100 x 50 at scale 0.5 gives
    // 52 x 27.
    out.width = int(std::ceil(std::fabs(w * ca) + std::fabs(h * sa))) + 2;
    out.height = int(std::ceil(std::fabs(w * sa) + std::fabs(h * ca))) + 2;
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height) * Cutout::kChannels, 0);
    const double cx = out.width / 2.0, cy = out.height / 2.0;
    const double icx = in.width / 2.0, icy = in.height / 2.0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Back to the source: undo the mirror (about the result's middle), then the turn
            // (clockwise on screen, y down), then the scale.
            double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (mirror) dx = -dx;
            const double sx = (dx * ca + dy * sa) / scale + icx - 0.5;
            const double sy = (-dx * sa + dy * ca) / scale + icy - 0.5;
            // More than half a pixel outside the source stays all zero: no colour, no coverage,
            // not hand.
            if (sx < -0.5 || sy < -0.5 || sx > in.width - 0.5 || sy > in.height - 0.5) continue;
            const int x0 = std::clamp(int(std::floor(sx)), 0, in.width - 1);
            const int y0 = std::clamp(int(std::floor(sy)), 0, in.height - 1);
            const int x1 = std::min(x0 + 1, in.width - 1), y1 = std::min(y0 + 1, in.height - 1);
            const double fx = std::clamp(sx - x0, 0.0, 1.0), fy = std::clamp(sy - y0, 0.0, 1.0);
            uint8_t* o = out.at(x, y);
            // The masks blend like colours, so the hand channel turns fractional along edges,
            // where hand_box's 128 cut decides.
            for (int k = 0; k < Cutout::kChannels; ++k) {
                const double v = (in.at(x0, y0)[k] * (1 - fx) + in.at(x1, y0)[k] * fx) * (1 - fy) +
                                 (in.at(x0, y1)[k] * (1 - fx) + in.at(x1, y1)[k] * fx) * fy;
                o[k] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    if (point) {
        // Forward: scale about the source's middle, turn clockwise, mirror.
        const double px = (point->x - icx) * scale, py = (point->y - icy) * scale;
        double rx = px * ca - py * sa;
        const double ry = px * sa + py * ca;
        if (mirror) rx = -rx;
        *point = {rx + cx, ry + cy};
    }
    return out;
}

std::optional<Box> hand_box(const Cutout& c) {
    int l = c.width, t = c.height, r = -1, b = -1;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y)[Cutout::kHand] >= 128)
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    // With no hand pixel r stays -1, below l, which covers empty cutouts too.
    if (r < l || b < t) return std::nullopt;
    return Box{double(l), double(t), double(r + 1), double(b + 1)};
}

} // namespace zyta::cascade::training
