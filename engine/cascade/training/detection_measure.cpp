/*
 * Runs a cascade over one labelled picture and scores it, returning counts that
 * DetectionTally::add can sum across many pictures and summarise can condense. measure_picture
 * first decides which labelled boxes fall inside the measured size bounds and works out the window
 * each box should be reported as. It then prepares the model's frame (and variant), searches
 * either the whole picture or a depth-planned region around each hand, and matches hits to
 * expected windows by intersection over union. The boxes-only overload wraps the labelled one.
 */
#include <algorithm>
#include <cmath>
#include <zyta/cascade/training/detection_measure.h>
#include <zyta/engine/measures.h>

namespace zyta::cascade::training {

// Counts are summed, and centre errors are appended so summarise can work over all pictures at
// once.
void DetectionTally::add(const DetectionTally& o) {
    pictures += o.pictures;
    objects += o.objects;
    found += o.found;
    false_detections += o.false_detections;
    pictures_without_objects += o.pictures_without_objects;
    false_on_empty += o.false_on_empty;
    centre_errors.insert(centre_errors.end(), o.centre_errors.begin(), o.centre_errors.end());
}

namespace {

// Converts to left, top, right, bottom corners.
Box box_of(const HitRect& h) {
    return {double(h.x), double(h.y), double(h.x + h.width), double(h.y + h.height)};
}

// The engine's centre rule: the middle across, `anchor` of the height down, in whole pixels
// as the engine computes it (x + w/2 and y + 2h/3 or y + h/2, divisions truncating).
Point rule_centre(const HitRect& h, double anchor) {
    // The tiny epsilon keeps a product that lands just below a whole number, such as 90 × 2/3
    // coming out at 59.999…, from being floored one pixel short.
    const int down = int(std::floor(h.height * anchor + 1e-9));
    // Integer division truncates: a width of 41 puts the centre 20 pixels across.
    return {double(h.x + h.width / 2), double(h.y + down)};
}

void run(CHaarLike& model, const DetectParameters& p, const Region* region, WindowSize min_size,
         WindowSize max_size, std::vector<HitRect>& hits) {
    // The region must be set before detect. nullptr means the whole picture.
    model.set_search_region(region);
    model.detect(hits, p.cascade, p.variant, min_size, max_size, p.min_neighbours, p.scale);
}

} // namespace

DetectionTally measure_picture(CHaarLike& model, const GrayImage& image,
                               const LabelledImage& labels, const DetectParameters& p,
                               std::vector<HitRect>* detections) {
    DetectionTally t;
    t.pictures = 1;
    const std::size_t n = labels.boxes.size();
    // A box outside the size bounds stays unmeasured but still takes part in matching. Hits on it
    // are therefore not false detections, yet it never counts as found.
    std::vector<uint8_t> measured(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double side = std::max(labels.boxes[i].width(), labels.boxes[i].height());
        // The longer side decides. A 30×50 box with min_object 40 is measured, since 50 ≥ 40.
        if ((p.min_object > 0 && side < p.min_object) || (p.max_object > 0 && side > p.max_object))
            measured[i] = 0;
        else
            ++t.objects;
    }
    if (n == 0) t.pictures_without_objects = 1;

    // The window each hand is meant to be reported as.
    const HaarCascade& c = model.cascade(p.cascade);
    // The cascade's window aspect, so the framed window has the shape the detector reports.
    const double aspect = double(c.window_width) / c.window_height;
    std::vector<Box> expected(n);
    // Framing uses the palm centre when the labels carry centres.
    for (std::size_t i = 0; i < n; ++i)
        expected[i] = p.framing.scale > 0
                          ? framed_window(labels.boxes[i],
                                          labels.centres.empty() ? nullptr : &labels.centres[i],
                                          aspect, p.framing)
                          : labels.boxes[i];

    // The frame is prepared before any variant and before any detection reads it.
    model.prepare_frame(image.pixels.data(), image.width, image.height);
    if (p.variant != 0) {
        const Region whole{0, 0, image.width, image.height};
        model.prepare_variant(p.variant, image.pixels.data(), whole);
    }
    std::vector<HitRect> hits;
    // Per-hand search needs depths. This branch indexes depths for every box, so it must hold one
    // depth per box.
    if (p.plan_by_depth && !labels.depths.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            const Box& e = expected[i];
            // Grows the expected window by half its width and height on each side, clamped to the
            // picture. For example, left 100 and right 160 become 70 and 190.
            const Region r{std::max(0, int(std::floor(e.left - e.width() / 2))),
                           std::max(0, int(std::floor(e.top - e.height() / 2))),
                           std::min(image.width, int(std::ceil(e.right + e.width() / 2))),
                           std::min(image.height, int(std::ceil(e.bottom + e.height() / 2)))};
            const engine::WindowRange range =
                engine::window_sizes_for_depth(int(std::lround(labels.depths[i])), 1.0f);
            run(model, p, &r, {range.min, range.min}, {range.max, range.max}, hits);
        }
    } else {
        run(model, p, nullptr, p.min_size, p.max_size, hits);
    }
    // Clears the region so later detections on this model search the whole picture again.
    model.set_search_region(nullptr);

