// The "Preprocess" page of the Create AC-3 dialog.
#include "ferrox/gui/create_preprocess_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/gain_sliders.h"
#include "ferrox/gui/numbers.h"

namespace fx::gui {
namespace {

namespace wb = fx::workbench;

// Delays use 0 decimals and the silence edits 2; the width fits "0000.00" plus padding, whatever
// the decimals.
CNumericEdit* Number(int id, int decimals, QWidget* parent) {
  // Up to 4 whole digits and a sign, as the Decoder page's delays; the run
  // takes a negative time as 0.
  auto* edit = new CNumericEdit(4, decimals, parent);
  SetControlId(edit, id);
  ClearNumberEdit(edit, 4, decimals);
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("0000.00") + 24);
  return edit;
}

// Every edit is read as hundredths; Times divides the delays by 100, so a delay read as 25000
// hundredths becomes 250 ms.
int32_t Hundredths(const CNumericEdit* edit) { return ReadEditHundredths(edit->text().toStdString()); }

}  // namespace

// The sliders belong to the page but are placed inside the gain frame through Build.
CreatePreprocessPage::CreatePreprocessPage(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kIdCreatePreprocessPage);
  auto* gainFrame = new QGroupBox(this);
  SetControlId(gainFrame, kIdPreprocessGain);
  preamp_ = new QCheckBox("PreAmp", gainFrame);
  SetControlId(preamp_, kIdPreprocessPreamp);
  sliders_ = new CGainSliderGroup(this);
  auto* gainLayout = new QVBoxLayout(gainFrame);
  gainLayout->addWidget(preamp_);
  gainLayout->addWidget(sliders_->Build(gainFrame));
  // The run's own master gain for modes with a centre or surrounds, said
  // where the user sets the gains.
  masterBoost_ = new QLabel("Master +3 dB is added for this mode", gainFrame);
  SetControlId(masterBoost_, kIdPreprocessMasterBoost);
  masterBoost_->setWordWrap(true);
  masterBoost_->hide();
  gainLayout->addWidget(masterBoost_);

  auto* delays = new QGroupBox("Delay (ms)", this);
  SetControlId(delays, kIdPreprocessDelays);
  frontDelay_ = Number(kIdPreprocessFrontDelay, 0, delays);
  surroundDelay_ = Number(kIdPreprocessSurroundDelay, 0, delays);
  lfeDelay_ = Number(kIdPreprocessLfeDelay, 0, delays);
  auto* delayGrid = new QGridLayout(delays);
  delayGrid->addWidget(new QLabel("Front:", delays), 0, 0);
  delayGrid->addWidget(frontDelay_, 0, 1);
  delayGrid->addWidget(new QLabel("Surround:", delays), 1, 0);
  delayGrid->addWidget(surroundDelay_, 1, 1);
  delayGrid->addWidget(new QLabel("LFE:", delays), 2, 0);
  delayGrid->addWidget(lfeDelay_, 2, 1);

  auto* silence = new QGroupBox("Insert silence (sec)", this);
  SetControlId(silence, kIdPreprocessSilence);
  atStart_ = Number(kIdPreprocessAtStart, 2, silence);
  afterEnd_ = Number(kIdPreprocessAfterEnd, 2, silence);
  auto* silenceGrid = new QGridLayout(silence);
  silenceGrid->addWidget(new QLabel("At start:", silence), 0, 0);
  silenceGrid->addWidget(atStart_, 0, 1);
  silenceGrid->addWidget(new QLabel("After end:", silence), 1, 0);
  silenceGrid->addWidget(afterEnd_, 1, 1);

  auto* right = new QVBoxLayout;
  right->addWidget(delays);
  right->addWidget(silence);
  right->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(gainFrame);
  layout->addLayout(right, 1);

  // Starts disabled to match the unticked PreAmp box; afterwards the box's toggled state enables
  // or disables them directly.
  sliders_->Enable(false);
  connect(preamp_, &QCheckBox::toggled, sliders_, &CGainSliderGroup::Enable);
  // textChanged also fires on programmatic text changes, so any change to either silence edit
  // reaches the dialog's space and duration refresh.
  for (CNumericEdit* edit : {atStart_, afterEnd_})
    connect(edit, &QLineEdit::textChanged, this, [this] { Q_EMIT silenceChanged(); });
}

void CreatePreprocessPage::ApplyMode(wb::Ac3Mode mode, bool lfe) {
  // The note is shown only for modes whose master boost is nonzero, so it appears and disappears
  // with the mode.
  masterBoost_->setVisible(wb::ModeMasterBoostTenths(mode) != 0);
  const wb::PreampSliders on = wb::PreampSlidersFor(mode, lfe);
  // Left is always in the mask; a single bit stands for each other slider (centre for Voice, left
  // surround for Surround, LFE for LFE).
  sliders_->SetChannelMask(wb::kChannelLeft | (on.voice ? wb::kChannelCenter : 0) |
                           (on.surround ? wb::kChannelLeftSurround : 0) | (on.lfe ? wb::kChannelLfe : 0));
}

wb::PreampGains CreatePreprocessPage::Gains() const {
  GainValues values;
  sliders_->GetValues(&values);
  wb::PreampGains gains;
  // The slider values are read but discarded while PreAmp is unticked, and the default-constructed
  // gains are returned.
  if (!preamp_->isChecked()) return gains;
  gains.master = values.tenths[CGainSliderGroup::kMaster];
  gains.voice = values.tenths[CGainSliderGroup::kVoice];
  gains.surround = values.tenths[CGainSliderGroup::kSurround];
  gains.lfe = values.tenths[CGainSliderGroup::kLfe];
  return gains;
}

wb::PreprocessTimes CreatePreprocessPage::Times() const {
  wb::PreprocessTimes times;
  times.atStartHundredths = Hundredths(atStart_);
  times.afterEndHundredths = Hundredths(afterEnd_);
  // Integer division truncates toward zero, dropping any fraction of a millisecond.
  times.frontDelayMs = Hundredths(frontDelay_) / 100;
  times.surroundDelayMs = Hundredths(surroundDelay_) / 100;
  times.lfeDelayMs = Hundredths(lfeDelay_) / 100;
  return times;
}

}  // namespace fx::gui
