/*
 * Turns a HaarCascade into the engine's XML cascade text, built as one string in a single pass
 * over stages, trees and nodes, in that nesting order. Thresholds, leaf values and stage
 * thresholds go through the two local number helpers, which use std::to_chars so the text does not
 * depend on the locale. Window size, rectangles, flags, child indices, parent and next are written
 * as integers with std::to_string.
 */
#include <charconv>
#include <zyta/cascade/training/cascade_writer.h>

namespace zyta::cascade::training {
namespace {

// Text that reads back to the same value, locale-free: doubles in their shortest round-trip
// form, floats with nine digits (read as a double and rounded, they come back exactly).
std::string number(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that parses back to exactly v, and 64
    // bytes leave room for any double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string number(float v) {
    char buf[64];
    // Nine significant digits in general format: for example 0.1f becomes "0.100000001", which
    // rounds back to the same float.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

} // namespace

std::string write_cascade_text(const HaarCascade& c, const std::string& header) {
    std::string out = "<?xml version=\"1.0\"?>\n";
    // An empty header writes no comment at all. A header without a final newline gets one, so
    // "-->" always starts its own line.
    if (!header.empty()) out += "<!--\n" + header + (header.back() == '\n' ? "" : "\n") + "-->\n";
    out += "<opencv_storage>\n<cascade type_id=\"opencv-haar-classifier\">\n";
    out += "  <size>" + std::to_string(c.window_width) + " " + std::to_string(c.window_height) +
           "</size>\n  <stages>\n";
    for (std::size_t s = 0; s < c.stages.size(); ++s) {
        const HaarStage& stage = c.stages[s];
        out += "    <_>\n      <!-- stage " + std::to_string(s) + " -->\n      <trees>\n";
        for (const HaarTree& tree : stage.trees) {
            out += "        <_>\n";
            for (const HaarNode& node : tree) {
                out += "          <_>\n            <feature>\n              <rects>\n";
                // Only the first rect_count rectangles are written, whatever else the rects array
                // holds.
                for (int k = 0; k < node.rect_count; ++k) {
                    const HaarRect& r = node.rects[std::size_t(k)];
                    // Each rectangle is one line: x, y, width, height and weight, separated by
                    // spaces.
                    out += "                <_>" + std::to_string(r.x) + " " + std::to_string(r.y) +
                           " " + std::to_string(r.width) + " " + std::to_string(r.height) + " " +
                           std::to_string(r.weight) + ".</_>\n";
                }
                out += "              </rects>\n              <tilted>" +
                       std::to_string(node.tilted) + "</tilted>\n            </feature>\n";
                // Overload resolution on the field's type picks which number helper, and so which
                // precision, is used.
                out += "            <threshold>" + number(node.threshold) + "</threshold>\n";
                // A nonzero child index is written as a link. Zero means this side is a leaf, so
                // its value is written instead. This also means a child at index 0 cannot be
                // expressed.
                if (node.left_node != 0)
                    out += "            <left_node>" + std::to_string(node.left_node) + "</left_node>\n";
                else
                    out += "            <left_val>" + number(node.left_value) + "</left_val>\n";
                if (node.right_node != 0)
                    out += "            <right_node>" + std::to_string(node.right_node) +
                           "</right_node>\n";
                else
                    out += "            <right_val>" + number(node.right_value) + "</right_val>\n";
                out += "          </_>\n";
            }
            out += "        </_>\n";
        }
        // The stage threshold, parent and next follow the trees, inside the same stage element.
        out += "      </trees>\n      <stage_threshold>" + number(stage.threshold) +
               "</stage_threshold>\n      <parent>" + std::to_string(stage.parent) +
               "</parent>\n      <next>" + std::to_string(stage.next) + "</next>\n    </_>\n";
    }
    out += "  </stages>\n</cascade>\n</opencv_storage>\n";
    return out;
}

} // namespace zyta::cascade::training
