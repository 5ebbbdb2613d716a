// What the emulator's fuzzers feed their input to; the corpus replay test runs the same
// functions.
#pragma once

#include "../../support/fuzz_support.h"

#include <cstdint>
#include <string>
#include <zlib.h>
#include <zyta/sim/device_description.h>
#include <zyta/sim/recording.h>
#include <zyta/sim/scene.h>
#include <zyta/sim/scene_state.h>

namespace zyta::sim::fuzz {

// A scene file's text; a scene that reads is also evaluated over its timeline (start, end,
// past the end, odd times in between), where key interpolation meets the values it accepted.
inline void scene_file(const uint8_t* data, std::size_t size) {
    std::string error;
    auto scene = parse_scene(std::string(reinterpret_cast<const char*>(data), size), "fuzz", error);
    if (!scene) return;
    SceneState state;
    const uint32_t d = scene->duration_ms;
    for (uint32_t t : {0u, 1u, d / 3, d / 2, d - 1, d, d + 1, 2 * d + 7, 0xFFFFFFFFu})
        evaluate_scene(*scene, t, state);
}

// A device description file's text.
inline void device_description(const uint8_t* data, std::size_t size) {
    std::string error;
    parse_device_descriptions({reinterpret_cast<const char*>(data), size}, error);
}

// A recording file. A frame record whose checksum field is 0 gets the right checksum before
// reading, so that mutations reach the frame sizes and the inflating behind the checksum
// (and a record with a wrong non-zero checksum still tests the refusal).
inline void recording(const uint8_t* data, std::size_t size) {
    static zyta::fuzz::MemoryFile file;
    std::vector<uint8_t> bytes(data, data + size);
    auto get32 = [&](std::size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() >= 16) {
        std::size_t at = 16 + std::size_t(get32(12));
        while (at >= 16 && at + 8 + 28 <= bytes.size() &&
               std::equal(bytes.begin() + long(at), bytes.begin() + long(at) + 4, "FRAM")) {
            const std::size_t body = get32(at + 4);
            if (body < 28 || at + 8 + body > bytes.size()) break;
            if (get32(at + 8 + 24) == 0) {
                const uint32_t crc =
                    uint32_t(::crc32(0L, bytes.data() + at + 8 + 28, uInt(body - 28)));
                for (int i = 0; i < 4; ++i) bytes[at + 8 + 24 + i] = uint8_t(crc >> (8 * i));
            }
            at += 8 + body;
        }
    }
    std::string error;
    auto reader = RecordingReader::open(file.hold(bytes.data(), bytes.size()), error);
    if (!reader) return;
    reader->check_frames(error);
}

} // namespace zyta::sim::fuzz
