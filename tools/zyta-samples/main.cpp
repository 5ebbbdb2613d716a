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
#include <zyta/cascade/training/photo_cutout.h>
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

// Printed for --help or -h anywhere among the arguments, and mentioned by usage_error.
const char kUsage[] =
    "usage: zyta-samples render --out DIR [--pose open|closed|side|none] [OPTIONS]\n"
    "       zyta-samples paste --out DIR --photos DIR --backgrounds LABELS [OPTIONS]\n"
    "       zyta-samples backgrounds --out DIR PICTURE... [OPTIONS]\n"
    "       zyta-samples sheet DIR [--out FILE] [--columns N]\n"
    "\n"
    "Writes gray PNG pictures of 320 x 240 and DIR/labels.jsonl (one line per picture:\n"
    "{\"image\": \"FILE\", \"boxes\": [[left, top, right, bottom]], \"centres\": [[x, y]],\n"
    "\"depths\": [mm]}): the hand's box as the engine's detection image shows it, its palm's\n"
    "centre and its distance.\n"
    "\n"
    "render       hands drawn by the scene renderer (walls, a person, skin tones, light)\n"
    "  --pose P             open, closed, side, or none (scenes without a hand)\n"
    "  --roll A,B           roll range in degrees (default -15,15)\n"
    "  --both-ways          also the mirrored roll range (-B,-A)\n"
    "  --yaw A,B            yaw range (default -30,30); --back adds the back of the hand\n"
    "  --depth A,B          palm distance in mm (default 500,1300)\n"
    "  --blur P             share of the pictures whose hand moves during the exposure\n"
    "                       (up to 15 mm, drawn as the mean of 4 instants; default 0.25)\n"
    "paste        photographs cut out by their alpha (or, without one, keyed off their\n"
    "             plain gray backdrop), pasted onto backgrounds\n"
    "  --photos DIR         folder of PNG or JPEG photographs\n"
    "  --backgrounds LABELS pictures to paste onto (webcam look)\n"
    "  --rotate D           turn every photograph by D degrees clockwise first, so that\n"
    "                       its fingers point up (rps: 90); what lies further below the\n"
    "                       palm's centre than 1.25 palm radii is the wrist, not the hand\n"
    "  --roll A,B           then a random turn in this range (default -10,10);\n"
    "                       --both-ways also the mirrored range\n"
    "  --depth A,B          the hand's distance in mm (default 500,1300): its upright\n"
    "                       box's longer side is then SIZE x 1000 / distance pixels\n"
    "  --size-at-1m SIZE    that side at 1 m, grid pixels (default 65.8: an open hand)\n"
    "  --part train|val|test  the sorted photographs' first 70% are training, the next\n"
    "                       15% validation and the last 15% test\n"
    "backgrounds  crops of large pictures, scaled to 320 x 240\n"
    "sheet        the samples a hand library saved into data folder DIR (sample saving):\n"
    "             one JSON line each (kind, hand type, rectangle) and all of them on one\n"
    "             picture, FILE (default samples.png), N to a row (default 4)\n"
    "\n"
    "common options:\n"
    "  --count N            pictures to write (default 100; backgrounds: per picture)\n"
    "  --seed N             random seed (default 1)\n"
    "  --noise A,B          camera noise of pasted photographs, standard deviation in\n"
    "                       gray levels (default 0,4; the renderer draws its own)\n"
    "  --look L             webcam (full picture), masked (beyond the far limit white) or\n"
    "                       both, alternating (default both)\n";

// Returns the status 2 for a command-line mistake instead of exiting; fail returns 1 when the run
// itself fails.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-samples: %s\n(zyta-samples --help shows how to use it)\n",
                 message.c_str());
    return 2;
}

// Callers return its 1 from inside render, paste or backgrounds, so the Writer there goes out of
// scope unfinished and takes back what the run wrote.
int fail(const std::string& message) {
    std::fprintf(stderr, "zyta-samples: %s\n", message.c_str());
    return 1;
}

