/*
 * Checks convert_cascade_layout, which turns a cascade XML document into text that
 * read_cascade_text can parse or returns a ConversionError with a message. convert_ok unwraps that
 * variant, and modern builds small documents around chosen weak classifiers and features. The
 * tests then check three things: that the shipped face cascade is the converted published one,
 * that trees of several nodes keep their node and leaf numbering, and that inputs the converted
 * layout cannot hold are refused.
 */
#include "cascade_test_util.h"

#include <gtest/gtest.h>
#include <string>
#include <zyta/cascade/cascade_reader.h>
#include <zyta/cascade/opencv_layout.h>

namespace zyta::cascade {
namespace {

// On an error the failure is recorded without stopping the test, and an empty string comes back so
// the caller's own checks still run.
std::string convert_ok(const std::string& xml) {
    auto result = convert_cascade_layout(xml);
    if (auto* e = std::get_if<ConversionError>(&result)) ADD_FAILURE() << e->message;
    auto* text = std::get_if<std::string>(&result);
    return text ? *text : std::string();
}

// The conversion must reproduce the shipped file byte for byte, and the licence comment of the
// source must survive into the output.
TEST(CascadeConvert, ShippedFaceCascadeIsTheConvertedPublishedOne) {
    const std::string converted = convert_ok(test::read_file(ZYTA_OPENCV_FRONTALFACE));
    EXPECT_EQ(converted, test::read_file(test::source_path("data/cascades/frontalface_alt2.xml")));
    EXPECT_NE(converted.find("Intel License Agreement"), std::string::npos);
}

// Builds a one-stage cascade with a 16 x 12 window and stage threshold -0.15 around the given weak
// classifiers and features. The leading comment holds a "<tag>", so the converter must skip
// comments rather than read tags inside them; head can be swapped to try other stage or feature
// types.
std::string modern(const std::string& weak, const std::string& features,
                   const std::string& head = "<stageType>BOOST</stageType>"
                                             "<featureType>HAAR</featureType>") {
    return "<?xml version=\"1.0\"?>\n<!-- licence text with a <tag> in it -->\n<opencv_storage>"
           "<cascade type_id=\"opencv-cascade-classifier\">" +
           head +
           "<height>12</height><width>16</width><featureParams><maxCatCount>0</maxCatCount>"
           "</featureParams><stages><_><maxWeakCount>1</maxWeakCount>"
           "<stageThreshold>-1.5e-01</stageThreshold><weakClassifiers>" +
           weak + "</weakClassifiers></_></stages><features>" + features +
           "</features></cascade></opencv_storage>\n";
}

// Three features: upright with two rectangles, tilted with two (second weight 3), and upright with
// three, so each converted node shows which feature it took.
const std::string kFeatures = "<_><rects><_>0 0 4 4 -1.</_><_>0 0 2 4 2.</_></rects></_>"
                              "<_><rects><_>2 1 2 2 -1.</_><_>2 2 1 1 3.</_></rects>"
                              "<tilted>1</tilted></_>"
                              "<_><rects><_>1 1 8 8 -1.</_><_>1 1 4 4 2.</_><_>5 5 4 4 2.</_>"
                              "</rects></_>";

// Each internalNodes group is left, right, feature, threshold; a positive child names a node and a
// non-positive one names leaf -child. Node 1 "-1 -2" therefore takes leaves 1 and 2 (-0.25, 0.75),
// and node 2 "0 -3" takes leaves 0 and 3 (0.5, 1e-3).
TEST(CascadeConvert, TreesOfAnyDepthKeepTheirNumbers) {
    // Root: left to node 1, right to node 2; node 1: leaves 1 and 2; node 2: leaves 0, 3.
    const std::string weak = "<_><internalNodes>1 2 0 1.25e-02 -1 -2 1 -3.5e-01 0 -3 2 "
                             "7.0e-01</internalNodes><leafValues>0.5 -0.25 0.75 1e-3"
                             "</leafValues></_>";
    auto c = read_cascade_text(convert_ok(modern(weak, kFeatures)));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->window_width, 16);
    EXPECT_EQ(c->window_height, 12);
    ASSERT_EQ(c->stages.size(), 1u);
    EXPECT_FLOAT_EQ(c->stages[0].threshold, -0.15f);
    const HaarTree& t = c->stages[0].trees.at(0);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].left_node, 1);
    EXPECT_EQ(t[0].right_node, 2);
    EXPECT_FLOAT_EQ(t[0].threshold, 0.0125f);
    EXPECT_EQ(t[0].rect_count, 2);
    // Node 1 uses feature 1, so it carries the tilted flag and the weight 3 of that feature's
    // second rectangle.
    EXPECT_EQ(t[1].tilted, 1);
    EXPECT_EQ(t[1].rects[1].weight, 3);
    EXPECT_DOUBLE_EQ(t[1].left_value, -0.25);
    EXPECT_DOUBLE_EQ(t[1].right_value, 0.75);
    EXPECT_EQ(t[2].rect_count, 3);
    EXPECT_DOUBLE_EQ(t[2].left_value, 0.5);
    EXPECT_DOUBLE_EQ(t[2].right_value, 1e-3);
}

// Each case breaks one rule: not XML, truncated at 300 characters, unbalanced tags, LBP rather
// than HAAR features, four rectangles where the layout holds three, feature 9 of 3, leaf 4 of 2, a
// node naming itself as child (the second tree's node 1), and a file already in the converted
// layout.
TEST(CascadeConvert, RefusesWhatTheLayoutCannotHold) {
    const std::string stump = "<_><internalNodes>0 -1 0 0.5</internalNodes>"
                              "<leafValues>1 -1</leafValues></_>";
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"not XML", "hello"},
        {"cut short", modern(stump, kFeatures).substr(0, 300)},
        {"mismatched tags", "<opencv_storage><cascade></opencv_storage>"},
        {"LBP features",
         modern(stump, kFeatures, "<stageType>BOOST</stageType><featureType>LBP</featureType>")},
        {"four rectangles", modern(stump, "<_><rects><_>0 0 1 1 -1.</_><_>0 0 1 1 1.</_><_>0 0 1 "
                                          "1 1.</_><_>0 0 1 1 1.</_></rects></_>")},
        {"feature index out of range", modern("<_><internalNodes>0 -1 9 0.5</internalNodes>"
                                              "<leafValues>1 -1</leafValues></_>",
                                              kFeatures)},
        {"leaf index out of range", modern("<_><internalNodes>0 -4 0 0.5</internalNodes>"
                                           "<leafValues>1 -1</leafValues></_>",
                                           kFeatures)},
        {"child pointing back", modern("<_><internalNodes>1 -1 0 0.5 0 -1 0 0.5</internalNodes>"
                                       "<leafValues>1 -1</leafValues></_>"
                                       "<_><internalNodes>0 1 0 0.5 -1 1 0 0.5</internalNodes>"
                                       "<leafValues>1 -1</leafValues></_>",
                                       kFeatures)},
        {"already converted",
         test::read_file(test::source_path("data/cascades/frontalface_alt2.xml"))},
    };
    // Every case must fail with a non-empty message; the what text names the case when one does
    // not fail.
    for (const auto& c : cases) {
        auto result = convert_cascade_layout(c.xml);
        ASSERT_TRUE(std::holds_alternative<ConversionError>(result)) << c.what;
        EXPECT_FALSE(std::get<ConversionError>(result).message.empty());
    }
}

} // namespace
} // namespace zyta::cascade
