#pragma once

#include <QString>

// User notifications of the desktop (the freedesktop.org notification service on the session
// D-Bus). Without a session bus, or without the service, nothing is shown and nothing fails.
namespace DesktopNotifications {

// Posts one notification without sound; does not wait for the service. False when there is no
// session bus to post it on.
bool post(const QString& title, const QString& text);

}  // namespace DesktopNotifications
