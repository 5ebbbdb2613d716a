/*
 * Turns cascade text into a HaarCascade with a single-pass state machine. read splits the text
 * into lines, trims leading spaces, cuts each line into tag-and-text pieces and feeds every piece
 * to handle. While a value tag is open, handle sends pieces to continue_value; otherwise it
 * dispatches on state_, which moves Top → Stage → Tree → Feature → Rects → Rect or Node and back
 * as tags arrive. store parses values into the node or stage being built, and each "</_>" seen in
 * the right state appends the finished node, tree or stage to its parent. The result is dropped
 * when a feature overflowed its rectangles or no stage was closed.
 */
#include <array>
#include <zyta/cascade/cascade_reader.h>
#include <zyta/text_numbers.h>

namespace zyta::cascade {
namespace {

// True for an empty view too, so a tag followed by no text counts as blank and makes value wait
// for the following lines.
bool is_blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
    return true;
}

// One piece of a line: an optional tag ("<...>") and the text after it up to the next '<'.
// Text before the first tag of a line is a piece without tag.
struct Piece {
    std::string_view tag;
    std::string_view text;
};

// A piece that starts at '<' takes everything up to and including the next '>' as its tag, then
// the text up to the following '<'; e.g. "<size>24 24</size>" gives {"<size>", "24 24"} then
// {"</size>", ""}.
template <typename Visit> void for_each_piece(std::string_view line, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        Piece piece;
        if (line[pos] == '<') {
            std::size_t close = line.find('>', pos);
            // A tag with no '>' swallows the rest of the line and leaves an empty text.
            std::size_t tag_end = close == std::string_view::npos ? line.size() : close + 1;
            piece.tag = line.substr(pos, tag_end - pos);
            pos = tag_end;
        }
        std::size_t next = line.find('<', pos);
        if (next == std::string_view::npos) next = line.size();
        piece.text = line.substr(pos, next - pos);
        pos = next;
        visit(piece);
    }
}

// Reads up to `count` whole numbers the way "%d %d ..." does; returns how many were read.
int scan_ints(std::string_view text, int32_t* out, int count) {
    int n = 0;
    for (; n < count; ++n) {
        std::size_t used = 0;
        int32_t v = platform::parse_int_prefix(text, &used);
        // A used count of 0 means no number could be taken, so reading stops at the first bad item
        // and out keeps its earlier contents from there on.
        if (used == 0) break;
        out[n] = v;
        text.remove_prefix(used);
    }
    return n;
}

// Nesting level of the tag walk; each state acts only on the tags its handler checks and ignores
// all others.
enum class State { Top, Stage, Tree, Feature, Rects, Rect, Node };

// Which field a value (read at once or on a later line) goes to.
enum class Field {
    None,
    Size,
    StageThreshold,
    Parent,
    Next,
    Tilted,
    Threshold,
    LeftNode,
    RightNode,
    LeftValue,
    RightValue
};

class Reader {
public:
    std::optional<HaarCascade> read(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            // Lines break at either '\r' or '\n'; a "\r\n" pair yields an empty line between them,
            // which the empty check below skips.
            std::size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            if (line.empty()) continue;
            for_each_piece(line, [this](const Piece& p) { handle(p); });
        }
        // A partly read cascade is still returned as long as at least one stage was closed.
        if (too_many_rects_ || cascade_.stages.empty()) return std::nullopt;
        return std::move(cascade_);
    }

