/*
 * Builds the two built-in distance tables and fills a table either from device bytes or from a
 * built-in table. Each built-in table is derived from a scale and then overwritten at its anchor
 * rows. Decoding reads big-endian byte pairs, and both ways of filling a table force entry 0.
 */
#include "zd_table.h"

namespace zyta::handtrack {
namespace {

struct Anchor {
    int disparity;
    int32_t mm;
};

// A stereo pair's distance falls off as 1 / disparity: entries 1..n are "too far" (10 m),
// then about scale / (d - 1), held exactly at the calibrated anchor rows.
template <std::size_t N>
ZdTable make_builtin(int too_far_entries, int scale, const Anchor (&anchors)[N]) {
    ZdTable t{};
    t[0] = kZdEntryZero;
    // For the 640 table, d from 1 to 6 gives 10000, and d 30 gives 52584 / 29 = 1813 after integer
    // truncation.
    for (int d = 1; d < 256; ++d) t[d] = d <= too_far_entries ? 10000 : scale / (d - 1);
    for (const Anchor& a : anchors) t[a.disparity] = a.mm;
    return t;
}

constexpr Anchor kAnchors640[] = {{7, 8764},  {8, 7512},  {10, 5842}, {20, 2767},
                                  {50, 1073}, {100, 531}, {200, 264}, {254, 207}};
constexpr Anchor kAnchors320[] = {{4, 7870},  {5, 5903}, {7, 3935},  {10, 2623},
                                  {20, 1242}, {50, 481}, {100, 238}, {254, 93}};

const ZdTable kBuiltin640 = make_builtin(6, 52584, kAnchors640);
const ZdTable kBuiltin320 = make_builtin(3, 23610, kAnchors320);

} // namespace

const ZdTable& builtin_zd_table(int index) {
    // Any index other than 0 selects the 320 table.
    return index == 0 ? kBuiltin640 : kBuiltin320;
}

void decode_zd_table(std::span<const uint8_t> bytes, ZdTable& table) {
    // Stops at 256 entries or at an incomplete pair. Example: the bytes 0x01, 0x2C give 1 × 256 +
    // 44 = 300.
    for (std::size_t i = 0; i < 256 && 2 * i + 1 < bytes.size(); ++i)
        table[i] = bytes[2 * i] * 256 + bytes[2 * i + 1];
    table[0] = kZdEntryZero;
}

void load_builtin_zd_table(int index, ZdTable& table) {
    const ZdTable& builtin = builtin_zd_table(index);
    for (int i = 0; i < 255; ++i) table[i] = builtin[i];
    table[0] = kZdEntryZero;
}

} // namespace zyta::handtrack
