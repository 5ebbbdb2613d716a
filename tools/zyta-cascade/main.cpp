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
#include <zyta/cascade/training/detection_measure.h>
#include <zyta/file_contents.h>
#include <zyta/sim/scene_source.h>
#include <zyta/text_numbers.h>

namespace {

namespace zc = zyta::cascade;

// Printed for --help or -h anywhere on the command line. The parsing below does not read this
// text, so its stated defaults and ranges must be changed along with the checks.
const char kUsage[] =
    "usage: zyta-cascade convert IN OUT\n"
    "       zyta-cascade detect --cascade FILE --image FILE [OPTIONS]\n"
    "       zyta-cascade eval --cascade FILE (--labels LABELS | --scene NAME)... [OPTIONS]\n"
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
    "  --draw OUT.png       also save the picture with the detections drawn in red\n"
    "\n"
    "eval      runs one cascade over labelled pictures and scenes and prints, per source and\n"
    "          in total, one JSON line: pictures, hands, found, detection_rate,\n"
    "          false_detections, false_per_picture (and on pictures without hands). A hand\n"
    "          is found when a detection overlaps its box with intersection over union of\n"
    "          at least 0.5; a detection overlapping no hand that much is false.\n"
    "  --labels LABELS      JSON lines {\"image\": FILE, \"boxes\": [[l, t, r, b], ...]}\n"
    "  --scene NAME         an emulated scene (builtin:NAME or file:PATH.json) against its\n"
    "                       ground truth, 320 x 240, one frame every --every ms (100) for\n"
    "                       one loop or --frames N frames\n"
    "  --look webcam|masked the scene's picture as the webcam library sees it (default) or\n"
    "                       with everything beyond --far MM (1500) white\n"
    "  --min, --max, --neighbours, --scale, --variant as for detect (default --min 40,40\n"
    "                       --max 180,180); --iou R changes the overlap needed (0.5)\n"
    "  --hand-sizes A,B     measure only hands whose box's longer side is A to B pixels\n"
    "                       (the sizes a search plan is meant for); others count neither\n"
    "                       as hands nor, when found, as false detections\n"
    "  --framing S,A        the window the cascade reports for a hand: S times its box's\n"
    "                       longer side high, of the cascade's shape, the palm centre\n"
    "                       (labels' \"centres\") in its middle across and A of its height\n"
    "                       down; a hand is found when a detection overlaps that window.\n"
    "                       Found hands with a palm centre also give the error of the\n"
    "                       engine's centre rule (detection's middle, A down): centre_*\n"
    "  --plan full|depth|both  search the whole picture with --min .. --max (full), or\n"
    "                       each hand with a depth (labels' \"depths\", mm) in a region\n"
    "                       around it with the window sizes the engine plans for that\n"
    "                       depth (depth), or both, one line each (default full)\n";

// Runtime failures such as an unreadable file or a bad cascade exit with status 1; command-line
// mistakes go through usage_error and exit with 2.
int fail(const std::string& message) {
    std::fprintf(stderr, "zyta-cascade: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zyta-cascade: %s\n(zyta-cascade --help shows how to use it)\n",
                 message.c_str());
    return 2;
}

// The file's text; on failure `error` says which file and why.
std::optional<std::string> read_text(const std::string& path, std::string& error) {
    // read_file_text fills `error` with the reason; this wraps it with the path so the message
    // names the file.
    auto text = zyta::platform::read_file_text(path, error);
    if (!text) error = "cannot read " + path + " (" + error + ")";
    return text;
}

// "A,B,..." with exactly `count` whole numbers.
std::optional<std::vector<int>> numbers(const std::string& text, std::size_t count) {
    std::vector<int> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t comma = text.find(',', pos);
        // For the last piece `comma` is npos, so `comma - pos` is huge and substr takes the rest
        // of the text.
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
    // Exactly two arguments: the input path, then the output path.
    if (args.size() != 2) return usage_error("convert needs IN and OUT");
    std::string read_error;
    auto text = read_text(args[0], read_error);
    if (!text) return fail(read_error);
    // The result is a variant holding either the converted text or a ConversionError with a
    // message.
    auto result = zc::convert_cascade_layout(*text);
    if (auto* error = std::get_if<zc::ConversionError>(&result))
        return fail(args[0] + ": " + error->message);
    // trunc replaces any existing output file. A failed open leaves the stream failed, so the
    // single check after writing catches both open and write failures.
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out << std::get<std::string>(result);
    if (!out) return fail("cannot write " + args[1]);
    return 0;
}

// Holds the detect options with their defaults. A min or max of {0, 0} is the "none" of the usage
// text, and repeat 0 means no timing.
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
            // Negative sizes are rejected; zero stays allowed because {0, 0} stands for no limit.
            if (!n || (*n)[0] < 0 || (*n)[1] < 0) return a + " takes W,H (two whole numbers)";
            (a == "--min" ? o.min : o.max) = {(*n)[0], (*n)[1]};
        } else if (a == "--neighbours") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 0 || *n > 10000) return "--neighbours takes a whole number from 0";
            o.neighbours = int(*n);
        } else if (a == "--scale") {
            auto s = zyta::platform::parse_double(v);
            // Written as !(s > 1.0) so that NaN is rejected along with values of 1 or below.
            if (!s || !(*s > 1.0) || *s > 10.0) return "--scale takes a number above 1 (up to 10)";
            o.scale = float(*s);
        } else if (a == "--variant") {
            auto n = zyta::platform::parse_int(v);
            // Accepts values from 0 up to one less than kVariantCount.
            if (!n || *n < 0 || *n >= zc::kVariantCount) return "--variant takes 0..10";
            o.variant = int(*n);
        } else if (a == "--region") {
            auto n = numbers(v, 4);
            if (!n) return "--region takes L,T,R,B (four whole numbers)";
            // The rectangle is not checked against the picture here; detect does that through
            // set_search_region.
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
    // The required options are checked only after the loop, so they may appear in any order.
    if (o.cascade.empty()) return "detect needs --cascade FILE";
    if (o.image.empty()) return "detect needs --image FILE";
    return std::nullopt;
}

