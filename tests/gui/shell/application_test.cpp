// The whole program loop: start-up with the shipped engine, the main menu,
// About, Settings, Convert/Decode AC3 and Exit, driven through the windows as a user would;
// the command line that opens a work dialog first.
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "application.h"
#include "ferrox/gui/convert_dialog.h"
#include "ferrox/gui/demux_dialog.h"
#include "ferrox/gui/main_menu.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

TEST(Application, MainLoopOpensAboutSettingsAndConvertAndEndsOnExit) {
  // What the user does, one step per modal window that appears.
  std::vector<std::pair<QString, const char*>> script = {
      {"102", "1212"},  // About
      {"212", "1"},     // OK
      {"102", "1022"},  // Convert/Decode AC3
      {"129", "1150"},  // Exit of the Decode/Convert dialog
      {"102", "1023"},  // Settings
      {"240", "2"},     // Cancel
      {"102", "1"},     // Exit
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
    if (modal->objectName() != script[next].first) return;
    seen.push_back(modal->objectName());
    modal->setProperty("fxStep", int(next) + 1);
    // The menu that opened Settings is the one shown again afterwards.
    if (script[next].second == std::string("1023")) modal->setProperty("openedSettings", true);
    if (next == script.size() - 1) sameMenuAfterSettings = modal->property("openedSettings").toBool();
    auto* button = modal->findChild<QPushButton*>(script[next].second);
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
      {{"a.ac3"}, kButtonConvert, cwd + "a.ac3"},
      {{"/m/a.vob"}, kButtonConvert, "/m/a.vob"},
      {{"--demux", "a.ac3"}, kButtonDemux, cwd + "a.ac3"},
      {{"a.ac3", "--demux"}, kButtonDemux, cwd + "a.ac3"},
      {{"--demux"}, kButtonDemux, ""},
      {{"--create"}, kButtonCreate, ""},
      {{"--", "--odd.ac3"}, kButtonConvert, cwd + "--odd.ac3"},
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
    const char* dialog;
    std::function<bool(QWidget*)> opened;  // the dialog shows the request
  };
  const Case cases[] = {
      {{kButtonConvert, sample}, "129",
       [&](QWidget* w) {
         auto* d = qobject_cast<ConvertDialog*>(w);
         return d && d->SourceValid() && d->SourcePath() == sample;
       }},
      {{kButtonDemux, sample}, "214",
       [](QWidget* w) {
         auto* d = qobject_cast<DemuxDialog*>(w);
         return d && d->SourceValid();
       }},
      {{kButtonCreate, ""}, "215", [](QWidget*) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const std::vector<std::pair<QString, const char*>> script = {{c.dialog, "1150"}, {"102", "1"}};
    size_t next = 0;
    bool opened = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || next >= script.size()) return;
      if (next == 0 && modal->objectName() == "102") {  // the menu came first: leave
        if (auto* exit = modal->findChild<QPushButton*>("1")) exit->click();
        return;
      }
      if (modal->objectName() != script[next].first || modal->property("fxClicked").toBool()) return;
      modal->setProperty("fxClicked", true);
      if (next == 0) opened = c.opened(modal);
      auto* button = modal->findChild<QPushButton*>(script[next].second);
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
