#include <algorithm>
#include <zyta/cascade/training/detection_measure.h>

namespace zyta::cascade::training {

void DetectionTally::add(const DetectionTally& o) {
    pictures += o.pictures;
    objects += o.objects;
    found += o.found;
    false_detections += o.false_detections;
    pictures_without_objects += o.pictures_without_objects;
    false_on_empty += o.false_on_empty;
}

DetectionTally measure_picture(CHaarLike& model, const GrayImage& image,
                               const std::vector<Box>& labels, const DetectParameters& p,
                               std::vector<HitRect>* detections) {
    DetectionTally t;
    t.pictures = 1;
    std::vector<uint8_t> measured(labels.size(), 1);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const double side = std::max(labels[i].width(), labels[i].height());
        if ((p.min_object > 0 && side < p.min_object) || (p.max_object > 0 && side > p.max_object))
            measured[i] = 0;
        else
            ++t.objects;
    }
    if (labels.empty()) t.pictures_without_objects = 1;
    std::vector<HitRect> hits;
    model.prepare_frame(image.pixels.data(), image.width, image.height);
    model.set_search_region(nullptr);
    if (p.variant != 0) {
        const Region whole{0, 0, image.width, image.height};
        model.prepare_variant(p.variant, image.pixels.data(), whole);
    }
    model.detect(hits, p.cascade, p.variant, p.min_size, p.max_size, p.min_neighbours, p.scale);
    std::vector<uint8_t> found(labels.size(), 0);
    for (const HitRect& h : hits) {
        const Box d{double(h.x), double(h.y), double(h.x + h.width), double(h.y + h.height)};
        bool matched = false;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (intersection_over_union(d, labels[i]) >= p.min_overlap) {
                found[i] = 1;
                matched = true;
            }
        }
        if (!matched) ++t.false_detections;
    }
    for (std::size_t i = 0; i < labels.size(); ++i) t.found += found[i] && measured[i];
    if (labels.empty()) t.false_on_empty = t.false_detections;
    if (detections) *detections = hits;
    return t;
}

} // namespace zyta::cascade::training
