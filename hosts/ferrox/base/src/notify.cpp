#include "ferrox/gui/notify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>
#include <QWidget>

namespace fx::gui {

namespace {

// The session bus's address as libdbus would find it, without its last
// resort (autolaunching a bus through X11), which a notification must not do.
QString SessionBusAddress() {
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return address;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return QString();
  const QString socket = runtime + "/bus";
  return QFileInfo(socket).exists() ? "unix:path=" + socket : QString();
}

}  // namespace

bool NotifyJobEnded(const QWidget* window, qint64 elapsedMs, const QString& summary, const QString& body) {
  if (elapsedMs < kNotifyAfterMs || (window && window->isActiveWindow())) return false;
  const QString address = SessionBusAddress();
  if (address.isEmpty()) return false;
  // One connection per bus address, kept for later notifications.
  QDBusConnection bus = QDBusConnection::connectToBus(address, "ferrox-notifications " + address);
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  QVariantMap hints;
  hints.insert("desktop-entry", QString("ferrox"));
  call << QString("Ferrox Pro") << uint(0) << QString("ferrox") << summary << body << QStringList() << hints
       << int(-1);
  call.setAutoStartService(false);
  // Sent without waiting for the reply: the GUI thread never waits on the bus.
  return bus.send(call);
}

}  // namespace fx::gui