// A deterministic generator: the same seed always gives the same sequence, which makes a run
// repeatable through --seed.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Scales the top 53 bits of next() into [0, 1), so 1.0 itself never comes out.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double a, double b) { return a + (b - a) * uniform(); }
    // A modulo of the 64-bit value; an n of 0 or less gives 0 instead of dividing by zero.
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
    Range roll{-15, 15}, yaw{-30, 30}, depth{500, 1300}, noise{0, 4};
    bool both_ways = false, back = false;
    double rotate = 0;
    double size_at_1m = 65.8; // an open hand's box, longer side, at 1 m (grid pixels)
    double blur = 0.25;
    // Empty means every photograph is used; otherwise only those that part_of puts in train, val
    // or test.
    std::string part;
    int count = 100;
    uint64_t seed = 1;
    std::string look = "both";
};

// Parses "A,B" with A <= B and both within ±100000. "5,-5" and "5" are refused, and the negated <=
// also refuses a NaN.
std::optional<Range> range(const std::string& v) {
    const auto comma = v.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto a = zyta::platform::parse_double(v.substr(0, comma));
    auto b = zyta::platform::parse_double(v.substr(comma + 1));
    if (!a || !b || !(*a <= *b) || std::fabs(*a) > 100000 || std::fabs(*b) > 100000)
        return std::nullopt;
    return Range{*a, *b};
}

// The pictures and labels.jsonl of a run. A run that does not reach `finish` (a picture it
// cannot read, a write that fails) takes back what it wrote, the folder too when it made it:
// half a sample set would pass for a whole one.
class Writer {
public:
    // made_folder_ is decided before create_directories, so the destructor removes a folder only
    // when this run created it. If creation fails, problem_ is set, and the destructor then
    // removes nothing.
    explicit Writer(const std::string& dir) : dir_(dir) {
        std::error_code ec;
        made_folder_ = !fs::exists(dir_, ec);
        fs::create_directories(dir_, ec);
        if (ec) {
            problem_ = "cannot create the folder " + dir_ + " (" + ec.message() + ")";
            made_folder_ = false;
            return;
        }
        // labels.jsonl is truncated, so labels from an earlier run in the same folder are
        // replaced, while that run's PNGs stay until overwritten by name.
        labels_.open(fs::path(dir_) / "labels.jsonl", std::ios::trunc);
        if (!labels_) problem_ = "cannot write into " + dir_;
    }
    // Rolls back only a run that started without a problem and never reached finish.
    ~Writer() {
        if (finished_ || !problem_.empty()) return;
        labels_.close();
        std::error_code ec;
        for (const fs::path& p : written_) fs::remove(p, ec);
        fs::remove(fs::path(dir_) / "labels.jsonl", ec);
        if (made_folder_) fs::remove(dir_, ec);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Names run 000000.png, 000001.png and so on, in call order. The path is recorded before the
    // PNG is written, so a half-written file is removed on rollback too. Returns false when the
    // PNG or the labels stream fails.
    bool write(const std::vector<uint8_t>& gray, int w, int h, const std::vector<zt::Box>& boxes,
               const std::vector<zt::Point>& centres, const std::vector<double>& depths,
               std::string& error) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", count_++);
        zc::Image image{w, h, 1, gray, {}};
        written_.push_back(fs::path(dir_) / name);
        if (!zc::write_png_file(written_.back().string(), image, error)) return false;
        // The label line is written only after the PNG succeeded, so labels.jsonl names only
        // pictures that exist.
        labels_ << zt::label_line(name, boxes, centres, depths) << "\n";
        return bool(labels_);
    }
    // The run is complete: keep what it wrote.
    void finish() { finished_ = true; }

private:
    std::string dir_;
    std::ofstream labels_;
    std::string problem_;
    std::vector<fs::path> written_;
    bool made_folder_ = false;
    bool finished_ = false;
    int count_ = 0;
};

// With "both", odd picture indexes get the masked look: pictures 0, 2 and 4 are webcam, 1, 3 and 5
// are masked.
bool masked_look(const Options& o, int index) {
    if (o.look == "masked") return true;
    if (o.look == "webcam") return false;
    return index % 2 == 1;
}

