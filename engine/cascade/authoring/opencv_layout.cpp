/*
 * Turns a cascade in the newer storage layout into the older tree layout that the engine's reader
 * takes, as text. XmlReader parses the input into a tree of Element nodes and keeps only the
 * comments in front of the root. convert_cascade_layout picks the cascade element and passes it to
 * Converter. Converter checks the header values, reads the shared feature list into Feature
 * records, then writes each stage's weak classifiers as trees whose nodes carry a copy of their
 * feature. Numbers are checked but written as their original tokens; the first failure ends the
 * conversion, and its message is returned instead of the partial output.
 */
#include <memory>
#include <optional>
#include <sstream>
#include <vector>
#include <zyta/cascade/opencv_layout.h>
#include <zyta/text_numbers.h>

namespace zyta::cascade {
namespace {

// A small XML reader for storage files: elements, text, comments; attributes are skipped,
// the five predefined entities decoded.
struct Element {
    std::string name;
    // All character data directly inside the element, with the pieces between children and
    // comments joined in order.
    std::string text;
    std::vector<std::unique_ptr<Element>> children;

    // Gives the first child with that name, or null. Later children with the same name are only
    // reachable through children.
    const Element* child(std::string_view n) const {
        for (const auto& c : children)
            if (c->name == n) return c.get();
        return nullptr;
    }
};

class XmlReader {
public:
    explicit XmlReader(std::string_view text) : s_(text) {}

    // The root element and the comments in front of it.
    std::unique_ptr<Element> parse(std::vector<std::string>& leading_comments) {
        // Declarations before the root are skipped and comments kept. The first element ends the
        // loop, so nothing after the root's closing tag is read.
        while (true) {
            skip_space();
            if (pos_ >= s_.size()) return fail("no root element");
            if (starts("<?")) {
                if (!skip_past("?>")) return fail("unterminated declaration");
            } else if (starts("<!--")) {
                auto c = comment();
                if (!c) return nullptr;
                leading_comments.push_back(*c);
            } else if (starts("<!")) {
                if (!skip_past(">")) return fail("unterminated declaration");
            } else if (starts("<")) {
                return element(0);
            } else {
                return fail("text before the root element");
            }
        }
    }

