// Runs one of the project's command-line tools as a user would, for tests of what the tools
// print and how they exit.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace zyta::testing {

struct ToolRun {
    int status = -1; // the exit status; -1 when the tool did not exit normally
    std::string out; // standard output and standard error, interleaved
};

// Runs `command`, a tool of the build's bin folder by its name and arguments, through the
// shell. `prefix` goes before the tool: VAR=value settings, or a program that runs it
// (e.g. run_tool("zyta-cam list", "ZYTA_EMULATOR=scene:idle")).
inline ToolRun run_tool(const std::string& command, const std::string& prefix = "") {
    const std::string line = prefix + " " ZYTA_BIN_DIR "/" + command + " 2>&1";
    ToolRun r;
    FILE* p = ::popen(line.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.out.append(buffer.data(), n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace zyta::testing
