// zyta-samples: makes labelled training and validation pictures for the hand cascades, as
// the engine sees them (the blue byte of the colour frame; in the depth library's masked
// look everything beyond the far limit is white): hands rendered by the scene renderer,
// hand photographs pasted onto backgrounds, and background pictures without hands.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <zyta/cascade/image_file.h>
#include <zyta/cascade/training/labelled_images.h>
#include <zyta/sim/renderer.h>
#include <zyta/sim/scene.h>
#include <zyta/sim/scene_state.h>
#include <zyta/text_numbers.h>

#include "sample_sheet.h"

namespace {

namespace fs = std::filesystem;
namespace zc = zyta::cascade;
namespace zt = zyta::cascade::training;
namespace zs = zyta::sim;

const char kUsage[] =
    "usage: zyta-samples render --out DIR [--pose open|closed|side|none] [OPTIONS]\n"
    "       zyta-samples paste --out DIR --photos DIR --backgrounds LABELS [OPTIONS]\n"
    "       zyta-samples backgrounds --out DIR PICTURE... [OPTIONS]\n"
    "       zyta-samples sheet DIR [--out FILE] [--columns N]\n"
    "\n"
    "Writes gray PNG pictures of 320 x 240 and DIR/labels.jsonl (one line per picture:\n"
    "{\"image\": \"FILE\", \"boxes\": [[left, top, right, bottom]]}), the hand's box as the\n"
    "engine's detection image shows it.\n"
    "\n"
    "render       hands drawn by the scene renderer (walls, a person, skin tones, light)\n"
    "  --pose P             open, closed, side, or none (scenes without a hand)\n"
    "  --roll A,B           roll range in degrees (default -15,15)\n"
    "  --both-ways          also the mirrored roll range (-B,-A)\n"
    "  --yaw A,B            yaw range (default -30,30); --back adds the back of the hand\n"
    "  --depth A,B          palm distance in mm (default 450,1150)\n"
    "paste        photographs cut out by their alpha (or, without one, keyed off their\n"
    "             plain light background), pasted onto backgrounds\n"
    "  --photos DIR         folder of PNG or JPEG photographs\n"
    "  --backgrounds LABELS pictures to paste onto (webcam look)\n"
    "  --rotate D           turn every photograph by D degrees clockwise first (rps: 90)\n"
    "  --roll A,B           then a random turn in this range (default -10,10);\n"
    "                       --both-ways also the mirrored range\n"
    "  --size A,B           longer side of the pasted hand in pixels (default 50,140)\n"
    "  --part train|val     every fifth photograph is validation, the others training\n"
    "backgrounds  crops of large pictures, scaled to 320 x 240\n"
    "sheet        the samples a hand library saved into data folder DIR (sample saving):\n"
    "             one JSON line each (kind, hand type, rectangle) and all of them on one\n"
    "             picture, FILE (default samples.png), N to a row (default 4)\n"
    "\n"
    "common options:\n"
    "  --count N            pictures to write (default 100; backgrounds: per picture)\n"
    "  --seed N             random seed (default 1)\n"
    "  --look L             webcam (full picture), masked (beyond the far limit white) or\n"
    "                       both, alternating (default both)\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-samples: %s\n(zyta-samples --help shows how to use it)\n",
                 message.c_str());
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zyta-samples: %s\n", message.c_str());
    return 1;
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double a, double b) { return a + (b - a) * uniform(); }
    int below(int n) { return n <= 0 ? 0 : int(next() % uint64_t(n)); }
    bool chance(double p) { return uniform() < p; }

private:
    uint64_t state_;
};

struct Range {
    double lo = 0, hi = 0;
};

struct Options {
    std::string command, out, photos, backgrounds, pose = "open";
    std::vector<std::string> pictures;
    Range roll{-15, 15}, yaw{-30, 30}, depth{450, 1150}, size{50, 140};
    bool both_ways = false, back = false;
    bool roll_given = false;
    double rotate = 0;
    std::string part;
    int count = 100;
    uint64_t seed = 1;
    std::string look = "both";
};

std::optional<Range> range(const std::string& v) {
    const auto comma = v.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto a = zyta::platform::parse_double(v.substr(0, comma));
    auto b = zyta::platform::parse_double(v.substr(comma + 1));
    if (!a || !b || !(*a <= *b) || std::fabs(*a) > 100000 || std::fabs(*b) > 100000) return std::nullopt;
    return Range{*a, *b};
}