// Where a hand's palm centre may lie on the 320 x 240 grid at `depth_mm` so that the hand
// and the window a cascade reports around it (about 70 grid pixels at 1 m, its palm centre
// in the middle across and half to two thirds down) lie in the picture: a search cannot try
// a window that leaves the picture.
struct PalmRoom {
    // Bounds on the palm centre in grid pixels: left and right across, top and bottom down.
    double left, top, right, bottom;
};

// side is the window's size at this distance, 75 px at 1 m. At 1000 mm the fixed limits win: 55,
// 60, 265, 185. At 500 mm, side 150 gives 82.5, 105, 237.5, 157.5. A very near hand can get left >
// right, which paste treats as no room.
PalmRoom palm_room(double depth_mm) {
    const double side = 75 * 1000 / depth_mm;
    return {std::max(55.0, 0.55 * side), std::max(60.0, 0.7 * side),
            std::min(265.0, 320 - 0.55 * side), std::min(185.0, 240 - 0.55 * side)};
}

zs::Rgb skin_tone(Random& r) {
    // Between the named tones light .. dark, a little off each way.
    static const zs::Rgb tones[] = {
        {241, 200, 170}, {224, 172, 138}, {198, 140, 100}, {150, 98, 66}, {98, 64, 46}};
    // t in [0, 4) picks two neighbouring tones and a share between them: t = 2.5 mixes tones 2 and
    // 3 half and half, and min(3, ...) keeps i + 1 inside the table. Each channel then moves by up
    // to ±8 and is clamped to 0..255.
    const double t = r.between(0, 4);
    const int i = std::min(3, int(t));
    const float f = float(t - i);
    auto mix = [&](float a, float b) {
        return std::clamp(a + (b - a) * f + float(r.between(-8, 8)), 0.0f, 255.0f);
    };
    return {mix(tones[i].r, tones[i + 1].r), mix(tones[i].g, tones[i + 1].g),
            mix(tones[i].b, tones[i + 1].b)};
}

zs::Rgb any_colour(Random& r) {
    return {float(r.between(20, 235)), float(r.between(20, 235)), float(r.between(20, 235))};
}

// A scene to draw hands in: a wall, often a person, the sensor's faults.
zs::Scene random_scene(Random& r, bool person, double hand_depth) {
    zs::Scene s;
    // The wall stands 1.8 to 4 m away, with one of three textures chosen evenly.
    s.wall.distance_mm = float(r.between(1800, 4000));
    s.wall.color = any_colour(r);
    const int tex = r.below(3);
    s.wall.texture = tex == 0   ? zs::WallTexture::Plaster
                     : tex == 1 ? zs::WallTexture::Brick
                                : zs::WallTexture::Plain;
    s.wall.decor = r.chance(0.6);
    s.sensor.noise = float(r.between(0, 4));
    s.sensor.vignette = r.chance(0.5);
    // The person stands at least 200 mm behind the hand. It is left out when it would come within
    // 250 mm of the wall, or when person is false.
    const double pz = std::max(hand_depth + 200, r.between(900, 1400));
    if (person && pz + 250 < s.wall.distance_mm) {
        zs::Person p;
        p.position = {float(r.between(-350, 350)), float(r.between(-60, 80)), float(pz)};
        p.skin = skin_tone(r);
        p.shirt = any_colour(r);
        const int pat = r.below(3);
        p.pattern = pat == 0   ? zs::ShirtPattern::Plain
                    : pat == 1 ? zs::ShirtPattern::Stripes
                               : zs::ShirtPattern::Check;
        p.hair = {float(r.between(10, 120)), float(r.between(8, 90)), float(r.between(5, 60))};
        p.short_sleeves = r.chance(0.3);
        s.person = p;
    }
    return s;
}

