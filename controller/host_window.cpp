/*
 * Turns messages posted to a HostWindow handle into queued Qt events. The handle's callback finds
 * its owning object and, under the mutex, posts a HostMessageEvent to the receiver unless detach
 * has cleared it.
 */
#include "host_window.h"

#include <QCoreApplication>
#include <memory>

namespace quiltra {

QEvent::Type HostMessageEvent::type() {
    // Registered once, on first use, so every event shares one type id.
    static const auto registered = QEvent::Type(QEvent::registerEventType());
    return registered;
}

QueuedHostWindow::QueuedHostWindow(QObject* receiver)
    : window_{{&QueuedHostWindow::post_thunk}, this}, receiver_(receiver) {}

QueuedHostWindow::~QueuedHostWindow() {
    detach();
}

void QueuedHostWindow::detach() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void QueuedHostWindow::post_thunk(HostWindow* self, UINT message, WPARAM wparam, LPARAM lparam) {
    // Valid because base is Window's first member, so the handle's address is the Window's.
    QueuedHostWindow& host = *reinterpret_cast<Window*>(self)->owner;
    std::lock_guard lock(host.mutex_);
    if (host.receiver_ == nullptr) return;
    // Qt takes the event over and deletes it once delivered.
    QCoreApplication::postEvent(
        host.receiver_, std::make_unique<HostMessageEvent>(message, wparam, lparam).release());
}

} // namespace quiltra
