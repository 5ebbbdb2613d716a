/*
 * Reaches the pointer of the display the application runs on. make_system_cursor() picks X11Cursor
 * when Qt exposes an xcb connection and QtCursor otherwise. X11Cursor sends xcb requests on Qt's
 * own connection and blocks for each reply, which XcbReply frees. compositor_running() uses the
 * same connection to ask whether screen 0's compositing-manager selection has an owner. Both need
 * a QGuiApplication to exist already, since the connection comes from it.
 */
#include "cursor_device.h"

#include "texts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace quiltra {
namespace {

// xcb replies are malloc'd and owned by the caller; wrapping one with std::free releases it on
// every return path, and a failed request gives a null pointer that tests false.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbReply<T> reply(T* r) {
    return XcbReply<T>(r, &std::free);
}

// Null when there is no QGuiApplication or Qt is not on xcb, which sends make_system_cursor() and
// compositor_running() down their non-X11 paths.
xcb_connection_t* x11_connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t root_window(xcb_connection_t* c) {
    // Root window of the first screen the server lists; positions and warps are in its
    // coordinates.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

bool wayland_session() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return session != nullptr && std::strcmp(session, "wayland") == 0;
}

// The root window's pointer: xcb_query_pointer and xcb_warp_pointer, and XFixes for whether a
// program blanked the cursor.
class X11Cursor final : public CursorDevice {
public:
    explicit X11Cursor(xcb_connection_t* c) : c_(c), root_(root_window(c)) {
        auto version = reply(xcb_xfixes_query_version_reply(
            c_, xcb_xfixes_query_version(c_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        // XFixes is used only if the server answers with major version 1 or later; otherwise
        // shown() always reports true.
        xfixes_ = version != nullptr && version->major_version >= 1;
    }

    POINT position() override {
        auto r = reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
        return r ? POINT{r->root_x, r->root_y} : POINT{0, 0};
    }

    void move_to(POINT p) override {
        // A source window of none with a zero rectangle makes this an absolute move in root
        // coordinates; clamp16 turns a value such as 40000 into 32767 instead of letting it wrap
        // around in the int16 cast.
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(clamp16(p.x)),
                         int16_t(clamp16(p.y)));
        xcb_flush(c_);
    }

    bool shown() override {
        if (!xfixes_) return true;
        auto r =
            reply(xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
        if (!r) return true;
        const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(r.get());
        const int n = xcb_xfixes_get_cursor_image_cursor_image_length(r.get());
        // One pixel with non-zero alpha is enough to count as shown; an image with zero alpha
        // everywhere, or with no pixels, is taken as the blank cursor.
        for (int i = 0; i < n; ++i)
            if ((argb[i] >> 24) != 0) return true;
        return false;
    }

    QString problem() const override {
        // Under X11 the pointer does move, but in a Wayland session the warp only reaches X11
        // programs' windows.
        if (!wayland_session()) return {};
        return text(QT_TRANSLATE_NOOP("Quiltra", "This is a Wayland session: the cursor can only "
                                                 "be moved over the windows of X11 programs."));
    }

private:
    // X11 coordinates are 16 bits; the server keeps the pointer on the screen.
    static int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

    xcb_connection_t* c_;
    xcb_window_t root_;
    bool xfixes_ = false;
};

// Anything but X11: Qt's cursor, which moves a real pointer nowhere here.
class QtCursor final : public CursorDevice {
public:
    POINT position() override {
        const QPoint p = QCursor::pos();
        return POINT{p.x(), p.y()};
    }
    void move_to(POINT p) override { QCursor::setPos(p.x, p.y); }
    QString problem() const override {
        // problem() is never empty here: Wayland gets its own advice, any other platform the
        // message with its name filled in for %1.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("wayland"))
            return text(QT_TRANSLATE_NOOP("Quiltra",
                                          "This is a Wayland session: the cursor cannot be moved. "
                                          "Run Quiltra in an X11 session (or with "
                                          "QT_QPA_PLATFORM=xcb)."));
        return text(QT_TRANSLATE_NOOP(
                        "Quiltra", "There is no display to move the cursor on (platform \"%1\")."))
            .arg(platform);
    }
};

} // namespace

std::unique_ptr<CursorDevice> make_system_cursor() {
    if (xcb_connection_t* c = x11_connection()) return std::make_unique<X11Cursor>(c);
    return std::make_unique<QtCursor>();
}

bool compositor_running() {
    xcb_connection_t* c = x11_connection();
    if (c == nullptr) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const char name[] = "_NET_WM_CM_S0";
    // only_if_exists is 0, so the atom is created if no client has made it yet; the length leaves
    // out the terminating null, and only screen 0's selection is checked.
    auto atom = reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(sizeof name - 1), name), nullptr));
    if (!atom) return false;
    auto owner =
        reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

} // namespace quiltra
