// ferrox-screenshots OUTDIR LANGID: renders every registered window to PNG
// under the offscreen platform, in the given language (0x409 English,
// 0x419 Russian, ...). In a language other than English it fails when a
// window shows a value in English form ("48 KHz", "0.00 MB"): units and
// numbers go through the language runtime.
#include "shots.h"

#include "ferrox/parlex.h"
#include "ferrox/parlex_debug.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fx::gui::shots {
std::vector<Shot>& Registry() {
  static std::vector<Shot> shots;
  return shots;
}
}  // namespace fx::gui::shots

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ferrox-screenshots OUTDIR LANGID\n");
    return 2;
  }
  QApplication app(argc, argv);
  const int32_t lang = static_cast<int32_t>(std::strtol(argv[2], nullptr, 0));
  _LaInit(FX_BIN_DIR "Ferrox Pro.la", "740301", 0, 0, 0, nullptr, nullptr);
  _LaSetCurrentLang(lang, 0);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  int failed = 0;
  for (const auto& shot : fx::gui::shots::Registry()) {
    std::unique_ptr<QWidget> w(shot.make());
    if (!w) {
      ++failed;
      continue;
    }
    w->show();
    for (int i = 0; i < 5; ++i) app.processEvents();
    if (lang != 0x409) {
      for (const std::string& text : fx::parlex::EnglishValuesShown(w.get())) {
        std::fprintf(stderr, "%s: English value shown: %s\n", shot.name.c_str(), text.c_str());
        ++failed;
      }
    }
    const QString file = dir + "/" + QString::fromStdString(shot.name) + ".png";
    if (!w->grab().save(file)) {
      std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