// Gray is the blue byte of each BGR pixel. In the masked look, a pixel with no depth (0) or beyond
// far_mm becomes 255.
std::vector<uint8_t> engine_view(const zs::SceneFrame& frame, bool masked, double far_mm) {
    std::vector<uint8_t> gray(std::size_t(frame.width) * std::size_t(frame.height));
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const uint16_t d = frame.depth_mm[i];
        gray[i] = masked && (d == 0 || d > far_mm) ? 255 : frame.bgr[3 * i];
    }
    return gray;
}

// Renders `state` with its hands moved along `path` (mm) during the exposure: colour is the
// mean of four instants, depth the nearest surface any of them saw (a moving hand smears in
// the depth camera too), the truth that of the middle of the path.
void render_moving(zs::Renderer& renderer, const zs::SceneState& state, zs::Vec3 path,
                   zs::SceneFrame& frame) {
    constexpr int kInstants = 4;
    std::vector<int> sum;
    std::vector<uint16_t> nearest;
    zs::SceneState moved = state;
    for (int k = 0; k < kInstants; ++k) {
        // The instants fall at -0.375, -0.125, 0.125 and 0.375 of path, so the hand sweeps three
        // quarters of path centred on its resting place.
        const float t = (k + 0.5f) / kInstants - 0.5f;
        for (std::size_t h = 0; h < moved.hands.size(); ++h)
            moved.hands[h].position = state.hands[h].position + path * t;
        renderer.render(moved, 320, 240, frame);
        // The first instant sets the sizes: sum is zeroed and nearest starts from that instant's
        // depth.
        if (sum.empty()) sum.assign(frame.bgr.size(), 0), nearest = frame.depth_mm;
        for (std::size_t i = 0; i < frame.bgr.size(); ++i) sum[i] += frame.bgr[i];
        // A zero depth is no reading: it never replaces a reading, and any instant's reading
        // replaces a zero.
        for (std::size_t i = 0; i < nearest.size(); ++i)
            if (frame.depth_mm[i] != 0 && (nearest[i] == 0 || frame.depth_mm[i] < nearest[i]))
                nearest[i] = frame.depth_mm[i];
    }
    for (std::size_t i = 0; i < frame.bgr.size(); ++i)
        frame.bgr[i] = uint8_t((sum[i] + kInstants / 2) / kInstants);
    frame.depth_mm = nearest;
    // The truth is computed from the unmoved state, which is the middle of the path.
    zs::compute_truth(state, frame.truth);
}

