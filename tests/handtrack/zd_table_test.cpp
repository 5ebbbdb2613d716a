/*
 * Checks the 256-entry disparity-to-millimetre table: decoding it from 512 device bytes, the two
 * built-in tables, loading a built-in one into a table, and minimum_disparity. As the comments by
 * its asserts note, whether entry 10 of a table is at most 3000 mm decides between 10 and 20.
 */
#include "zd_table.h"

#include <gtest/gtest.h>
#include <vector>

namespace zyta::handtrack {
namespace {

TEST(ZdTable, DecodesBigEndianEntriesAndPinsEntryZero) {
    std::vector<uint8_t> bytes(512);
    bytes[0] = 0x12; // entry 0 is always 250, whatever the device says
    // Entry i takes byte 2i as its high byte and byte 2i+1 as its low byte, so entry 255 is bytes
    // 510 and 511.
    bytes[2] = 0x27; // entry 1: 0x2710 = 10000
    bytes[3] = 0x10;
    bytes[510] = 0x00; // entry 255: 93
    bytes[511] = 93;
    ZdTable t{};
    decode_zd_table(bytes, t);
    EXPECT_EQ(t[0], 250);
    EXPECT_EQ(t[1], 10000);
    EXPECT_EQ(t[255], 93);

    ZdTable partial{};
    partial[200] = 777;
    // 100 bytes cover entries 0 to 49 only; entry 200 keeps the 777 set above.
    decode_zd_table(std::span(bytes).first(100), partial); // a short read keeps the rest
    EXPECT_EQ(partial[1], 10000);
    EXPECT_EQ(partial[200], 777);
}

TEST(ZdTable, BuiltinTablesHaveTheCalibratedRowsAndFallOff) {
    struct Row {
        int index, disparity, mm;
    } rows[] = {{0, 1, 10000}, {0, 6, 10000}, {0, 7, 8764},  {0, 10, 5842},
                {0, 50, 1073}, {0, 254, 207}, {1, 3, 10000}, {1, 4, 7870},
                {1, 5, 5903},  {1, 20, 1242}, {1, 100, 238}, {1, 254, 93}};
    for (const Row& r : rows)
        EXPECT_EQ(builtin_zd_table(r.index)[std::size_t(r.disparity)], r.mm)
            << "table " << r.index << " d=" << r.disparity;
    // From disparity 1 upwards neither built-in table ever rises: a larger disparity is never
    // farther.
    for (int index : {0, 1})
        for (int d = 2; d < 256; ++d)
            EXPECT_LE(builtin_zd_table(index)[std::size_t(d)],
                      builtin_zd_table(index)[std::size_t(d - 1)]);

    ZdTable t{};
    t[255] = 4242;
    // Loading sets entry 0 to 250 and leaves entry 255 as the table had it.
    load_builtin_zd_table(1, t);
    EXPECT_EQ(t[0], 250);
    EXPECT_EQ(t[4], 7870);
    EXPECT_EQ(t[255], 4242) << "entry 255 keeps its value";
    EXPECT_EQ(minimum_disparity(builtin_zd_table(1)), 10); // ZD(10) = 2623 <= 3000
    EXPECT_EQ(minimum_disparity(builtin_zd_table(0)), 20); // ZD(10) = 5842 > 3000
}

} // namespace
} // namespace zyta::handtrack
