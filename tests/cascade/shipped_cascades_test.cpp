// The hand cascades we ship, against validation pictures held back from their training: a
// retrain that finds fewer hands, or more hands where there are none, fails here.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/training/detection_measure.h>
#include <zyta/cascade/training/labelled_images.h>

namespace zc = zyta::cascade;
namespace zt = zyta::cascade::training;

// The cascades are framed for the engine's window table. Every hand of the validation fixtures
// is searched as the engine searches a followed hand (near itself, with the window sizes planned
// for its depth) and counts as found when a detection overlaps the window the cascade frames
// it in; false detections are counted with the search for a hand not yet followed (windows
// of 40 to 180 pixels over the whole picture) on every picture, with or without a hand.
struct FramedExpectation {
    const char* cascade;
    std::vector<std::string> folders; // fixture folders holding its hands
    int neighbours;
    zt::Framing framing;
    double min_found;             // share of the hands found
    double max_false_per_picture; // false detections per picture
};

namespace {

std::string source(const std::string& relative) {
    return std::string(ZYTA_SOURCE_DIR) + "/" + relative;
}

zt::DetectionTally measure_folder(zc::CHaarLike& model, const std::string& folder,
                                  const zt::DetectParameters& p) {
    std::string error;
    auto items = zt::read_labels(source("tests/fixtures/hands/" + folder + "/labels.jsonl"), error);
    EXPECT_TRUE(items) << error;
    zt::DetectionTally total;
    if (!items) return total;
    for (const auto& item : *items) {
        zt::GrayImage image = zt::load_gray_image(item.path, error);
        EXPECT_FALSE(image.pixels.empty()) << error;
        if (!image.pixels.empty()) total.add(zt::measure_picture(model, image, item, p));
    }
    return total;
}

} // namespace

class FramedHandCascade : public testing::TestWithParam<FramedExpectation> {};

TEST_P(FramedHandCascade, FindsHeldBackHandsAtTheirPlannedSizesAndLittleElse) {
    const FramedExpectation& e = GetParam();
    const std::string path = source(std::string("data/cascades/") + e.cascade);
    std::ifstream in(path);
    zc::CHaarLike model;
    ASSERT_EQ(model.read(std::string(std::istreambuf_iterator<char>(in), {})), 0) << path;

    zt::DetectParameters p;
    p.min_size = {40, 40};
    p.max_size = {180, 180};
    p.min_neighbours = e.neighbours;
    p.framing = e.framing;
    zt::DetectionTally planned, full;
    std::vector<std::string> folders = e.folders;
    folders.push_back("bg-photos-val");
    folders.push_back("bg-render-val");
    for (const std::string& f : folders) {
        p.plan_by_depth = true;
        planned.add(measure_folder(model, f, p));
        p.plan_by_depth = false;
        full.add(measure_folder(model, f, p));
    }
    ASSERT_GT(planned.objects, 0);
    std::printf("%s: %d of %d hands found, %d false detections on %d pictures\n", e.cascade,
                planned.found, planned.objects, full.false_detections, full.pictures);
    EXPECT_GE(planned.detection_rate(), e.min_found)
        << e.cascade << ": " << planned.found << " of " << planned.objects << " hands found";
    EXPECT_LE(full.false_per_picture(), e.max_false_per_picture)
        << e.cascade << ": " << full.false_detections << " false detections on " << full.pictures
        << " pictures";
}

INSTANTIATE_TEST_SUITE_P(
    HandCascades, FramedHandCascade,
    testing::Values(FramedExpectation{"haarcascade_hands.xml",
                                      {"open-render-masked-val", "open-render-webcam-val",
                                       "open-photo-masked-val", "open-photo-webcam-val",
                                       "open-paper-masked-val", "open-paper-webcam-val"},
                                      4,
                                      {1.06, 0.6667},
                                      0.87,   // 44 of 48 found
                                      0.047}, // 2 false detections on 64 pictures
                    FramedExpectation{"close_hands.xml",
                                      {"closed-render-masked-val", "closed-render-webcam-val",
                                       "closed-photo-masked-val", "closed-photo-webcam-val"},
                                      3,
                                      {1.84, 0.5},
                                      0.81,    // 28 of 32 found
                                      0.105},  // 4 false detections on 48 pictures
                    FramedExpectation{"side_hands.xml",
                                      {"side-render-masked-val", "side-render-webcam-val"},
                                      3,
                                      {1.10, 0.6667},
                                      0.81,   // 14 of 16 found
                                      0.095}, // 2 false detections on 32 pictures
                    FramedExpectation{"rotate_hands.xml",
                                      {"rotated-open-render-masked-val", "rotated-open-render-webcam-val",
                                       "rotated-open-photo-masked-val", "rotated-open-photo-webcam-val"},
                                      3,
                                      {1.14, 0.6667},
                                      0.81,   // 28 of 32 found
                                      0.042}, // 1 false detection on 48 pictures
                    FramedExpectation{"rotate_close_hands.xml",
                                      {"rotated-closed-render-masked-val",
                                       "rotated-closed-render-webcam-val",
                                       "rotated-closed-photo-masked-val",
                                       "rotated-closed-photo-webcam-val"},
                                      3,
                                      {1.82, 0.5},
                                      0.78,    // 27 of 32 found
                                      0.167}), // 7 false detections on 48 pictures
    [](const testing::TestParamInfo<FramedExpectation>& info) {
        std::string name = info.param.cascade;
        name = name.substr(0, name.find('.'));
        return name;
    });
