// The preview player (dialog 135): plays the source with the Decode/Convert
// dialog's mix through the engine's play mode on a worker thread, with a
// seek slider, live gain sliders, the live dynamic range choice and output
// and input level meters.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ferrox/ac3dec.h"
#include "ferrox/gui/convert_model.h"
#include "ferrox/gui/gain_sliders.h"
#include "ferrox/gui/level_ring.h"
#include "ferrox/gui/worker.h"
#include "ferrox/workbench/analysis.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace fx::gui {

class CLevelMeter;
class DynamicRangeBox;
struct PreviewSession;

// What the preview plays: the source, its probed summary, and the Decoder
// and Mixer pages' values as the Decode/Convert dialog holds them. The mixer's
// four gains are the sliders' starting values.
struct PreviewInput {
  std::string source;
  int track = -1;  // a container's audio track (-1: a raw AC-3 stream)
  ac3::Ac3SourceSummary summary{};
  DecoderPage page;
  MixerSettings mixer;
  std::optional<workbench::AnalysisData> analysis;  // the analysis on show, if any
};

// "Copy values to decoder settings" (1151) hands the four preview gains and
// the dynamic range choice to this; the caller writes the gains into its gain
// group, checks "Gain" and shows the choice on its Decoder page.
using CopyGainsFn = std::function<void(const GainValues &gains, const DynamicRange &range)>;

class CPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  CPreviewDialog(PreviewInput input, CopyGainsFn copyGains, QWidget *parent = nullptr);
  // Stops a running preview (abort, then waits for the engine's return).
  ~CPreviewDialog() override;

  // Play (1224): starts the preview command on the worker thread (after a
  // Stop whose engine return is still pending: as soon as it returns). False
  // when it already plays, another engine command runs or the command cannot
  // be built (the status line says why).
  bool Play();
  // Stop (1225): asks the engine to end the preview; the controls come back
  // when the worker has returned.
  void Stop();
  bool IsPlaying() const { return playing_; }
  // Close (1150), Escape and the window's close button: while playing it
  // stops first and closes when the engine has returned.
  void reject() override;

  // The decoder parameter text for the current preview gains and dynamic
  // range choice.
  std::string DecoderParams();

  // Read by tests and screenshots.
  GainValues Gains() const;
  CGainSliderGroup *GainGroup() const { return gains_; }
  DynamicRangeBox *DynamicRangeGroup() const { return dynamicRange_; }
  QSlider *SeekSlider() const { return seek_; }
  CLevelMeter *OutputMeter() const { return outputMeter_; }
  CLevelMeter *InputMeter() const { return inputMeter_; }
  // Level entries recorded since Play, and the newest of them.
  int LevelEntries() const;
  std::optional<LevelEntry> NewestLevels() const;
  // Gain changes handed to the running decoder and how many it accepted.
  int ParamChangesSent() const { return paramsSent_; }
  int ParamChangesAccepted() const { return paramsAccepted_; }

 Q_SIGNALS:
  // The worker has returned from the engine (end of source, Stop or failure);
  // `result` is the command's result (0 success or stopped).
  void playbackEnded(int result);

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void OnGainsChanged();
  void OnSeek(int tenths);
  void OnTimer();
  void OnWorkerDone(int result);
  void ShowTime(int tenths);
  bool CloseAllowed();

  PreviewInput input_;
  CopyGainsFn copyGains_;
  std::unique_ptr<PreviewSession> session_;
  bool playing_ = false;
  bool stopping_ = false;        // Stop asked the engine to end, it has not returned yet
  bool restartPending_ = false;  // Play pressed meanwhile
  bool closePending_ = false;
  int paramsSent_ = 0;
  int paramsAccepted_ = 0;
  int32_t shownAttenuation_ = 0;

  CGainSliderGroup *gains_ = nullptr;
  DynamicRangeBox *dynamicRange_ = nullptr;
  QSlider *seek_ = nullptr;
  QLabel *time_ = nullptr;
  CLevelMeter *outputMeter_ = nullptr;
  CLevelMeter *inputMeter_ = nullptr;
  QLabel *correction_ = nullptr;
  QLabel *status_ = nullptr;
  QPushButton *play_ = nullptr;
  QPushButton *stop_ = nullptr;
  QPushButton *copy_ = nullptr;
  QPushButton *close_ = nullptr;
  QTimer *timer_ = nullptr;
  Worker worker_;  // last: the engine command ends before the session it feeds
};

}  // namespace fx::gui
