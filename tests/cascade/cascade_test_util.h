// Helpers of the cascade tests: files, and cascade texts written from a model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include <zyta/cascade/haar_cascade.h>

namespace zyta::cascade::test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string source_path(const std::string& relative) {
    return std::string(ZYTA_SOURCE_DIR) + "/" + relative;
}

// Flips a byte in the stored data of entry `index` (0 = first) of a ZIP archive built by
// build_zip, so that the entry no longer reads back (its inflated bytes or checksum differ);
// false when there is no such entry.
inline bool damage_zip_entry(std::vector<uint8_t>& zip, int index) {
    const uint8_t signature[4] = {'P', 'K', 3, 4}; // local file header
    std::size_t at = 0;
    for (int found = -1; found < index; ++at) {
        if (at + 30 > zip.size()) return false;
        if (std::equal(signature, signature + 4, zip.begin() + long(at))) ++found;
    }
    --at;
    const std::size_t data = at + 30 + (zip[at + 26] | zip[at + 27] << 8) +
                             (zip[at + 28] | zip[at + 29] << 8); // behind the name and extra field
    if (data + 8 > zip.size()) return false;
    zip[data + 4] ^= 0x5A;
    return true;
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
