/*
 * Tests read_cascade_text, which parses the cascade XML layout into a HaarCascade of stages, trees
 * and nodes, and CHaarLike, which collects parsed cascades in the order they are read. The cases
 * cover every field, values split across or joined onto lines, values that do not parse, texts
 * rejected outright, independence from the C locale and the shipped face cascade. Many cases wrap
 * one node in a minimal one-stage document with stage_with and kFeature. Cascades are compared by
 * writing them back out with test::cascade_text.
 */
#include "cascade_test_util.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <zyta/cascade/cascade_reader.h>
#include <zyta/cascade/haar_like.h>

namespace zyta::cascade {
namespace {

using test::read_file;
using test::source_path;

// Two stages in the usual layout: a tree of two nodes (the root's right child is node 1),
// then a stump with a tilted three-rectangle feature.
const char kTwoStages[] = R"(<?xml version="1.0"?>
<opencv_storage>
<hand type_id="opencv-haar-classifier">
  <size>24 18</size>
  <stages>
    <_>
      <!-- stage 0 -->
      <trees>
        <_>
          <!-- tree 0 -->
          <_>
            <feature>
              <rects>
                <_>
                  2 7 16 4 -1.</_>
                <_>
                  2 9 16 2 2.</_></rects>
              <tilted>0</tilted></feature>
            <threshold>4.3272329494357109e-03</threshold>
            <left_val>0.0383819006383419</left_val>
            <right_node>1</right_node></_>
          <_>
            <feature>
              <rects>
                <_>8 4 3 14 -1.</_>
                <_>8 11 3 7 2.</_></rects>
              <tilted>0</tilted></feature>
            <threshold>0.0130761601030827</threshold>
            <left_val>0.8965256810188294</left_val>
            <right_val>0.2629314064979553</right_val></_></_></trees>
      <stage_threshold>0.3506923019886017</stage_threshold>
      <parent>-1</parent>
      <next>-1</next></_>
    <_>
      <trees>
        <_>
          <_>
            <feature>
              <rects>
                <_>6 3 4 4 -1.</_>
                <_>7 4 2 2 3.</_>
                <_>1 1 1 1 2.</_></rects>
              <tilted>1</tilted></feature>
            <threshold>-5.5e-2</threshold>
            <left_val>-1.25</left_val>
            <right_val>1.5</right_val></_></_></trees>
      <stage_threshold>-0.5</stage_threshold>
      <parent>0</parent>
      <next>-1</next></_></stages></hand>
</opencv_storage>
)";

// Checks each parsed field against the kTwoStages text above.
TEST(CascadeReader, ReadsEveryFieldOfTheUsualLayout) {
    auto c = read_cascade_text(kTwoStages);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->window_width, 24);
    EXPECT_EQ(c->window_height, 18);
    ASSERT_EQ(c->stages.size(), 2u);

    const HaarStage& s0 = c->stages[0];
    EXPECT_FLOAT_EQ(s0.threshold, 0.3506923019886017f);
    EXPECT_EQ(s0.parent, -1);
    EXPECT_EQ(s0.next, -1);
    ASSERT_EQ(s0.trees.size(), 1u);
    ASSERT_EQ(s0.trees[0].size(), 2u);
    const HaarNode& root = s0.trees[0][0];
    EXPECT_EQ(root.rect_count, 2);
    EXPECT_EQ(root.rects[0].x, 2);
    EXPECT_EQ(root.rects[0].y, 7);
    EXPECT_EQ(root.rects[0].width, 16);
    EXPECT_EQ(root.rects[0].height, 4);
    EXPECT_EQ(root.rects[0].weight, -1);
    EXPECT_EQ(root.rects[1].weight, 2);
    // weights holds each rectangle weight as a float beside the integer rects[k].weight.
    EXPECT_EQ(root.weights[1], 2.0f);
    EXPECT_EQ(root.tilted, 0);
    EXPECT_FLOAT_EQ(root.threshold, 4.3272329494357109e-03f);
    EXPECT_DOUBLE_EQ(root.left_value, 0.0383819006383419);
    // The root gives left_val and right_node, so left_node keeps 0 and right_value keeps 0.0.
    EXPECT_EQ(root.left_node, 0);
    EXPECT_EQ(root.right_node, 1);
    EXPECT_DOUBLE_EQ(root.right_value, 0.0);
    const HaarNode& child = s0.trees[0][1];
    EXPECT_EQ(child.rects[1].x, 8);
    EXPECT_EQ(child.rects[1].y, 11);
    EXPECT_DOUBLE_EQ(child.right_value, 0.2629314064979553);