    const std::string& error() const { return error_; }

private:
    std::unique_ptr<Element> fail(std::string message) {
        if (error_.empty()) {
            std::size_t line = 1;
            for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
            error_ = message + " (line " + std::to_string(line) + ")";
        }
        return nullptr;
    }
    // A pattern that runs past the end of the text compares unequal.
    bool starts(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
    // On a miss pos_ stays where it was.
    bool skip_past(std::string_view p) {
        std::size_t e = s_.find(p, pos_);
        if (e == std::string_view::npos) return false;
        pos_ = e + p.size();
        return true;
    }
    void skip_space() {
        while (pos_ < s_.size() &&
               std::string_view(" \t\r\n").find(s_[pos_]) != std::string_view::npos)
            ++pos_;
    }
    std::optional<std::string> comment() {
        // For "<!--ab-->" at offset 0, start is 4 and pos_ ends at 9, so the body is 9 - 3 - 4 = 2
        // bytes, "ab".
        std::size_t start = pos_ + 4;
        if (!skip_past("-->")) {
            fail("unterminated comment");
            return std::nullopt;
        }
        return std::string(s_.substr(start, pos_ - 3 - start));
    }

    void append_text(std::string& out, std::string_view raw) {
        // Only the five named entities are decoded. Any other '&', a numeric reference included,
        // is kept as a literal '&', and the rest of it stays plain text.
        while (!raw.empty()) {
            std::size_t amp = raw.find('&');
            out.append(raw.substr(0, amp));
            if (amp == std::string_view::npos) return;
            raw.remove_prefix(amp);
            static constexpr std::pair<std::string_view, char> kEntities[] = {
                {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool known = false;
            for (auto [e, c] : kEntities) {
                if (raw.substr(0, e.size()) == e) {
                    out.push_back(c);
                    raw.remove_prefix(e.size());
                    known = true;
                    break;
                }
            }
            if (!known) {
                out.push_back('&');
                raw.remove_prefix(1);
            }
        }
    }

    std::unique_ptr<Element> element(int depth) {
        // Nesting deeper than 64 levels is refused, which bounds how deep element recurses.
        if (depth > 64) return fail("elements nested too deeply");
        ++pos_; // '<'
        // The name runs to the first white space, '/' or '>'. Attributes are passed over by
        // jumping to the next '>'.
        std::size_t name_end = s_.find_first_of(" \t\r\n/>", pos_);
        if (name_end == std::string_view::npos || name_end == pos_) return fail("bad tag");
        auto e = std::make_unique<Element>();
        e->name = std::string(s_.substr(pos_, name_end - pos_));
        std::size_t close = s_.find('>', name_end);
        if (close == std::string_view::npos) return fail("unterminated tag <" + e->name + ">");
        // A '/' just before '>' marks an empty element, which gets no text and no children.
        bool empty = s_[close - 1] == '/';
        pos_ = close + 1;
        if (empty) return e;
        while (true) {
            std::size_t lt = s_.find('<', pos_);
            if (lt == std::string_view::npos) return fail("missing </" + e->name + ">");
            // The text before each child, comment or closing tag is decoded and appended here.
            append_text(e->text, s_.substr(pos_, lt - pos_));
            pos_ = lt;
            if (starts("<!--")) {
                if (!comment()) return nullptr;
            } else if (starts("</")) {
                std::size_t end = s_.find('>', pos_);
                if (end == std::string_view::npos) return fail("unterminated closing tag");
                std::string_view closing = s_.substr(pos_ + 2, end - pos_ - 2);
                // Trailing blanks are dropped, so "</a >" closes <a>; the rest must match the
                // opening name exactly.
                while (!closing.empty() && (closing.back() == ' ' || closing.back() == '\t'))
                    closing.remove_suffix(1);
                if (closing != e->name)
                    return fail("</" + std::string(closing) + "> closes <" + e->name + ">");
                pos_ = end + 1;
                return e;
            } else if (starts("<?") || starts("<!")) {
                if (!skip_past(">")) return fail("unterminated markup");
            } else {
                auto c = element(depth + 1);
                if (!c) return nullptr;
                e->children.push_back(std::move(c));
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Splits on space, tab, CR and LF. Runs of blanks give no empty words, so blank text gives an
// empty list.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() &&
               std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos)
            ++i;
        std::size_t start = i;
        while (i < text.size() &&
               std::string_view(" \t\r\n").find(text[i]) == std::string_view::npos)
            ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::optional<long> whole_number(std::string_view w) {
    auto v = platform::parse_int(w);
    // Whole numbers are limited to plus or minus 2^30: "2000000000" is refused even though it
    // parses.
    if (!v || *v < -(1L << 30) || *v > (1L << 30)) return std::nullopt;
    return long(*v);
}

bool is_number(std::string_view w) {
    return platform::parse_double(w).has_value();
}

struct Feature {
    std::vector<std::string> rects; // "x y w h weight" as written
    // Used when the feature has no <tilted>.
    std::string tilted = "0";
};

struct Converter {
    // The converted text builds up here. convert_cascade_layout returns it only when convert
    // succeeds.
    std::ostringstream out;
    std::string error;

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    bool features(const Element& list, std::vector<Feature>& result) {
        // Features are kept in list order, so a position in result is the index that internalNodes
        // use to name a feature. Rectangles are rejoined with single spaces.
        for (const auto& item : list.children) {
            Feature f;
            const Element* rects = item->child("rects");
            if (!rects) return fail("feature " + std::to_string(result.size()) + " has no <rects>");
            for (const auto& r : rects->children) {
                auto w = words(r->text);
                if (w.size() != 5) return fail("a rectangle needs five numbers: '" + r->text + "'");
                for (int k = 0; k < 4; ++k)
                    if (!whole_number(w[std::size_t(k)]))
                        return fail("rectangle coordinates must be whole numbers: '" + r->text +
                                    "'");
                if (!is_number(w[4])) return fail("bad rectangle weight: '" + r->text + "'");
                f.rects.push_back(std::string(w[0]) + " " + std::string(w[1]) + " " +
                                  std::string(w[2]) + " " + std::string(w[3]) + " " +
                                  std::string(w[4]));
            }
            if (f.rects.empty() || f.rects.size() > 3)
                return fail("feature " + std::to_string(result.size()) + " has " +
                            std::to_string(f.rects.size()) +
                            " rectangles; the cascade layout takes one to three");
            if (const Element* t = item->child("tilted")) {
                auto w = words(t->text);
                if (w.size() != 1 || !whole_number(w[0])) return fail("bad <tilted> value");
                f.tilted = std::string(w[0]);
            }
            result.push_back(std::move(f));
        }
        return true;
    }

    bool tree(const Element& weak, const std::vector<Feature>& feats, int index) {
        const Element* nodes = weak.child("internalNodes");
        const Element* leaves = weak.child("leafValues");
        if (!nodes || !leaves)
            return fail("a weak classifier needs <internalNodes> and <leafValues>");
        auto n = words(nodes->text);
        auto leaf = words(leaves->text);
        if (n.empty() || n.size() % 4 != 0)
            return fail("<internalNodes> must hold groups of four numbers (categorical features "
                        "are not supported)");
        // All leaf values are checked here, but only those a node names are written.
        for (auto v : leaf)
            if (!is_number(v)) return fail("bad leaf value '" + std::string(v) + "'");
        // Each node is four tokens: left child, right child, feature index and threshold. For
        // internalNodes "0 -1 5 0.01" with leafValues "-0.8 0.9", the single node writes feature
        // 5's rectangles, threshold 0.01, left_val -0.8 (leaf 0) and right_val 0.9 (leaf 1).
        const long node_count = long(n.size() / 4);
        out << "        <_>\n          <!-- tree " << index << " -->\n";
        for (long i = 0; i < node_count; ++i) {
            auto left = whole_number(n[std::size_t(4 * i)]);
            auto right = whole_number(n[std::size_t(4 * i + 1)]);
            auto feature = whole_number(n[std::size_t(4 * i + 2)]);
            std::string_view threshold = n[std::size_t(4 * i + 3)];
            if (!left || !right || !feature || !is_number(threshold))
                return fail("bad <internalNodes> entry");
            if (*feature < 0 || *feature >= long(feats.size()))
                return fail("feature index " + std::to_string(*feature) + " out of range");
            const Feature& f = feats[std::size_t(*feature)];
            out << "          <_>\n            <feature>\n              <rects>\n";
            for (const auto& r : f.rects) out << "                <_>" << r << "</_>\n";
            out << "              </rects>\n              <tilted>" << f.tilted
                << "</tilted></feature>\n";
            out << "            <threshold>" << threshold << "</threshold>\n";
            // A positive child is a node of the same tree; zero or less names leaf -child.
            for (auto [child, side] : {std::pair{*left, "left"}, std::pair{*right, "right"}}) {
                if (child > 0) {
                    // A node child must come later in the same tree, so links only point forward
                    // and no tree can loop back on itself.
                    if (child >= node_count || child <= i)
                        return fail("child node " + std::to_string(child) + " out of range");
                    out << "            <" << side << "_node>" << child << "</" << side
                        << "_node>\n";
                } else {
                    if (-child >= long(leaf.size()))
                        return fail("leaf index " + std::to_string(-child) + " out of range");
                    out << "            <" << side << "_val>" << leaf[std::size_t(-child)] << "</"
                        << side << "_val>\n";
                }
            }
            out << "          </_>\n";
        }
        out << "        </_>\n";
        return true;
    }

    bool convert(const Element& c, const std::vector<std::string>& comments) {
        // Gives the element's text when it is exactly one word, else an empty string, which then
        // fails the comparisons and number checks below.
        auto text_of = [&](std::string_view name) -> std::string {
            const Element* e = c.child(name);
            if (!e) return {};
            auto w = words(e->text);
            return w.size() == 1 ? std::string(w[0]) : std::string();
        };
        // A <size> with no <stageType> is taken to mean the file has already been converted, and
        // it gets its own message.
        if (c.child("stageType") == nullptr && c.child("size") != nullptr)
            return fail("the file is already in the layout the engine reads");
        if (text_of("stageType") != "BOOST")
            return fail("only boosted cascades (stageType BOOST) can be converted");
        if (text_of("featureType") != "HAAR")
            return fail("only Haar-feature cascades (featureType HAAR) can be converted");
        if (const Element* fp = c.child("featureParams"))
            if (const Element* cats = fp->child("maxCatCount");
                cats && words(cats->text) != std::vector<std::string_view>{"0"})
                return fail("categorical features (maxCatCount > 0) are not supported");
        auto width = whole_number(text_of("width"));
        auto height = whole_number(text_of("height"));
        // Sides of 2 or less are refused along with missing ones.
        if (!width || !height || *width <= 2 || *height <= 2)
            return fail("missing or bad <width>/<height>");
        const Element* stages = c.child("stages");
        const Element* feature_list = c.child("features");
        if (!stages || stages->children.empty()) return fail("no <stages>");
        if (!feature_list) return fail("no <features>");
        std::vector<Feature> feats;
        if (!features(*feature_list, feats)) return false;

        out << "<?xml version=\"1.0\"?>\n";
        for (const auto& comment : comments) {
            // Kept for people; a '<' in it must not look like a tag to the line reader.
            std::string safe;
            for (char ch : comment) {
                // For example, "a<b" becomes "a&lt;b".
                if (ch == '<')
                    safe += "&lt;";
                else
                    safe += ch;
            }
            out << "<!--" << safe << "-->\n";
        }
        out << "<opencv_storage>\n<cascade type_id=\"opencv-haar-classifier\">\n";
        out << "  <size>" << *width << " " << *height << "</size>\n  <stages>\n";
        int index = 0;
        // Stages are numbered from 0 in document order, and a stage that fails its checks stops
        // the conversion.
        for (const auto& stage : stages->children) {
            const Element* weak = stage->child("weakClassifiers");
            std::string threshold;
            if (const Element* t = stage->child("stageThreshold")) {
                auto w = words(t->text);
                if (w.size() == 1 && is_number(w[0])) threshold = std::string(w[0]);
            }
            if (!weak || threshold.empty())
                return fail("stage " + std::to_string(index) +
                            " needs <weakClassifiers> and <stageThreshold>");
            out << "    <_>\n      <!-- stage " << index << " -->\n      <trees>\n";
            int t = 0;
            // Trees are numbered from 0 within each stage; the first tree that fails stops
            // everything.
            for (const auto& w : weak->children)
                if (!tree(*w, feats, t++)) return false;
            out << "      </trees>\n      <stage_threshold>" << threshold << "</stage_threshold>\n";
            // Each stage names the one before it as its parent, the first stage getting -1, and
            // next is always -1, so the stages form one chain.
            out << "      <parent>" << index - 1 << "</parent>\n      <next>-1</next></_>\n";
            ++index;
        }
        out << "  </stages>\n</cascade>\n</opencv_storage>\n";
        return true;
    }
};

} // namespace

std::variant<std::string, ConversionError> convert_cascade_layout(std::string_view xml) {
    std::vector<std::string> comments;
    XmlReader reader(xml);
    auto root = reader.parse(comments);
    if (!root) return ConversionError{"not a well-formed cascade file: " + reader.error()};
    const Element* cascade = root.get();
    // Inside <opencv_storage> the first child is taken as the cascade, whatever its name; any
    // other root is taken as the cascade itself.
    if (root->name == "opencv_storage") {
        if (root->children.empty()) return ConversionError{"<opencv_storage> holds no cascade"};
        cascade = root->children.front().get();
    }
    Converter c;
    // On failure the partial text in c.out is dropped.
    if (!c.convert(*cascade, comments)) return ConversionError{c.error};
    return c.out.str();
}

} // namespace zyta::cascade