// Outlines a hit two pixels thick, drawn inward from its edges. Each pixel gets its first two
// bytes set to 0 and its third to 255, which the usage text calls red; `image` must already have
// three channels.
void draw_frame(zc::Image& image, const zc::HitRect& r) {
    auto put = [&](int x, int y) {
        // Pixels outside the picture are skipped, so hits touching the border are clipped instead
        // of writing out of range.
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 3];
        p[0] = 0;
        p[1] = 0;
        p[2] = 255;
    };
    // t = 0 and 1 draw the outer and inner ring. For a 10 x 10 hit at (5,5), these are rows 5, 6,
    // 13, 14 and columns 5, 6, 13, 14.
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

// Loads and checks the cascade, loads the picture, and builds one gray image. It then runs the
// search once, optionally times repeats, prints the hits, and optionally saves a drawing.
int detect(const std::vector<std::string>& args) {
    DetectOptions o;
    if (auto error = parse(args, o)) return usage_error(*error);
    std::string read_error;
    auto text = read_text(o.cascade, read_error);
    if (!text) return fail(read_error);
    zc::CHaarLike model;
    // read reports a negative value when it found no cascade it can use.
    if (model.read(*text) < 0)
        return fail(o.cascade + ": no cascade in it (no stage read, or a feature with more "
                                "than three rectangles); zyta-cascade convert turns the other "
                                "layout into this one");
    // A window of 2 or less in either direction is taken as the missing <size> that the other
    // layout leaves out.
    if (model.cascade(0).window_width <= 2 || model.cascade(0).window_height <= 2)
        return fail(o.cascade + ": the cascade has no usable window size (no <size> before "
                                "<stages>); a file of the other layout needs zyta-cascade "
                                "convert first");
    std::string error;
    zc::Image image = zc::read_image_file(o.image, error);
    // An empty pixel buffer is how read_image_file signals failure; `error` then holds the reason.
    if (image.pixels.empty()) return fail(error);
    // Rejects pictures too large for the integral images before any frame is prepared.
    if (!zc::integrals_fit(image.width, image.height))
        return fail(o.image + ": " + zc::integrals_size_error(image.width, image.height));
    // The gray image is built once, outside `run`, so the repeats below time only frame
    // preparation and search.
    const std::vector<uint8_t> gray = zc::gray_pixels(image, o.gray);
    // The variant is prepared over the whole picture when no --region is given.
    const zc::Region whole{0, 0, image.width, image.height};

    std::vector<zc::HitRect> hits;
    // Repeats the engine's full per-frame sequence: prepare the frame, set the region, prepare the
    // variant, then search. It returns false only when the region is refused.
    auto run = [&]() -> bool {
        model.prepare_frame(gray.data(), image.width, image.height);
        if (o.region && !model.set_search_region(&*o.region)) return false;
        if (o.variant != 0) model.prepare_variant(o.variant, gray.data(), o.region.value_or(whole));
        // Cleared on each run so repeated runs do not pile up; the printed hits are those of the
        // last run.
        hits.clear();
        // Searches with cascade 0 of the model, using the chosen variant, size limits, neighbour
        // count and scale step.
        model.detect(hits, 0, o.variant, o.min, o.max, o.neighbours, o.scale);
        return true;
    };
    // Only this first run's result is checked; the repeats use the same region, so they are not
    // checked again.
    if (!run())
        return fail("the region must lie inside the picture (0,0," + std::to_string(image.width) +
                    "," + std::to_string(image.height) + ")");
    // The timed loop runs after the checked run, so --repeat N searches N + 1 times in all. The
    // printed time is the average of the N timed runs.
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
        // Drawing goes on a copy. A gray picture is widened to three channels by repeating each
        // byte, so draw_frame can write colour.
        zc::Image out = image;
        if (out.channels == 1) {
            out.channels = 3;
            out.pixels.resize(image.pixels.size() * 3);
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                out.pixels[3 * i] = out.pixels[3 * i + 1] = out.pixels[3 * i + 2] = image.pixels[i];
        }
        for (const auto& h : hits) draw_frame(out, h);
        // write_png_file reports a failure through `error`, which then becomes the exit message.
        if (!zc::write_png_file(o.draw, out, error)) return fail(error);
    }
    return 0;
}

