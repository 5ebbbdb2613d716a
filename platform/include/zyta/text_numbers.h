// Numbers in text (cascade files, scene files, settings), read the same way whatever the
// process locale is: a decimal comma in the user's locale must never change a threshold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <zyta/export.h>

namespace zyta::platform {

// The whole text (surrounding spaces allowed) as a decimal integer, or a hexadecimal one
// with "0x"; nothing when it is not one or does not fit.
ZYTA_PLATFORM_API std::optional<int64_t> parse_int(std::string_view text);

// The whole text (surrounding spaces allowed) as a floating-point number ("1.5", "-2e-3").
ZYTA_PLATFORM_API std::optional<double> parse_double(std::string_view text);

// Like the C library's atof/strtod in the "C" locale: skips leading white space, reads the
// longest number at the start, and returns 0 when there is none. `used`, when given,
// receives the number of characters read (0 when there was no number).
ZYTA_PLATFORM_API double parse_double_prefix(std::string_view text, std::size_t* used = nullptr);

// Like atoi in the "C" locale: leading white space, optional sign, digits; 0 when none.
// Values beyond 32 bits saturate.
ZYTA_PLATFORM_API int32_t parse_int_prefix(std::string_view text, std::size_t* used = nullptr);

} // namespace zyta::platform
