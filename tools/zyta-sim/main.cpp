// zyta-sim: renders a scene to PNG files (colour, and depth as a false-colour picture) and
// prints its ground truth, for looking at scenes and for writing new ones.
#include <zyta/tools/image_files.h>

#include <zyta/sim/builtin_scenes.h>
#include <zyta/sim/renderer.h>
#include <zyta/sim/scene.h>
#include <zyta/sim/scene_state.h>
#include <zyta/text_numbers.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sim = zyta::sim;
namespace p = zyta::platform;

const char kUsage[] =
    "usage: zyta-sim [OPTIONS] SCENE\n"
    "\n"
    "Renders a scene of the emulated cameras to PNG files and prints its ground truth\n"
    "(one JSON line per frame time: each hand's palm centre and box on the 320 x 240 grid,\n"
    "its depth in mm and its pose).\n"
    "\n"
    "SCENE is a built-in scene (NAME or builtin:NAME; see --list) or a scene file\n"
    "(PATH.json or file:PATH; see docs/scene-files.md).\n"
    "\n"
    "options:\n"
    "  --list               list the built-in scenes\n"
    "  --print              print the scene file of a built-in scene (to start a new one)\n"
    "  --check              only read the scene and report what is wrong with it\n"
    "  --at T[,T...]        times to render, in ms (default 0)\n"
    "  --every MS           render every MS ms from --from to --to (default over one loop)\n"
    "  --from MS, --to MS   the time span for --every\n"
    "  --size WxH           picture size (default 640x480)\n"
    "  --out DIR            folder for the pictures (default .): NAME-T.png (colour) and\n"
    "                       NAME-T-depth.png (depth: red near ... blue far, black = none)\n"
    "  --depth-range N,F    depth picture range in mm (default 200,3000)\n"
    "  --sheet FILE.png     also put all frames (colour over depth, 320 x 240 each) on one sheet\n"
    "  --crop L,T,W,H       write only this part of each picture (pixels of --size)\n"
    "  --no-png             print the ground truth only\n"
    "  --help               this text\n";

struct Options {
    std::string scene;
    bool list = false, print = false, check = false, png = true;
    std::vector<uint32_t> times;
    std::optional<uint32_t> every, from, to;
    int width = 640, height = 480;
    std::string out = ".";
    int near_mm = 200, far_mm = 3000;
    std::string sheet;
    int crop[4] = {0, 0, 0, 0};  // left, top, width, height; width 0 = whole picture
};

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-sim: %s\n(zyta-sim --help shows the options)\n", message.c_str());
    std::exit(2);
}

