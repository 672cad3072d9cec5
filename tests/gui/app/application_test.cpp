// The whole program loop: start-up with the shipped engine, the main menu,
// About, Settings, Convert/Decode AC3 and Exit, driven through the windows as a user would;
// the command line that opens a work dialog first.
#include <sys/stat.h>

#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <functional>

#include "ferrox/gui/application.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_dialog.h"
#include "ferrox/gui/demux_dialog.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/progress_dialog.h"
#include "ferrox/test/process.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

QWidget* VisibleWindow(int id) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->objectName() == ControlName(id)) return window;
  return nullptr;
}

bool Visible(int id) { return VisibleWindow(id) != nullptr; }

// Where the user acts now: the active modal window when there is one, else
// the visible window with the id `id` (the main menu and the work dialogs
// are windows side by side, not modal).
QWidget* ActingWindow(int id) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal->isVisible() ? modal : nullptr;
  return VisibleWindow(id);
}

TEST(Application, MainLoopOpensAboutSettingsAndConvertAndEndsOnExit) {
  // What the user does, one step per modal window that appears.
  const std::vector<std::pair<int, int>> script = {
      {kIdMainMenu, kIdMenuAbout},    {kIdAbout, kIdAboutOk},
      {kIdMainMenu, kIdMenuConvert},  {kIdConvert, kIdConvertExit},
      {kIdMainMenu, kIdMenuSettings}, {kIdUpdate, kIdUpdateCancel},
      {kIdMainMenu, kIdMenuExit},
  };
  std::vector<QString> seen;
  bool menuBesideConvert = false;
  size_t next = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (next >= script.size()) return;
    QWidget* modal = ActingWindow(script[next].first);
    if (!modal) return;
    if (!seen.empty() && seen.back() == modal->objectName() && modal->property("fxStep").toInt() == int(next))
      return;  // still waiting for this window to go
    if (modal->objectName() != ControlName(script[next].first)) return;
    seen.push_back(modal->objectName());
    modal->setProperty("fxStep", int(next) + 1);
    // The main menu stays while a work dialog is open.
    if (script[next].first == kIdConvert) menuBesideConvert = Visible(kIdMainMenu);
    auto* button = modal->findChild<QPushButton*>(ControlName(script[next].second));
    ASSERT_NE(button, nullptr) << script[next].second;
    ++next;
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
  });
  driver.start(20);
  qputenv("PATH", "/nonexistent");  // no updater: its start fails silently
  EXPECT_EQ(RunApplication(), 0);
  EXPECT_EQ(next, script.size());
  EXPECT_TRUE(menuBesideConvert);
  EXPECT_EQ(EngineTable(), nullptr) << "the engine is shut down at exit";
}

int VisibleCount(int id) {
  int count = 0;
  for (QWidget* window : QApplication::topLevelWidgets())
    count += window->isVisible() && window->objectName() == ControlName(id);
  return count;
}

// The work dialogs are windows beside the main menu: two at once, one of
// each (the menu's button raises the open one). Exit while a job runs asks;
// No keeps the job, Yes stops it and ends the program once it has ended.
TEST(Application, ToolsOpenSideBySideAndExitAsksWhileAJobRuns) {
  class EndlessJob : public ProgressJob {
   public:
    explicit EndlessJob(std::atomic<bool>* stopped) : stopped_(stopped) {}
    JobKind Kind() const override { return JobKind::kDemux; }
    bool Run(ProgressReporter&) override {
      while (!*stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return true;
    }
    void RequestAbort() override { *stopped_ = true; }

   private:
    std::atomic<bool>* stopped_;
  };
  std::atomic<bool> stopped{false};
  std::unique_ptr<ProgressDialog> job;
  int step = 0;
  bool sideBySide = false, oneConvert = false, keptAfterNo = false;
  auto click = [](QAbstractButton* button) {
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
  };
  // The job's window is modal over its own window only: the menu stays usable.
  auto menuButton = [](int id) -> QAbstractButton* {
    QWidget* menu = VisibleWindow(kIdMainMenu);
    return menu ? menu->findChild<QPushButton*>(ControlName(id)) : nullptr;
  };
  auto exitBox = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    switch (step) {
      case 0:
        if (auto* b = menuButton(kIdMenuConvert)) click(b), ++step;
        break;
      case 1:
        if (Visible(kIdConvert)) {
          if (auto* b = menuButton(kIdMenuDemux)) click(b), ++step;
        }
        break;
      case 2:
        if (Visible(kIdDemux)) {
          sideBySide = Visible(kIdConvert) && Visible(kIdMainMenu);
          if (auto* b = menuButton(kIdMenuConvert)) click(b), ++step;
        }
        break;
      case 3:
        oneConvert = VisibleCount(kIdConvert) == 1;
        job = std::make_unique<ProgressDialog>(std::make_unique<EndlessJob>(&stopped), nullptr);
        job->show();
        ++step;
        break;
      case 4:
        if (job->JobRunning()) {
          if (auto* b = menuButton(kIdMenuExit)) click(b), ++step;
        }
        break;
      case 5:
        if (QMessageBox* box = exitBox(); box && box->objectName() == "exitWhileRunning")
          click(box->button(QMessageBox::No)), ++step;
        break;
      case 6:
        if (!exitBox()) {
          keptAfterNo = job->JobRunning() && Visible(kIdMainMenu) && !stopped;
          if (auto* b = menuButton(kIdMenuExit)) click(b), ++step;
        }
        break;
      case 7:
        if (QMessageBox* box = exitBox(); box && box->objectName() == "exitWhileRunning")
          click(box->button(QMessageBox::Yes)), ++step;
        break;
    }
  });
  driver.start(20);
  qputenv("PATH", "/nonexistent");
  EXPECT_EQ(RunApplication(), 0);
  EXPECT_EQ(step, 8);
  EXPECT_TRUE(sideBySide);
  EXPECT_TRUE(oneConvert);
  EXPECT_TRUE(keptAfterNo);
  EXPECT_TRUE(stopped);
  ASSERT_TRUE(job);
  EXPECT_FALSE(job->JobRunning());
  EXPECT_FALSE(job->isVisible()) << "the stopped job's window is closed";
  EXPECT_EQ(VisibleCount(kIdConvert) + VisibleCount(kIdDemux), 0);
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

