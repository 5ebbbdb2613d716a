/*
 * Implements GameHost against the live system: starting the game detached through QProcess, asking
 * the X11 server which processes own the top-level windows through their _NET_WM_PID, and reading
 * executable names from /proc. game_window_exists combines window_owners and executable_name. It
 * matches the name without regard to ASCII case, and falls back to the launched process ids when a
 * name cannot be read. Each xcb reply is wrapped so that it is freed on every return path.
 */
#include "game_host.h"

#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <xcb/xcb.h>

namespace quiltra {
namespace fs = std::filesystem;

namespace {

// xcb hands over each reply as malloc'd memory that the caller frees; this holder frees it, and a
// null reply stays null.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbReply<T> reply(T* r) {
    return XcbReply<T>(r, &std::free);
}

// ASCII-only case folding: only A to Z are lowered, other bytes compare as they are, so "PUZZLE"
// matches "puzzle" but strings of different lengths never match.
bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) ==
                      (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    // only_if_exists is 1, so an atom no client has interned comes back as XCB_NONE instead of
    // being created; a failed request gives XCB_NONE too.
    auto r = reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.data()), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_NONE);
}

class SystemGameHost final : public GameHost {
public:
    int64_t launch(const fs::path& program, const fs::path& folder) override {
        qint64 pid = 0;
        const bool started =
            QProcess::startDetached(QString::fromStdString(program.string()), QStringList{},
                                    QString::fromStdString(folder.string()), &pid);
        // 0 doubles as the failure value, so callers need test only the result.
        return started ? int64_t(pid) : 0;
    }

    std::vector<int64_t> window_owners() override {
        std::vector<int64_t> owners;
        // qGuiApp is null before the application object exists, and the native interface is null
        // off X11; either way the list stays empty.
        auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
        if (c == nullptr) return owners;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t pid_atom = intern(c, "_NET_WM_PID");
        if (pid_atom == XCB_NONE) return owners; // no program on this display named its process
        const std::vector<xcb_window_t> windows = top_level_windows(c, root);
        // All property requests first, then the replies: one round trip for the lot.
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t w : windows)
            cookies.push_back(xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1));
        for (xcb_get_property_cookie_t cookie : cookies) {
            auto r = reply(xcb_get_property_reply(c, cookie, nullptr));
            // The length is in bytes, so at least 4 means one whole 32-bit value; a window whose
            // property is missing, of another type or empty adds nothing.
            if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
                owners.push_back(
                    int64_t(*static_cast<const uint32_t*>(xcb_get_property_value(r.get()))));
        }
        return owners;
    }

    std::string executable_name(int64_t pid) override { return executable_name_in("/proc", pid); }

private:
    // The window manager's client windows when it lists them (its frames name no process),
    // else the root's children that are shown and managed (Qt keeps unmapped helper windows,
    // and menus and tips are override-redirect).
    static std::vector<xcb_window_t> top_level_windows(xcb_connection_t* c, xcb_window_t root) {
        std::vector<xcb_window_t> windows;
        if (const xcb_atom_t list = intern(c, "_NET_CLIENT_LIST"); list != XCB_NONE) {
            auto r = reply(xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr));
            if (r && r->format == 32) {
                const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
                windows.assign(ids, ids + xcb_get_property_value_length(r.get()) / 4);
            }
            // An empty or unreadable client list falls through to the root's children.
            if (!windows.empty()) return windows;
        }
        auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree) return windows;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        cookies.reserve(std::size_t(count));
        // Every attribute request is sent before any reply is awaited, so the lot costs one round
        // trip.
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_window_attributes(c, children[i]));
        for (int i = 0; i < count; ++i) {
            auto a = reply(xcb_get_window_attributes_reply(c, cookies[std::size_t(i)], nullptr));
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->override_redirect == 0)
                windows.push_back(children[i]);
        }
        return windows;
    }
};

} // namespace

// Owners are checked in the display's order and the first match ends the search. A pid that owns
// several windows is looked up once per window. A started process whose name can be read but
// differs is not counted; the started list only decides when the name is empty.
bool game_window_exists(GameHost& host, const std::vector<int64_t>& started) {
    for (int64_t pid : host.window_owners()) {
        const std::string name = host.executable_name(pid);
        if (same_name_ignoring_case(name, kGameName)) return true;
        if (name.empty() && std::find(started.begin(), started.end(), pid) != started.end())
            return true;
    }
    return false;
}

std::string executable_name_in(const fs::path& proc_root, int64_t pid) {
    // Pids of 0 or below never name a process, so no path is built for them.
    if (pid <= 0) return {};
    std::error_code ec;
    std::string name =
        fs::read_symlink(proc_root / std::to_string(pid) / "exe", ec).filename().string();
    // On failure read_symlink gives an empty path, but the error code, not the empty name, decides
    // the result.
    if (ec) return {};
    constexpr std::string_view deleted = " (deleted)";
    // Strictly longer, so a name that is only " (deleted)" is kept as it is. Example: "puzzle
    // (deleted)" becomes "puzzle".
    if (name.size() > deleted.size() && name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}

std::unique_ptr<GameHost> make_system_game_host() {
    return std::make_unique<SystemGameHost>();
}

} // namespace quiltra