uint32_t parse_ms(const std::string& text, const char* option) {
    auto v = p::parse_int(text);
    if (!v || *v < 0 || *v > 3600000) usage_error(std::string(option) + " expects milliseconds 0..3600000, not '" + text + "'");
    return uint32_t(*v);
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

Options parse_options(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) usage_error(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--print") {
            o.print = true;
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--no-png") {
            o.png = false;
        } else if (a == "--at") {
            for (const auto& t : split(value(i), ',')) o.times.push_back(parse_ms(t, "--at"));
        } else if (a == "--every") {
            o.every = parse_ms(value(i), "--every");
            if (*o.every == 0) usage_error("--every expects at least 1 ms");
        } else if (a == "--from") {
            o.from = parse_ms(value(i), "--from");
        } else if (a == "--to") {
            o.to = parse_ms(value(i), "--to");
        } else if (a == "--size") {
            auto parts = split(value(i), 'x');
            auto w = parts.size() == 2 ? p::parse_int(parts[0]) : std::nullopt;
            auto h = parts.size() == 2 ? p::parse_int(parts[1]) : std::nullopt;
            if (!w || !h || *w < 16 || *h < 16 || *w > 4096 || *h > 4096 || *w % 2)
                usage_error("--size expects WIDTHxHEIGHT, 16..4096 each, the width even (for example 640x480)");
            o.width = int(*w), o.height = int(*h);
        } else if (a == "--out") {
            o.out = value(i);
        } else if (a == "--depth-range") {
            auto parts = split(value(i), ',');
            auto n = parts.size() == 2 ? p::parse_int(parts[0]) : std::nullopt;
            auto f = parts.size() == 2 ? p::parse_int(parts[1]) : std::nullopt;
            if (!n || !f || *n < 0 || *f <= *n || *f > 65535) usage_error("--depth-range expects NEAR,FAR in mm, NEAR < FAR");
            o.near_mm = int(*n), o.far_mm = int(*f);
        } else if (a == "--crop") {
            auto parts = split(value(i), ',');
            bool ok = parts.size() == 4;
            for (int k = 0; ok && k < 4; ++k) {
                auto v = p::parse_int(parts[k]);
                ok = v && *v >= 0 && *v <= 4096;
                if (ok) o.crop[k] = int(*v);
            }
            if (!ok || o.crop[2] == 0 || o.crop[3] == 0) usage_error("--crop expects LEFT,TOP,WIDTH,HEIGHT in pixels");
        } else if (a == "--sheet") {
            o.sheet = value(i);
        } else if (!a.empty() && a[0] == '-') {
            usage_error("unknown option '" + a + "'");
        } else if (o.scene.empty()) {
            o.scene = a;
        } else {
            usage_error("more than one scene given ('" + o.scene + "' and '" + a + "')");
        }
    }
    if (!o.list && o.scene.empty()) usage_error("no scene given");
    if (o.from && o.to && *o.from > *o.to) usage_error("--from must not come after --to");
    if (o.crop[2] && (o.crop[0] + o.crop[2] > o.width || o.crop[1] + o.crop[3] > o.height))
        usage_error("--crop reaches beyond the picture (--size)");
    return o;
}

std::optional<sim::Scene> load(const std::string& name, std::string& error) {
    if (name.rfind("builtin:", 0) == 0) return sim::load_builtin_scene(name.substr(8), error);
    if (name.rfind("file:", 0) == 0) return sim::load_scene_file(name.substr(5), error);
    if (name.find('/') != std::string::npos || name.ends_with(".json"))
        return sim::load_scene_file(name, error);
    return sim::load_builtin_scene(name, error);
}

std::string truth_line(uint32_t t_ms, const sim::FrameTruth& truth) {
    std::string line = "{\"t_ms\": " + std::to_string(t_ms) + ", \"hands\": [";
    char buf[256];
    for (std::size_t i = 0; i < truth.hands.size(); ++i) {
        const auto& h = truth.hands[i];
        std::snprintf(buf, sizeof buf, "%s{\"cx\": %.1f, \"cy\": %.1f, \"box\": [%d, %d, %d, %d], \"depth_mm\": %d, \"pose\": \"%s\"}",
                      i ? ", " : "", h.cx, h.cy, h.box.left, h.box.top, h.box.right, h.box.bottom, h.depth_mm, h.pose.c_str());
        line += buf;
    }
    line += "]";
    if (truth.face) {
        const auto& f = *truth.face;
        std::snprintf(buf, sizeof buf, ", \"face\": {\"cx\": %.1f, \"cy\": %.1f, \"box\": [%d, %d, %d, %d], \"depth_mm\": %d}",
                      f.cx, f.cy, f.box.left, f.box.top, f.box.right, f.box.bottom, f.depth_mm);
        line += buf;
    }
    return line + "}";
}

// Halves (or keeps) a frame to at most 320 x 240 by averaging, for the contact sheet.
void shrink(const uint8_t* src, int w, int h, int factor, uint8_t* dst, int dst_stride) {
    for (int y = 0; y < h / factor; ++y)
        for (int x = 0; x < w / factor; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx) sum += src[((y * factor + dy) * w + x * factor + dx) * 3 + c];
                dst[y * dst_stride + x * 3 + c] = uint8_t(sum / (factor * factor));
            }
}