int render(const Options& o) {
    const bool none = o.pose == "none";
    zs::Pose pose = zs::Pose::Open;
    if (o.pose == "closed")
        pose = zs::Pose::Closed;
    else if (o.pose == "side")
        pose = zs::Pose::Side;
    else if (o.pose != "open" && !none)
        return usage_error("--pose takes open, closed, side or none");
    Writer out(o.out);
    if (!out.ok()) return fail(out.problem());
    std::string error;
    constexpr int kPerScene = 6; // hands drawn in one scene before the next one
    int written = 0;
    for (int scene_index = 0; written < o.count; ++scene_index) {
        // Each scene's seed comes from --seed and the scene's index, so a given scene comes out
        // the same whatever --count is.
        Random r(o.seed * 1000003 + uint64_t(scene_index));
        const double depth = r.between(o.depth.lo, o.depth.hi);
        // Without a hand, the scene is built as if a hand stood at 300 mm.
        zs::Scene scene = random_scene(r, r.chance(0.8), none ? 300 : depth);
        const bool right = r.chance(0.5);
        zs::HandTrack track;
        track.side = right ? zs::HandSide::Right : zs::HandSide::Left;
        // One default key is added to the track, and only scenes with a hand get the track.
        track.keys.push_back({});
        if (!none) scene.hands.push_back(track);
        zs::Renderer renderer(scene);
        zs::SceneFrame frame;
        // In a scene with a person, 80% of hands take the person's skin, so the hand and the
        // person match.
        const zs::Rgb skin = scene.person && r.chance(0.8) ? scene.person->skin : skin_tone(r);
        for (int k = 0; k < kPerScene && written < o.count; ++k) {
            zs::SceneState state;
            state.t_ms = uint32_t(r.below(100000));
            state.light = float(r.between(0.45, 1.6));
            // The first hand sits at the depth the scene was built for, and later ones anywhere in
            // --depth. Each is then kept at least 150 mm in front of the person.
            double z = k == 0 ? depth : r.between(o.depth.lo, o.depth.hi);
            if (scene.person) z = std::min(z, double(scene.person->position.z) - 150);
            if (!none) {
                zs::HandState h;
                h.side = track.side;
                // Palm centre somewhere the whole hand and the window around it can be seen.
                const PalmRoom room = palm_room(z);
                const double u = r.between(room.left, room.right),
                             v = r.between(room.top, room.bottom);
                // Projects the grid point (u, v) back to depth z, with the centre at 160,120 and
                // the factor 343. u = 160 gives x = 0; u = 203 at z = 1000 gives 43 * 1000 / 343,
                // about 125 mm.
                h.position = {float((u - 160) * z / 343), float((v - 120) * z / 343), float(z)};
                double roll = r.between(o.roll.lo, o.roll.hi);
                if (o.both_ways && r.chance(0.5)) roll = -roll;
                double yaw = r.between(o.yaw.lo, o.yaw.hi);
                // With --back, 30% of hands are turned by 180 degrees of yaw.
                if (o.back && r.chance(0.3)) yaw += 180;
                h.roll = float(roll);
                h.yaw = float(yaw);
                h.pitch = float(r.between(-20, 20));
                h.spread =
                    pose == zs::Pose::Open ? float(r.between(0.4, 1.6)) : float(r.between(0, 1));
                h.bend = pose == zs::Pose::Open ? float(r.between(0, 0.25)) : 0.0f;
                h.pose_weights = {0, 0, 0, 0};
                // Only the chosen pose's weight is 1, with the pose's enum value used as the
                // index.
                h.pose_weights[std::size_t(pose)] = 1;
                h.pose = pose;
                h.skin = skin;
                state.hands.push_back(h);
            }
            const bool moving = !none && r.chance(o.blur);
            if (moving) {
                // A hand moving up to 15 mm during the exposure: the mean of four instants,
                // the truth that of the middle one.
                const double angle = r.between(0, 2 * M_PI), length = r.between(3, 15);
                render_moving(renderer, state,
                              {float(length * std::cos(angle)), float(length * std::sin(angle)), 0},
                              frame);
            } else {
                renderer.render(state, 320, 240, frame);
            }
            std::vector<zt::Box> boxes;
            std::vector<zt::Point> centres;
            std::vector<double> depths;
            if (!none) {
                // A picture dropped here does not count toward --count. The inner loop still moves
                // on, so a scene can yield fewer than six pictures.
                if (frame.truth.hands.empty()) continue;
                const zs::HandTruth& hand = frame.truth.hands.front();
                const RECT& b = hand.box;
                // Only hands wholly in the picture: a clipped box is not the hand's box.
                if (b.left <= 0 || b.top <= 0 || b.right >= 320 || b.bottom >= 240) continue;
                // Boxes narrower or shorter than 12 pixels are dropped as well.
                if (b.right - b.left < 12 || b.bottom - b.top < 12) continue;
                boxes.push_back({double(b.left), double(b.top), double(b.right), double(b.bottom)});
                centres.push_back({hand.cx, hand.cy});
                depths.push_back(hand.depth_mm);
            }
            // Indexed by pictures written, so the alternation holds even when some renders are
            // dropped.
            const bool masked = masked_look(o, written);
            // The far limit lies at least 150 mm behind the hand, so the masked look keeps the
            // hand and whites out the walls beyond it.
            const double far = none ? r.between(1000, 2200) : r.between(z + 150, 2200);
            if (!out.write(engine_view(frame, masked, far), 320, 240, boxes, centres, depths,
                           error))
                return fail(error);
            ++written;
        }
    }
    // Only a complete run keeps its pictures; any earlier return rolls them back.
    out.finish();
    return 0;
}

