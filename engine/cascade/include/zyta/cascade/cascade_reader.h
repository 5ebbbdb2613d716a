// The cascade file reader. Cascade files are the XML layout of the published Haar cascades
// (a <size> element, then <stages> with <trees> of nodes holding <feature>, <threshold>,
// <left_val>/<left_node> and <right_val>/<right_node>), but the reader is no XML parser: it
// walks the tags line by line in a fixed nesting and ignores everything else, so indentation
// and the number of elements per line are free. Numbers are read the same way in every
// locale.
#pragma once

#include <optional>
#include <string_view>
#include <zyta/cascade/haar_cascade.h>

namespace zyta::cascade {

// The cascade of one file, or nothing when no stage was read or a feature has more than
// three rectangles. Values that cannot be read keep the reset value of their node, or the
// value of the previous node or stage for fields that are not reset (thresholds, parent,
// next); a node, tree or stage without its closing "</_>" is left out.
std::optional<HaarCascade> read_cascade_text(std::string_view text);

} // namespace zyta::cascade
