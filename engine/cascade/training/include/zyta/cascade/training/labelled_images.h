// Labelled image sets: a folder with a labels file of JSON lines, one per picture,
//   {"image": "000001.png", "boxes": [[left, top, right, bottom], ...],
//    "centres": [[x, y], ...], "depths": [mm, ...]}
// (paths relative to the labels file, right and bottom exclusive; no boxes: a picture
// without the object; centres and depths, when given, one per box: where the palm's centre
// is, in pixels, and how far the hand is from the camera, in millimetres), and the gray
// pictures the engine works on (a colour picture's blue bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zyta::cascade::training {

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const Box&) const = default;
};

double intersection_over_union(const Box& a, const Box& b);

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct LabelledImage {
    std::string path; // as a full path
    std::vector<Box> boxes;
    std::vector<Point> centres; // empty (not known) or one per box
    std::vector<double> depths; // empty (not known) or one per box, mm
};

// Reads a labels file; on failure nothing and `error` names the line and what is wrong.
std::optional<std::vector<LabelledImage>> read_labels(const std::string& labels_path,
                                                      std::string& error);
// One line of a labels file for `image` (written as given; centres and depths left out when
// empty).
std::string label_line(const std::string& image, const std::vector<Box>& boxes,
                       const std::vector<Point>& centres = {},
                       const std::vector<double>& depths = {});

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // rows top first
};

// A picture file as the engine's gray image; empty with `error` set on failure.
GrayImage load_gray_image(const std::string& path, std::string& error);

// The window the detector is trained to report for a labelled box: the smallest rectangle
// of the detector window's shape (`aspect` = width / height) centred on the box that holds
// it, times `margin`.
Box object_window(const Box& box, double aspect, double margin = 1.0);

// How a detector frames a hand: its window (of the detector's shape) is `scale` times the
// hand box's longer side high and lies so that the palm's centre is in its middle across and
// `anchor` of its height down, which is where the engine takes a detected hand's centre to
// be. Scale 0 frames as object_window does (the box alone, centred).
struct Framing {
    double scale = 0;
    double anchor = 0.5;
};

// The window `framing` puts around a hand with box `box` and palm centre `centre` (the box's
// centre when not known), for a detector window of `aspect` (width / height).
Box framed_window(const Box& box, const Point* centre, double aspect, const Framing& framing);

// `window` scaled by `factor` about its centre.
Box scaled_about_centre(const Box& window, double factor);

// Area-averages the window (x, y, size w x h in image pixels, fractional) into `out` of
// out_w x out_h pixels. False (and nothing written) when the window leaves the image.
bool resample_window(const GrayImage& image, const Box& window, int out_w, int out_h, uint8_t* out);

// The image scaled by `scale` (< 1 shrinks) with area averaging.
GrayImage scale_image(const GrayImage& image, double scale);

} // namespace zyta::cascade::training