// A hand photograph turned upright, its wrist told apart, ready to be pasted at any size.
struct Photo {
    // The photograph after cut_out and the --rotate turn, with its wrist marked; palm is in this
    // cutout's coordinates.
    zt::Cutout upright;
    zt::Point palm;
    double side = 0; // the hand box's longer side, pixels
};

std::optional<Photo> load_photo(const std::string& path, double rotate, std::string& error) {
    zc::Image image = zc::read_image_file(path, error);
    if (image.pixels.empty()) return std::nullopt;
    // Returns nothing, with error set, when the file cannot be read or no palm or hand box is
    // found; paste then stops at this photograph.
    Photo p;
    p.upright = zt::transform_cutout(zt::cut_out(image), rotate, 1.0, false);
    const auto palm = zt::find_palm(p.upright);
    if (!palm) {
        error = path + ": no hand found in it";
        return std::nullopt;
    }
    // Below the palm's centre, hand ends and wrist begins about 1.25 palm radii down (the
    // renderer's open hands and fists alike).
    zt::mark_wrist_below(p.upright, *palm, 1.25);
    const auto box = zt::hand_box(p.upright);
    if (!box) {
        error = path + ": no hand found in it";
        return std::nullopt;
    }
    p.palm = palm->centre;
    p.side = std::max(box->width(), box->height());
    return p;
}

// Which part a photograph (index i of n, sorted by name) belongs to: the first 70% train,
// the next 15% validate, the last 15% test. Runs of neighbouring names (photographs taken
// one after the other) mostly stay in one part.
std::string part_of(std::size_t i, std::size_t n) {
    // Integer comparisons of i/n against 14/20 and 17/20: for n = 20, indexes 0..13 are train,
    // 14..16 val and 17..19 test.
    if (i * 20 < n * 14) return "train";
    if (i * 20 < n * 17) return "val";
    return "test";
}

double gaussian(Random& r) {
    // Box-Muller: a standard normal value from two uniforms. u1 is kept above zero so log never
    // sees 0.
    const double u1 = std::max(r.uniform(), 1e-12), u2 = r.uniform();
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
}

