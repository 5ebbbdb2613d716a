#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <zyta/settings.h>
#include <zyta/text_numbers.h>

namespace zyta::platform::settings {
namespace fs = std::filesystem;
namespace {

std::mutex store_mutex; // one writer at a time within the process

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

fs::path config_root() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/") / ".config";
}

// One line of the [General] section: its name and its value as stored (still escaped).
struct Entry {
    std::string name;
    std::string raw;
};

struct IniFile {
    std::vector<std::string> before; // lines before [General] (other sections kept as they are)
    std::vector<Entry> general;
    std::vector<std::string> after; // sections after [General]
};

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// The file's lines; an empty file when there is none. Nothing when a file exists but cannot be
// read (no permission, a folder in its place, a read error): writing it back from what could be
// read would lose its other values. `error` says why, naming the file.
std::optional<IniFile> read_ini(const fs::path& file, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<IniFile> {
        if (error != nullptr) *error = "cannot read " + file.string() + " (" + why + ")";
        return std::nullopt;
    };
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return IniFile{};
    if (ec) return fail(ec.message());
    if (status.type() != fs::file_type::regular) return fail("not a regular file");
    std::ifstream in(file);
    if (!in) return fail(std::strerror(errno));
    IniFile ini;
    std::string line;
    enum { kBefore, kGeneral, kAfter } where = kBefore;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (!t.empty() && t.front() == '[') {
            if (t == "[General]" && where != kAfter) {
                where = kGeneral;
                continue;
            }
            if (where == kGeneral) where = kAfter;
        }
        if (where == kGeneral) {
            auto eq = t.find('=');
            if (eq == std::string::npos || t.front() == ';' || t.front() == '#') continue;
            ini.general.push_back({trim(t.substr(0, eq)), trim(t.substr(eq + 1))});
        } else {
            (where == kBefore ? ini.before : ini.after).push_back(line);
        }
    }
    if (in.bad()) return fail("read error");
    return ini;
}

// Strings are always written quoted, with the escapes QSettings understands. Readers take the
// hexadecimal digits after "\x" as part of the escape (ours up to four, QSettings all), so a
// digit that follows one is escaped too, as QSettings does: "\x1A" would read back as one
// byte, not a control byte and an "A".
std::string escape(std::string_view value) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    bool after_hex_escape = false;
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') ||
            (after_hex_escape && std::isxdigit(c))) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            after_hex_escape = true;
            continue;
        }
        after_hex_escape = false;
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string unescape(std::string_view raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
    std::string out;
    raw = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        char c = raw[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            std::size_t n = 0;
            unsigned v = 0;
            while (n < 4 && i + 1 < raw.size() &&
                   std::isxdigit(static_cast<unsigned char>(raw[i + 1]))) {
                char h = raw[++i];
                v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++n;
            }
            out += static_cast<char>(v);
            break;
        }
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> get_raw(std::string_view key_path, std::string_view name) {
    auto file = file_for_key(key_path);
    if (!file) return std::nullopt;
    std::lock_guard lock(store_mutex);
    auto ini = read_ini(*file, nullptr);
    if (!ini) return std::nullopt;
    for (const Entry& e : ini->general)
        if (iequals(e.name, name)) return e.raw;
    return std::nullopt;
}

// Writes a temporary file beside `file` and renames it over `file`, so that readers see the old
// or the new file, never half of one.
bool write_ini(const fs::path& file, const IniFile& ini, std::string* error) {
    auto fail = [&](const std::string& what, const std::string& why) {
        if (error != nullptr) *error = what + " (" + why + ")";
        return false;
    };
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temp = file;
    temp += ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return fail("cannot write " + temp.string(), std::strerror(errno));
        for (const auto& l : ini.before) out << l << '\n';
        if (!ini.general.empty()) {
            out << "[General]\n";
            for (const Entry& e : ini.general) out << e.name << '=' << e.raw << '\n';
        }
        for (const auto& l : ini.after) out << l << '\n';
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            return fail("cannot write " + temp.string(), "write error");
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        const std::string why = ec.message();
        std::error_code ignored; // the rename's error is the one to report
        fs::remove(temp, ignored);
        return fail("cannot replace " + file.string(), why);
    }
    return true;
}

// Value names are keys of an INI line: no '=', no line breaks, no brackets or leading ';'.
bool valid_name(std::string_view name) {
    if (name.empty() || trim(name) != name) return false;
    if (name.front() == ';' || name.front() == '#' || name.front() == '[') return false;
    return name.find_first_of("=\n\r") == std::string_view::npos;
}

// 'text' (appended rather than prefixed: GCC 12 warns wrongly about `"'" + std::string(...)`
// at -O3).
std::string quoted(std::string_view text) {
    std::string q = "'";
    q.append(text);
    return q += '\'';
}

bool set_raw(std::string_view key_path, std::string_view name, std::optional<std::string> raw,
             std::string* error) {
    auto file = file_for_key(key_path);
    if (!file) {
        if (error != nullptr) *error = quoted(key_path) + " is not a valid key path";
        return false;
    }
    if (!valid_name(name)) {
        if (error != nullptr) *error = quoted(name) + " is not a valid value name";
        return false;
    }
    std::lock_guard lock(store_mutex);
    auto read = read_ini(*file, error);
    if (!read) return false;
    IniFile& ini = *read;
    bool found = false;
    for (auto it = ini.general.begin(); it != ini.general.end();) {
        if (iequals(it->name, name)) {
            if (raw && !found) {
                it->raw = *raw;
                found = true;
                ++it;
            } else {
                it = ini.general.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (raw && !found) ini.general.push_back({std::string(name), *raw});
    return write_ini(*file, ini, error);
}

} // namespace

std::optional<fs::path> file_for_key(std::string_view key_path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= key_path.size()) {
        std::size_t end = key_path.find('\\', start);
        if (end == std::string_view::npos) end = key_path.size();
        parts.push_back(key_path.substr(start, end - start));
        start = end + 1;
    }
    if (!parts.empty() && iequals(parts.front(), "Software")) parts.erase(parts.begin());
    if (parts.empty()) return std::nullopt;
    fs::path file = config_root();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        if (p.empty() || p == "." || p == ".." || p.find('/') != std::string_view::npos ||
            p.find('\0') != std::string_view::npos)
            return std::nullopt;
        file /= i + 1 == parts.size() ? std::string(p) + ".ini" : std::string(p);
    }
    return file;
}

std::optional<uint32_t> get_dword(std::string_view key_path, std::string_view name) {
    auto raw = get_raw(key_path, name);
    if (!raw) return std::nullopt;
    auto v = parse_int(unescape(*raw));
    if (!v || *v < INT32_MIN || *v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<std::string> get_string(std::string_view key_path, std::string_view name) {
    auto raw = get_raw(key_path, name);
    if (!raw) return std::nullopt;
    return unescape(*raw);
}

bool set_dword(std::string_view key_path, std::string_view name, uint32_t value,
               std::string* error) {
    return set_raw(key_path, name, std::to_string(value), error);
}

bool set_string(std::string_view key_path, std::string_view name, std::string_view value,
                std::string* error) {
    return set_raw(key_path, name, escape(value), error);
}

bool delete_value(std::string_view key_path, std::string_view name, std::string* error) {
    return set_raw(key_path, name, std::nullopt, error);
}

} // namespace zyta::platform::settings