    const HaarStage& s1 = c->stages[1];
    EXPECT_FLOAT_EQ(s1.threshold, -0.5f);
    EXPECT_EQ(s1.parent, 0);
    // at() makes a missing tree or node fail the test instead of indexing past the end.
    const HaarNode& stump = s1.trees.at(0).at(0);
    EXPECT_EQ(stump.rect_count, 3);
    EXPECT_EQ(stump.tilted, 1);
    EXPECT_EQ(stump.rects[2].weight, 2);
    // The text holds -5.5e-2, so exponent notation is accepted.
    EXPECT_FLOAT_EQ(stump.threshold, -0.055f);
    EXPECT_DOUBLE_EQ(stump.left_value, -1.25);
}

TEST(CascadeReader, TakesAnyNumberOfElementsPerLine) {
    // Removing every newline puts the whole document on one line.
    std::string one_line;
    for (char ch : std::string(kTwoStages))
        if (ch != '\n') one_line += ch;
    auto a = read_cascade_text(kTwoStages);
    auto b = read_cascade_text(one_line);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->stages.size(), 2u);
    // Writing both cascades back out and comparing the texts checks every field at once.
    EXPECT_EQ(test::cascade_text(*a), test::cascade_text(*b));
}

// Wraps one node body in a 20x20 document with one stage of threshold 1.5; `tail` closes the stage
// item, and an empty tail leaves it open.
std::string stage_with(const std::string& node_body, const std::string& tail = "</_>") {
    return "<size>20 20</size><stages><_><trees><_><_>" + node_body +
           "</_></_></trees><stage_threshold>1.5</stage_threshold>\n<parent>-1</parent>"
           "<next>-1</next>" +
           tail + "</stages>";
}

const std::string kFeature = "<feature><rects><_>1 2 3 4 -1.</_><_>1 3 3 2 2.</_></rects>"
                             "<tilted>0</tilted></feature>\n";

TEST(CascadeReader, EdgeCasesOfTheLayout) {
    // Two rectangle items on one line, weights written with a point.
    auto c = read_cascade_text(
        stage_with("<feature>\n<rects><_>3 7 14 4 -1.</_><_>3 9 14 2 2.</_></rects>\n"
                   "<tilted>0</tilted></feature>\n<threshold>0.1</threshold><left_val>1</left_val>"
                   "<right_val>2</right_val>\n"));
    ASSERT_TRUE(c);
    const HaarNode& n = c->stages[0].trees[0][0];
    ASSERT_EQ(n.rect_count, 2);
    EXPECT_EQ(n.rects[0].weight, -1);
    EXPECT_EQ(n.rects[1].weight, 2);
    // The y of 9 comes from the second rectangle on the same line as the first.
    EXPECT_EQ(n.rects[1].y, 9);

    // A value on the line after its tag, the closing tag on a third line.
    c = read_cascade_text(stage_with(kFeature + "<threshold>\n  -0.25\n</threshold>\n"
                                                "<left_val>1</left_val>\n"));
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->stages[0].trees[0][0].threshold, -0.25f);

    // No left value: it stays 0; a fractional weight keeps its whole part.
    c = read_cascade_text(
        stage_with("<feature><rects><_>1 2 3 4 -1.</_><_>1 3 3 2 2.75</_></rects></feature>\n"
                   "<threshold>0.1</threshold><right_val>0.5</right_val>\n"));
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->stages[0].trees[0][0].left_value, 0.0);
    EXPECT_EQ(c->stages[0].trees[0][0].rects[1].weight, 2);

    // A size after the stages has no effect.
    c = read_cascade_text("<stages><_><trees><_><_>" + kFeature +
                          "<threshold>0.1</threshold></_></_></trees>"
                          "<stage_threshold>0</stage_threshold></_></stages><size>20 20</size>");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->window_width, 0);
    EXPECT_EQ(c->window_height, 0);

    // A tilted value on its own line is read, and reading goes on after it.
    c = read_cascade_text(stage_with("<feature><rects><_>4 0 4 4 -1.</_></rects><tilted>\n1\n"
                                     "</tilted></feature>\n<threshold>0.1</threshold>\n"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->stages[0].trees[0][0].tilted, 1);
    // The stage threshold of 1.5 comes after the tilted line, so reading went on past it.
    EXPECT_FLOAT_EQ(c->stages[0].threshold, 1.5f);
}

