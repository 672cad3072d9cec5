// The work dialogs the main menu opens, one line each:
//   {kButtonDemux, [](QWidget* parent, AppContext& c) { DemuxDialog(c, parent).exec(); }},
#include "application.h"
#include "ferrox/gui/convert_dialog.h"
#include "ferrox/gui/main_menu.h"

namespace fx::gui {

const std::vector<WorkDialog>& WorkDialogs() {
  static const std::vector<WorkDialog> dialogs = {
      {kButtonConvert, [](QWidget* parent, AppContext& c) { ConvertDialog(c.modules, parent).exec(); }},
  };
  return dialogs;
}

}  // namespace fx::gui
