// What the fuzzers feed their input to; the corpus replay test runs the same functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/cascade/haar_like.h>
#include <zyta/clock.h>

namespace zyta::cascade::fuzz {

// Runs a cascade over a small picture on every variant: whatever the file holds, detection
// must stay inside its buffers.
inline void exercise(CHaarLike& model) {
    constexpr int kW = 48, kH = 36;
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> p(kW * kH);
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 37) ^ (i >> 3));
        return p;
    }();
    model.prepare_frame(picture.data(), kW, kH);
    const Region region{3, 2, 45, 34};
    model.set_search_region(&region);
    std::vector<HitRect> out;
    for (int index = 0; index < model.cascade_count(); ++index) {
        for (int variant : {0, 1, 4, 8, 10}) {
            if (variant != 0) model.prepare_variant(variant, picture.data(), region);
            model.detect(out, index, variant, {0, 0}, {0, 0}, variant % 3, 1.25f);
        }
    }
}

inline void cascade_reader(const uint8_t* data, std::size_t size) {
    CHaarLike model;
    if (model.read({reinterpret_cast<const char*>(data), size}) >= 0) exercise(model);
}

// The input is the plain archive: it is enciphered first so that the load step deciphers
// it back and the ZIP reader sees exactly these bytes.
inline void archive(const uint8_t* data, std::size_t size) {
    // The load step pauses 1 ms per entry name; a clock that only moves when slept on makes
    // those pauses free.
    static platform::ManualClock clock(0, true);
    platform::ScopedClock use(clock);
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    xtea_encipher(bytes, archive_key_for(kDefaultArchivePassword));
    CHaarLike model;
    load_cascades(model, bytes, kHandCascadeEntries, kDefaultArchivePassword);
    exercise(model);
}

} // namespace zyta::cascade::fuzz