// Writes a picture of --size, or the --crop part of it.
bool write_picture(const std::string& path, const uint8_t* bgr, const Options& o, std::string& error) {
    if (!o.crop[2]) return zyta::tools::write_png(path, {o.width, o.height, 3, bgr}, error);
    // The crop is a window into the whole picture: same rows, a later start.
    const uint8_t* corner = bgr + (std::size_t(o.crop[1]) * o.width + o.crop[0]) * 3;
    return zyta::tools::write_png(
        path, {o.crop[2], o.crop[3], 3, corner, std::size_t(o.width) * 3}, error);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse_options(argc, argv);
    if (o.list) {
        for (const auto& name : sim::builtin_scene_names()) std::printf("%s\n", name.c_str());
        return 0;
    }
    std::string error;
    auto scene = load(o.scene, error);
    if (!scene) {
        std::fprintf(stderr, "zyta-sim: %s\n", error.c_str());
        return 1;
    }
    if (o.print) {
        std::string name = o.scene.rfind("builtin:", 0) == 0 ? o.scene.substr(8) : o.scene;
        auto text = sim::builtin_scene_text(name);
        if (!text) {
            std::fprintf(stderr, "zyta-sim: --print shows built-in scenes only; '%s' is not one\n", o.scene.c_str());
            return 1;
        }
        std::fwrite(text->data(), 1, text->size(), stdout);
        return 0;
    }
    if (o.check) {
        std::printf("%s: fine (%zu hand%s, %u ms%s)\n", o.scene.c_str(), scene->hands.size(),
                    scene->hands.size() == 1 ? "" : "s", scene->duration_ms, scene->loop ? ", looping" : "");
        return 0;
    }

    std::vector<uint32_t> times = o.times;
    if (o.every) {
        uint32_t from = o.from.value_or(0), to = o.to.value_or(scene->duration_ms);
        for (uint32_t t = from; t < to || (t == from && to == from); t += *o.every) times.push_back(t);
    }
    if (times.empty()) times.push_back(0);

    std::string base = scene->name.empty() ? std::filesystem::path(o.scene).stem().string() : scene->name;
    if (o.png || !o.sheet.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.out, ec);
    }
    sim::Renderer renderer(*scene);
    sim::SceneFrame frame;
    std::vector<uint8_t> depth_bgr;

    // Contact sheet: up to 6 frames a row, colour over depth.
    const int factor = std::max(1, o.width / 320);
    const int tile_w = o.width / factor, tile_h = o.height / factor;
    const int columns = std::min<int>(6, int(times.size()));
    const int rows = int((times.size() + columns - 1) / columns);
    std::vector<uint8_t> sheet;
    if (!o.sheet.empty()) sheet.assign(std::size_t(tile_w) * columns * tile_h * 2 * rows * 3, 32);

    for (std::size_t k = 0; k < times.size(); ++k) {
        uint32_t t = times[k];
        renderer.render_at(t, o.width, o.height, frame);
        std::printf("%s\n", truth_line(t, frame.truth).c_str());
        depth_bgr.resize(frame.bgr.size());
        for (std::size_t i = 0; i < frame.depth_mm.size(); ++i)
            zyta::tools::false_colour(frame.depth_mm[i], o.near_mm, o.far_mm, &depth_bgr[i * 3]);
        if (o.png) {
            std::string stem = o.out + "/" + base + "-" + std::to_string(t);
            if (!write_picture(stem + ".png", frame.bgr.data(), o, error) ||
                !write_picture(stem + "-depth.png", depth_bgr.data(), o, error)) {
                std::fprintf(stderr, "zyta-sim: %s\n", error.c_str());
                return 1;
            }
        }
        if (!sheet.empty()) {
            int stride = tile_w * columns * 3;
            int col = int(k) % columns, row = int(k) / columns;
            uint8_t* at = &sheet[std::size_t(row) * tile_h * 2 * stride + std::size_t(col) * tile_w * 3];
            shrink(frame.bgr.data(), o.width, o.height, factor, at, stride);
            shrink(depth_bgr.data(), o.width, o.height, factor, at + std::size_t(tile_h) * stride, stride);
        }
    }
    if (!sheet.empty() &&
        !zyta::tools::write_png(o.sheet, {tile_w * columns, tile_h * 2 * rows, 3, sheet.data()},
                                error)) {
        std::fprintf(stderr, "zyta-sim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