class Writer {
public:
    explicit Writer(const std::string& dir) : dir_(dir) {
        fs::create_directories(dir_);
        labels_.open(fs::path(dir_) / "labels.jsonl", std::ios::trunc);
    }
    bool ok() const { return bool(labels_); }
    bool write(const std::vector<uint8_t>& gray, int w, int h, const std::vector<zt::Box>& boxes,
               std::string& error) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", count_++);
        zc::Image image{w, h, 1, gray, {}};
        if (!zc::write_png_file((fs::path(dir_) / name).string(), image, error)) return false;
        labels_ << zt::label_line(name, boxes) << "\n";
        return bool(labels_);
    }

private:
    std::string dir_;
    std::ofstream labels_;
    int count_ = 0;
};

bool masked_look(const Options& o, int index) {
    if (o.look == "masked") return true;
    if (o.look == "webcam") return false;
    return index % 2 == 1;
}

zs::Rgb skin_tone(Random& r) {
    // Between the named tones light .. dark, a little off each way.
    static const zs::Rgb tones[] = {{241, 200, 170}, {224, 172, 138}, {198, 140, 100},
                                    {150, 98, 66},   {98, 64, 46}};
    const double t = r.between(0, 4);
    const int i = std::min(3, int(t));
    const float f = float(t - i);
    auto mix = [&](float a, float b) { return std::clamp(a + (b - a) * f + float(r.between(-8, 8)), 0.0f, 255.0f); };
    return {mix(tones[i].r, tones[i + 1].r), mix(tones[i].g, tones[i + 1].g), mix(tones[i].b, tones[i + 1].b)};
}

zs::Rgb any_colour(Random& r) {
    return {float(r.between(20, 235)), float(r.between(20, 235)), float(r.between(20, 235))};
}

// A scene to draw hands in: a wall, often a person, the sensor's faults.
zs::Scene random_scene(Random& r, bool person, double hand_depth) {
    zs::Scene s;
    s.wall.distance_mm = float(r.between(1800, 4000));
    s.wall.color = any_colour(r);
    const int tex = r.below(3);
    s.wall.texture = tex == 0 ? zs::WallTexture::Plaster : tex == 1 ? zs::WallTexture::Brick : zs::WallTexture::Plain;
    s.wall.decor = r.chance(0.6);
    s.sensor.noise = float(r.between(0, 4));
    s.sensor.vignette = r.chance(0.5);
    const double pz = std::max(hand_depth + 200, r.between(900, 1400));
    if (person && pz + 250 < s.wall.distance_mm) {
        zs::Person p;
        p.position = {float(r.between(-350, 350)), float(r.between(-60, 80)), float(pz)};
        p.skin = skin_tone(r);
        p.shirt = any_colour(r);
        const int pat = r.below(3);
        p.pattern = pat == 0 ? zs::ShirtPattern::Plain : pat == 1 ? zs::ShirtPattern::Stripes : zs::ShirtPattern::Check;
        p.hair = {float(r.between(10, 120)), float(r.between(8, 90)), float(r.between(5, 60))};
        p.short_sleeves = r.chance(0.3);
        s.person = p;
    }
    return s;
}

std::vector<uint8_t> engine_view(const zs::SceneFrame& frame, bool masked, double far_mm) {
    std::vector<uint8_t> gray(std::size_t(frame.width) * std::size_t(frame.height));
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const uint16_t d = frame.depth_mm[i];
        gray[i] = masked && (d == 0 || d > far_mm) ? 255 : frame.bgr[3 * i];
    }
    return gray;
}

