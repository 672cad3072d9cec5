#include "ferrox/gui/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <set>

#include "ferrox/gui/about_dialog.h"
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
  // A dialog the command line asked for comes first; the main menu follows.
  for (const WorkDialog& dialog : WorkDialogs())
    if (dialog.buttonId == start.buttonId) dialog.run(nullptr, context, start.path);
  for (;;) {
    int result;
    {
      MainMenu menu(available, openSettings);
      result = menu.exec();
    }
    if (result == kIdMenuExit) break;
    if (result == kIdMenuAbout) {
      AboutDialog(ProgramVersion(), GetCorvexVersion_DLL()).exec();
      continue;
    }
    for (const WorkDialog& dialog : WorkDialogs())
      if (dialog.buttonId == result) dialog.run(nullptr, context, QString());
  }
  StopEngine(context.modules);
  return 0;
}

}  // namespace fx::gui
