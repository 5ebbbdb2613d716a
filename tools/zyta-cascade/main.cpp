// zyta-cascade: converts cascade files into the layout the engine reads, and runs one
// cascade over one picture exactly as the engine does.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/image_file.h>
#include <zyta/cascade/opencv_layout.h>
#include <zyta/text_numbers.h>

namespace {

namespace zc = zyta::cascade;

const char kUsage[] =
    "usage: zyta-cascade convert IN OUT\n"
    "       zyta-cascade detect --cascade FILE --image FILE [OPTIONS]\n"
    "\n"
    "convert   rewrites a cascade file of the computer-vision library's current layout\n"
    "          (<cascade> with <weakClassifiers> and a <features> list) into the layout the\n"
    "          engine reads; numbers and the leading licence comment are kept as written\n"
    "\n"
    "detect    runs one cascade over one picture (PNG, JPEG or binary PGM) as the engine\n"
    "          does and prints one line per detection: {\"x\":..,\"y\":..,\"w\":..,\"h\":..}\n"
    "  --cascade FILE       cascade file in the engine's layout\n"
    "  --image FILE         the picture\n"
    "  --min W,H            smallest window (default: none)\n"
    "  --max W,H            largest window (default: none)\n"
    "  --neighbours N       neighbours a detection needs (default 3; 0 prints raw hits)\n"
    "  --scale S            scale step between window sizes, above 1 (default 1.2)\n"
    "  --variant V          image variant 0..10 (default 0: the picture itself)\n"
    "  --region L,T,R,B     search only windows inside this rectangle (default: all)\n"
    "  --gray blue|luma     gray image of a colour picture: its blue bytes, as the engine's\n"
    "                       detection image (default), or its luma; gray pictures as they are\n"
    "  --repeat N           run the detection N times and print the time per detection\n"
    "                       (frame preparation and search, not loading) on standard error\n"
    "  --draw OUT.png       also save the picture with the detections drawn in red\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "zyta-cascade: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-cascade: %s\n(zyta-cascade --help shows how to use it)\n",
                 message.c_str());
    return 2;
}

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "A,B,..." with exactly `count` whole numbers.
std::optional<std::vector<int>> numbers(const std::string& text, std::size_t count) {
    std::vector<int> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t comma = text.find(',', pos);
        auto v = zyta::platform::parse_int(text.substr(pos, comma - pos));
        if (!v || *v < -1000000 || *v > 1000000) return std::nullopt;
        out.push_back(int(*v));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

int convert(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage_error("convert needs IN and OUT");
    auto text = read_text(args[0]);
    if (!text) return fail("cannot read " + args[0]);
    auto result = zc::convert_cascade_layout(*text);
    if (auto* error = std::get_if<zc::ConversionError>(&result))
        return fail(args[0] + ": " + error->message);
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out << std::get<std::string>(result);
    if (!out) return fail("cannot write " + args[1]);
    return 0;
}

struct DetectOptions {
    std::string cascade, image, draw;
    zc::WindowSize min{0, 0}, max{0, 0};
    int neighbours = 3;
    float scale = 1.2f;
    int variant = 0;
    std::optional<zc::Region> region;
    zc::GrayFrom gray = zc::GrayFrom::Blue;
    int repeat = 0;
};

// Parses the options; an error message when they are not right.
std::optional<std::string> parse(const std::vector<std::string>& args, DetectOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return a + " needs a value";
        const std::string& v = args[++i];
        if (a == "--cascade")
            o.cascade = v;
        else if (a == "--image")
            o.image = v;
        else if (a == "--draw")
            o.draw = v;
        else if (a == "--min" || a == "--max") {
            auto n = numbers(v, 2);
            if (!n || (*n)[0] < 0 || (*n)[1] < 0) return a + " takes W,H (two whole numbers)";
            (a == "--min" ? o.min : o.max) = {(*n)[0], (*n)[1]};
        } else if (a == "--neighbours") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 0 || *n > 10000) return "--neighbours takes a whole number from 0";
            o.neighbours = int(*n);
        } else if (a == "--scale") {
            auto s = zyta::platform::parse_double(v);
            if (!s || !(*s > 1.0) || *s > 10.0) return "--scale takes a number above 1 (up to 10)";
            o.scale = float(*s);
        } else if (a == "--variant") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 0 || *n >= zc::kVariantCount) return "--variant takes 0..10";
            o.variant = int(*n);
        } else if (a == "--region") {
            auto n = numbers(v, 4);
            if (!n) return "--region takes L,T,R,B (four whole numbers)";
            o.region = zc::Region{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
        } else if (a == "--gray") {
            if (v == "blue")
                o.gray = zc::GrayFrom::Blue;
            else if (v == "luma")
                o.gray = zc::GrayFrom::Luma;
            else
                return "--gray takes blue or luma";
        } else if (a == "--repeat") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 1 || *n > 1000000) return "--repeat takes a whole number from 1";
            o.repeat = int(*n);
        } else {
            return "unknown option " + a;
        }
    }
    if (o.cascade.empty()) return "detect needs --cascade FILE";
    if (o.image.empty()) return "detect needs --image FILE";
    return std::nullopt;
}

