// The program's start-up, main loop and exit, and the table of work dialogs
// the main menu opens.
#pragma once

#include <QString>
#include <QStringList>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/settings.h"

namespace fx::gui {

// What the work dialogs share for the life of the program.
struct AppContext {
  ModuleLists modules;
  Settings settings;
  SettingsStore* store = nullptr;
};

// Makes one work dialog, a window of its own beside the main menu (not yet
// shown, deleted when closed); `path`, when not empty, is the source it
// opens with.
using WorkDialogRunner = std::function<QDialog*(AppContext& context, const QString& path)>;

struct WorkDialog {
  int buttonId;  // kIdMenuConvert, kIdMenuDemux, kIdMenuCreate
  WorkDialogRunner run;
};

// work_dialogs.cpp: one line per dialog. A button without a line is disabled.
const std::vector<WorkDialog>& WorkDialogs();

// What the command line asks to open before the main menu: a work dialog
// (buttonId 0: none) and the source file it opens with (may be empty).
struct StartRequest {
  int buttonId = 0;
  QString path;
};

// Reads the program's arguments (after the program name, Qt's own options
// already taken out): FILE opens Decode/Convert on it, --demux [FILE] the
// demux dialog, --create the Create dialog. False with `error` set on a
// wrong command line.
bool ParseCommandLine(const QStringList& args, StartRequest& request, QString& error);

// Start-up, the main menu with the dialog `start` asks for on top of it,
// the main loop and shut-down; the program's exit status.
int RunApplication(const StartRequest& start = {});

}  // namespace fx::gui
