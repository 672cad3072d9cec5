// ferrox: the GUI program of Ferrox Pro.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/gui/application.h"
#include "ferrox/parlex.h"
#include "ferrox/product.h"

namespace {

// While the application object starts, Qt's reports are held back: when no
// platform can show windows (no display), Qt ends with a fatal report and an
// abort. The program then says so in one line and exits with status 1; on a
// good start the held reports go on to Qt's own output.
QtMessageHandler g_qtOutput = nullptr;
std::vector<std::pair<QtMsgType, std::string>> g_heldReports;

void HoldStartReports(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtFatalMsg) {
    g_heldReports.emplace_back(type, text.toStdString());
    return;
  }
  std::fprintf(stderr, "ferrox: %s\n",
               _LaGetStr("no display to show windows on: run ferrox under a desktop, or with "
                         "QT_QPA_PLATFORM=offscreen for tests"));
  std::fflush(stderr);
  std::_Exit(1);
}

void ReleaseStartReports() {
  qInstallMessageHandler(g_qtOutput);
  for (const auto& [type, text] : g_heldReports)
    qt_message_output(type, QMessageLogContext(), QString::fromStdString(text));
  g_heldReports.clear();
}

}  // namespace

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
  // The language before the application object, so that the line of a
  // failed start is in the user's language.
  _LaInit("Ferrox Pro.la", "740301", 0, 0, 0, nullptr, nullptr);
  g_qtOutput = qInstallMessageHandler(HoldStartReports);
  QApplication app(argc, argv);
  ReleaseStartReports();
  QApplication::setOrganizationName("Tavorin");
  QApplication::setApplicationName("Ferrox Pro");
  fx::gui::StartRequest start;
  QString error;
  if (!fx::gui::ParseCommandLine(QApplication::arguments().mid(1), start, error)) {
    std::fprintf(stderr, "ferrox: %s\n", error.toLocal8Bit().constData());
    return 2;
  }
  return fx::gui::RunApplication(start);
}