int paste(const Options& o) {
    if (o.photos.empty()) return usage_error("paste needs --photos DIR");
    if (o.backgrounds.empty()) return usage_error("paste needs --backgrounds LABELS");
    std::string error;
    std::vector<std::string> files;
    // Only lower-case .png, .jpg and .jpeg names are taken. directory_iterator throws for a
    // missing folder, and main reports that as a failure.
    for (const auto& e : fs::directory_iterator(o.photos)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") files.push_back(e.path().string());
    }
    // Sorted so that part_of splits the same files the same way on every run.
    std::sort(files.begin(), files.end());
    std::vector<Photo> photos;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!o.part.empty() && part_of(i, files.size()) != o.part) continue;
        auto p = load_photo(files[i], o.rotate, error);
        if (!p) return fail(error);
        photos.push_back(std::move(*p));
    }
    if (photos.empty()) return fail("no photograph in " + o.photos);
    auto labels = zt::read_labels(o.backgrounds, error);
    if (!labels) return fail(error);
    if (labels->empty()) return fail(o.backgrounds + ": no picture");
    Writer out(o.out);
    if (!out.ok()) return fail(out.problem());
    // i counts pictures written and attempt counts every try, and each try has its own seed. A try
    // that cannot place the photograph is skipped, and the run fails after 100 * count + 1000
    // tries (11000 for count 100).
    for (int i = 0, attempt = 0; i < o.count; ++attempt) {
        if (attempt > 100 * o.count + 1000)
            return fail("the photographs do not fit the picture at these distances");
        Random r(o.seed * 1000003 + uint64_t(attempt));
        const Photo& src = photos[std::size_t(r.below(int(photos.size())))];
        const bool masked = masked_look(o, i);
        // The canvas starts white; the masked look keeps it that way and only the hand is drawn on
        // it.
        std::vector<uint8_t> canvas(320 * 240, 255);
        if (!masked) {
            const auto& bg = (*labels)[std::size_t(r.below(int(labels->size())))];
            zt::GrayImage g = zt::load_gray_image(bg.path, error);
            if (g.pixels.empty()) return fail(error);
            if (!zt::resample_window(g, {0, 0, double(g.width), double(g.height)}, 320, 240,
                                     canvas.data()))
                return fail(bg.path + ": cannot be scaled");
        }
        double turn = r.between(o.roll.lo, o.roll.hi);
        if (o.both_ways && r.chance(0.5)) turn = -turn;
        const double depth = r.between(o.depth.lo, o.depth.hi);
        // Scales the box's longer side to size_at_1m * 1000 / depth. 65.8 at 1000 mm with a
        // 200-pixel side gives 0.329, about 66 pixels; at 500 mm the side becomes 131.6.
        const double scale = o.size_at_1m * 1000 / depth / src.side;
        zt::Point palm = src.palm;
        // palm is passed by address and comes back in the transformed cutout's coordinates;
        // whether to mirror is chosen at random.
        const zt::Cutout c = zt::transform_cutout(src.upright, turn, scale, r.chance(0.5), &palm);
        const auto box = zt::hand_box(c);
        if (!box || c.width >= 320 || c.height >= 240) continue;
        // The whole cutout in the picture, and the window around the palm too.
        const PalmRoom room = palm_room(depth);
        // The offsets keep the cutout inside 320 x 240 and palm + offset inside the palm room. For
        // example, room.left 55 with palm.x 30 needs ox of at least 25.
        const int ox_lo = std::max(0, int(std::ceil(room.left - palm.x)));
        const int ox_hi = std::min(320 - c.width, int(std::floor(room.right - palm.x)));
        const int oy_lo = std::max(0, int(std::ceil(room.top - palm.y)));
        const int oy_hi = std::min(240 - c.height, int(std::floor(room.bottom - palm.y)));
        if (ox_hi < ox_lo || oy_hi < oy_lo) continue;
        const int ox = ox_lo + r.below(ox_hi - ox_lo + 1), oy = oy_lo + r.below(oy_hi - oy_lo + 1);
        const double gain = r.between(0.65, 1.3);
        const double noise = r.between(o.noise.lo, o.noise.hi);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = c.at(x, y);
                uint8_t& d = canvas[std::size_t(oy + y) * 320 + std::size_t(ox + x)];
                const double a = p[zt::Cutout::kAlpha] / 255.0;
                const double v =
                    std::clamp(p[0] * gain, 0.0, 254.0); // skin is never the mask's white
                // An alpha blend: a = 0 keeps the background, and a = 1 takes the photograph's
                // first channel times gain.
                d = uint8_t(std::lround(v * a + d * (1 - a)));
            }
        }
        // Camera noise over what the camera saw: everything in the webcam look, the hand
        // in the masked one (the mask itself stays white).
        if (noise > 0)
            for (uint8_t& v : canvas)
                if (!masked || v != 255)
                    v = uint8_t(std::clamp(std::lround(v + noise * gaussian(r)), 0L, 254L));
        // The box and the palm are shifted by the paste offset into picture coordinates. The depth
        // is the distance the size was chosen for.
        const std::vector<zt::Box> boxes{
            {box->left + ox, box->top + oy, box->right + ox, box->bottom + oy}};
        if (!out.write(canvas, 320, 240, boxes, {{palm.x + ox, palm.y + oy}}, {depth}, error))
            return fail(error);
        ++i;
    }
    out.finish();
    return 0;
}

