// Desktop notifications at the end of a long job, against a notification
// service of the test's own on a private session bus.
#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QVariantMap>
#include <QWidget>

#include "ferrox/gui/notify.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

using fx::gui::test::WaitFor;

// Answers Notify as a desktop's notification service does and keeps what it got.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Received {
    QString app, icon, summary, body;
    QVariantMap hints;
  };
  std::vector<Received> received;

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap& hints, int) {
    received.push_back({app, icon, summary, body, hints});
    return uint(received.size());
  }
};

// A dbus-daemon of the test's own, its address in DBUS_SESSION_BUS_ADDRESS
// while it lives.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(5000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (!address_.isEmpty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
  }
  ~PrivateBus() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  const QString& Address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

TEST(Notify, LongJobsEndingInTheBackgroundNotifyTheDesktop) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  FakeNotifications service;
  QDBusConnection fake = QDBusConnection::connectToBus(bus.Address(), "fake-notification-service");
  ASSERT_TRUE(fake.isConnected());
  ASSERT_TRUE(fake.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(fake.registerService("org.freedesktop.Notifications"));

  QWidget background;  // never shown: not the active window
  QWidget active;
  active.show();
  active.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return active.isActiveWindow(); }));

  struct Case {
    const QWidget* window;
    qint64 elapsedMs;
    bool sent;
  };
  const Case cases[] = {
      {&background, kNotifyAfterMs, true},
      {&background, kNotifyAfterMs - 1, false},  // the user is still looking
      {&active, 60000, false},                   // the user is looking at it
      {nullptr, 60000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsedMs);
    const size_t before = service.received.size();
    EXPECT_EQ(NotifyJobEnded(c.window, c.elapsedMs, "Conversion ended", "Completed!"), c.sent);
    if (c.sent) {
      ASSERT_TRUE(WaitFor([&] { return service.received.size() == before + 1; }));
    }
  }
  // Nothing arrives late from the cases that sent nothing.
  QTest::qWait(200);
  ASSERT_EQ(service.received.size(), 2u);
  const auto& got = service.received.front();
  EXPECT_EQ(got.app, "Ferrox Pro");
  EXPECT_EQ(got.icon, "ferrox");
  EXPECT_EQ(got.summary, "Conversion ended");
  EXPECT_EQ(got.body, "Completed!");
  EXPECT_EQ(got.hints.value("desktop-entry").toString(), "ferrox");

  // A bus without a notification service: sent into the void, never waited on.
  fake.unregisterService("org.freedesktop.Notifications");
  QElapsedTimer clock;
  clock.start();
  NotifyJobEnded(nullptr, 60000, "Conversion ended", "Completed!");
  EXPECT_LT(clock.elapsed(), 1000);
  QDBusConnection::disconnectFromBus("fake-notification-service");
}

TEST(Notify, NoSessionBusMeansNoNotificationAndNoBusStarted) {
  // The test main clears the bus address and gives a runtime folder without
  // a bus socket: nothing to send to, and no bus may be autolaunched.
  ASSERT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty());
  EXPECT_FALSE(NotifyJobEnded(nullptr, 60000, "Conversion ended", "Completed!"));
}

}  // namespace
}  // namespace fx::gui

#include "notify_test.moc"
