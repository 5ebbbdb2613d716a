// Helpers of the cascade tests: files, and cascade texts written from a model.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <zyta/cascade/haar_cascade.h>

namespace zyta::cascade::test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string source_path(const std::string& relative) {
    return std::string(ZYTA_SOURCE_DIR) + "/" + relative;
}

// A cascade file (one element per line) that reads back as `c`.
inline std::string cascade_text(const HaarCascade& c) {
    std::ostringstream out;
    out.precision(17);
    out << "<opencv_storage>\n<test type_id=\"opencv-haar-classifier\">\n";
    out << "  <size>" << c.window_width << " " << c.window_height << "</size>\n  <stages>\n";
    for (const HaarStage& s : c.stages) {
        out << "    <_>\n      <trees>\n";
        for (const HaarTree& t : s.trees) {
            out << "        <_>\n";
            for (const HaarNode& n : t) {
                out << "          <_>\n            <feature>\n              <rects>\n";
                for (int k = 0; k < n.rect_count; ++k) {
                    const HaarRect& r = n.rects[std::size_t(k)];
                    out << "                <_>" << r.x << " " << r.y << " " << r.width << " "
                        << r.height << " " << r.weight << ".</_>\n";
                }
                out << "              </rects>\n              <tilted>" << n.tilted
                    << "</tilted></feature>\n";
                out << "            <threshold>" << n.threshold << "</threshold>\n";
                if (n.left_node != 0)
                    out << "            <left_node>" << n.left_node << "</left_node>\n";
                else
                    out << "            <left_val>" << n.left_value << "</left_val>\n";
                if (n.right_node != 0)
                    out << "            <right_node>" << n.right_node << "</right_node>\n";
                else
                    out << "            <right_val>" << n.right_value << "</right_val>\n";
                out << "          </_>\n";
            }
            out << "        </_>\n";
        }
        out << "      </trees>\n      <stage_threshold>" << s.threshold << "</stage_threshold>\n";
        out << "      <parent>" << s.parent << "</parent>\n      <next>" << s.next
            << "</next></_>\n";
    }
    out << "  </stages>\n</test>\n</opencv_storage>\n";
    return out.str();
}

// One stage holding one stump whose leaves are both 0: every window passes while the stage
// threshold is at most 0, none when it is above.
inline HaarCascade always_cascade(int window = 20, float stage_threshold = -1.0f) {
    HaarNode n;
    n.rect_count = 2;
    n.rects[0] = {0, 0, window, window, -1};
    n.rects[1] = {0, 0, window / 2, window, 2};
    n.weights = {-1.0f, 2.0f, 0.0f};
    HaarStage s;
    s.threshold = stage_threshold;
    s.parent = -1;
    s.next = -1;
    s.trees = {{n}};
    return {window, window, {s}};
}

} // namespace zyta::cascade::test
