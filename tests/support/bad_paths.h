// Paths a user may hand a tool by mistake, made in a scratch folder: missing, empty, cut
// short, a folder where a file belongs, a path through a regular file (which nobody can read
// or write, root included, unlike a chmod 000 file), and a missing path with a non-ASCII
// name. With `expect_clean_failure`, a table of tool calls checks that each one fails with a
// message naming the path and the problem, and leaves no output file behind.
#pragma once

#include "tool_run.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zyta::testing {

enum class BadPath { kMissing, kEmpty, kTruncated, kFolder, kThroughFile, kNonAscii };

inline const char* bad_path_name(BadPath kind) {
    switch (kind) {
    case BadPath::kMissing:
        return "missing";
    case BadPath::kEmpty:
        return "empty";
    case BadPath::kTruncated:
        return "truncated";
    case BadPath::kFolder:
        return "folder";
    case BadPath::kThroughFile:
        return "through a file";
    case BadPath::kNonAscii:
        return "non-ASCII";
    }
    return "";
}

class BadPaths {
public:
    explicit BadPaths(const std::string& tag)
        : dir_(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "plain-file") << "a regular file, not a folder\n";
    }
    ~BadPaths() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    BadPaths(const BadPaths&) = delete;
    BadPaths& operator=(const BadPaths&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    // A path of the kind, ending in `extension`, made fresh; `truncated` is the content of a
    // cut-short file (the start of a good one).
    std::string make(BadPath kind, const std::string& extension,
                     const std::string& truncated = "") const {
        const std::string name = std::string("case-") + std::to_string(++made_) + extension;
        switch (kind) {
        case BadPath::kMissing:
            return at("missing-" + name);
        case BadPath::kEmpty:
            std::ofstream(dir_ / name).flush();
            return at(name);
        case BadPath::kTruncated:
            std::ofstream(dir_ / name, std::ios::binary) << truncated;
            return at(name);
        case BadPath::kFolder:
            std::filesystem::create_directories(dir_ / name);
            return at(name);
        case BadPath::kThroughFile:
            return at("plain-file/" + name);
        case BadPath::kNonAscii:
            return at("m\u00e4nnchen-\u624b-" + name);
        }
        return {};
    }

private:
    std::filesystem::path dir_;
    mutable int made_ = 0;
};

// One tool call with a bad path: `args` holds "{}" where the path goes.
struct BadPathCase {
    std::string args;
    BadPath kind;
    const char* extension; // of the bad path (".png", ".json", "" for a folder)
    const char* says;      // the problem, as the message must put it
    const char* truncated; // content of a truncated file
    std::string output;    // an output (in the scratch folder) that must not exist afterwards
    std::string prefix;    // environment settings before the tool ("{}" for the path), or ""
};

inline std::string replace_marker(std::string text, const std::string& with) {
    for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at))
        text.replace(at, 2, with), at += with.size();
    return text;
}

// Runs each case; the tool must exit with a failing status of its own (not a signal), name
// the path and say the problem, and leave the case's output absent.
inline void expect_clean_failures(const BadPaths& paths, const std::vector<BadPathCase>& cases) {
    for (const BadPathCase& c : cases) {
        const std::string path = paths.make(c.kind, c.extension, c.truncated ? c.truncated : "");
        const std::string quoted = "'" + path + "'";
        const std::string command = replace_marker(c.args, quoted);
        SCOPED_TRACE(command + "  [" + bad_path_name(c.kind) + "]");
        const ToolRun r = run_tool(command, replace_marker(c.prefix, quoted));
        EXPECT_TRUE(r.status >= 1 && r.status < 128) << "status " << r.status << ": " << r.out;
        EXPECT_NE(r.out.find(path), std::string::npos) << "the path is not named: " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << "no \"" << c.says << "\": " << r.out;
        if (!c.output.empty()) {
            EXPECT_FALSE(std::filesystem::exists(paths.dir() / c.output))
                << c.output << " left behind";
        }
    }
}

} // namespace zyta::testing