int backgrounds(const Options& o) {
    if (o.pictures.empty()) return usage_error("backgrounds needs pictures");
    Writer out(o.out);
    if (!out.ok()) return fail(out.problem());
    std::string error;
    for (std::size_t p = 0; p < o.pictures.size(); ++p) {
        // Any picture that cannot be read ends the run, which then takes back the crops already
        // written.
        zt::GrayImage g = zt::load_gray_image(o.pictures[p], error);
        if (g.pixels.empty()) return fail(error);
        // Crops are at most 320 x 240 after all: a large picture is brought down first.
        if (g.width > 1280) g = zt::scale_image(g, 1280.0 / g.width);
        for (int i = 0; i < o.count; ++i) {
            // The seed combines --seed, the picture's index and the crop's index.
            Random r(o.seed * 1000003 + p * 7919 + uint64_t(i));
            // A 4:3 crop between a fifth of the picture and all of it.
            const double max_w = std::min(double(g.width), g.height * 4.0 / 3);
            const double w = r.between(std::max(80.0, max_w / 5), max_w), h = w * 3 / 4;
            const double x = r.between(0, g.width - w), y = r.between(0, g.height - h);
            std::vector<uint8_t> crop(320 * 240);
            // A crop that resample_window refuses is skipped, so a picture can yield fewer than
            // --count crops.
            if (!zt::resample_window(g, {x, y, x + w, y + h}, 320, 240, crop.data())) continue;
            if (!out.write(crop, 320, 240, {}, {}, {}, error)) return fail(error);
        }
    }
    out.finish();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --help is honoured wherever it stands, even after a command or as an option's value.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (args.empty()) return usage_error("no command given");
    // sheet receives all the arguments, "sheet" included, and parses them itself.
    if (args.front() == "sheet") return zyta::tools::sample_sheet_command(args);
    Options o;
    o.command = args.front();
    if (o.command != "render" && o.command != "paste" && o.command != "backgrounds")
        return usage_error("unknown command '" + o.command + "'");
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--both-ways") {
            o.both_ways = true;
            continue;
        }
        if (a == "--back") {
            o.back = true;
            continue;
        }
        // Arguments not starting with "--" are collected as pictures. The two flags above take no
        // value; every other "--" option takes the next argument.
        if (a.rfind("--", 0) != 0) {
            o.pictures.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) return usage_error(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--out")
            o.out = v;
        else if (a == "--photos")
            o.photos = v;
        else if (a == "--backgrounds")
            o.backgrounds = v;
        else if (a == "--pose")
            o.pose = v;
        else if (a == "--look") {
            if (v != "webcam" && v != "masked" && v != "both")
                return usage_error("--look takes webcam, masked or both");
            o.look = v;
        } else if (a == "--part") {
            if (v != "train" && v != "val" && v != "test")
                return usage_error("--part takes train, val or test");
            o.part = v;
        } else if (a == "--roll" || a == "--yaw" || a == "--depth" || a == "--noise") {
            auto r = range(v);
            if (!r) return usage_error(a + " takes A,B with A <= B");
            if (a == "--depth" && (r->lo < 200 || r->hi > 5000))
                return usage_error("--depth takes 200 to 5000 mm");
            if (a == "--noise" && (r->lo < 0 || r->hi > 64))
                return usage_error("--noise takes 0 to 64 gray levels");
            (a == "--roll"    ? o.roll
             : a == "--yaw"   ? o.yaw
             : a == "--depth" ? o.depth
                              : o.noise) = *r;
        } else if (a == "--size-at-1m" || a == "--blur") {
            auto d = zyta::platform::parse_double(v);
            // !(*d >= 0) also refuses a NaN.
            if (a == "--blur" && (!d || !(*d >= 0) || *d > 1))
                return usage_error("--blur takes a share from 0 to 1");
            if (a == "--size-at-1m" && (!d || !(*d >= 10) || *d > 200))
                return usage_error("--size-at-1m takes 10 to 200 pixels");
            (a == "--blur" ? o.blur : o.size_at_1m) = *d;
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
        } else
            return usage_error("unknown option " + a);
    }
    if (o.out.empty()) return usage_error("--out DIR is needed");
    // paste's roll default is -10,10, as the usage text says. The check compares values, so it
    // applies whenever the range is -15,15.
    if (o.command == "paste" && o.roll.lo == -15 && o.roll.hi == 15) o.roll = {-10, 10};
    // Exceptions, for example from directory_iterator, print as failures with status 1. Unwinding
    // first destroys the Writer, which takes back what it wrote.
    try {
        if (o.command == "render") return render(o);
        if (o.command == "paste") return paste(o);
        return backgrounds(o);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
