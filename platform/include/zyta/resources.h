// Module resources: files embedded into a library or program at build time (CMake:
// zyta_embed_resource) and found at run time by number and type, like the resources of a
// module on other systems. Every module (each shared library, each program) has its own
// table; a lookup sees only the resources of the module that makes it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>
#include <zyta/export.h>

namespace zyta::platform {

struct ResourceEntry {
    int number;
    const char* type;
    const unsigned char* begin;
    const unsigned char* end;
};

class ResourceTable {
public:
    void add(const ResourceEntry& entry) { entries_.push_back(entry); }
    // The bytes of resource (number, type), type compared without regard to case; empty when
    // the module has no such resource.
    std::span<const uint8_t> find(int number, std::string_view type) const;

private:
    std::vector<ResourceEntry> entries_;
};

// This module's own table: hidden, so that every module that includes this has its own.
[[gnu::visibility("hidden")]] inline ResourceTable& this_module_resources() {
    static ResourceTable table;
    return table;
}

[[gnu::visibility("hidden")]] inline std::span<const uint8_t>
find_module_resource(int number, std::string_view type) {
    return this_module_resources().find(number, type);
}

// Generated code registers each embedded file through one of these at load time.
struct ResourceRegistrar {
    ResourceRegistrar(int number, const char* type, const unsigned char* begin,
                      const unsigned char* end) {
        this_module_resources().add({number, type, begin, end});
    }
};

inline std::span<const uint8_t> ResourceTable::find(int number, std::string_view type) const {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (const ResourceEntry& e : entries_) {
        std::string_view t(e.type);
        if (e.number != number || t.size() != type.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < t.size() && same; ++i) same = lower(t[i]) == lower(type[i]);
        if (same) return {e.begin, static_cast<std::size_t>(e.end - e.begin)};
    }
    return {};
}

} // namespace zyta::platform
