// ferrox: the GUI program of Ferrox Pro.
#include <QApplication>

#include "ferrox/gui/application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Tavorin");
  QApplication::setApplicationName("Ferrox Pro");
  return fx::gui::RunApplication();
}
