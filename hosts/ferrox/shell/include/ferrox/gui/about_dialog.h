// The About dialog (212): product name, the program's and the engine's
// version lines.
#pragma once

#include <QDialog>
#include <QIcon>

namespace fx::gui {

// The program's icon, drawn (no image files to install).
QIcon ProductIcon();

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  // Version texts as ParseVersion reads them; a line whose version cannot
  // be read keeps its template text.
  AboutDialog(const char* programVersion, const char* engineVersion, QWidget* parent = nullptr);
};

}  // namespace fx::gui
