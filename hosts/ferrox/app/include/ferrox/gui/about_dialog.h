// The About dialog (212): product name, the program's and the engine's
// version lines.
#pragma once

#include <QDialog>

namespace fx::gui {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  // Version texts as ParseVersion reads them; a line whose version cannot
  // be read keeps its template text.
  AboutDialog(const char* programVersion, const char* engineVersion, QWidget* parent = nullptr);
};

}  // namespace fx::gui