private:
    void handle(const Piece& p) {
        // An open value tag takes precedence over the state, so tags met before its closing tag
        // are not interpreted by the state handlers.
        if (pending_ != Field::None) {
            continue_value(p);
            return;
        }
        switch (state_) {
        case State::Top:
            top(p);
            break;
        case State::Stage:
            stage(p);
            break;
        case State::Tree:
            tree(p);
            break;
        case State::Feature:
            // Only <rects> leaves Feature; any other tag here, including a <tilted> placed before
            // <rects>, is ignored.
            if (p.tag == "<rects>") state_ = State::Rects;
            break;
        case State::Rects:
            rects(p);
            break;
        case State::Rect:
            rect(p);
            break;
        case State::Node:
            node(p);
            break;
        }
    }

    void top(const Piece& p) {
        if (p.tag == "<stages>")
            state_ = State::Stage;
        else if (p.tag == "<size>")
            value(p, Field::Size, "</size>");
    }

    void stage(const Piece& p) {
        // Starting a tree list drops trees collected for a stage whose closing "</_>" never came.
        if (p.tag == "<trees>") {
            trees_.clear();
            state_ = State::Tree;
        } else if (p.tag == "<stage_threshold>") {
            value(p, Field::StageThreshold, "</stage_threshold>");
        } else if (p.tag == "<parent>") {
            value(p, Field::Parent, "</parent>");
        } else if (p.tag == "<next>") {
            value(p, Field::Next, "</next>");
        } else if (p.tag == "</_>") {
            HaarStage s;
            s.threshold = stage_threshold_;
            s.parent = parent_;
            s.next = next_;
            s.trees = std::move(trees_);
            cascade_.stages.push_back(std::move(s));
            trees_.clear();
        }
    }

    void tree(const Piece& p) {
        // <feature> starts a new node: rectangles, leaf values and child indices are reset, but
        // the threshold is not.
        if (p.tag == "<feature>") {
            node_.rect_count = 0;
            node_.left_value = node_.right_value = 0.0;
            node_.left_node = node_.right_node = 0;
            state_ = State::Feature;
        } else if (p.tag == "</_>") {
            end_tree();
        } else if (p.tag == "</trees>") {
            state_ = State::Stage;
        }
    }

    void rects(const Piece& p) {
        if (p.tag == "<_>") {
            // A rectangle may sit on the same line as its <_> tag or on later lines, which Rect
            // state reads.
            if (!is_blank(p.text)) add_rect(p.text);
            state_ = State::Rect;
        } else if (p.tag == "<tilted>") {
            value(p, Field::Tilted, "</tilted>");
        } else if (p.tag == "</feature>") {
            state_ = State::Node;
        } else if (p.tag == "</_>") {
            end_tree();
            state_ = State::Node;
        }
    }

    void rect(const Piece& p) {
        if (p.tag == "</_>")
            state_ = State::Rects;
        else if (p.tag.empty() && !is_blank(p.text))
            add_rect(p.text);
    }

    void node(const Piece& p) {
        if (p.tag == "<threshold>")
            value(p, Field::Threshold, "</threshold>");
        else if (p.tag == "<left_node>")
            value(p, Field::LeftNode, "</left_node>");
        else if (p.tag == "<right_node>")
            value(p, Field::RightNode, "</right_node>");
        else if (p.tag == "<left_val>")
            value(p, Field::LeftValue, "</left_val>");
        else if (p.tag == "<right_val>")
            value(p, Field::RightValue, "</right_val>");
        else if (p.tag == "</_>") {
            // Appends a copy of the finished node to the current tree and returns to Tree state to
            // await the next <feature> or the tree's end.
            nodes_.push_back(node_);
            node_.left_node = 0;
            node_.tilted = 0;
            state_ = State::Tree;
        }
    }

    void end_tree() {
        // A moved-from vector is left in an unspecified state, so clear() is needed to start the
        // next tree empty.
        trees_.push_back(std::move(nodes_));
        nodes_.clear();
    }

    void add_rect(std::string_view text) {
        std::array<int32_t, 5> v{};
        // Lines with fewer than five integers are skipped silently; the overflow check comes
        // afterwards, so only a fourth well-formed rectangle marks the file as too_many_rects_.
        if (scan_ints(text, v.data(), 5) != 5) return;
        if (node_.rect_count >= HaarNode::kMaxRects) {
            too_many_rects_ = true;
            return;
        }
        node_.rects[node_.rect_count] = {v[0], v[1], v[2], v[3], v[4]};
        node_.weights[node_.rect_count] = static_cast<float>(v[4]);
        ++node_.rect_count;
    }

    // A value written after its tag is read at once; an empty one comes from the first text
    // on the following lines, up to the closing tag.
    void value(const Piece& p, Field field, std::string_view closing) {
        if (!is_blank(p.text)) {
            store(field, p.text);
            return;
        }
        // closing_ views one of the string literals passed by the handlers, so it stays valid
        // after this call returns.
        pending_ = field;
        closing_ = closing;
        pending_taken_ = false;
    }

    void continue_value(const Piece& p) {
        // Only the exact closing tag ends the wait; text after any other tag may supply the value,
        // and texts after the first are ignored.
        if (p.tag == closing_) {
            pending_ = Field::None;
            return;
        }
        if (!pending_taken_ && !is_blank(p.text)) {
            store(pending_, p.text);
            pending_taken_ = true;
        }
    }

    void store(Field field, std::string_view text) {
        int32_t ints[2] = {0, 0};
        std::size_t used = 0;
        switch (field) {
        case Field::Size: {
            // "24 24" sets both width and height; a single number sets only the width.
            int n = scan_ints(text, ints, 2);
            if (n >= 1) cascade_.window_width = ints[0];
            if (n >= 2) cascade_.window_height = ints[1];
            return;
        }
        case Field::StageThreshold:
        case Field::Threshold: {
            double v = platform::parse_double_prefix(text, &used);
            // Text that does not begin with a number leaves the previous value in place.
            if (used == 0) return;
            (field == Field::Threshold ? node_.threshold : stage_threshold_) =
                static_cast<float>(v);
            return;
        }
        case Field::LeftValue:
        case Field::RightValue: {
            double v = platform::parse_double_prefix(text, &used);
            if (used == 0) return;
            (field == Field::LeftValue ? node_.left_value : node_.right_value) = v;
            return;
        }
        case Field::Parent:
            // scan_ints writes only what it reads, so unreadable text leaves these fields
            // unchanged.
            scan_ints(text, &parent_, 1);
            return;
        case Field::Next:
            scan_ints(text, &next_, 1);
            return;
        case Field::Tilted:
            scan_ints(text, &node_.tilted, 1);
            return;
        case Field::LeftNode:
            scan_ints(text, &node_.left_node, 1);
            return;
        case Field::RightNode:
            scan_ints(text, &node_.right_node, 1);
            return;
        case Field::None:
            return;
        }
    }

    HaarCascade cascade_;
    State state_ = State::Top;
    // Field waiting for its value from a later piece; None when no value tag is open.
    Field pending_ = Field::None;
    std::string_view closing_;
    // Set once the open value has been stored, so further text before the closing tag is ignored.
    bool pending_taken_ = false;
    bool too_many_rects_ = false;
    // The stage and node being read; fields that are not reset carry over to the next one.
    float stage_threshold_ = 0;
    int32_t parent_ = 0;
    int32_t next_ = 0;
    std::vector<HaarTree> trees_;
    HaarTree nodes_;
    HaarNode node_;
};

} // namespace

// Each call uses a fresh Reader, so no state carries over between files.
std::optional<HaarCascade> read_cascade_text(std::string_view text) {
    return Reader().read(text);
}

} // namespace zyta::cascade
