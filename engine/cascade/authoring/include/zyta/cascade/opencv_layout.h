// Conversion of cascade files from the current layout of the widely used computer-vision
// library (<cascade> with <stages> of <weakClassifiers> holding <internalNodes> and
// <leafValues>, and a shared <features> list) into the layout our cascade reader takes
// (<size>, <stages> of <trees> of nodes with their own features). Numbers are copied as
// written, so nothing is lost in the conversion; the comments before the root element (the
// licence of published cascades) are kept.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace zyta::cascade {

struct ConversionError {
    std::string message;
};

std::variant<std::string, ConversionError> convert_cascade_layout(std::string_view xml);

} // namespace zyta::cascade
