// Our engine against the reference library's cascade detector, both running the published
// frontal-face cascade (ours converted) over the same gray pictures: the face it finds we
// find, and on pictures without a face we find nothing. The engine stops at the largest
// window size that fires and groups its own way, so only the one face of each picture is
// compared, by overlap.
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/image_file.h>

namespace {

namespace zc = zyta::cascade;

struct Gray {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

Gray photo(const std::string& name) {
    std::string error;
    zc::Image image = zc::read_image_file(
        std::string(ZYTA_SOURCE_DIR) + "/tests/fixtures/photos/" + name + ".jpg", error);
    EXPECT_FALSE(image.pixels.empty()) << error;
    return {image.width, image.height, zc::gray_pixels(image, zc::GrayFrom::Blue)};
}

double overlap(const zc::HitRect& a, const cv::Rect& b) {
    const cv::Rect ra(a.x, a.y, a.width, a.height);
    const double inter = (ra & b).area();
    return inter / double(ra.area() + b.area() - inter);
}

class Reference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cv::setNumThreads(1);
        ASSERT_TRUE(reference.load(ZYTA_OPENCV_FRONTALFACE));
        std::ifstream in(std::string(ZYTA_SOURCE_DIR) + "/data/cascades/frontalface_alt2.xml");
        ASSERT_EQ(ours.read(std::string(std::istreambuf_iterator<char>(in), {})), 0);
    }

    std::vector<cv::Rect> reference_faces(Gray& g) {
        cv::Mat image(g.height, g.width, CV_8UC1, g.pixels.data());
        std::vector<cv::Rect> faces;
        reference.detectMultiScale(image, faces, 1.2, 3, 0, cv::Size(24, 24));
        return faces;
    }

    std::vector<zc::HitRect> our_faces(const Gray& g) {
        ours.prepare_frame(g.pixels.data(), g.width, g.height);
        std::vector<zc::HitRect> faces;
        ours.detect(faces, 0, 0, {24, 24}, {0, 0}, 3, 1.2f);
        return faces;
    }

    static inline cv::CascadeClassifier reference;
    static inline zc::CHaarLike ours;
};

TEST_F(Reference, FindsTheFaceTheReferenceFinds) {
    for (const char* name : {"astronaut", "astronaut_close", "grace_hopper"}) {
        Gray g = photo(name);
        auto expected = reference_faces(g);
        ASSERT_EQ(expected.size(), 1u) << name;
        auto found = our_faces(g);
        ASSERT_FALSE(found.empty()) << name;
        double best = 0;
        for (const auto& f : found) best = std::max(best, overlap(f, expected[0]));
        EXPECT_GE(best, 0.5) << name;
    }
}

TEST_F(Reference, FindsNothingWithoutFaces) {
    for (const char* name : {"chelsea", "coffee", "brick", "rocket"}) {
        Gray g = photo(name);
        EXPECT_TRUE(reference_faces(g).empty()) << name;
        EXPECT_TRUE(our_faces(g).empty()) << name;
    }
}

} // namespace
