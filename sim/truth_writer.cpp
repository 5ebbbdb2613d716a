/*
 * Turns one frame's ground truth into a single JSON line and appends it to a file shared by the
 * whole process. format_truth_line drives a LineBuilder over a fixed buffer supplied by the
 * caller, and the builder records running out of room instead of growing, so formatting does not
 * allocate and a line too long for the buffer gives length 0. TruthWriter::write formats into a
 * stack buffer before taking the lock, then holds the mutex only to append the line with its
 * newline and flush. open replaces the file under the same mutex, and the destructor closes the
 * file by calling open("").
 */
#include "truth_writer.h"

#include <charconv>
#include <cstring>

namespace zyta::sim {
namespace {

// Appends text to a fixed buffer; remembers when it ran out of room.
class LineBuilder {
public:
    LineBuilder(char* out, std::size_t capacity) : out_(out), end_(out + capacity), at_(out) {}

    LineBuilder& text(const char* s) {
        const std::size_t n = std::strlen(s);
        // When s does not fit, none of it is copied and the builder is marked full. Later pieces
        // may still fit in the space left, but length() reports 0 from then on, so a caller never
        // sees a line with a gap in it.
        if (static_cast<std::size_t>(end_ - at_) < n) {
            full_ = true;
        } else {
            std::memcpy(at_, s, n);
            at_ += n;
        }
        return *this;
    }
    LineBuilder& integer(long long v) {
        // std::to_chars writes no terminator and fails with an error code rather than writing past
        // end_, so a failure here only sets full_.
        auto r = std::to_chars(at_, end_, v);
        if (r.ec != std::errc())
            full_ = true;
        else
            at_ = r.ptr;
        return *this;
    }
    LineBuilder& decimal(double v) { // one decimal, always with a point
        // The fixed format with precision 1 rounds to one place, so 12.34 becomes "12.3" and 5
        // becomes "5.0".
        auto r = std::to_chars(at_, end_, v, std::chars_format::fixed, 1);
        if (r.ec != std::errc())
            full_ = true;
        else
            at_ = r.ptr;
        return *this;
    }
    LineBuilder& quoted(const std::string& s) {
        text("\"");
        for (char c : s) {
            // Quotes, backslashes and control bytes are each replaced by '?', so the value never
            // needs JSON escaping: a"b is written as "a?b".
            const char one[2] = {
                (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '?' : c, 0};
            text(one);
        }
        return text("\"");
    }
    // Returning 0 for a full buffer is the signal format_truth_line passes on to its caller for a
    // line that did not fit.
    std::size_t length() const { return full_ ? 0 : static_cast<std::size_t>(at_ - out_); }

private:
    char* out_;
    char* end_;
    char* at_;
    bool full_ = false;
};

} // namespace

std::size_t format_truth_line(char* out, std::size_t capacity, int device, uint32_t t_ms,
                              int color_serial, int depth_serial, const FrameTruth& truth) {
    LineBuilder line(out, capacity);
    line.text("{\"device\": ").integer(device).text(", \"t_ms\": ").integer(t_ms);
    line.text(", \"color_serial\": ").integer(color_serial);
    line.text(", \"depth_serial\": ").integer(depth_serial);
    // A frame whose truth is unknown closes the object right after "hands": null, with no face
    // entry.
    if (!truth.known) return line.text(", \"hands\": null}").length();
    line.text(", \"hands\": [");
    for (std::size_t i = 0; i < truth.hands.size(); ++i) {
        const HandTruth& h = truth.hands[i];
        line.text(i == 0 ? "{" : ", {");
        line.text("\"cx\": ").decimal(h.cx).text(", \"cy\": ").decimal(h.cy);
        line.text(", \"box\": [").integer(h.box.left).text(", ").integer(h.box.top);
        line.text(", ").integer(h.box.right).text(", ").integer(h.box.bottom).text("]");
        line.text(", \"depth_mm\": ").integer(h.depth_mm).text(", \"pose\": ").quoted(h.pose);
        line.text("}");
    }
    line.text("]");
    if (truth.face) {
        const FaceTruth& f = *truth.face;
        line.text(", \"face\": {\"cx\": ").decimal(f.cx).text(", \"cy\": ").decimal(f.cy);
        line.text(", \"box\": [").integer(f.box.left).text(", ").integer(f.box.top);
        line.text(", ").integer(f.box.right).text(", ").integer(f.box.bottom).text("]");
        line.text(", \"depth_mm\": ").integer(f.depth_mm).text("}");
    }
    line.text("}");
    return line.length();
}

TruthWriter::~TruthWriter() {
    // Passing an empty path closes any open file under the mutex and leaves file_ null.
    open("");
}

bool TruthWriter::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    // Append mode keeps the lines already in the file when the writer is opened again. A failed
    // fopen leaves file_ null, so write does nothing afterwards.
    file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    return path.empty() || file_ != nullptr;
}

bool TruthWriter::active() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void TruthWriter::write(int device, uint32_t t_ms, int color_serial, int depth_serial,
                        const FrameTruth& truth) {
    char line[4096];
    // The capacity is one less than the buffer, which leaves room for the newline at line[n] even
    // when the line fills the rest.
    const std::size_t n =
        format_truth_line(line, sizeof line - 1, device, t_ms, color_serial, depth_serial, truth);
    // A line that does not fit is dropped entirely rather than written cut short.
    if (n == 0) return;
    line[n] = '\n';
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::fwrite(line, 1, n + 1, file_);
    // Flushing after every line lets a reader of the file see each complete line as soon as its
    // frame is delivered.
    std::fflush(file_);
}

TruthWriter& truth_writer() {
    // A function-local static is built on the first call, and that construction is thread-safe in
    // C++11 and later.
    static TruthWriter writer;
    return writer;
}

} // namespace zyta::sim
