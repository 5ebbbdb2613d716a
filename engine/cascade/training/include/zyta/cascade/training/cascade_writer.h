// Writes a cascade in the file layout the engine reads (docs/cascades.md), with numbers
// that read back to exactly the same values (thresholds as floats, leaf values as doubles).
#pragma once

#include <string>
#include <zyta/cascade/haar_cascade.h>

namespace zyta::cascade::training {

// `header` is put in an XML comment at the top (licence and attribution), as given.
std::string write_cascade_text(const HaarCascade& cascade, const std::string& header = {});

} // namespace zyta::cascade::training
