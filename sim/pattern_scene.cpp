// "pattern:": the built-in moving test pattern. A textured wall of colour bars at 2500 mm and
// a skin-coloured block (the "hand") at 700 mm that sweeps left and right and bobs up and
// down over a four-second loop. Cheap to draw, deterministic, with exact ground truth.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <zyta/sim/scene_source.h>

namespace zyta::sim {
namespace {

// Length of one loop of the animation; frame_at takes the time modulo this, and loop_ms reports it
// so callers can repeat seamlessly.
constexpr uint32_t kLoopMs = 4000;
// Depth of every background pixel, filled once per resolution into wall_ and copied into each
// frame.
constexpr uint16_t kWallMm = 2500;
// Depth of every pixel the block covers, and the depth reported in the ground truth.
constexpr uint16_t kHandMm = 700;
constexpr double kPi = 3.14159265358979323846;

// The block moves on a fixed path with no randomness, so the same time and mode always give the
// same frame and truth.
class PatternSource final : public SceneSource {
public:
    bool frame_at(uint32_t t_ms, const StreamMode& mode, SceneFrame& frame) override {
        // A zero or negative size yields no frame and leaves `frame` untouched.
        if (mode.width <= 0 || mode.height <= 0) return false;
        // Rebuilds the cached bars and wall depth only when the resolution changes, so the
        // per-frame cost is two copies plus the block.
        prepare_background(mode);
        const std::size_t pixels = static_cast<std::size_t>(mode.width) * mode.height;
        frame.kind = SceneFrame::Kind::Rendered;
        frame.width = mode.width;
        frame.height = mode.height;
        frame.bgr.resize(pixels * 3);
        frame.depth_mm.resize(pixels);
        std::memcpy(frame.bgr.data(), background_.data(), pixels * 3);
        // Two bytes per uint16_t depth sample.
        std::memcpy(frame.depth_mm.data(), wall_.data(), pixels * 2);

        // Where the block is: a triangle sweep across the middle half, a sine bob.
        const double phase = static_cast<double>(t_ms % kLoopMs) / kLoopMs;
        // Triangle wave over the loop: phase 0 gives 0, 0.5 gives 1, then back. At t = 1000 ms,
        // phase 0.25 and sweep 0.5.
        const double sweep = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        // The block is an eighth of the width by a fifth of the height, at least 2 pixels each
        // way. At 640 x 480 that is 80 x 96.
        const int bw = std::max(2, mode.width / 8), bh = std::max(2, mode.height / 5);
        // The centre sweeps from a quarter to three quarters of the width. At 640 wide and sweep
        // 0.5, cx = 320.
        const int cx = static_cast<int>(mode.width * (0.25 + 0.5 * sweep));
        // Vertical bob of ±10% of the height around 45%, one full sine per loop. At 480 high and
        // phase 0.25, sin is 1, so cy = 264.
        const int cy = static_cast<int>(mode.height * (0.45 + 0.1 * std::sin(2 * kPi * phase)));
        // Edges are clamped to the image, so the block never writes outside the buffers. At 640 x
        // 480 and t = 1000: left 280, top 216, right 360, bottom 312.
        const int left = std::clamp(cx - bw / 2, 0, mode.width);
        const int top = std::clamp(cy - bh / 2, 0, mode.height);
        const int right = std::clamp(cx + bw / 2, 0, mode.width);
        const int bottom = std::clamp(cy + bh / 2, 0, mode.height);
        for (int y = top; y < bottom; ++y) {
            uint8_t* bgr = frame.bgr.data() + (static_cast<std::size_t>(y) * mode.width + left) * 3;
            uint16_t* depth = frame.depth_mm.data() + static_cast<std::size_t>(y) * mode.width;
            for (int x = left; x < right; ++x) {
                // Skin tone with a little shading so the block has texture.
                const int shade = ((x - left) * 40) / std::max(1, right - left);
                *bgr++ = static_cast<uint8_t>(110 + shade / 2);
                *bgr++ = static_cast<uint8_t>(150 + shade / 2);
                *bgr++ = static_cast<uint8_t>(200 + shade / 2);
                // depth points at column 0 of the row, so it is indexed by x; bgr already starts
                // at `left`.
                depth[x] = kHandMm;
            }
        }

        // The truth is exact: the block's box and depth are known from the code above.
        frame.truth.known = true;
        frame.truth.hands.resize(1);
        HandTruth& hand = frame.truth.hands[0];
        // The truth is given at 320 x 240, whatever the stream size. At 640 x 480, sx = sy = 0.5,
        // so the box above becomes {140, 108, 180, 156}.
        const double sx = 320.0 / mode.width, sy = 240.0 / mode.height;
        // Left and top round down and right and bottom round up, so the scaled box always covers
        // the drawn block.
        hand.box = {static_cast<int32_t>(left * sx), static_cast<int32_t>(top * sy),
                    static_cast<int32_t>(std::ceil(right * sx)),
                    static_cast<int32_t>(std::ceil(bottom * sy))};
        hand.cx = (left + right) / 2.0 * sx;
        hand.cy = (top + bottom) / 2.0 * sy;
        hand.depth_mm = kHandMm;
        // The hand entry survives resize(1) between frames, so a pose set once is kept. Only an
        // empty pose becomes "open".
        if (hand.pose.empty()) hand.pose = "open";
        return true;
    }

    // Loop length, so a caller can tell when the animation repeats.
    uint32_t loop_ms() const override { return kLoopMs; }

private:
    void prepare_background(const StreamMode& mode) {
        // A cached resolution is reused. The initial 0 x 0 never matches, because frame_at rejects
        // sizes that are not positive.
        if (mode.width == width_ && mode.height == height_) return;
        width_ = mode.width;
        height_ = mode.height;
        const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
        background_.resize(pixels * 3);
        wall_.assign(pixels, kWallMm);
        // Eight colour bars, darkening towards the bottom, with a fine checker texture.
        static const uint8_t bars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16},
                                           {16, 235, 16},   {235, 16, 235}, {16, 16, 235},
                                           {235, 16, 16},   {16, 16, 16}};
        for (int y = 0; y < height_; ++y) {
            // Brightness scale from 255 at the top row down to about 60 at the bottom.
            const int dim = 60 + (195 * (height_ - y)) / height_;
            for (int x = 0; x < width_; ++x) {
                // (x * 8) / width stays in 0..7 for x < width, choosing one of the eight bars.
                const uint8_t* bar = bars[(x * 8) / width_];
                // A 4 x 4 pixel checker adds 0 or 12. The largest value, 235 + 12 = 247, stays
                // within a byte.
                const int texture = ((x / 4 + y / 4) % 2) * 12;
                uint8_t* p = background_.data() + (static_cast<std::size_t>(y) * width_ + x) * 3;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(bar[c] * dim / 255 + texture);
            }
        }
    }

    // The cached resolution. It starts at 0 x 0 so the first frame always builds the background.
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> background_;
    std::vector<uint16_t> wall_;
};

// Runs during static initialisation, so the "pattern" scheme is registered before any scene name
// is looked up.
const bool registered = [] {
    register_scene_scheme(
        "pattern",
        [](const std::string& argument, std::string& error) -> std::unique_ptr<SceneSource> {
            // "pattern:" with anything after the colon is refused with an error rather than
            // ignored.
            if (!argument.empty()) {
                error = "scene 'pattern:" + argument + "': the test pattern takes no argument";
                return nullptr;
            }
            return std::make_unique<PatternSource>();
        });
    return true;
}();

} // namespace
} // namespace zyta::sim
