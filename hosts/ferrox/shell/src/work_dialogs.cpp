// The work dialogs the main menu opens, one line each:
//   {kButtonConvert, [](QWidget* parent, AppContext& c) { ConvertDialog(c, parent).exec(); }},
#include "application.h"
#include "ferrox/gui/main_menu.h"

namespace fx::gui {

const std::vector<WorkDialog>& WorkDialogs() {
  static const std::vector<WorkDialog> dialogs = {
  };
  return dialogs;
}

}  // namespace fx::gui
