// How well a cascade finds labelled objects: a labelled box counts as found when some
// detection overlaps the window the detector is meant to report for it (the box itself, or
// the framed window around the hand) with an intersection over union of at least
// `min_overlap`; a detection that overlaps no such window that much is a false detection.
// Boxes outside the measured object sizes count neither way.
//
// Two searches: the whole picture with one window size range (the engine's search for a hand
// it does not follow yet), or each hand on its own, in a region around it, with the window
// sizes the engine plans for the hand's depth (its search for a followed hand). Found hands
// with a known palm centre also give the error of the engine's centre rule.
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
    // The window the detector reports for a hand (scale 0: the labelled box itself). Its
    // anchor is also where the engine's centre rule puts the palm in a detection.
    Framing framing;
    // Search each hand with a depth on its own with the engine's window sizes for that depth
    // (at zoom 1), in its framed window grown by half its size on every side (a followed
    // hand's search region), instead of the whole picture with min_size .. max_size.
    bool plan_by_depth = false;
};

struct DetectionTally {
    int pictures = 0;
    int objects = 0; // labelled boxes
    int found = 0;   // of them, found
    int false_detections = 0;
    int pictures_without_objects = 0;
    int false_on_empty = 0; // false detections on pictures without objects
    // Found hands with a palm centre: the centre rule's point in the best-overlapping
    // detection less the palm centre, pixels.
    std::vector<Point> centre_errors;

    double detection_rate() const { return objects > 0 ? double(found) / objects : 0; }
    double false_per_picture() const {
        return pictures > 0 ? double(false_detections) / pictures : 0;
    }
    void add(const DetectionTally& o);
};

// Counts one picture: runs the cascade over the gray picture with `p` and matches.
DetectionTally measure_picture(CHaarLike& model, const GrayImage& image,
                               const LabelledImage& labels, const DetectParameters& p,
                               std::vector<HitRect>* detections = nullptr);
// The same for boxes alone (no centres or depths).
DetectionTally measure_picture(CHaarLike& model, const GrayImage& image,
                               const std::vector<Box>& labels, const DetectParameters& p,
                               std::vector<HitRect>* detections = nullptr);

// Summary of centre errors: mean and standard deviation across and down, and the median
// length; zeros when there are none.
struct CentreErrorSummary {
    int count = 0;
    double mean_x = 0, mean_y = 0, sd_x = 0, sd_y = 0, median = 0;
};
CentreErrorSummary summarise(const std::vector<Point>& errors);

} // namespace zyta::cascade::training