int render(const Options& o) {
    const bool none = o.pose == "none";
    zs::Pose pose = zs::Pose::Open;
    if (o.pose == "closed") pose = zs::Pose::Closed;
    else if (o.pose == "side") pose = zs::Pose::Side;
    else if (o.pose != "open" && !none) return usage_error("--pose takes open, closed, side or none");
    Writer out(o.out);
    if (!out.ok()) return fail("cannot write into " + o.out);
    std::string error;
    constexpr int kPerScene = 6; // hands drawn in one scene before the next one
    int written = 0;
    for (int scene_index = 0; written < o.count; ++scene_index) {
        Random r(o.seed * 1000003 + uint64_t(scene_index));
        const double depth = r.between(o.depth.lo, o.depth.hi);
        zs::Scene scene = random_scene(r, r.chance(0.8), none ? 300 : depth);
        const bool right = r.chance(0.5);
        zs::HandTrack track;
        track.side = right ? zs::HandSide::Right : zs::HandSide::Left;
        track.keys.push_back({});
        if (!none) scene.hands.push_back(track);
        zs::Renderer renderer(scene);
        zs::SceneFrame frame;
        const zs::Rgb skin = scene.person && r.chance(0.8) ? scene.person->skin : skin_tone(r);
        for (int k = 0; k < kPerScene && written < o.count; ++k) {
            zs::SceneState state;
            state.t_ms = uint32_t(r.below(100000));
            state.light = float(r.between(0.45, 1.6));
            double z = k == 0 ? depth : r.between(o.depth.lo, o.depth.hi);
            if (scene.person) z = std::min(z, double(scene.person->position.z) - 150);
            if (!none) {
                zs::HandState h;
                h.side = track.side;
                // Palm centre somewhere the whole hand can be seen.
                const double u = r.between(55, 265), v = r.between(60, 185);
                h.position = {float((u - 160) * z / 343), float((v - 120) * z / 343), float(z)};
                double roll = r.between(o.roll.lo, o.roll.hi);
                if (o.both_ways && r.chance(0.5)) roll = -roll;
                double yaw = r.between(o.yaw.lo, o.yaw.hi);
                if (o.back && r.chance(0.3)) yaw += 180;
                h.roll = float(roll);
                h.yaw = float(yaw);
                h.pitch = float(r.between(-20, 20));
                h.spread = pose == zs::Pose::Open ? float(r.between(0.4, 1.6)) : float(r.between(0, 1));
                h.bend = pose == zs::Pose::Open ? float(r.between(0, 0.25)) : 0.0f;
                h.pose_weights = {0, 0, 0, 0};
                h.pose_weights[std::size_t(pose)] = 1;
                h.pose = pose;
                h.skin = skin;
                state.hands.push_back(h);
            }
            renderer.render(state, 320, 240, frame);
            std::vector<zt::Box> boxes;
            if (!none) {
                if (frame.truth.hands.empty()) continue;
                const RECT& b = frame.truth.hands.front().box;
                // Only hands wholly in the picture: a clipped box is not the hand's box.
                if (b.left <= 0 || b.top <= 0 || b.right >= 320 || b.bottom >= 240) continue;
                if (b.right - b.left < 12 || b.bottom - b.top < 12) continue;
                boxes.push_back({double(b.left), double(b.top), double(b.right), double(b.bottom)});
            }
            const bool masked = masked_look(o, written);
            const double far = none ? r.between(1000, 2200) : r.between(z + 150, 2200);
            if (!out.write(engine_view(frame, masked, far), 320, 240, boxes, error)) return fail(error);
            ++written;
        }
    }
    return 0;
}

// A photograph with an alpha mask, blue-green-red-alpha.
struct Cutout {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

std::optional<Cutout> load_cutout(const std::string& path, std::string& error) {
    // PNG with alpha: read through the PNG reader, which gives colour only; the alpha comes
    // from the file's own fourth channel when present, else from keying out the plain
    // background (the median of the border pixels).
    zc::Image image = zc::read_image_file(path, error);
    if (image.pixels.empty()) return std::nullopt;
    Cutout c;
    c.width = image.width;
    c.height = image.height;
    c.bgra.resize(std::size_t(c.width) * std::size_t(c.height) * 4);
    const int ch = image.channels;
    for (std::size_t i = 0; i < std::size_t(c.width) * std::size_t(c.height); ++i) {
        for (int k = 0; k < 3; ++k) c.bgra[4 * i + std::size_t(k)] = image.pixels[std::size_t(ch) * i + std::size_t(ch == 1 ? 0 : k)];
        c.bgra[4 * i + 3] = 255;
    }
    if (!image.alpha.empty()) {
        for (std::size_t i = 0; i < image.alpha.size(); ++i) c.bgra[4 * i + 3] = image.alpha[i];
        return c;
    }
    std::vector<int> border[3];
    auto add = [&](int x, int y) {
        const uint8_t* p = &c.bgra[(std::size_t(y) * std::size_t(c.width) + std::size_t(x)) * 4];
        for (int k = 0; k < 3; ++k) border[k].push_back(p[k]);
    };
    for (int x = 0; x < c.width; ++x) add(x, 0);
    for (int y = 0; y < c.height; ++y) add(0, y), add(c.width - 1, y);
    int bg[3];
    for (int k = 0; k < 3; ++k) {
        std::nth_element(border[k].begin(), border[k].begin() + std::ptrdiff_t(border[k].size() / 2), border[k].end());
        bg[k] = border[k][border[k].size() / 2];
    }
    for (std::size_t i = 0; i < std::size_t(c.width) * std::size_t(c.height); ++i) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(c.bgra[4 * i + std::size_t(k)]) - bg[k]));
        c.bgra[4 * i + 3] = uint8_t(std::clamp((d - 25) * 255 / 30, 0, 255));
    }
    return c;
}

