// The preview player playing the shipped 5.1 sample through the engine (on
// ALSA's null device), with its meters showing the levels.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>

#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/meters.h"
#include "ferrox/gui/preview_dialog.h"
#include "shots.h"

namespace {

using namespace fx::gui;

bool Lit(const CLevelMeter* meter) {
  for (const auto& c : meter->Channels())
    if (c.level > 0) return true;
  return false;
}

QWidget* MakePreview() {
  static ModuleLists lists;
  static QTemporaryDir dir;
  static bool ready = [] {
    setenv("FERROX_ALSA_DEVICE", "null", 1);  // silent, and faster than real time
    QFile sample(FX_SAMPLE_AC3);
    QFile longer(dir.filePath("Concert 5.1.ac3"));
    if (!sample.open(QIODevice::ReadOnly) || !longer.open(QIODevice::WriteOnly)) return false;
    // Syncframes stand alone: repeated, the sample lasts long enough to be
    // caught playing.
    const QByteArray piece = sample.readAll();
    for (int i = 0; i < 100; ++i) longer.write(piece);
    return StartEngine(lists);
  }();
  if (!ready) return nullptr;

  PreviewInput in;
  in.source = dir.filePath("Concert 5.1.ac3").toStdString();
  if (fx::ac3::ProbeAc3Source(in.source.c_str(), &in.summary) != 1) return nullptr;
  in.mixer.channelMask = in.summary.channelMask;
  in.mixer.masterGainDb = -2.0;
  in.mixer.surroundGainDb = 3.0;
  in.mixer.lfeGainDb = -4.5;
  in.mixer.autoCorrection = true;
  SelectMixProfile(4, ComputeMixPresets(in.summary.channelMask), &in.page);
  in.page.silences = {"0", "0"};
  auto* dialog = new CPreviewDialog(std::move(in), {});
  dialog->show();
  if (!dialog->Play()) return dialog;
  // Play until the meters have had a few readings; the renderer grabs it
  // still playing and deleting it stops the engine.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 5000 && !(Lit(dialog->OutputMeter()) && Lit(dialog->InputMeter()) &&
                                     dialog->SeekSlider()->value() > 200))
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  return dialog;
}

}  // namespace

FX_SHOT("preview", MakePreview);
