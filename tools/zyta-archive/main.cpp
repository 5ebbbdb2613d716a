// zyta-archive: builds the enciphered cascade archive the hand libraries carry, lists it and
// extracts it, with the archive password from the settings store.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include <zyta/cascade/archive_writer.h>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/file_contents.h>

namespace {

namespace fs = std::filesystem;
namespace zc = zyta::cascade;

// Printed to standard output with status 0; every error goes to standard error instead.
const char kUsage[] =
    "usage: zyta-archive pack [--default-password] ARCHIVE FILE...\n"
    "       zyta-archive list [--default-password] ARCHIVE\n"
    "       zyta-archive extract [--default-password] ARCHIVE DIR [ENTRY...]\n"
    "\n"
    "Builds, lists and unpacks the enciphered cascade archive that the hand libraries carry\n"
    "as a resource.\n"
    "\n"
    "  pack      put the FILEs (cascade files, stored under their file names) into a new\n"
    "            archive ARCHIVE\n"
    "  list      print each entry's size and name\n"
    "  extract   write the entries (all, or the ENTRY names given) into folder DIR\n"
    "\n"
    "The password is the text value \"ArchivePassword\" under key \"Software\\Brivane\\karsk\"\n"
    "of the settings store ($XDG_CONFIG_HOME/Brivane/karsk.ini, see zyta-platform set), or\n"
    "the built-in default when that is not set. --default-password uses the built-in default\n"
    "whatever the setting says (the build packs the shipped archive this way).\n";

// Each misuse of the command line ends here with status 2, kept apart from status 1, which the
// commands return when a file or archive fails.
int usage_error(const char* message) {
    std::fprintf(stderr, "zyta-archive: %s\n(zyta-archive --help shows how to use it)\n", message);
    return 2;
}

// The file's bytes; on failure says which file and why.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::string error;
    auto bytes = zyta::platform::read_file_bytes(path, error);
    if (!bytes) {
        std::fprintf(stderr, "zyta-archive: cannot read %s (%s)\n", path.c_str(), error.c_str());
        return false;
    }
    out = std::move(*bytes);
    return true;
}

// Creates or truncates the file and writes all bytes; the stream state after close covers both the
// write and the final flush.
bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (out) return true;
    std::error_code ec; // a file cut short is no archive: leave none
    if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
    return false;
}

