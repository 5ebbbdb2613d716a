// The puzzle game as the controller sees it, behind a narrow seam: a program beside the
// controller that it starts, the processes that own the display's top-level windows, and the
// name of a process's executable. Tests use a fake that keeps the same rules.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quiltra {

// The game's executable name, compared without regard to case.
inline constexpr const char* kGameName = "puzzle";

class GameHost {
public:
    virtual ~GameHost() = default;
    // Starts `program` without arguments in `folder`, detached: it outlives the controller and
    // is never waited for. Its process id, or 0 when it could not be started (missing, not
    // executable).
    virtual int64_t launch(const std::filesystem::path& program,
                           const std::filesystem::path& folder) = 0;
    // The process id that each top-level window of the display names as its owner, in the
    // display's order; windows that name none are left out.
    virtual std::vector<int64_t> window_owners() = 0;
    // The base name of the process's executable; empty when it cannot be read (the process is
    // gone, or belongs to another user).
    virtual std::string executable_name(int64_t pid) = 0;
};

// True when a top-level window belongs to the game: its process's executable is named
// kGameName (any case), or its name cannot be read but it is a process this controller started.
bool game_window_exists(GameHost& host, const std::vector<int64_t>& started);

// The base name of /proc/PID/exe under `proc_root`, without the " (deleted)" the kernel adds
// when the file was replaced since; empty when the link cannot be read.
std::string executable_name_in(const std::filesystem::path& proc_root, int64_t pid);

// The real one: launched through QProcess, windows of the X11 display through xcb (their
// _NET_WM_PID; the window manager's client list when one runs, else the root's children),
// names from /proc. Off X11 no window is found. Call from the GUI thread.
std::unique_ptr<GameHost> make_system_game_host();

} // namespace quiltra