void draw_frame(zc::Image& image, const zc::HitRect& r) {
    auto put = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 3];
        p[0] = 0;
        p[1] = 0;
        p[2] = 255;
    };
    for (int t = 0; t < 2; ++t) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            put(x, r.y + t);
            put(x, r.y + r.height - 1 - t);
        }
        for (int y = r.y; y < r.y + r.height; ++y) {
            put(r.x + t, y);
            put(r.x + r.width - 1 - t, y);
        }
    }
}

int detect(const std::vector<std::string>& args) {
    DetectOptions o;
    if (auto error = parse(args, o)) return usage_error(*error);
    auto text = read_text(o.cascade);
    if (!text) return fail("cannot read " + o.cascade);
    zc::CHaarLike model;
    if (model.read(*text) < 0)
        return fail(o.cascade + ": no cascade in it (no stage read, or a feature with more "
                                "than three rectangles); zyta-cascade convert turns the other "
                                "layout into this one");
    if (model.cascade(0).window_width <= 2 || model.cascade(0).window_height <= 2)
        return fail(o.cascade + ": the cascade has no usable window size (no <size> before "
                                "<stages>); a file of the other layout needs zyta-cascade "
                                "convert first");
    std::string error;
    zc::Image image = zc::read_image_file(o.image, error);
    if (image.pixels.empty()) return fail(error);
    const std::vector<uint8_t> gray = zc::gray_pixels(image, o.gray);
    const zc::Region whole{0, 0, image.width, image.height};

    std::vector<zc::HitRect> hits;
    auto run = [&]() -> bool {
        model.prepare_frame(gray.data(), image.width, image.height);
        if (o.region && !model.set_search_region(&*o.region)) return false;
        if (o.variant != 0) model.prepare_variant(o.variant, gray.data(), o.region.value_or(whole));
        hits.clear();
        model.detect(hits, 0, o.variant, o.min, o.max, o.neighbours, o.scale);
        return true;
    };
    if (!run())
        return fail("the region must lie inside the picture (0,0," + std::to_string(image.width) +
                    "," + std::to_string(image.height) + ")");
    if (o.repeat > 0) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < o.repeat; ++i) run();
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "%.3f ms per detection (%d runs)\n", took.count() / o.repeat,
                     o.repeat);
    }
    for (const auto& h : hits)
        std::printf("{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d}\n", h.x, h.y, h.width, h.height);

    if (!o.draw.empty()) {
        zc::Image out = image;
        if (out.channels == 1) {
            out.channels = 3;
            out.pixels.resize(image.pixels.size() * 3);
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                out.pixels[3 * i] = out.pixels[3 * i + 1] = out.pixels[3 * i + 2] = image.pixels[i];
        }
        for (const auto& h : hits) draw_frame(out, h);
        if (!zc::write_png_file(o.draw, out, error)) return fail(error);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (args.empty()) return usage_error("no command given");
    std::string command = args.front();
    args.erase(args.begin());
    if (command == "convert") return convert(args);
    if (command == "detect") return detect(args);
    return usage_error("unknown command '" + command + "'");
}
