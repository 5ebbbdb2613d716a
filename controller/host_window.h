// The window handle the controller gives to the libraries and to its own capture thread: a
// HostWindow whose posted messages become queued Qt events for one receiver, handled on the
// receiver's thread in the order they were posted.
#pragma once

#include <QEvent>
#include <QObject>
#include <mutex>
#include <zyta/platform_types.h>

namespace quiltra {

// A posted window message, as the receiver gets it.
class HostMessageEvent : public QEvent {
public:
    static QEvent::Type type();
    HostMessageEvent(UINT message, WPARAM wparam, LPARAM lparam)
        : QEvent(type()), message(message), wparam(wparam), lparam(lparam) {}

    const UINT message;
    const WPARAM wparam;
    const LPARAM lparam;
};

class QueuedHostWindow {
public:
    explicit QueuedHostWindow(QObject* receiver);
    ~QueuedHostWindow();
    QueuedHostWindow(const QueuedHostWindow&) = delete;
    QueuedHostWindow& operator=(const QueuedHostWindow&) = delete;

    // The handle; valid as long as this object lives.
    HWND hwnd() { return &window_.base; }

    // From now on posts are dropped (the receiver is going away). Any thread.
    void detach();

private:
    struct Window {
        HostWindow base; // first member: the handle points here
        QueuedHostWindow* owner;
    };
    static void post_thunk(HostWindow* self, UINT message, WPARAM wparam, LPARAM lparam);

    Window window_;
    std::mutex mutex_; // keeps a post from racing detach()
    QObject* receiver_;
};

} // namespace quiltra
