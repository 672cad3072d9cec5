// The whole program loop: start-up with the shipped engine, the main menu,
// About, Settings, Convert/Decode AC3 and Exit, driven through the windows as a user would.
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ferrox/gui/application.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/engine_host.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

TEST(Application, MainLoopOpensAboutSettingsAndConvertAndEndsOnExit) {
  // What the user does, one step per modal window that appears.
  const std::vector<std::pair<int, int>> script = {
      {kIdMainMenu, kIdMenuAbout},    {kIdAbout, kIdAboutOk},
      {kIdMainMenu, kIdMenuConvert},  {kIdConvert, kIdConvertExit},
      {kIdMainMenu, kIdMenuSettings}, {kIdUpdate, kIdUpdateCancel},
      {kIdMainMenu, kIdMenuExit},
  };
  std::vector<QString> seen;
  bool sameMenuAfterSettings = false;
  size_t next = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || next >= script.size()) return;
    if (!seen.empty() && seen.back() == modal->objectName() && modal->property("fxStep").toInt() == int(next))
      return;  // still waiting for this window to go
    if (modal->objectName() != ControlName(script[next].first)) return;
    seen.push_back(modal->objectName());
    modal->setProperty("fxStep", int(next) + 1);
    // The menu that opened Settings is the one shown again afterwards.
    if (script[next].second == kIdMenuSettings) modal->setProperty("openedSettings", true);
    if (next == script.size() - 1) sameMenuAfterSettings = modal->property("openedSettings").toBool();
    auto* button = modal->findChild<QPushButton*>(ControlName(script[next].second));
    ASSERT_NE(button, nullptr) << script[next].second;
    ++next;
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
  });
  driver.start(20);
  qputenv("PATH", "/nonexistent");  // no updater: its start fails silently
  EXPECT_EQ(RunApplication(), 0);
  EXPECT_EQ(next, script.size());
  EXPECT_TRUE(sameMenuAfterSettings);
  EXPECT_EQ(EngineTable(), nullptr) << "the engine is shut down at exit";
}

}  // namespace
}  // namespace fx::gui
