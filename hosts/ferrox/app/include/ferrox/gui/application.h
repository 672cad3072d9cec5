// The program's start-up, main loop and exit, and the table of work dialogs
// the main menu opens.
#pragma once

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

// Runs one work dialog modally over `parent` (the main menu is hidden).
using WorkDialogRunner = std::function<void(QWidget* parent, AppContext& context)>;

struct WorkDialog {
  int buttonId;  // kIdMenuConvert, kIdMenuDemux, kIdMenuCreate
  WorkDialogRunner run;
};

// work_dialogs.cpp: one line per dialog. A button without a line is disabled.
const std::vector<WorkDialog>& WorkDialogs();

// Start-up, main menu loop and shut-down; the program's exit status.
int RunApplication();

}  // namespace fx::gui
