// The program's own windows: the main menu and About.
#include "ferrox/corvex.h"
#include "ferrox/gui/about_dialog.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/main_menu.h"
#include "ferrox/gui/versions.h"
#include "shots.h"

namespace {

using namespace fx::gui;

FX_SHOT("main-menu", [] { return new MainMenu({kIdMenuConvert, kIdMenuDemux, kIdMenuCreate}, nullptr); });
FX_SHOT("about", [] { return new AboutDialog(ProgramVersion(), GetCorvexVersion_DLL()); });

}  // namespace
