/*
 * Parses numbers from text without depending on locale, since all four parsers rest on
 * std::from_chars or on plain digit checks. parse_int and parse_double accept only a whole string
 * once surrounding whitespace is trimmed, and report failure as std::nullopt. parse_double_prefix
 * and parse_int_prefix read a number at the start of the text after leading whitespace. They
 * report through the optional `used` pointer how many characters they took, counting that
 * whitespace and any sign, or 0 when no number was found. parse_double relies on
 * parse_double_prefix and then insists that it consumed everything.
 */
#include <charconv>
#include <limits>
#include <system_error>
#include <zyta/text_numbers.h>

namespace zyta::platform {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

// Reads an optional sign, then an optional 0x or 0X prefix for hex, then parses the digits as an
// unsigned magnitude and range-checks it. The negative side may go one further than the positive
// side, so "-9223372036854775808" is accepted but "9223372036854775808" is rejected.
std::optional<int64_t> parse_int(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The size must exceed 2, so a bare "0x" stays in base 10, where from_chars stops after the
    // "0" and the trailing-text check rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Rejects a second sign such as "--5" or "-+5", as well as a sign with nothing after it.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // An error code covers both no digits and overflow of uint64_t. The end check rejects trailing
    // text, as in "12abc".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    if (!negative) return static_cast<int64_t>(magnitude);
    // The minimum is returned directly because negating the int64_t conversion of kMax + 1 would
    // overflow.
    if (magnitude == kMax + 1) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
}

std::optional<double> parse_double(std::string_view text) {
    text = trim(text);
    std::size_t used = 0;
    double v = parse_double_prefix(text, &used);
    // trim has already removed leading whitespace, so `used` must equal the trimmed length, or the
    // text had trailing garbage.
    if (used == 0 || used != text.size()) return std::nullopt;
    return v;
}

double parse_double_prefix(std::string_view text, std::size_t* used) {
    std::size_t skip = 0;
    while (skip < text.size() && is_space(text[skip])) ++skip;
    std::size_t start = skip;
    // Example: for "  +1.5x", skip is 2, start is 3, from_chars stops at index 6, and `used` is 6.
    if (start < text.size() && text[start] == '+') ++start; // from_chars takes no '+'
    double value = 0;
    auto first = text.data() + start;
    auto last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A skipped '+' followed by '-' ("+-1") must fail, because from_chars would otherwise accept
    // the '-'.
    if (end == first || (start > skip && start < text.size() && text[start] == '-')) {
        if (used != nullptr) *used = 0;
        return 0.0;
    }
    // Out of range: strtod gives +-HUGE_VAL or a denormal/zero; from_chars leaves `value`
    // untouched, so mirror strtod's answer.
    if (ec == std::errc::result_out_of_range) {
        bool negative = *first == '-';
        // A huge exponent overflows, a tiny one underflows to zero.
        std::string_view digits(first, static_cast<std::size_t>(end - first));
        // An exponent with a minus sign marks underflow, so "1e-400" becomes 0.0 while "-1e400"
        // becomes negative infinity.
        bool tiny = digits.find("e-") != std::string_view::npos ||
                    digits.find("E-") != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) value = -value;
    }
    if (used != nullptr) *used = static_cast<std::size_t>(end - text.data());
    return value;
}

// Reads decimal digits only and saturates to the int32_t range while still consuming every digit.
// For example, "  -3000000000" gives INT32_MIN with `used` equal to 13.
int32_t parse_int_prefix(std::string_view text, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::size_t digits_start = i;
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Accumulation stops once v exceeds 2^32, so the int64_t can never overflow. Any value
        // that large already clamps to the int32_t limits below.
        if (v <= int64_t(1) << 32) v = v * 10 + (text[i] - '0');
        ++i;
    }
    // A sign with no digits after it also counts as no number, and `used` stays 0.
    if (i == digits_start) {
        if (used != nullptr) *used = 0;
        return 0;
    }
    if (used != nullptr) *used = i;
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace zyta::platform
