// From rendered depth to what a stereo camera delivers: disparity through the device's ZD table
// (the distance in millimetres each disparity value 0..255 stands for). The emulated devices
// use the inverse lookup here to encode their depth frames; tests use the table shapes to see
// distances as the depth library will.
#pragma once

#include <zyta/export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zyta::sim {

using ZdTable = std::array<uint16_t, 256>;

// A table of the camera's shape: entry 0 is 250, the first few entries 10000 (no distance),
// then about k / (d - 1) millimetres, k = 52584 for index 0 (640-wide modes) and 23610 for
// index 1 (320-wide modes).
ZYTA_PLATFORM_API ZdTable zd_table_shape(int index);

// The inverse of a ZD table: for each distance the disparity whose distance is nearest in
// disparity (that is, in 1 / distance, as stereo matching measures it), or 0 when the distance
// is beyond the table's range at either end. Entries of 10000 mm or more and entry 0 are not
// distances.
class ZYTA_PLATFORM_API DisparityLookup {
public:
    explicit DisparityLookup(const ZdTable& table);

    uint8_t operator()(uint16_t depth_mm) const { return lut_[depth_mm]; }
    // Converts `count` depths (0 = nothing) to disparities.
    void convert(const uint16_t* depth_mm, std::size_t count, uint8_t* disparity) const;

private:
    std::vector<uint8_t> lut_;  // indexed by millimetres, 0..65535
};

}  // namespace zyta::sim
