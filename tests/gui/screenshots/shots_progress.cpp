// The progress dialog, its log hidden and shown.
#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "ferrox/gui/progress_dialog.h"
#include "ferrox/messages.h"
#include "shots.h"

namespace {

using namespace fx::gui;

// A conversion halfway through: the engine's usual reports, then it waits
// for the window to go away.
class ShotJob : public ProgressJob {
 public:
  JobKind Kind() const override { return JobKind::kConversion; }
  // Run sends the range, seven messages and a position of 114800 of 252000, about 45.6 %, then
  // blocks until stop_ is set.
  bool Run(ProgressReporter& r) override {
    r.Range(252000);
    r.Message(FX_MSG_INPUT_FILE, "/home/anna/Music/Concert 2009/01 - Overture.ac3");
    r.Message(FX_MSG_DECODER_NAME, "Aurin");
    r.Message(FX_MSG_DECODER_PARAMS, "e:2 L:1.0 R:1.0");
    r.Message(FX_MSG_ENCODER_NAME, "Wavry");
    r.Message(FX_MSG_ENCODER_PARAMS, "f:44100 b:16 c:2");
    r.Message(FX_MSG_OUTPUT_FILE, "/home/anna/Music/Concert 2009/01 - Overture.wav");
    r.Message(FX_MSG_PRIORITY, "Normal [1]");
    r.Position(114800);
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
  // The renderer deletes the dialog after grabbing it. Setting stop_ lets Run return so the job
  // can end.
  void RequestAbort() override { stop_ = true; }

 private:
  std::atomic<bool> stop_{false};
};

QWidget* Progress(bool logShown) {
  auto* dialog = new ProgressDialog(std::make_unique<ShotJob>());
  // The log state is set before show, so the window first appears with the chosen layout.
  dialog->SetLogShown(logShown);
  dialog->show();
  QElapsedTimer timer;
  timer.start();
  while (dialog->LogText().count('\n') < 6 && timer.elapsed() < 3000) QApplication::processEvents();
  return dialog;
}

FX_SHOT("progress-log-hidden", [] { return Progress(false); });
FX_SHOT("progress-log-shown", [] { return Progress(true); });

}  // namespace