// Samples the cutout turned by `degrees` clockwise and scaled to `scale`, bilinear, into a
// new cutout just big enough.
Cutout transform(const Cutout& in, double degrees, double scale, bool flip) {
    const double a = degrees * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double w = in.width * scale, h = in.height * scale;
    Cutout out;
    out.width = int(std::ceil(std::fabs(w * ca) + std::fabs(h * sa))) + 2;
    out.height = int(std::ceil(std::fabs(w * sa) + std::fabs(h * ca))) + 2;
    out.bgra.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
    const double cx = out.width / 2.0, cy = out.height / 2.0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Back to the source: undo the turn (clockwise on screen, y down), then the scale.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double sx = (dx * ca + dy * sa) / scale + in.width / 2.0 - 0.5;
            double sy = (-dx * sa + dy * ca) / scale + in.height / 2.0 - 0.5;
            if (flip) sx = in.width - 1 - sx;
            if (sx < -0.5 || sy < -0.5 || sx > in.width - 0.5 || sy > in.height - 0.5) continue;
            const int x0 = std::clamp(int(std::floor(sx)), 0, in.width - 1), y0 = std::clamp(int(std::floor(sy)), 0, in.height - 1);
            const int x1 = std::min(x0 + 1, in.width - 1), y1 = std::min(y0 + 1, in.height - 1);
            const double fx = std::clamp(sx - x0, 0.0, 1.0), fy = std::clamp(sy - y0, 0.0, 1.0);
            uint8_t* o = &out.bgra[(std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 4];
            auto px = [&](int xx, int yy, int k) { return double(in.bgra[(std::size_t(yy) * std::size_t(in.width) + std::size_t(xx)) * 4 + std::size_t(k)]); };
            for (int k = 0; k < 4; ++k) {
                const double v = (px(x0, y0, k) * (1 - fx) + px(x1, y0, k) * fx) * (1 - fy) +
                                 (px(x0, y1, k) * (1 - fx) + px(x1, y1, k) * fx) * fy;
                o[k] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return out;
}

int paste(const Options& o) {
    if (o.photos.empty()) return usage_error("paste needs --photos DIR");
    if (o.backgrounds.empty()) return usage_error("paste needs --backgrounds LABELS");
    std::string error;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(o.photos)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool val = i % 5 == 4;
        if (o.part.empty() || (o.part == "val") == val) chosen.push_back(files[i]);
    }
    if (chosen.empty()) return fail("no photograph in " + o.photos);
    auto labels = zt::read_labels(o.backgrounds, error);
    if (!labels) return fail(error);
    if (labels->empty()) return fail(o.backgrounds + ": no picture");
    Writer out(o.out);
    if (!out.ok()) return fail("cannot write into " + o.out);
    std::vector<Cutout> cutouts;
    for (const auto& f : chosen) {
        auto c = load_cutout(f, error);
        if (!c) return fail(error);
        cutouts.push_back(std::move(*c));
    }
    for (int i = 0; i < o.count; ++i) {
        Random r(o.seed * 1000003 + uint64_t(i));
        const Cutout& src = cutouts[std::size_t(r.below(int(cutouts.size())))];
        const bool masked = masked_look(o, i);
        std::vector<uint8_t> canvas(320 * 240, 255);
        if (!masked) {
            const auto& bg = (*labels)[std::size_t(r.below(int(labels->size())))];
            zt::GrayImage g = zt::load_gray_image(bg.path, error);
            if (g.pixels.empty()) return fail(error);
            if (!zt::resample_window(g, {0, 0, double(g.width), double(g.height)}, 320, 240, canvas.data()))
                return fail(bg.path + ": cannot be scaled");
        }
        double turn = r.between(o.roll.lo, o.roll.hi);
        if (o.both_ways && r.chance(0.5)) turn = -turn;
        const double roll = o.rotate + turn;
        const double side = r.between(o.size.lo, o.size.hi);
        const double scale = side / std::max(src.width, src.height);
        Cutout c = transform(src, roll, scale, r.chance(0.5));
        // The hand's box: where the mask is mostly opaque.
        int l = c.width, t = c.height, rr = -1, b = -1;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (c.bgra[(std::size_t(y) * std::size_t(c.width) + std::size_t(x)) * 4 + 3] >= 128)
                    l = std::min(l, x), t = std::min(t, y), rr = std::max(rr, x), b = std::max(b, y);
        if (rr < l || b < t || c.width >= 300 || c.height >= 230) {
            --i;
            continue;
        }
        const int ox = r.below(320 - c.width), oy = r.below(240 - c.height);
        const double gain = r.between(0.65, 1.3);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = &c.bgra[(std::size_t(y) * std::size_t(c.width) + std::size_t(x)) * 4];
                uint8_t& d = canvas[std::size_t(oy + y) * 320 + std::size_t(ox + x)];
                const double a = p[3] / 255.0;
                const double v = std::clamp(p[0] * gain, 0.0, 254.0); // skin is never the mask's white
                d = uint8_t(std::lround(v * a + d * (1 - a)));
            }
        }
        const std::vector<zt::Box> boxes{{double(ox + l), double(oy + t), double(ox + rr + 1), double(oy + b + 1)}};
        if (!out.write(canvas, 320, 240, boxes, error)) return fail(error);
    }
    return 0;
}