TEST(CascadeReader, UnreadableValuesKeepWhatCameBefore) {
    // The second stage's threshold cannot be read: it keeps the first stage's value, while
    // the node values of the new node start from their reset values.
    std::string text = "<size>20 20</size><stages>"
                       "<_><trees><_><_>" +
                       kFeature +
                       "<threshold>0.5</threshold><left_val>3</left_val></_></_></trees>"
                       "<stage_threshold>2.5</stage_threshold></_>"
                       "<_><trees><_><_>" +
                       kFeature +
                       "<threshold>x</threshold><left_val>y</left_val></_></_></trees>"
                       "<stage_threshold>abc</stage_threshold></_></stages>";
    auto c = read_cascade_text(text);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->stages.size(), 2u);
    // "abc" fails, so stage 1 keeps 2.5 from stage 0; "x" leaves the node threshold at the earlier
    // 0.5; "y" fails, so left_value keeps its reset value of 0.
    EXPECT_FLOAT_EQ(c->stages[1].threshold, 2.5f);
    EXPECT_FLOAT_EQ(c->stages[1].trees[0][0].threshold, 0.5f);
    EXPECT_DOUBLE_EQ(c->stages[1].trees[0][0].left_value, 0.0);
}

TEST(CascadeReader, FilesItCannotTakeGiveNothing) {
    const std::string four_rects =
        "<feature><rects><_>1 1 2 2 -1.</_><_>1 1 1 1 2.</_><_>2 2 1 1 2.</_><_>3 3 1 1 "
        "2.</_></rects></feature><threshold>0</threshold>";
    const std::string full(kTwoStages);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"garbage", "\x01\xff<<<>>></_></_>%d%s\n\n\r"},
        {"no stages element", "<size>20 20</size><_><trees></trees></_>"},
        {"stage without its closing item", stage_with(kFeature + "<threshold>0</threshold>", "")},
        {"feature with four rectangles", stage_with(four_rects)},
        {"cut before the first stage ends", full.substr(0, full.find("<parent>-1"))},
    };
    // Each of these texts must give no cascade at all. A node holds at most three rectangles, so
    // four rejects the file.
    for (const auto& c : cases) EXPECT_FALSE(read_cascade_text(c.text)) << c.what;
    // Cut after the first stage: what was complete is kept.
    auto cut = read_cascade_text(full.substr(0, full.find("<stage_threshold>-0.5")));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->stages.size(), 1u);
}

TEST(CascadeReader, NumbersIgnoreTheLocale) {
    // The name is copied at once because a later setlocale call may overwrite the string it
    // returned.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    // This locale writes decimals with a comma, so a reader using the locale's number format would
    // misread "0.35...".
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    auto c = read_cascade_text(kTwoStages);
    // The locale is restored before any ASSERT, so a failing check cannot leave it changed for
    // later tests.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->stages[0].threshold, 0.3506923019886017f);
    EXPECT_DOUBLE_EQ(c->stages[0].trees[0][1].left_value, 0.8965256810188294);
}

TEST(CHaarLike, ReadAppendsInOrderAndClearEmpties) {
    CHaarLike model;
    EXPECT_FALSE(model.loaded());
    // read returns the new cascade's index, or -1 when nothing parses; a failed read still sets
    // loaded().
    EXPECT_EQ(model.read("no cascade here"), -1);
    EXPECT_TRUE(model.loaded());
    EXPECT_EQ(model.cascade_count(), 0);
    EXPECT_EQ(model.read(kTwoStages), 0);
    EXPECT_EQ(model.read(test::cascade_text(test::always_cascade(12))), 1);
    // Reading the same text again appends a second copy; duplicates are not merged.
    EXPECT_EQ(model.read(kTwoStages), 2);
    EXPECT_EQ(model.cascade(1).window_width, 12);
    model.clear();
    EXPECT_EQ(model.cascade_count(), 0);
}

TEST(CascadeReader, ReadsTheShippedFaceCascade) {
    auto c = read_cascade_text(read_file(source_path("data/cascades/frontalface_alt2.xml")));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->window_width, 20);
    EXPECT_EQ(c->window_height, 20);
    ASSERT_EQ(c->stages.size(), 20u);
    // Trees per stage as the published cascade counts them.
    const std::size_t trees[] = {3,  9,  14, 19, 19, 27, 31, 39, 45, 47,
                                 53, 67, 63, 71, 75, 78, 91, 97, 90, 109};
    for (std::size_t s = 0; s < 20; ++s) EXPECT_EQ(c->stages[s].trees.size(), trees[s]) << s;
    // The third tree of stage 0 has its left child at node 1.
    EXPECT_EQ(c->stages[0].trees[2][0].left_node, 1);
}

} // namespace
} // namespace zyta::cascade
