#include "ferrox/gui/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <map>
#include <set>
#include <vector>

#include "ferrox/gui/about_dialog.h"
#include "ferrox/gui/job_window.h"
#include "ferrox/gui/main_menu.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/update_dialog.h"
#include "ferrox/gui/versions.h"

namespace fx::gui {

bool ParseCommandLine(const QStringList& args, StartRequest& request, QString& error) {
  request = {};
  bool options = true;
  bool fileSeen = false;
  for (const QString& arg : args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--demux" || arg == "--create")) {
      if (request.buttonId) {
        error = "--demux and --create exclude each other";
        return false;
      }
      request.buttonId = arg == "--demux" ? kIdMenuDemux : kIdMenuCreate;
    } else if (options && arg.startsWith('-')) {
      error = "unknown option " + arg + " (see --help)";
      return false;
    } else if (fileSeen) {
      error = "one file at a time";
      return false;
    } else {
      fileSeen = true;
      request.path = QFileInfo(arg).absoluteFilePath();
    }
  }
  if (request.buttonId == kIdMenuCreate && fileSeen) {
    error = "--create takes no file";
    return false;
  }
  if (!request.buttonId && fileSeen) request.buttonId = kIdMenuConvert;
  return true;
}

namespace {

// Says what the settings store could not read or save, in a message box.
void ShowSettingsProblems(QWidget* parent, const SettingsStore& store) {
  if (store.Problems().isEmpty()) return;
  QMessageBox::warning(parent, Tr("Settings"), store.Problems().join('\n'));
}

// Exit with a job still running asks first; when the user agrees, every
// running job is stopped and Exit waits (events still flowing) until all
// have ended, so that none leaves a partial file behind.
bool MayExit(QWidget* menu) {
  if (RunningJobWindows().isEmpty()) return true;
  QMessageBox box(QMessageBox::Question, Tr("Ferrox Pro"), Tr("A job is still running. Stop it and exit?"),
                  QMessageBox::Yes | QMessageBox::No, menu);
  box.setObjectName("exitWhileRunning");
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return false;
  std::vector<QPointer<QWidget>> stopped;
  for (JobWindow* job : RunningJobWindows()) {
    job->StopJob();
    stopped.emplace_back(dynamic_cast<QWidget*>(job));
  }
  QEventLoop wait;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &wait, [&wait] {
    if (RunningJobWindows().isEmpty()) wait.quit();
  });
  poll.start(20);
  wait.exec();
  for (const QPointer<QWidget>& window : stopped)
    if (auto* job = dynamic_cast<JobWindow*>(window.data())) job->CloseEnded();
  return true;
}

}  // namespace

int RunApplication(const StartRequest& start) {
  // The language first, so that even the start-up failure is translated.
  _LaInit("Ferrox Pro.la", "740301", 0, 0, 0, nullptr, nullptr);
  QApplication::setWindowIcon(ProductIcon());

  AppContext context;
  if (!StartEngine(context.modules)) {
    QMessageBox::critical(nullptr, Tr("FATAL ERROR"), Tr("Can't init main engine!"));
    StopEngine(context.modules);
    return 1;
  }
  SettingsStore store;
  context.store = &store;
  context.settings = store.Load();
  ShowSettingsProblems(nullptr, store);
  if (context.settings.autoUpdate == 1) StartUpdater(context.settings);

  std::set<int> available;
  for (const WorkDialog& dialog : WorkDialogs()) available.insert(dialog.buttonId);
  auto openSettings = [&context](QWidget* parent) {
    UpdateDialog dialog(context.settings, parent);
    if (dialog.exec() == QDialog::Accepted && !context.store->Save(context.settings))
      ShowSettingsProblems(parent, *context.store);
  };
  // One window per work dialog, beside the menu; the menu's button raises
  // the open one.
  std::map<int, QPointer<QDialog>> windows;
  auto open = [&](int id, const QString& path) {
    if (id == kIdMenuAbout) {
      AboutDialog(ProgramVersion(), GetCorvexVersion_DLL()).exec();
      return;
    }
    QPointer<QDialog>& window = windows[id];
    if (!window) {
      for (const WorkDialog& dialog : WorkDialogs())
        if (dialog.buttonId == id) window = dialog.run(context, path);
      if (!window) return;
      window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
  };
  MainMenu menu(available, openSettings, nullptr, [&](int id) { open(id, QString()); }, MayExit);
  menu.show();
  // A dialog the command line asked for opens on top of the menu.
  if (start.buttonId) open(start.buttonId, start.path);
  QEventLoop loop;
  QObject::connect(&menu, &QDialog::finished, &loop, &QEventLoop::quit);
  loop.exec();
  for (auto& [id, window] : windows) delete window.data();
  StopEngine(context.modules);
  return 0;
}

}  // namespace fx::gui
