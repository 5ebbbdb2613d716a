// `zyta-samples sheet`: the samples a hand library saved into a data folder, listed and shown
// on one picture, so that a person collecting training material sees at a glance what was saved.
#pragma once

#include <string>
#include <vector>

namespace zyta::tools {

// A saved sample as its file name and picture tell it.
struct SavedSample {
    std::string file;
    std::string kind; // "confirmed", "missed-before", "missed-now"
    int type = -1;    // hand type (cascade index)
    long tick = -1;   // pass end of a missed hand
    bool has_rect = false;
    int left = 0, top = 0, right = 0, bottom = 0; // detection-image pixels, from the outline
};

// Reads one sample bitmap (the 320 x 240 24-bit layout the libraries write); false with
// `error` set when the file is not one. `gray` gets the picture as it shows (mirrored).
bool read_sample(const std::string& path, SavedSample& sample, std::vector<unsigned char>& gray,
                 std::string& error);

// The command: zyta-samples sheet DIR [--out FILE] [--columns N]. Returns the exit code.
int sample_sheet_command(const std::vector<std::string>& args);

} // namespace zyta::tools
