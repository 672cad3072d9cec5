// The Decode/Convert dialog with each page selected, for the 5.1 sample
// (with dynamic range words written into its frames) after an analysis, and
// the encoder page of each compress module.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTabWidget>

#include <stdexcept>
#include <string>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_dialog.h"
#include "ferrox/gui/convert_pages.h"
#include "ferrox/gui/dynamic_range_box.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/test/media.h"
#include "ferrox/workbench/analysis.h"
#include "ferrox/test/ac3_frames.h"
#include "ferrox/test/files.h"
#include "shots.h"

namespace {

using namespace fx::gui;

// The engine's lists and a copy of the sample (its analysis file beside it),
// made once for all shots.
struct ConvertScene {
  ModuleLists lists;
  bool engine = false;
  QString source;
};

ConvertScene& Scene() {
  static ConvertScene scene = [] {
    ConvertScene s;
    s.engine = StartEngine(s.lists);
    ConvertDialog::SetPreviewHook([](ConvertDialog&) {});  // as in the program: Preview available
    const QString dir = QDir::tempPath() + "/ferrox-shots";
    QDir().mkpath(dir);
    s.source = dir + "/Concert 2009 - Overture.ac3";
    QFile::remove(s.source);
    // Line-mode words that vary over the stream, night words in every other
    // frame and a dialogue level, as a film's track would carry them.
    try {
      const auto words = fx::test::InsertAc3GainWords(fx::test::ReadFile(FX_SAMPLE_AC3), [](int i) {
        fx::test::Ac3GainWords w;
        w.dynrng[0] = i % 2 ? 0x20 : 0xE4;
        if (i % 2 == 0) w.compr = 0xE0;
        w.dialnorm = 27;
        return w;
      });
      fx::test::WriteFile(s.source.toStdString(), words);
    } catch (const std::exception&) {
      QFile::copy(FX_SAMPLE_AC3, s.source);
    }
    fx::workbench::AnalysisData data;
    if (fx::workbench::AnalyzeSource(s.source.toStdString(), &data, nullptr) == fx::workbench::JobResult::kOk)
      fx::workbench::SaveAnalysis(data);
    return s;
  }();
  return scene;
}

// The dialog with the sample open and its analysis loaded, an output chosen
// and the given pages selected.
ConvertDialog* Dialog(int sourcePage, int outputPage, const char* encoder = "Loudex") {
  ConvertScene& scene = Scene();
  if (!scene.engine) return nullptr;
  auto* dialog = new ConvertDialog(scene.lists);
  bool scanned = false;
  QObject listener;  // the connection ends with this function
  QObject::connect(dialog, &ConvertDialog::gainWordsShown, &listener, [&scanned] { scanned = true; });
  dialog->OpenSource(scene.source);
  QElapsedTimer clock;
  clock.start();
  while (!scanned && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  for (size_t i = 0; i < scene.lists.encoders.size(); ++i)
    if (QString::fromStdString(scene.lists.encoders[i].name).compare(encoder, Qt::CaseInsensitive) == 0)
      dialog->Encoder()->Select(static_cast<int>(i));
  const ModuleEntry* chosen = dialog->Encoder()->Selected();
  const QString ext = chosen && !chosen->extensions.empty() ? QString::fromStdString(chosen->extensions[0]) : "wav";
  dialog->SetOutput(QFileInfo(scene.source).path() + "/Concert 2009 - Overture." + ext.toLower());
  dialog->Mixer()->ProfileBox()->setCurrentIndex(2);  // "Dolby Pro Logic II"
  dialog->SourceTabs()->setCurrentIndex(sourcePage);
  dialog->OutputTabs()->setCurrentIndex(outputPage);
  dialog->resize(dialog->sizeHint());
  return dialog;
}

// A Matroska file with an E-AC-3 5.1 and an AC-3 stereo track: the track
// drop-down under the source, the first track chosen.
QWidget* TracksDialog() {
  ConvertScene& scene = Scene();
  static const fx::test::TempFolder folder("shots-convert");
  static const std::string mkv = fx::test::MakeTwoTrackFile(folder.Path(), "mkv", 2.0);
  if (!scene.engine || mkv.empty()) return nullptr;
  auto* dialog = new ConvertDialog(scene.lists);
  dialog->OpenSource(QString::fromStdString(mkv));
  dialog->SetOutput(QString::fromStdString(mkv.substr(0, mkv.size() - 3) + "mp3"));
  dialog->resize(dialog->sizeHint());
  return dialog;
}

FX_SHOT("convert-tracks", TracksDialog);
FX_SHOT("convert-overview", [] { return Dialog(0, 0); });
FX_SHOT("convert-overview-graph", [] {
  ConvertDialog* dialog = Dialog(0, 0);
  if (dialog) dialog->Overview()->ReportList()->setCurrentIndex(5);  // "Levels [L]"
  return dialog;
});
FX_SHOT("convert-decoder", [] {
  ConvertDialog* dialog = Dialog(1, 1);
  // Custom with a dialogue target: every control of the group enabled.
  if (dialog) dialog->Decoder()->DynamicRangeGroup()->SetValues({DynamicRangeMode::kCustom, 75, 50, -27});
  return dialog;
});
FX_SHOT("convert-mixer", [] {
  ConvertDialog* dialog = Dialog(2, 1);
  if (dialog) dialog->findChild<QCheckBox*>(ControlName(kIdMixerGain))->setChecked(true);  // the gain group on
  return dialog;
});
FX_SHOT("convert-encoder-wavry", [] { return Dialog(0, 0, "Wavry"); });
FX_SHOT("convert-encoder-loudex", [] { return Dialog(2, 0, "Loudex"); });
FX_SHOT("convert-encoder-wendro", [] { return Dialog(1, 0, "Wendro"); });
FX_SHOT("convert-encoder-flanor", [] { return Dialog(1, 0, "Flanor"); });
FX_SHOT("convert-encoder-opalon", [] { return Dialog(1, 0, "Opalon"); });

}  // namespace
