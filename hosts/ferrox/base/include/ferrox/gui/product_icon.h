// The program's icon, shown by every window of the GUI.
#pragma once

#include <QIcon>

namespace fx::gui {

// Drawn, not loaded: there are no image files to install.
QIcon ProductIcon();

}  // namespace fx::gui
