// The system pointer, behind a narrow seam: the control loop reads and moves it, the cursor
// overlay follows it. On X11 it is the root window's pointer (a warp, as if the mouse moved);
// tests use a fake that records the moves.
#pragma once

#include <QString>
#include <memory>
#include <zyta/platform_types.h>

namespace quiltra {

class CursorDevice {
public:
    virtual ~CursorDevice() = default;
    // Screen coordinates of the primary display.
    virtual POINT position() = 0;
    // Moves the pointer; the display keeps it on the screen.
    virtual void move_to(POINT point) = 0;
    // False while the program under the pointer shows none (a blank cursor).
    virtual bool shown() { return true; }
    // Why the pointer cannot be moved here (no display, a Wayland session), in a sentence for
    // the user; empty when it can.
    virtual QString problem() const { return {}; }
};

// The pointer of the display this application runs on: X11 through xcb when Qt runs on xcb;
// elsewhere Qt's own cursor, with a problem() that says why it does not move the real one.
// Call from the GUI thread after the QGuiApplication exists.
std::unique_ptr<CursorDevice> make_system_cursor();

// True when a compositing manager runs on the X display (translucent windows blend); false
// without one and off X11.
bool compositor_running();

} // namespace quiltra
