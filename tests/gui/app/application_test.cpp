// The whole program loop: start-up with the shipped engine, the main menu,
// About, Settings, Convert/Decode AC3 and Exit, driven through the windows as a user would;
// the command line that opens a work dialog first.
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ferrox/gui/application.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_dialog.h"
#include "ferrox/gui/demux_dialog.h"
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

TEST(Application, CommandLine) {
  const QString cwd = QDir::currentPath() + "/";
  struct Case {
    QStringList args;
    int buttonId;   // -1: the command line is refused
    QString path;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{"a.ac3"}, kIdMenuConvert, cwd + "a.ac3"},
      {{"/m/a.vob"}, kIdMenuConvert, "/m/a.vob"},
      {{"--demux", "a.ac3"}, kIdMenuDemux, cwd + "a.ac3"},
      {{"a.ac3", "--demux"}, kIdMenuDemux, cwd + "a.ac3"},
      {{"--demux"}, kIdMenuDemux, ""},
      {{"--create"}, kIdMenuCreate, ""},
      {{"--", "--odd.ac3"}, kIdMenuConvert, cwd + "--odd.ac3"},
      {{"--bogus"}, -1, ""},
      {{"a.ac3", "b.ac3"}, -1, ""},
      {{"--create", "a.wav"}, -1, ""},
      {{"--demux", "--create"}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    StartRequest request;
    QString error;
    const bool ok = ParseCommandLine(c.args, request, error);
    EXPECT_EQ(ok, c.buttonId >= 0);
    if (!ok) {
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    EXPECT_EQ(request.buttonId, c.buttonId);
    EXPECT_EQ(request.path, c.path);
  }
}

// The dialog the command line asks for opens first, on its file; the main
// menu follows when it closes.
TEST(Application, StartsWithTheRequestedDialog) {
  const QString sample = FX_SOURCE_DIR "samples/sample-5.1.ac3";
  struct Case {
    StartRequest start;
    int dialog;
    int exit;
    std::function<bool(QWidget*)> opened;  // the dialog shows the request
  };
  const Case cases[] = {
      {{kIdMenuConvert, sample}, kIdConvert, kIdConvertExit,
       [&](QWidget* w) {
         auto* d = qobject_cast<ConvertDialog*>(w);
         return d && d->SourceValid() && d->SourcePath() == sample;
       }},
      {{kIdMenuDemux, sample}, kIdDemux, kIdDemuxExit,
       [](QWidget* w) {
         auto* d = qobject_cast<DemuxDialog*>(w);
         return d && d->SourceValid();
       }},
      {{kIdMenuCreate, ""}, kIdCreate, kIdCreateExit, [](QWidget*) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const std::vector<std::pair<int, int>> script = {{c.dialog, c.exit}, {kIdMainMenu, kIdMenuExit}};
    size_t next = 0;
    bool opened = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || next >= script.size()) return;
      if (next == 0 && modal->objectName() == ControlName(kIdMainMenu)) {  // the menu came first: leave
        if (auto* exit = modal->findChild<QPushButton*>(ControlName(kIdMenuExit))) exit->click();
        return;
      }
      if (modal->objectName() != ControlName(script[next].first) || modal->property("fxClicked").toBool()) return;
      modal->setProperty("fxClicked", true);
      if (next == 0) opened = c.opened(modal);
      auto* button = modal->findChild<QPushButton*>(ControlName(script[next].second));
      ASSERT_NE(button, nullptr) << script[next].second;
      ++next;
      QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
    });
    driver.start(20);
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(RunApplication(c.start), 0);
    EXPECT_EQ(next, script.size());
    EXPECT_TRUE(opened);
  }
}

}  // namespace
}  // namespace fx::gui
