/*
 * Reads and writes the JSON-lines labels files, loads pictures as the engine's gray images, places
 * detector windows around labelled boxes and resizes pictures by area averaging. read_labels
 * resolves image names against the labels file's folder, and label_line writes the same form back.
 * The window helpers work in image coordinates; their boxes feed resample_window, which reads a
 * fractional integral image so a window anywhere is averaged exactly into a fixed-size patch.
 * scale_image resizes a whole picture with separable per-axis taps.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <zyta/cascade/image_file.h>
#include <zyta/cascade/training/labelled_images.h>
#include <zyta/file_contents.h>

namespace zyta::cascade::training {

// Overlap sides come out zero or negative for boxes apart or only touching, giving 0; for
// [0,0,2,2] and [1,0,3,2] the overlap is 1 x 2 = 2 and the union 4 + 4 - 2 = 6, so 1/3.
double intersection_over_union(const Box& a, const Box& b) {
    const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (w <= 0 || h <= 0) return 0;
    const double inter = w * h;
    const double uni = a.width() * a.height() + b.width() * b.height() - inter;
    return uni > 0 ? inter / uni : 0;
}

// Either every line is valid and all pictures come back in file order, or nothing comes back; the
// line number counts blank lines too, so it matches the file's own lines.
std::optional<std::vector<LabelledImage>> read_labels(const std::string& labels_path,
                                                      std::string& error) {
    std::string reason;
    const auto text = platform::read_file_text(labels_path, reason);
    if (!text) {
        error = "cannot read " + labels_path + " (" + reason + ")";
        return std::nullopt;
    }
    std::istringstream in(*text);
    const std::filesystem::path folder = std::filesystem::path(labels_path).parent_path();
    std::vector<LabelledImage> out;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Lines of only spaces, tabs or a carriage return are skipped, which also tolerates CRLF
        // line ends.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto where = [&] { return labels_path + ":" + std::to_string(number) + ": "; };
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("image") || !j["image"].is_string()) {
            error = where() + "expected {\"image\": \"FILE\", \"boxes\": [[l, t, r, b], ...]}";
            return std::nullopt;
        }
        LabelledImage item;
        // std::filesystem's operator/ keeps an absolute image name as it is.
        item.path = (folder / j["image"].get<std::string>()).string();
        // A missing boxes key leaves the list empty, the same as a picture without the object.
        if (j.contains("boxes")) {
            const auto& boxes = j["boxes"];
            if (!boxes.is_array()) {
                error = where() + "boxes must be a list";
                return std::nullopt;
            }
            for (const auto& b : boxes) {
                if (!b.is_array() || b.size() != 4 || !b[0].is_number() || !b[1].is_number() ||
                    !b[2].is_number() || !b[3].is_number()) {
                    error = where() + "a box is [left, top, right, bottom]";
                    return std::nullopt;
                }
                Box box{b[0].get<double>(), b[1].get<double>(), b[2].get<double>(),
                        b[3].get<double>()};
                // Written as negated comparisons so NaN coordinates fail too; zero-width or
                // zero-height boxes are refused.
                if (!(box.right > box.left) || !(box.bottom > box.top) ||
                    !std::isfinite(box.right) || !std::isfinite(box.bottom) ||
                    !std::isfinite(box.left) || !std::isfinite(box.top)) {
                    error = where() + "a box needs right > left and bottom > top";
                    return std::nullopt;
                }
                item.boxes.push_back(box);
            }
        }
        if (j.contains("centres")) {
            const auto& centres = j["centres"];
            // Checked against the boxes already read: one centre per box, and an empty list when
            // there are no boxes.
            if (!centres.is_array() || centres.size() != item.boxes.size()) {
                error = where() + "centres must be a list with one [x, y] per box";
                return std::nullopt;
            }
            for (const auto& c : centres) {
                if (!c.is_array() || c.size() != 2 || !c[0].is_number() || !c[1].is_number() ||
                    !std::isfinite(c[0].get<double>()) || !std::isfinite(c[1].get<double>())) {
                    error = where() + "a centre is [x, y]";
                    return std::nullopt;
                }
                item.centres.push_back({c[0].get<double>(), c[1].get<double>()});
            }
        }
        if (j.contains("depths")) {
            const auto& depths = j["depths"];
            if (!depths.is_array() || depths.size() != item.boxes.size()) {
                error = where() + "depths must be a list with one distance (mm) per box";
                return std::nullopt;
            }
            for (const auto& d : depths) {
                // Accepts only distances strictly between 0 and 1e6 mm; NaN fails both
                // comparisons.
                if (!d.is_number() || !(d.get<double>() > 0) || !(d.get<double>() < 1e6)) {
                    error = where() + "a depth is a distance in mm above 0";
                    return std::nullopt;
                }
                item.depths.push_back(d.get<double>());
            }
        }
        out.push_back(std::move(item));
    }
    return out;
}

// boxes is always written, even empty. read_labels accepts the line back only when each non-empty
// centres or depths list has one entry per box.
std::string label_line(const std::string& image, const std::vector<Box>& boxes,
                       const std::vector<Point>& centres, const std::vector<double>& depths) {
    nlohmann::json j;
    j["image"] = image;
    j["boxes"] = nlohmann::json::array();
    for (const Box& b : boxes) j["boxes"].push_back({b.left, b.top, b.right, b.bottom});
    if (!centres.empty()) {
        j["centres"] = nlohmann::json::array();
        for (const Point& c : centres) j["centres"].push_back({c.x, c.y});
    }
    if (!depths.empty()) j["depths"] = depths;
    return j.dump();
}

GrayImage load_gray_image(const std::string& path, std::string& error) {
    Image image = read_image_file(path, error);
    GrayImage out;
    // A failed read leaves the pixels empty, so the caller gets a 0 x 0 image with the error
    // read_image_file reported.
    if (image.pixels.empty()) return out;
    out.width = image.width;
    out.height = image.height;
    out.pixels = gray_pixels(image, GrayFrom::Blue);
    return out;
}

Box object_window(const Box& box, double aspect, double margin) {
    // Only the narrower side grows to reach the aspect, so the box is always held whole: a 40 x 80
    // box at aspect 0.75 becomes 60 x 80, and margin 1.2 makes that 72 x 96, still centred.
    double w = box.width(), h = box.height();
    if (w < h * aspect)
        w = h * aspect;
    else
        h = w / aspect;
    w *= margin;
    h *= margin;
    const double cx = (box.left + box.right) / 2;
    const double cy = (box.top + box.bottom) / 2;
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

Box framed_window(const Box& box, const Point* centre, double aspect, const Framing& framing) {
    if (framing.scale <= 0) return object_window(box, aspect);
    // The height follows the longer side: a 60 x 100 box at scale 1.5 and aspect 1 gives a 150 x
    // 150 window; with anchor 0.6 and the palm at y = 200 its top is 110 and its bottom 260.
    const double h = framing.scale * std::max(box.width(), box.height());
    const double w = h * aspect;
    const double cx = centre ? centre->x : (box.left + box.right) / 2;
    const double cy = centre ? centre->y : (box.top + box.bottom) / 2;
    const double top = cy - framing.anchor * h;
    return {cx - w / 2, top, cx + w / 2, top + h};
}

Box scaled_about_centre(const Box& window, double factor) {
    const double cx = (window.left + window.right) / 2, cy = (window.top + window.bottom) / 2;
    const double w = window.width() * factor, h = window.height() * factor;
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

namespace {

// Sum of the image over [0, x) x [0, y) for fractional x, y: the integral image read with
// bilinear interpolation, which is exact area coverage for a box filter.
class AreaSums {
public:
    // Row 0 and column 0 stay zero, so at(x, y) holds the sum of the x by y pixels above and left
    // of it; each entry adds the running row sum to the entry above.
    explicit AreaSums(const GrayImage& image)
        : w_(image.width), h_(image.height), sums_(std::size_t(w_ + 1) * std::size_t(h_ + 1)) {
        for (int y = 0; y < h_; ++y) {
            double row = 0;
            for (int x = 0; x < w_; ++x) {
                row += image.pixels[std::size_t(y) * std::size_t(w_) + std::size_t(x)];
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }
    // Within one pixel the integral grows bilinearly in x and y, so interpolating the four corner
    // entries is exact. Coordinates are clamped to the image, and x0 is capped at w - 1 so x = w
    // reads column w with fx = 1.
    double sum(double x, double y) const {
        x = std::clamp(x, 0.0, double(w_));
        y = std::clamp(y, 0.0, double(h_));
        const int x0 = std::min(int(x), w_ - 1), y0 = std::min(int(y), h_ - 1);
        const double fx = x - x0, fy = y - y0;
        const double a = get(x0, y0), b = get(x0 + 1, y0), c = get(x0, y0 + 1),
                     d = get(x0 + 1, y0 + 1);
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    }
    // Inclusion and exclusion of the four corner sums gives the pixel mass inside [l, r) x [t, b).
    double box(double l, double t, double r, double b) const {
        return sum(r, b) - sum(l, b) - sum(r, t) + sum(l, t);
    }

private:
    double& at(int x, int y) {
        return sums_[std::size_t(y) * std::size_t(w_ + 1) + std::size_t(x)];
    }
    double get(int x, int y) const {
        return sums_[std::size_t(y) * std::size_t(w_ + 1) + std::size_t(x)];
    }
    int w_, h_;
    std::vector<double> sums_;
};

void resample(const AreaSums& sums, const Box& win, int out_w, int out_h, uint8_t* out) {
    // Each output pixel averages an sx by sy patch: a 48 x 48 window into 24 x 24 averages 2 x 2
    // source pixels, and partly covered pixels count by their covered share.
    const double sx = win.width() / out_w, sy = win.height() / out_h;
    const double area = sx * sy;
    for (int y = 0; y < out_h; ++y) {
        const double t = win.top + y * sy;
        for (int x = 0; x < out_w; ++x) {
            const double l = win.left + x * sx;
            const double v = sums.box(l, t, l + sx, t + sy) / area;
            out[std::size_t(y) * std::size_t(out_w) + std::size_t(x)] =
                uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    }
}

} // namespace

bool resample_window(const GrayImage& image, const Box& win, int out_w, int out_h, uint8_t* out) {
    // The 1e-9 slack lets windows ending exactly on the image edge pass despite rounding; the
    // negated size tests also refuse NaN sizes. The integral table is rebuilt on every call.
    if (image.width <= 0 || win.left < -1e-9 || win.top < -1e-9 || win.right > image.width + 1e-9 ||
        win.bottom > image.height + 1e-9 || !(win.width() > 0) || !(win.height() > 0))
        return false;
    resample(AreaSums(image), win, out_w, out_h, out);
    return true;
}

namespace {

// Area-averaging taps along one axis: output cell i covers source [i k, (i + 1) k) with
// k = source / output length; each source pixel counts by how much of it is covered.
// Cell i uses taps first[i] .. first[i + 1] - 1.
struct AxisTaps {
    std::vector<int> first, source;
    std::vector<float> weight;
};

// Source 5 into output 2 gives k = 2.5: cell 0 takes pixels 0, 1, 2 at 0.4, 0.4, 0.2 and cell 1
// takes 2, 3, 4 at 0.2, 0.4, 0.4, so each cell's weights sum to 1. When enlarging, k < 1 and a
// cell takes one pixel at weight 1 unless it straddles a pixel edge.
AxisTaps axis_taps(int source, int output) {
    AxisTaps a;
    const double k = double(source) / output;
    for (int i = 0; i < output; ++i) {
        a.first.push_back(int(a.source.size()));
        const double lo = i * k, hi = std::min(double(source), (i + 1) * k);
        for (int s = int(lo); s < source && s < hi; ++s) {
            a.source.push_back(s);
            a.weight.push_back(float((std::min(hi, s + 1.0) - std::max(lo, double(s))) / k));
        }
    }
    a.first.push_back(int(a.source.size()));
    return a;
}

} // namespace

GrayImage scale_image(const GrayImage& image, double scale) {
    GrayImage out;
    // Sizes are rounded and at least 1: 640 x 480 at 0.3 gives 192 x 144.
    out.width = std::max(1, int(std::lround(image.width * scale)));
    out.height = std::max(1, int(std::lround(image.height * scale)));
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    const AxisTaps ax = axis_taps(image.width, out.width);
    const AxisTaps ay = axis_taps(image.height, out.height);
    // Every source row to the output width first, then down the columns.
    std::vector<float> across(std::size_t(out.width) * std::size_t(image.height));
    // First pass: each source row reduced to the output width, kept as floats so nothing is
    // rounded between passes.
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixels.data() + std::size_t(y) * std::size_t(image.width);
        float* dst = across.data() + std::size_t(y) * std::size_t(out.width);
        for (int x = 0; x < out.width; ++x) {
            float v = 0;
            for (int t = ax.first[std::size_t(x)]; t < ax.first[std::size_t(x) + 1]; ++t)
                v += ax.weight[std::size_t(t)] * src[ax.source[std::size_t(t)]];
            dst[x] = v;
        }
    }
    std::vector<float> line(std::size_t(out.width));
    // Second pass: each output row sums the reduced rows its taps name, then rounds and clamps to
    // a byte once.
    for (int y = 0; y < out.height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        for (int t = ay.first[std::size_t(y)]; t < ay.first[std::size_t(y) + 1]; ++t) {
            const float w = ay.weight[std::size_t(t)];
            const float* src =
                across.data() + std::size_t(ay.source[std::size_t(t)]) * std::size_t(out.width);
            for (int x = 0; x < out.width; ++x) line[std::size_t(x)] += w * src[x];
        }
        uint8_t* dst = out.pixels.data() + std::size_t(y) * std::size_t(out.width);
        for (int x = 0; x < out.width; ++x)
            dst[x] = uint8_t(std::clamp(std::lround(line[std::size_t(x)]), 0L, 255L));
    }
    return out;
}

} // namespace zyta::cascade::training