// What the settings could not read (at start-up) or save (Settings, OK) is
// shown in a message box naming the file and the cause; the program goes on.
TEST(Application, SettingsProblemsAreShownAndTheProgramGoesOn) {
  const std::string config = test::TestFolder() + "config/Tavorin";
  const std::string key = test::TestFolder() + "state/ferrox/proxy.key";
  constexpr int kBox = -1;    // the window: a message box
  constexpr int kBoxOk = -1;  // its OK button
  struct Case {
    const char* what;
    std::function<void()> make, undo;
    std::vector<std::pair<int, int>> script;
    QString shown;
  };
  const Case cases[] = {
      {"a FIFO as the key file",
       [&] {
         QSettings(QSettings::IniFormat, QSettings::UserScope, "Tavorin", "Ferrox Pro")
             .setValue("ProxyPass", "aes256gcm:" + QString::fromLatin1(QByteArray(40, 'x').toBase64()));
         std::filesystem::create_directories(test::TestFolder() + "state/ferrox");
         ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
       },
       [&] {
         QSettings(QSettings::IniFormat, QSettings::UserScope, "Tavorin", "Ferrox Pro").remove("ProxyPass");
         std::filesystem::remove(key);
       },
       {{kBox, kBoxOk}, {kIdMainMenu, kIdMenuExit}},
       QString::fromStdString("The key file " + key + " is not a regular file holding one key.")},
      {"a file where the settings folder should be",
       [&] {
         std::filesystem::remove_all(config);
         std::ofstream(config) << "not a folder";
       },
       [&] { std::filesystem::remove(config); },
       {{kIdMainMenu, kIdMenuSettings}, {kIdUpdate, kIdUpdateOk}, {kBox, kBoxOk},
        {kIdMainMenu, kIdMenuExit}},
       QString::fromStdString("The settings cannot be saved in " + config + "/Ferrox Pro.ini: Not a directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    size_t next = 0;
    QString shown;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (next >= c.script.size()) return;
      QWidget* modal = ActingWindow(c.script[next].first);
      if (!modal) return;
      // A window clicked at the step before is still closing (the main menu
      // that opened Settings comes back later, at a later step).
      const bool expected = c.script[next].first == kBox ? qobject_cast<QMessageBox*>(modal) != nullptr
                                                         : modal->objectName() == ControlName(c.script[next].first);
      if (!expected || modal->property("fxStep").toInt() == int(next) + 1) return;
      modal->setProperty("fxStep", int(next) + 2);
      QAbstractButton* button = nullptr;
      if (c.script[next].second == kBoxOk) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        button = box->button(QMessageBox::Ok);
      } else {
        button = modal->findChild<QPushButton*>(ControlName(c.script[next].second));
      }
      ASSERT_NE(button, nullptr) << c.script[next].second;
      ++next;
      QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
    });
    driver.start(20);
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(RunApplication(), 0);
    EXPECT_EQ(next, c.script.size());
    EXPECT_EQ(shown, c.shown);
    c.undo();
  }
}

// Without a display the program says so in one line of the user's language
// and exits with status 1, instead of Qt's abort.
TEST(Application, WithoutADisplayOneClearLineAndStatusOne) {
  const std::string ru = test::TestFolder() + "ru-config";
  std::filesystem::create_directories(ru + "/Tavorin");
  std::ofstream(ru + "/Tavorin/Ferrox Pro.ini") << "[General]\nLanguage=1049\n";
  const std::string english =
      "no display to show windows on: run ferrox under a desktop, or with QT_QPA_PLATFORM=offscreen for tests";
  struct Case {
    std::string env;
    std::string line;
  };
  const Case cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY", english},
      {"-u WAYLAND_DISPLAY DISPLAY=:97", english},  // no X server there
      {"-u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + ru,
       "нет дисплея для показа окон: запускайте ferrox на рабочем столе или, для тестов, с "
       "QT_QPA_PLATFORM=offscreen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    int status = 0;
    const std::string out = fx::test::RunProgram(
        "/usr/bin/env -u QT_QPA_PLATFORM " + c.env + " " + fx::test::ShellQuote(FX_BIN_DIR "ferrox") + " 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "ferrox: " + c.line + "\n");
  }
}

// The dialog the command line asks for opens on its file, on top of the
// main menu.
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
      if (next >= script.size()) return;
      QWidget* modal = ActingWindow(script[next].first);
      if (!modal) return;
      if (modal->objectName() != ControlName(script[next].first) || modal->property("fxClicked").toBool()) return;
      modal->setProperty("fxClicked", true);
      if (next == 0) opened = c.opened(modal) && Visible(kIdMainMenu);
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
