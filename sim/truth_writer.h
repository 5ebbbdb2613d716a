// ZYTA_EMULATOR_TRUTH: every emulated device appends one JSON line per delivered frame (pair)
// with the ground truth of that frame, written and flushed as the frame is delivered.
#pragma once

#include <zyta/sim/scene_source.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace zyta::sim {

class TruthWriter {
public:
    ~TruthWriter();
    // Opens PATH for appending; an empty path closes. False when it cannot be opened.
    bool open(const std::string& path);
    bool active() const;
    // One line; numbers are written the same way whatever the process locale is.
    void write(int device, uint32_t t_ms, int color_serial, int depth_serial,
               const FrameTruth& truth);

private:
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// The process's writer (ZYTA_EMULATOR_TRUTH).
TruthWriter& truth_writer();

// Formats one line (without the newline) into `out`; returns its length, or 0 when it does
// not fit.
std::size_t format_truth_line(char* out, std::size_t capacity, int device, uint32_t t_ms,
                              int color_serial, int depth_serial, const FrameTruth& truth);

}  // namespace zyta::sim