// Holds the eval options. full and planned come from --plan, and frames 0 means one loop of each
// scene. The detect parameters start from DetectParameters' own defaults, which the usage text
// quotes as --min 40,40 and --max 180,180.
struct EvalOptions {
    std::string cascade;
    std::vector<std::string> labels, scenes;
    zyta::cascade::training::DetectParameters detect;
    bool full = true, planned = false;
    int every_ms = 100;
    int frames = 0;
    bool masked = false;
    int far_mm = 1500;
};

// Formats one JSON line for a tally. The centre fields are appended only when some found hand had
// a palm centre and the first part fit in the 768-byte buffer.
std::string tally_json(const std::string& source, const char* search,
                       const zyta::cascade::training::DetectionTally& t) {
    char buf[768];
    int n = std::snprintf(buf, sizeof buf,
                          "{\"source\":\"%s\",\"search\":\"%s\",\"pictures\":%d,\"hands\":%d,"
                          "\"found\":%d,\"detection_rate\":%.4f,\"false_detections\":%d,"
                          "\"false_per_picture\":%.4f,\"pictures_without_hands\":%d,"
                          "\"false_on_those\":%d",
                          source.c_str(), search, t.pictures, t.objects, t.found,
                          t.detection_rate(), t.false_detections, t.false_per_picture(),
                          t.pictures_without_objects, t.false_on_empty);
    const auto c = zyta::cascade::training::summarise(t.centre_errors);
    // snprintf returns the length it wanted to write. Checking n against the buffer size keeps buf
    // + n inside the buffer before appending.
    if (c.count > 0 && n > 0 && std::size_t(n) < sizeof buf)
        n += std::snprintf(buf + n, sizeof buf - std::size_t(n),
                           ",\"centre_count\":%d,\"centre_dx\":%.2f,\"centre_dy\":%.2f,"
                           "\"centre_sd_x\":%.2f,\"centre_sd_y\":%.2f,\"centre_median\":%.2f",
                           c.count, c.mean_x, c.mean_y, c.sd_x, c.sd_y, c.median);
    // The closing brace is added outside the buffer, so even a truncated line still ends as an
    // object.
    return std::string(buf) + "}";
}

// The tallies of one source: the whole-picture search and the search planned by depth.
struct SourceTally {
    // full and planned are filled only when the matching search is enabled by --plan; the other
    // stays empty and is never printed.
    zyta::cascade::training::DetectionTally full, planned;
};

// Measures one picture once for each enabled search. It copies the parameters and switches
// plan_by_depth between the two calls, so `o` itself is never changed.
void measure_into(zyta::cascade::CHaarLike& model, const zyta::cascade::training::GrayImage& image,
                  const zyta::cascade::training::LabelledImage& item, const EvalOptions& o,
                  SourceTally& t) {
    namespace zt = zyta::cascade::training;
    zt::DetectParameters p = o.detect;
    if (o.full) {
        p.plan_by_depth = false;
        t.full.add(zt::measure_picture(model, image, item, p));
    }
    if (o.planned) {
        p.plan_by_depth = true;
        t.planned.add(zt::measure_picture(model, image, item, p));
    }
}