// Every file is read and its name checked before anything is built, so a failure on any input
// leaves no archive written.
int pack(const std::string& archive, const std::vector<std::string>& files,
         const std::string& password) {
    if (files.empty()) return usage_error("pack needs at least one file");
    std::vector<zc::ArchiveFile> entries;
    std::set<std::string> names;
    for (const auto& f : files) {
        // Entries keep only the bare file name, so folders on the command line are dropped: a/x
        // and b/x would both become x.
        zc::ArchiveFile entry{fs::path(f).filename().string(), {}};
        if (!read_file(f, entry.bytes)) return 1;
        // Such a collision ends the run with status 1 instead of letting the later file replace
        // the earlier one.
        if (!names.insert(entry.name).second) {
            std::fprintf(stderr, "zyta-archive: two files named %s\n", entry.name.c_str());
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    auto zip = zc::build_zip(entries);
    if (!zip) {
        std::fprintf(stderr, "zyta-archive: cannot build the archive\n");
        return 1;
    }
    fs::path out(archive);
    // A missing folder for the archive is created; an error here is not reported itself, because
    // the write just below then fails and says so.
    if (out.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(out.parent_path(), ec);
    }
    // The archive is enciphered with the password chosen in main; list and extract must be given
    // the same one.
    if (!write_file(out, zc::encipher_archive(*zip, password))) {
        std::fprintf(stderr, "zyta-archive: cannot write %s\n", archive.c_str());
        return 1;
    }
    return 0;
}

// An empty file is refused here with its own message, before it is handed to the deciphering code.
bool open_archive(const std::string& archive, std::vector<uint8_t>& bytes) {
    if (!read_file(archive, bytes)) return false;
    if (!bytes.empty()) return true;
    std::fprintf(stderr, "zyta-archive: %s is empty\n", archive.c_str());
    return false;
}

// One message for both causes, since list_archive and extract_archive report either case only by
// returning nothing.
const char kNotAnArchive[] =
    "zyta-archive: %s is not a cascade archive, or the password does not match it\n";

int list(const std::string& archive, const std::string& password) {
    std::vector<uint8_t> bytes;
    if (!open_archive(archive, bytes)) return 1;
    auto entries = zc::list_archive(bytes, password);
    if (!entries) {
        std::fprintf(stderr, kNotAnArchive, archive.c_str());
        return 1;
    }
    // Sizes are right-aligned in ten columns; folder entries are listed too, marked as such.
    for (const auto& e : *entries)
        std::printf("%10llu  %s%s\n", static_cast<unsigned long long>(e.size), e.name.c_str(),
                    e.is_directory ? "  (folder)" : "");
    return 0;
}

// Entry names become file names in the target folder only when they are plain names.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// The whole archive is deciphered first; then damaged entries are reported, good ones written and
// requested names never found reported, each problem setting status 1 while the rest still runs,
// except a failed write, which stops at once.
int extract(const std::string& archive, const std::string& dir,
            const std::vector<std::string>& wanted, const std::string& password) {
    std::vector<uint8_t> bytes;
    if (!open_archive(archive, bytes)) return 1;
    auto extracted = zc::extract_archive(bytes, password);
    if (!extracted) {
        std::fprintf(stderr, kNotAnArchive, archive.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "zyta-archive: cannot create the folder %s (%s)\n", dir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // left starts as the requested names with duplicates merged; each match erases its name, so
    // whatever remains at the end was not in the archive.
    std::set<std::string> left(wanted.begin(), wanted.end());
    int status = 0;
    for (const auto& name : extracted->damaged) {
        // When names were requested, an entry not among them is skipped; erase returning 0 also
        // skips a second entry under a name already matched.
        if (!wanted.empty() && left.erase(name) == 0) continue;
        std::fprintf(stderr, "zyta-archive: entry '%s' of %s is damaged and was not extracted\n",
                     name.c_str(), archive.c_str());
        status = 1;
    }
    for (const auto& f : extracted->files) {
        if (!wanted.empty() && left.erase(f.name) == 0) continue;
        // A name with a slash or backslash, or . or .., would point outside DIR or into a
        // subfolder, so such entries are skipped with status 1.
        if (!plain_name(f.name)) {
            std::fprintf(stderr, "zyta-archive: skipping '%s': not a plain file name\n",
                         f.name.c_str());
            status = 1;
            continue;
        }
        // write_file removes a partly written file, so the failed entry leaves nothing behind;
        // entries written before it stay.
        if (!write_file(fs::path(dir) / f.name, f.bytes)) {
            std::fprintf(stderr, "zyta-archive: cannot write %s\n",
                         (fs::path(dir) / f.name).c_str());
            return 1;
        }
    }
    for (const auto& name : left) {
        std::fprintf(stderr, "zyta-archive: no entry '%s' in %s\n", name.c_str(), archive.c_str());
        status = 1;
    }
    return status;
}

} // namespace

// Arguments are read left to right: --help or -h prints the usage at once whatever follows, and
// --default-password may stand anywhere, even after the command.
int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool default_password = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--default-password") == 0) {
            default_password = true;
            continue;
        }
        // A lone - has nothing after it and counts as a plain argument, not an option.
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::string m = std::string("unknown option ") + argv[i];
            return usage_error(m.c_str());
        }
        args.emplace_back(argv[i]);
    }
    if (args.empty()) return usage_error("no command given");
    // The password is settled before the command is checked, so even an unknown command reads the
    // setting.
    const std::string password =
        default_password ? std::string(zc::kDefaultArchivePassword) : zc::archive_password();
    const std::string& command = args[0];
    // pack with ARCHIVE but no FILEs passes this check and is refused by pack itself with status
    // 2.
    if (command == "pack") {
        if (args.size() < 2) return usage_error("pack needs ARCHIVE and FILEs");
        return pack(args[1], {args.begin() + 2, args.end()}, password);
    }
    if (command == "list") {
        if (args.size() != 2) return usage_error("list needs one ARCHIVE");
        return list(args[1], password);
    }
    if (command == "extract") {
        if (args.size() < 3) return usage_error("extract needs ARCHIVE and DIR");
        return extract(args[1], args[2], {args.begin() + 3, args.end()}, password);
    }
    std::string m = "unknown command '" + command + "'";
    return usage_error(m.c_str());
}