    std::vector<int> best(n, -1);
    std::vector<double> best_overlap(n, 0);
    // A hit may match several boxes. It counts as false only if it reaches min_overlap with none
    // of them.
    for (std::size_t k = 0; k < hits.size(); ++k) {
        const Box d = box_of(hits[k]);
        bool matched = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double o = intersection_over_union(d, expected[i]);
            if (o < p.min_overlap) continue;
            matched = true;
            // The comparison is strict, so on equal overlap the earlier hit stays the best.
            if (o > best_overlap[i]) best_overlap[i] = o, best[i] = int(k);
        }
        if (!matched) ++t.false_detections;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (best[i] < 0 || !measured[i]) continue;
        ++t.found;
        if (!labels.centres.empty()) {
            const Point rule = rule_centre(hits[std::size_t(best[i])],
                                           p.framing.scale > 0 ? p.framing.anchor : 0.5);
            // The error is the rule's point minus the labelled centre, so a positive y means the
            // rule lands below the palm.
            t.centre_errors.push_back({rule.x - labels.centres[i].x, rule.y - labels.centres[i].y});
        }
    }
    // Only pictures without any labelled box report their false detections here.
    if (n == 0) t.false_on_empty = t.false_detections;
    if (detections) *detections = hits;
    return t;
}

DetectionTally measure_picture(CHaarLike& model, const GrayImage& image,
                               const std::vector<Box>& labels, const DetectParameters& p,
                               std::vector<HitRect>* detections) {
    // Item has no centres or depths, so centre errors and the per-depth search are skipped.
    LabelledImage item;
    item.boxes = labels;
    return measure_picture(model, image, item, p, detections);
}

CentreErrorSummary summarise(const std::vector<Point>& errors) {
    CentreErrorSummary s;
    s.count = int(errors.size());
    // With no errors, every field stays zero.
    if (errors.empty()) return s;
    std::vector<double> lengths;
    for (const Point& e : errors) {
        s.mean_x += e.x;
        s.mean_y += e.y;
        lengths.push_back(std::hypot(e.x, e.y));
    }
    s.mean_x /= s.count;
    s.mean_y /= s.count;
    for (const Point& e : errors) {
        s.sd_x += (e.x - s.mean_x) * (e.x - s.mean_x);
        s.sd_y += (e.y - s.mean_y) * (e.y - s.mean_y);
    }
    // Population standard deviation: the sum is divided by count, not count − 1.
    s.sd_x = std::sqrt(s.sd_x / s.count);
    s.sd_y = std::sqrt(s.sd_y / s.count);
    std::sort(lengths.begin(), lengths.end());
    const std::size_t m = lengths.size() / 2;
    // For an even count the two middle lengths are averaged. For example, {1, 3, 4, 8} gives m = 2
    // and a median of (3 + 4) / 2 = 3.5.
    s.median = lengths.size() % 2 ? lengths[m] : (lengths[m - 1] + lengths[m]) / 2;
    return s;
}

} // namespace zyta::cascade::training