void print_tally(const std::string& source, const EvalOptions& o, const SourceTally& t) {
    if (o.full) std::printf("%s\n", tally_json(source, "full", t.full).c_str());
    if (o.planned) std::printf("%s\n", tally_json(source, "depth", t.planned).c_str());
}

// Parses the options, then measures every labels file and every scene in the order given. It
// prints one line per source and search, then a total line that sums them all.
int eval(const std::vector<std::string>& args) {
    namespace zt = zyta::cascade::training;
    EvalOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // As in parse, every option needs a value; --labels and --scene may be repeated and are
        // collected in order.
        if (i + 1 >= args.size()) return usage_error(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--cascade")
            o.cascade = v;
        else if (a == "--labels")
            o.labels.push_back(v);
        else if (a == "--scene")
            o.scenes.push_back(v);
        else if (a == "--min" || a == "--max") {
            auto n = numbers(v, 2);
            if (!n || (*n)[0] < 0 || (*n)[1] < 0)
                return usage_error(a + " takes W,H (two whole numbers)");
            (a == "--min" ? o.detect.min_size : o.detect.max_size) = {(*n)[0], (*n)[1]};
        } else if (a == "--neighbours") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 0 || *n > 10000)
                return usage_error("--neighbours takes a whole number from 0");
            o.detect.min_neighbours = int(*n);
        } else if (a == "--scale") {
            auto d = zyta::platform::parse_double(v);
            if (!d || !(*d > 1.0) || *d > 10.0)
                return usage_error("--scale takes a number above 1 (up to 10)");
            o.detect.scale = float(*d);
        } else if (a == "--variant") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 0 || *n >= zc::kVariantCount)
                return usage_error("--variant takes 0..10");
            o.detect.variant = int(*n);
        } else if (a == "--iou") {
            auto d = zyta::platform::parse_double(v);
            // The negated test also rejects NaN, so only values above 0 and at most 1 pass.
            if (!d || !(*d > 0) || *d > 1) return usage_error("--iou takes a number in (0, 1]");
            o.detect.min_overlap = *d;
        } else if (a == "--hand-sizes") {
            auto n = numbers(v, 2);
            // MIN <= MAX is required, so for example 60,40 is refused.
            if (!n || (*n)[0] < 0 || (*n)[1] < (*n)[0])
                return usage_error("--hand-sizes takes MIN,MAX (whole numbers, MIN <= MAX)");
            o.detect.min_object = (*n)[0];
            o.detect.max_object = (*n)[1];
        } else if (a == "--framing") {
            // Splits at the first comma; without one, anchor stays empty and the option is
            // rejected. "1.5,0.3" gives a window 1.5 times the hand's longer side, with the palm
            // centre 0.3 of its height down.
            const auto comma = v.find(',');
            auto scale = zyta::platform::parse_double(v.substr(0, comma));
            auto anchor = comma == std::string::npos
                              ? std::nullopt
                              : zyta::platform::parse_double(v.substr(comma + 1));
            if (!scale || !anchor || !(*scale >= 0.5) || !(*scale <= 4) || !(*anchor >= 0) ||
                !(*anchor <= 1))
                return usage_error("--framing takes S,A: S from 0.5 to 4, A from 0 to 1");
            o.detect.framing = {*scale, *anchor};
        } else if (a == "--plan") {
            // full sets full only; depth sets planned only; both sets both flags.
            if (v != "full" && v != "depth" && v != "both")
                return usage_error("--plan takes full, depth or both");
            o.full = v != "depth";
            o.planned = v != "full";
        } else if (a == "--every") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 1 || *n > 3600000) return usage_error("--every takes 1 to 3600000 ms");
            o.every_ms = int(*n);
        } else if (a == "--frames") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 1 || *n > 1000000) return usage_error("--frames takes 1 to 1000000");
            o.frames = int(*n);
        } else if (a == "--look") {
            if (v != "webcam" && v != "masked") return usage_error("--look takes webcam or masked");
            o.masked = v == "masked";
        } else if (a == "--far") {
            auto n = zyta::platform::parse_int(v);
            if (!n || *n < 1 || *n > 20000) return usage_error("--far takes 1 to 20000 mm");
            o.far_mm = int(*n);
        } else
            return usage_error("unknown option " + a);
    }
    if (o.cascade.empty()) return usage_error("eval needs --cascade FILE");
    if (o.labels.empty() && o.scenes.empty())
        return usage_error("eval needs --labels LABELS or --scene NAME");
    std::string read_error;
    auto text = read_text(o.cascade, read_error);
    if (!text) return fail(read_error);
    zc::CHaarLike model;
    // Unlike detect, no window-size check is made here.
    if (model.read(*text) < 0) return fail(o.cascade + ": no cascade in it");
    SourceTally total;
    std::string error;
    for (const std::string& labels : o.labels) {
        // read_labels returns nothing on failure and fills `error`.
        auto items = zt::read_labels(labels, error);
        if (!items) return fail(error);
        SourceTally t;
        for (const auto& item : *items) {
            zt::GrayImage image = zt::load_gray_image(item.path, error);
            // Any unreadable or oversized picture ends the whole run. Lines already printed for
            // earlier sources stay on the output.
            if (image.pixels.empty()) return fail(error);
            if (!zc::integrals_fit(image.width, image.height))
                return fail(item.path + ": " + zc::integrals_size_error(image.width, image.height));
            measure_into(model, image, item, o, t);
        }
        // Each source's line is printed as soon as it is done, before its counts are added to the
        // total.
        print_tally(labels, o, t);
        total.full.add(t.full);
        total.planned.add(t.planned);
    }
    for (const std::string& name : o.scenes) {
        auto source = zyta::sim::make_scene_source(name, error);
        if (!source) return fail(error);
        const uint32_t loop = source->loop_ms();
        // The number of frames is --frames if given, or one loop divided by --every. A 6000 ms
        // loop every 100 ms gives 60; a loop of 0 counts as 4000 ms, giving 40; at least 1 frame
        // is always measured.
        const int frames = o.frames > 0
                               ? o.frames
                               : std::max(1, int((loop > 0 ? loop : 4000) / uint32_t(o.every_ms)));
        zyta::sim::SceneFrame frame;
        // Scenes are always rendered at 320 x 240, as the usage text states.
        zyta::sim::StreamMode mode{320, 240, zyta::sim::PixelFormat::YUY2};
        SourceTally t;
        zt::GrayImage image;
        for (int f = 0; f < frames; ++f) {
            // A scene that fails to give a frame, or gives anything other than a rendered frame,
            // stops the run.
            if (!source->frame_at(uint32_t(f * o.every_ms), mode, frame) ||
                frame.kind != zyta::sim::SceneFrame::Kind::Rendered)
                return fail(name + ": gives no rendered frames");
            image.width = frame.width;
            image.height = frame.height;
            image.pixels.resize(std::size_t(frame.width) * std::size_t(frame.height));
            for (std::size_t i = 0; i < image.pixels.size(); ++i) {
                const uint16_t d = frame.depth_mm[i];
                // The gray value is the first byte of each BGR triple, the blue byte. With masked,
                // a pixel with no depth (0) or one beyond --far becomes 255; at --far 1500, a
                // pixel at 1600 mm turns white.
                image.pixels[i] = o.masked && (d == 0 || d > o.far_mm) ? 255 : frame.bgr[3 * i];
            }
            zt::LabelledImage item;
            // Each ground-truth hand adds one entry to boxes, centres and depths, so the same
            // index refers to the same hand in all three.
            for (const auto& h : frame.truth.hands) {
                item.boxes.push_back({double(h.box.left), double(h.box.top), double(h.box.right),
                                      double(h.box.bottom)});
                item.centres.push_back({h.cx, h.cy});
                item.depths.push_back(double(h.depth_mm));
            }
            measure_into(model, image, item, o, t);
        }
        print_tally(name, o, t);
        total.full.add(t.full);
        total.planned.add(t.planned);
    }
    print_tally("total", o, total);
    return 0;
}

} // namespace

// --help or -h anywhere on the command line wins, even as the value of another option, and prints
// the usage with status 0.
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
    // The command is removed so that each subcommand sees only its own arguments.
    args.erase(args.begin());
    if (command == "convert") return convert(args);
    if (command == "detect") return detect(args);
    if (command == "eval") return eval(args);
    return usage_error("unknown command '" + command + "'");
}
