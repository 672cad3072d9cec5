// The preview player: engine play mode on a worker thread, live gains,
// seeking and level meters fed from the playback thread through the ring.
#include "ferrox/gui/preview_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QProxyStyle>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/corvex.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/dynamic_range_box.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/level_ring.h"
#include "ferrox/gui/meters.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"
#include "ferrox/messages.h"
#include "ferrox/plugin_abi.h"

namespace fx::gui {

// State shared by the GUI thread, the worker (engine task thread) and the
// engine's playback thread while one preview runs.
struct PreviewSession {
  // Pushed by the playback thread in OnVisualisation and read by the GUI timer; cleared on Play
  // and on every seek.
  LevelRing ring;
  LevelAccumulator accumulator;  // playback thread only
  // The last decoded block's attenuation in tenths of a dB, shown by OnTimer.
  std::atomic<int32_t> attenuation{0};
  // Stays -1 until the engine first reports a position; OnTimer ignores negative values.
  std::atomic<int32_t> positionMs{-1};
  // Counts every push since Play; unlike the ring's count it neither stops at 300 nor drops on a
  // seek.
  std::atomic<int> entries{0};
  // OnWorkerDone reads this to tell a run that played nothing from one that ended normally.
  std::atomic<int> blocks{0};  // blocks handed to the output
  std::mutex errorMutex;  // guards the first error report
  // 0 means no error so far; OnError keeps only the first report of a run.
  int32_t errorId = 0;
  std::string errorArgument;
};

namespace {

// A click on the seek bar's groove moves the handle to the click point
// (the platform style would step a page towards it).
class SeekBarStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // A left click on the groove sets the value at the click point instead of paging towards it.
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// The running preview's session; the engine's callbacks carry no context.
std::atomic<PreviewSession *> g_session{nullptr};

// Meter and position refresh period, in milliseconds.
constexpr int kTimerMs = 100;
constexpr int kMeterSegments = 20;
constexpr int kFalloffMs = 50;

// Runs on the playback thread. A null block resets the accumulator, so a partly gathered ten-block
// peak is dropped rather than mixed into the next entry.
void OnVisualisation(const void *samples, int32_t) {
  PreviewSession *session = g_session.load();
  if (session == nullptr) return;
  if (samples == nullptr) {
    session->accumulator.Reset();
    return;
  }
  const auto *block = static_cast<const FxDecodedBlock *>(samples);
  const auto *decoder = static_cast<const ac3::Ac3DecoderState *>(block->decoder);
  // Blocks without PCM or decoder state are neither counted nor measured.
  if (block->pcm == nullptr || decoder == nullptr) return;
  session->attenuation.store(block->attenuation);
  session->blocks.fetch_add(1);
  LevelEntry entry;
  if (session->accumulator.AddBlock(block->pcm, decoder->samples, &entry)) {
    // Stamped with the written time when the tenth block is done; OnTimer later matches it against
    // the output time.
    entry.timeMs = CORE_GetWrittenTime();
    session->ring.Push(entry);
    session->entries.fetch_add(1);
  }
}

void OnPosition(int32_t ms) {
  if (PreviewSession *session = g_session.load()) session->positionMs.store(ms);
}

// Called on an engine thread; the mutex keeps the first error and its argument together while
// OnWorkerDone reads them.
void OnError(int32_t id, const char *argument) {
  PreviewSession *session = g_session.load();
  if (session == nullptr) return;
  std::lock_guard<std::mutex> lock(session->errorMutex);
  if (session->errorId != 0) return;
  session->errorId = id;
  session->errorArgument = argument ? argument : "";
}

// "m:ss" of a time in tenths of a second.
QString Clock(int tenths) {
  // Negative times clamp to 0:00. Example: 754 tenths is 75 s, giving "1:15".
  const int seconds = std::max(0, tenths / 10);
  return QString::asprintf("%d:%02d", seconds / 60, seconds % 60);
}

// Names of the six decoded slots for a channel mask, in the decoder's slot
// order (L C R Ls Rs, then the LFE); "" for a slot the source does not use.
std::vector<const char *> InputChannelNames(int32_t mask) {
  std::vector<const char *> names;
  // Without a right channel the source is mono and its single slot is named C.
  if ((mask & ac3::kAc3ChannelRight) == 0) {
    names.push_back("C");  // a single channel is the centre
  } else {
    names.push_back("L");
    if (mask & ac3::kAc3ChannelCenter) names.push_back("C");
    names.push_back("R");
  }
  // A right surround means two surrounds; a left surround alone is a single surround named S.
  if (mask & ac3::kAc3ChannelRightSurround) {
    names.push_back("Ls");
    names.push_back("Rs");
  } else if (mask & ac3::kAc3ChannelLeftSurround) {
    names.push_back("S");
  }
  if (mask & ac3::kAc3ChannelLfe) names.push_back("LFE");
  // Pads to six so the input meter always gets six label columns. Example: a plain stereo mask
  // gives "L", "R" and four empty names.
  names.resize(6, "");
  return names;
}

void SetupMeter(CLevelMeter *meter, int channels, bool peakLine) {
  meter->SetChannels(channels, kMeterSegments);
  // Zone edges in the entries' units (peak x 200), so 100 is a full-scale decoded channel.
  meter->SetZones(80, 90, 100);
  meter->SetShowMarks(true);
  meter->SetShowPeakLine(peakLine);
  meter->StartFalloff(kFalloffMs);
  const int32_t zeros[6] = {};
  // Starts every column at zero until the first entry arrives.
  meter->SetLevels(zeros, 0, channels);
}

}  // namespace

CPreviewDialog::CPreviewDialog(PreviewInput input, CopyGainsFn copyGains, QWidget *parent)
    : QDialog(parent), input_(std::move(input)), copyGains_(std::move(copyGains)),
      session_(std::make_unique<PreviewSession>()) {
  SetControlId(this, kIdPreview);
  setWindowTitle(Tr("Audio preview"));

  // Gains, as on the Mixer page.
  auto *gainBox = new QGroupBox(Tr("Gain"), this);
  auto *gainLayout = new QVBoxLayout(gainBox);
  gains_ = new CGainSliderGroup(this);
  QWidget *sliders = gains_->Build(gainBox);
  sliders->setMinimumHeight(200);
  gainLayout->addWidget(sliders);
  gains_->SetChannelMask(input_.summary.channelMask);
  gains_->SetVoiceNormalise(input_.mixer.voiceNormalise);
  gains_->SetNormaliseMaster(input_.mixer.normaliseMaster);
  gains_->SetDb(input_.mixer.masterGainDb, input_.mixer.voiceGainDb, input_.mixer.surroundGainDb,
                input_.mixer.lfeGainDb);
  correction_ = new QLabel(gainBox);
  correction_->setObjectName("correction");
  // The correction line appears only when the mixer's automatic correction is on; OnTimer fills in
  // its text.
  correction_->setVisible(input_.mixer.autoCorrection);
  gainLayout->addWidget(correction_);

  // The stream's own dynamic range, as on the Decoder page.
  dynamicRange_ = new DynamicRangeBox(this);
  dynamicRange_->SetValues(input_.page.dynamicRange);
  _LaSetupDlg(dynamicRange_);
  auto *controls = new QVBoxLayout;
  controls->addWidget(gainBox, 1);
  controls->addWidget(dynamicRange_);

  // Meters: the stereo output and the six decoded channels, each column
  // named below it.
  auto *meterBox = new QGroupBox(Tr("Levels"), this);
  auto *meterGrid = new QGridLayout(meterBox);
  meterGrid->setHorizontalSpacing(16);
  outputMeter_ = new CLevelMeter(meterBox);
  outputMeter_->setObjectName("outputMeter");
  inputMeter_ = new CLevelMeter(meterBox);
  inputMeter_->setObjectName("inputMeter");
  SetupMeter(outputMeter_, 2, false);
  SetupMeter(inputMeter_, 6, true);
  outputMeter_->setMinimumSize(48, 160);
  inputMeter_->setMinimumSize(144, 160);
  const std::vector<const char *> outputNames = {"L", "R"};
  const std::vector<const char *> inputNames = InputChannelNames(input_.summary.channelMask);
  struct Column {
    CLevelMeter *meter;
    const std::vector<const char *> *names;
    const char *caption;
  } columns[2] = {{outputMeter_, &outputNames, "Output"}, {inputMeter_, &inputNames, "Input"}};
  for (int i = 0; i < 2; ++i) {
    meterGrid->addWidget(columns[i].meter, 0, i);
    auto *names = new QHBoxLayout;
    names->setSpacing(0);
    for (const char *name : *columns[i].names) {
      // An empty name gives a blank label, which still takes its share of the width so names stay
      // under their bars.
      auto *label = new QLabel(name[0] ? Tr(name) : QString(), meterBox);
      label->setAlignment(Qt::AlignCenter);
      names->addWidget(label, 1);
    }
    meterGrid->addLayout(names, 1, i);
    auto *caption = new QLabel(Tr(columns[i].caption), meterBox);
    caption->setAlignment(Qt::AlignCenter);
    meterGrid->addWidget(caption, 2, i);
  }
  meterGrid->setColumnStretch(0, 1);
  // 1 to 3 stretch, matching the meters' two and six channels.
  meterGrid->setColumnStretch(1, 3);
  meterGrid->setRowStretch(0, 1);

  // Position.
  seek_ = new QSlider(Qt::Horizontal, this);
  SetControlId(seek_, kIdPreviewSeek);
  auto* seekStyle = new SeekBarStyle;
  seekStyle->setParent(seek_);
  seek_->setStyle(seekStyle);
  // The range is in tenths of a second, truncated: a 93.47 s source gives 934.
  seek_->setRange(0, static_cast<int>(std::trunc(input_.summary.durationSec * 10.0f)));
  // Enabled only while a preview plays.
  seek_->setEnabled(false);
  time_ = new QLabel(this);
  time_->setObjectName("time");
  time_->setMinimumWidth(time_->fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00:00")) + 4);
  time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ShowTime(0);
  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setWordWrap(true);
  status_->hide();

  // Buttons.
  play_ = new QPushButton(Tr("Play"), this);
  SetControlId(play_, kIdPreviewPlay);
  // Play and Stop are checkable so they show the state; Play, Stop and OnWorkerDone set their
  // checks explicitly.
  play_->setCheckable(true);
  stop_ = new QPushButton(Tr("Stop"), this);
  SetControlId(stop_, kIdPreviewStop);
  stop_->setCheckable(true);
  stop_->setEnabled(false);
  copy_ = new QPushButton(Tr("Copy values to decoder settings"), this);
  SetControlId(copy_, kIdPreviewCopyGains);
  close_ = new QPushButton(Tr("Close"), this);
  SetControlId(close_, kIdPreviewClose);
  // Return in a gain box takes the value; it presses no button.
  for (QPushButton* button : {play_, stop_, copy_, close_}) button->setAutoDefault(false);

  auto *top = new QHBoxLayout;
  top->addLayout(controls, 3);
  top->addWidget(meterBox, 2);
  auto *position = new QHBoxLayout;
  position->addWidget(seek_, 1);
  position->addWidget(time_);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(play_);
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  buttons->addWidget(copy_);
  buttons->addWidget(close_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(position);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  timer_ = new QTimer(this);
  timer_->setInterval(kTimerMs);
  connect(timer_, &QTimer::timeout, this, &CPreviewDialog::OnTimer);
  connect(gains_, &CGainSliderGroup::Changed, this, &CPreviewDialog::OnGainsChanged);
  // Gain and dynamic range changes both rebuild the decoder parameters and, while playing, send
  // them live.
  connect(dynamicRange_, &DynamicRangeBox::changed, this, &CPreviewDialog::OnGainsChanged);
  // While the handle is dragged, each value change is skipped and sliderReleased seeks once.
  // Clicks and keys seek at once. OnTimer's own updates are blocked, so they never seek.
  connect(seek_, &QSlider::valueChanged, this, [this](int value) {
    if (!seek_->isSliderDown()) OnSeek(value);
  });
  connect(seek_, &QSlider::sliderReleased, this, [this] { OnSeek(seek_->value()); });
  connect(play_, &QPushButton::clicked, this, [this] {
    // A click toggles the check before Play runs; on refusal the check goes back to the real
    // state.
    if (!Play()) play_->setChecked(playing_);
  });
  connect(stop_, &QPushButton::clicked, this, &CPreviewDialog::Stop);
  connect(copy_, &QPushButton::clicked, this, [this] {
    if (copyGains_) copyGains_(Gains(), dynamicRange_->Values());
  });
  connect(close_, &QPushButton::clicked, this, &CPreviewDialog::reject);
}

// StopAndWait ends the command, so no engine thread still uses the session when it is destroyed.
CPreviewDialog::~CPreviewDialog() {
  // The command's threads use the session: end them first.
  worker_.StopAndWait();
  PreviewSession *mine = session_.get();
  // Clears the global only while it still points at this dialog's session.
  g_session.compare_exchange_strong(mine, nullptr);
}

GainValues CPreviewDialog::Gains() const {
  GainValues values;
  gains_->GetValues(&values);
  return values;
}

int CPreviewDialog::LevelEntries() const { return session_->entries.load(); }

// INT32_MAX makes AtOrBefore return the newest entry.
std::optional<LevelEntry> CPreviewDialog::NewestLevels() const { return session_->ring.AtOrBefore(INT32_MAX); }

// Writes the current dynamic range choice into input_.page as a side effect, so later calls build
// from it.
std::string CPreviewDialog::DecoderParams() {
  const GainValues g = Gains();
  MixerSettings mixer = input_.mixer;
  mixer.masterGainDb = g.db[CGainSliderGroup::kMaster];
  mixer.voiceGainDb = g.db[CGainSliderGroup::kVoice];
  mixer.surroundGainDb = g.db[CGainSliderGroup::kSurround];
  mixer.lfeGainDb = g.db[CGainSliderGroup::kLfe];
  input_.page.dynamicRange = dynamicRange_->Values();
  // DecoderParamText takes the mixer by pointer and can change its voice gain, which the check
  // below compares against.
  const std::string text =
      DecoderParamText(input_.page, &mixer, input_.analysis ? &*input_.analysis : nullptr, true, input_.track);
  // Voice normalisation computes the voice gain: show it on its slider.
  if (input_.mixer.voiceNormalise && mixer.voiceGainDb != g.db[CGainSliderGroup::kVoice]) {
    // Blocks Changed, which would call OnGainsChanged and so this method again.
    const QSignalBlocker block(gains_);
    gains_->Pair(CGainSliderGroup::kVoice)->SetDb(mixer.voiceGainDb);
  }
  return text;
}

bool CPreviewDialog::Play() {
  if (worker_.Running()) {
    // Stopped but the engine has not returned yet: start again once it has.
    if (!stopping_) return false;
    restartPending_ = true;
    play_->setChecked(true);
    play_->setEnabled(false);
    return true;
  }
  const std::optional<std::string> text = BuildPreviewCommand(input_.source, DecoderParams());
  std::shared_ptr<EngineCommand> command;
  if (text) command = std::make_shared<EngineCommand>(*text, EngineCallbacks{nullptr, OnError, nullptr, OnPosition,
                                                                              OnVisualisation});
  QString problem;
  // A missing command means BuildPreviewCommand gave no text.
  if (!command) {
    problem = Tr(kUnsafePathText);
  } else if (!command->Ready()) {
    problem = Tr("Another task is running. Try again when it has finished.");
  }
  if (!problem.isEmpty()) {
    status_->setText(problem);
    status_->show();
    return false;
  }
  status_->hide();

  // Fresh levels for this command.
  session_->ring.Clear();
  session_->accumulator.Reset();
  session_->entries = 0;
  session_->blocks = 0;
  session_->positionMs = -1;
  session_->attenuation = 0;
  {
    std::lock_guard<std::mutex> lock(session_->errorMutex);
    session_->errorId = 0;
    session_->errorArgument.clear();
  }
  // No attenuation equals INT32_MIN, so the first timer tick always writes the correction text.
  shownAttenuation_ = INT32_MIN;
  g_session = session_.get();

  {
    // Blocked so that resetting the slider does not seek.
    const QSignalBlocker block(seek_);
    seek_->setValue(0);
  }
  seek_->setEnabled(true);
  play_->setChecked(true);
  play_->setEnabled(false);
  stop_->setChecked(false);
  stop_->setEnabled(true);
  close_->setEnabled(false);
  playing_ = true;
  stopping_ = false;
  paramsSent_ = paramsAccepted_ = 0;
  timer_->start();

  // The lambda holds the shared command, which keeps it alive until Run returns. AbortCommand_DLL
  // is the worker's abort, and the completion goes to OnWorkerDone.
  if (!worker_.Start([command] { return command->Run().value_or(FX_RESULT_INTERNAL_ERROR); }, AbortCommand_DLL,
                     [this](int result) { OnWorkerDone(result); })) {
    // A worker that will not start is treated like a finished run: controls come back and the
    // status is shown.
    OnWorkerDone(FX_RESULT_INTERNAL_ERROR);
    return false;
  }
  return true;
}

void CPreviewDialog::Stop() {
  if (!playing_) return;
  stopping_ = true;
  restartPending_ = false;
  // The controls change at once; `playing_` stays true until the worker returns.
  AbortCommand_DLL();
  play_->setChecked(false);
  stop_->setChecked(true);
  stop_->setEnabled(false);
  play_->setEnabled(true);
}

void CPreviewDialog::OnWorkerDone(int result) {
  PreviewSession *mine = session_.get();
  g_session.compare_exchange_strong(mine, nullptr);  // the command has ended: nothing calls back
  playing_ = false;
  timer_->stop();
  play_->setEnabled(true);
  play_->setChecked(false);
  close_->setEnabled(true);
  stop_->setChecked(true);
  stop_->setEnabled(false);
  {
    const QSignalBlocker block(seek_);
    seek_->setValue(1);
  }
  seek_->setEnabled(false);
  ShowTime(0);
  // A failed start (no output device, unreadable source) is told, not hidden.
  int32_t errorId = 0;
  std::string argument;
  {
    std::lock_guard<std::mutex> lock(session_->errorMutex);
    errorId = session_->errorId;
    argument = session_->errorArgument;
  }
  // The play task reports success even when its output did not open: a run
  // that the user did not stop and that played no block failed too.
  QString problem;
  // An abort is the user's Stop and is not reported.
  if (errorId != 0 && errorId != FX_RESULT_ABORTED) {
    if (const char *text = FxMessageText(errorId))
      problem = QString::fromStdString(engine::FillMessage(_LaGetStr(text), argument.c_str()));
  } else if (!stopping_ && session_->blocks.load() == 0) {
    problem = Tr("Nothing could be played. Check the audio output device.");
  }
  if (!problem.isEmpty()) {
    status_->setText(problem);
    status_->show();
  }
  stopping_ = false;
  emit playbackEnded(result);
  // A pending close wins over a pending restart.
  if (closePending_) {
    closePending_ = false;
    restartPending_ = false;
    QDialog::reject();
  } else if (restartPending_) {
    restartPending_ = false;
    Play();
  }
}

void CPreviewDialog::OnGainsChanged() {
  // Built even when stopped so a normalised voice gain still shows on its slider; only a running
  // preview receives the text.
  const std::string text = DecoderParams();
  if (!playing_) return;
  ++paramsSent_;
  // A nonzero return counts as accepted.
  if (CORE_SetDecParam(text.c_str()) != 0) ++paramsAccepted_;
}

void CPreviewDialog::OnSeek(int tenths) {
  if (!playing_) return;
  // Drops the levels measured before the jump so the meters do not show them for the new position.
  session_->ring.Clear();
  // Example: 754 tenths gives 7540 hundredths.
  CORE_Seek(tenths * 10);  // hundredths of a second
  ShowTime(tenths);
}

void CPreviewDialog::ShowTime(int tenths) {
  time_->setText(Clock(tenths) + QStringLiteral(" / ") + Clock(seek_->maximum()));
}

void CPreviewDialog::OnTimer() {
  if (!playing_) return;
  // The entry being heard: the written time runs ahead by the output buffer.
  if (std::optional<LevelEntry> entry = session_->ring.AtOrBefore(CORE_GetOutputTime())) {
    outputMeter_->SetLevels(entry->output.data(), 0, 2);
    inputMeter_->SetLevels(entry->input.data(), 0, 6);
  }
  const int32_t ms = session_->positionMs.load();
  if (ms >= 0 && !seek_->isSliderDown()) {
    const QSignalBlocker block(seek_);
    // Milliseconds to tenths: 75430 ms gives 754.
    seek_->setValue(ms / 100);
    ShowTime(ms / 100);
  }
  const int32_t attenuation = session_->attenuation.load();
  // The label is rewritten only when the value changes; -35 shows as -3.5 dB.
  if (attenuation != shownAttenuation_) {
    shownAttenuation_ = attenuation;
    correction_->setText(TrFill("Level correction: %s dB", LocalNumber(attenuation / 10.0, 1)));
  }
}

bool CPreviewDialog::CloseAllowed() {
  // Nothing is running, so closing goes ahead at once.
  if (!worker_.Running()) return true;
  // Never wait here: stop, and close when the worker has returned.
  closePending_ = true;
  Stop();
  return false;
}

void CPreviewDialog::closeEvent(QCloseEvent *event) {
  if (CloseAllowed()) {
    // Closes at once only when no worker runs; otherwise Stop was asked for and OnWorkerDone
    // closes.
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

void CPreviewDialog::reject() {
  // Same path as the close button: while playing, the close waits for OnWorkerDone.
  if (CloseAllowed()) QDialog::reject();
}

}  // namespace fx::gui