int backgrounds(const Options& o) {
    if (o.pictures.empty()) return usage_error("backgrounds needs pictures");
    Writer out(o.out);
    if (!out.ok()) return fail("cannot write into " + o.out);
    std::string error;
    for (std::size_t p = 0; p < o.pictures.size(); ++p) {
        zt::GrayImage g = zt::load_gray_image(o.pictures[p], error);
        if (g.pixels.empty()) return fail(error);
        // Crops are at most 320 x 240 after all: a large picture is brought down first.
        if (g.width > 1280) g = zt::scale_image(g, 1280.0 / g.width);
        for (int i = 0; i < o.count; ++i) {
            Random r(o.seed * 1000003 + p * 7919 + uint64_t(i));
            // A 4:3 crop between a fifth of the picture and all of it.
            const double max_w = std::min(double(g.width), g.height * 4.0 / 3);
            const double w = r.between(std::max(80.0, max_w / 5), max_w), h = w * 3 / 4;
            const double x = r.between(0, g.width - w), y = r.between(0, g.height - h);
            std::vector<uint8_t> crop(320 * 240);
            if (!zt::resample_window(g, {x, y, x + w, y + h}, 320, 240, crop.data())) continue;
            if (!out.write(crop, 320, 240, {}, error)) return fail(error);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (args.empty()) return usage_error("no command given");
    if (args.front() == "sheet") return zyta::tools::sample_sheet_command(args);
    Options o;
    o.command = args.front();
    if (o.command != "render" && o.command != "paste" && o.command != "backgrounds")
        return usage_error("unknown command '" + o.command + "'");
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--both-ways") { o.both_ways = true; continue; }
        if (a == "--back") { o.back = true; continue; }
        if (a.rfind("--", 0) != 0) { o.pictures.push_back(a); continue; }
        if (i + 1 >= args.size()) return usage_error(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--out") o.out = v;
        else if (a == "--photos") o.photos = v;
        else if (a == "--backgrounds") o.backgrounds = v;
        else if (a == "--pose") o.pose = v;
        else if (a == "--look") {
            if (v != "webcam" && v != "masked" && v != "both") return usage_error("--look takes webcam, masked or both");
            o.look = v;
        } else if (a == "--part") {
            if (v != "train" && v != "val") return usage_error("--part takes train or val");
            o.part = v;
        } else if (a == "--roll" || a == "--yaw" || a == "--depth" || a == "--size") {
            auto r = range(v);
            if (!r) return usage_error(a + " takes A,B with A <= B");
            if (a == "--depth" && (r->lo < 200 || r->hi > 5000)) return usage_error("--depth takes 200 to 5000 mm");
            if (a == "--size" && (r->lo < 12 || r->hi > 220)) return usage_error("--size takes 12 to 220 pixels");
            (a == "--roll" ? o.roll : a == "--yaw" ? o.yaw : a == "--depth" ? o.depth : o.size) = *r;
        } else if (a == "--rotate") {
            auto d = zyta::platform::parse_double(v);
            if (!d || std::fabs(*d) > 360) return usage_error("--rotate takes -360 to 360 degrees");
            o.rotate = *d;
        } else if (a == "--count") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 1 || *n > 1000000) return usage_error("--count takes 1 to 1000000");
            o.count = int(*n);
        } else if (a == "--seed") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 0) return usage_error("--seed takes a whole number from 0");
            o.seed = uint64_t(*n);
        } else return usage_error("unknown option " + a);
    }
    if (o.out.empty()) return usage_error("--out DIR is needed");
    if (o.command == "paste" && o.roll.lo == -15 && o.roll.hi == 15) o.roll = {-10, 10};
    try {
        if (o.command == "render") return render(o);
        if (o.command == "paste") return paste(o);
        return backgrounds(o);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
