// The host services the engine hands to the modules it loads: message boxes
// and the modules' settings dialogs (a title, an optional group caption and
// check boxes) shown with Qt, on the GUI thread whatever thread asks.
#pragma once

#include "ferrox/plugin_abi.h"

namespace fx::gui {

// Hands the services table (static, valid for the whole process) to the
// engine (SetHostServices_DLL); needs a QApplication.
void InstallGuiHostServices();

}  // namespace fx::gui
