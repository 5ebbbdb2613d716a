// How well a cascade finds labelled objects: a labelled box counts as found when some
// detection overlaps it with an intersection over union of at least `min_overlap`; a
// detection that overlaps no labelled box that much is a false detection.
// Boxes outside the measured object sizes count neither way.
#pragma once

#include <cstdint>
#include <vector>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/training/labelled_images.h>

namespace zyta::cascade::training {

struct DetectParameters {
    int cascade = 0;
    int variant = 0;
    WindowSize min_size{40, 40};
    WindowSize max_size{180, 180};
    int min_neighbours = 3;
    float scale = 1.2f;
    double min_overlap = 0.5;
    // Labelled boxes whose longer side lies outside these bounds (pixels; 0: no bound) are
    // left out: neither counted as objects nor as false detections when found. The
    // measure then covers the object sizes a search plan is meant for.
    double min_object = 0;
    double max_object = 0;
};

struct DetectionTally {
    int pictures = 0;
    int objects = 0;            // labelled boxes
    int found = 0;              // of them, found
    int false_detections = 0;
    int pictures_without_objects = 0;
    int false_on_empty = 0;     // false detections on pictures without objects

    double detection_rate() const { return objects > 0 ? double(found) / objects : 0; }
    double false_per_picture() const { return pictures > 0 ? double(false_detections) / pictures : 0; }
    void add(const DetectionTally& o);
};

// Counts one picture: runs the cascade over the whole gray picture with `p` and matches.
DetectionTally measure_picture(CHaarLike& model, const GrayImage& image,
                               const std::vector<Box>& labels, const DetectParameters& p,
                               std::vector<HitRect>* detections = nullptr);

} // namespace zyta::cascade::training
