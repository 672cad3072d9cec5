// ferrox: the GUI program of Ferrox Pro.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "application.h"
#include "ferrox/product.h"

int main(int argc, char** argv) {
  // --version and --help answer on the console, without a display.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
      std::printf("ferrox (Ferrox Pro) %s\n", fx::product::VersionText());
      return 0;
    }
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: ferrox [Qt options]\n\nThe Ferrox Pro GUI: opens the main menu.\n"
                  "  -h, --help     this help\n  -V, --version  the version\n");
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Tavorin");
  QApplication::setApplicationName("Ferrox Pro");
  return fx::gui::RunApplication();
}
