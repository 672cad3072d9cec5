// ferrox: the GUI program of Ferrox Pro.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "ferrox/gui/application.h"
#include "ferrox/product.h"

// --version and --help are looked for in the raw arguments before QApplication exists, so they
// answer without a display, wherever they stand, even after "--" or a file name.
int main(int argc, char** argv) {
  // --version and --help answer on the console, without a display.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
      std::printf("ferrox (Ferrox Pro) %s\n", fx::product::VersionText());
      return 0;
    }
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: ferrox [Qt options] [FILE | --demux [FILE] | --create]\n\n"
                  "The Ferrox Pro GUI: opens the main menu, after the dialog asked for.\n"
                  "  FILE           Decode/Convert on FILE (.ac3, AC-3 in WAV, .vob)\n"
                  "  --demux [FILE] the demux dialog (on FILE)\n"
                  "  --create       the Create AC3 dialog\n"
                  "  -h, --help     this help\n  -V, --version  the version\n");
      return 0;
    }
  }
  // QApplication comes before ParseCommandLine because QApplication::arguments() returns the
  // arguments with Qt's own options taken out; mid(1) drops the program name.
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Tavorin");
  QApplication::setApplicationName("Ferrox Pro");
  fx::gui::StartRequest start;
  QString error;
  if (!fx::gui::ParseCommandLine(QApplication::arguments().mid(1), start, error)) {
    std::fprintf(stderr, "ferrox: %s\n", error.toLocal8Bit().constData());
    // A wrong command line ends with status 2 and a message on stderr, before any window opens.
    return 2;
  }
  return fx::gui::RunApplication(start);
}
