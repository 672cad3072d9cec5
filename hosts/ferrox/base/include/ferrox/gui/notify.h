// Desktop notifications: a long job that ends while its window is not the
// active one tells the user through the freedesktop notification service.
#pragma once

#include <QString>

class QWidget;

namespace fx::gui {

// Jobs shorter than this end while the user is still looking: no notification.
inline constexpr qint64 kNotifyAfterMs = 5000;

// Sends "summary"/"body" as a desktop notification when the job took at
// least kNotifyAfterMs and `window` is not the active window. The call goes
// out on the session bus without waiting for an answer; without a session
// bus (or with no notification service on it) nothing happens. Never starts
// a bus. Returns whether a notification was sent.
bool NotifyJobEnded(const QWidget* window, qint64 elapsedMs, const QString& summary, const QString& body);

}  // namespace fx::gui
