/*
 * Loads cascades into a model from an enciphered ZIP archive, given either as bytes or as a module
 * resource. load_cascades deciphers the archive with the key of the password, opens the ZIP, and
 * reads each requested entry through read_entry, which matches names without regard to ASCII case.
 * The password comes from a setting, with the built-in one as fallback. archive_key_for is shared
 * with the authoring tools, so both sides cut the password at the same length.
 */
#include <memory>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/cascade/resource_decrypt.h>
#include <zyta/cascade/resource_zip.h>
#include <zyta/clock.h>
#include <zyta/diagnostics.h>
#include <zyta/settings.h>

namespace zyta::cascade {
namespace {

// Bytes past this count do not reach the key, so two passwords that agree in their first 198 bytes
// give the same key.
constexpr std::size_t kMaxPasswordBytes = 198;

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only ASCII letters are folded: "Face.XML" matches "face.xml".
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Reads the first entry called `name` into the model; true when it gave a cascade.
bool read_entry(const CResourceZip& zip, std::string_view name, CHaarLike& model) {
    const int count = zip.entry_count();
    for (int i = 0; i < count; ++i) {
        auto info = zip.entry_info(i);
        if (!info || !same_name(info->name, name)) continue;
        // Only the first matching entry counts. If it is a directory or too large, the search ends
        // without trying later entries.
        if (info->is_directory || info->size > kMaxEntryBytes) return false;
        // Room for the text, its terminating zero and a little slack.
        const std::size_t size = std::size_t(info->size);
        auto buffer = std::make_unique<uint8_t[]>(size + 10);
        int64_t n = zip.extract(i, buffer.get(), size + 2);
        if (n < 0) return false;
        // The zero goes right after the bytes extracted. A result of zero or more from model.read
        // counts as a cascade read.
        buffer[std::size_t(n)] = 0;
        return model.read({reinterpret_cast<const char*>(buffer.get()), std::size_t(n)}) >= 0;
    }
    return false;
}

// Detection then finds nothing: the one hint a user gets is this debug line.
void report_unopened_archive(std::string_view password) {
    if (password == kDefaultArchivePassword) {
        platform::debug_output("cascade archive: it does not open with the built-in password (not "
                               "an archive, or a damaged one): no cascades loaded");
    } else {
        platform::debug_printf("cascade archive: it does not open with the password of setting "
                               "\"%.*s\" in %.*s (a wrong password?): no cascades loaded",
                               int(kArchivePasswordValue.size()), kArchivePasswordValue.data(),
                               int(kArchivePasswordKey.size()), kArchivePasswordKey.data());
    }
}

} // namespace

std::string archive_password() {
    auto value = platform::settings::get_string(kArchivePasswordKey, kArchivePasswordValue);
    // An empty setting counts as a missing one.
    if (!value || value->empty()) return std::string(kDefaultArchivePassword);
    return *value;
}

ArchiveKey archive_key_for(std::string_view password) {
    return archive_key(password.substr(0, kMaxPasswordBytes));
}

int load_cascades(CHaarLike& model, std::span<const uint8_t> enciphered,
                  std::span<const std::string_view> entries, std::string_view password) {
    // The model is cleared first, so afterwards it holds only what this call reads, and nothing
    // when the archive does not open.
    model.clear();
    CResourceDecrypt plain;
    CResourceZip zip;
    if (plain.decipher(enciphered.data(), enciphered.size(), archive_key_for(password)))
        zip.open(plain.data(), plain.length());
    if (!zip.is_open()) report_unopened_archive(password);
    int read = 0;
    for (std::string_view name : entries) {
        if (zip.is_open() && read_entry(zip, name, model)) ++read;
        // The 1 ms pause follows every requested entry, even when the archive did not open.
        platform::sleep_ms(1);
    }
    return read;
}

int load_cascades_from_module(CHaarLike& model, ModuleHandle module, int number,
                              std::span<const std::string_view> entries) {
    CResourceFile raw;
    if (!raw.load(module, number, kArchiveResourceType)) {
        // A missing resource also leaves a cleared model, but writes no debug line.
        model.clear();
        return 0;
    }
    return load_cascades(model, {raw.data(), raw.length()}, entries, archive_password());
}

} // namespace zyta::cascade
