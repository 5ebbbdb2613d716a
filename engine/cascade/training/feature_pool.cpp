#include <zyta/cascade/training/feature_pool.h>

namespace zyta::cascade::training {
namespace {

HaarNode node(bool tilted, HaarRect whole, HaarRect part) {
    HaarNode n;
    n.rects[0] = whole;
    n.rects[1] = part;
    n.weights[0] = float(whole.weight);
    n.weights[1] = float(part.weight);
    n.rect_count = 2;
    n.tilted = tilted ? 1 : 0;
    return n;
}

// Upright: x + w <= W, y + h <= H. Tilted (rotated by 45 degrees about its top corner
// (x, y)): it reaches x - h on the left, x + w on the right and y + w + h at the bottom. Its
// corners are read in the tilted integral image, where column 0 is padding left of the
// window; a corner there would read what lies left of the window, so the leftmost corner
// stays at column 1 or beyond.
bool fits(bool tilted, int x, int y, int w, int h, int W, int H) {
    if (!tilted) return x + w <= W && y + h <= H;
    return x - h >= 1 && x + w <= W && y + w + h <= H;
}

} // namespace

std::vector<HaarNode> make_feature_pool(int W, int H, const FeaturePoolOptions& o) {
    std::vector<HaarNode> pool;
    const int e = o.min_edge < 1 ? 1 : o.min_edge;
    // (parts across, parts down, which part is weighted): halves and thirds, both ways.
    struct Shape {
        int nx, ny;
    };
    const Shape shapes[] = {{2, 1}, {1, 2}, {3, 1}, {1, 3}};
    for (int t = 0; t < 2; ++t) {
        const bool tilted = t == 1;
        if ((tilted && !o.tilted) || (!tilted && !o.upright)) continue;
        for (const Shape& s : shapes) {
            for (int pw = e; pw * s.nx <= W; ++pw) {
                for (int ph = e; ph * s.ny <= H; ++ph) {
                    const int w = pw * s.nx;
                    const int h = ph * s.ny;
                    for (int y = 0; y <= H; ++y) {
                        for (int x = 0; x <= W; ++x) {
                            if (!fits(tilted, x, y, w, h, W, H)) continue;
                            HaarRect whole{x, y, w, h, -1};
                            HaarRect part;
                            const int weight = s.nx * s.ny; // 2 for halves, 3 for thirds
                            const int ix = s.nx == 3 ? 1 : 0;
                            const int iy = s.ny == 3 ? 1 : 0;
                            if (!tilted) {
                                part = {x + ix * pw, y + iy * ph, pw, ph, weight};
                            } else {
                                // Along the rotated axes: a step across moves (+1, +1), a
                                // step down moves (-1, +1).
                                part = {x + ix * pw - iy * ph, y + ix * pw + iy * ph, pw, ph,
                                        weight};
                            }
                            pool.push_back(node(tilted, whole, part));
                        }
                    }
                }
            }
        }
    }
    return pool;
}

} // namespace zyta::cascade::training
