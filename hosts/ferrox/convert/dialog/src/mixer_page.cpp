// The Mixer settings page: profile list, gain group and level corrections.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_pages.h"
#include "ferrox/gui/gain_sliders.h"
#include "ferrox/gui/text.h"

namespace fx::gui {
namespace {

// SetPresets treats a profile name as boosted only when it starts with exactly this text, trailing
// space included. The stripped length comes from this constant, so it must match the names
// MixProfileItems returns.
constexpr const char* kBoostPrefix = "[+ 10dB] ";

// Makes a check box that carries the control id. The caller still adds it to a layout.
QCheckBox* Check(const char* text, int id, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  SetControlId(box, id);
  return box;
}

}  // namespace

// Widgets are built and connected first. Then SetPresets(ComputeMixPresets(0)) and UpdateStates(0,
// false) put the page in its no-source state: no channels, no analysis, and the four output checks
// disabled.
MixerPage::MixerPage(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kIdMixerPage);
  profile_ = new QComboBox(this);
  SetControlId(profile_, kIdMixerProfile);
  profile_->setProperty("parlexSkip", true);  // items are translated when filled
  auto* save = new QPushButton("Save as...", this);
  SetControlId(save, kIdMixerSave);
  auto* remove = new QPushButton("Delete", this);
  SetControlId(remove, kIdMixerDelete);
  // The Save and Delete buttons get their ids but stay hidden, and nothing is connected to them
  // here.
  save->hide();
  remove->hide();
  auto* profileRow = new QHBoxLayout;
  profileRow->addWidget(new QLabel("Profile:", this));
  profileRow->addWidget(profile_, 1);
  profileRow->addWidget(save);
  profileRow->addWidget(remove);

  auto* gainBox = new QGroupBox(this);
  auto* gainLayout = new QVBoxLayout(gainBox);
  gain_ = Check("Gain", kIdMixerGain, gainBox);
  // The slider group object belongs to the page, while the widgets Build returns live inside the
  // Gain box beneath the Gain check.
  gains_ = new CGainSliderGroup(this);
  QWidget* sliders = gains_->Build(gainBox);
  sliders->setMinimumHeight(180);
  gainLayout->addWidget(gain_);
  gainLayout->addWidget(sliders, 1);

  auto* options = new QGroupBox("Output control (requires file analysis)", this);
  auto* optionLayout = new QVBoxLayout(options);
  voiceNormalise_ = Check("Normalize Voice channel (input level)", kIdMixerVoiceNormalise, options);
  preventDistortion_ = Check("Prevent sound distortion (gain limits)", kIdMixerPreventDistortion, options);
  autoCorrection_ = Check("Auto correction (levels)", kIdMixerAutoCorrection, options);
  normaliseMaster_ = Check("Normalize master gain", kIdMixerNormaliseMaster, options);
  for (QCheckBox* box : {voiceNormalise_, preventDistortion_, autoCorrection_, normaliseMaster_})
    optionLayout->addWidget(box);
  optionLayout->addStretch(1);

  auto* body = new QHBoxLayout;
  body->addWidget(gainBox, 1);
  body->addWidget(options, 1);
  // Loudness normalisation: the engine measures the mix first, so it needs
  // no analysis.
  loudness_ = Check("Normalize loudness to", kIdMixerLoudness, this);
  loudnessTarget_ = new QSpinBox(this);
  SetControlId(loudnessTarget_, kIdMixerLoudnessTarget);
  // The target runs from -70 to 0 LUFS and starts at -16. It starts disabled to match the
  // unchecked box.
  loudnessTarget_->setRange(-70, 0);
  loudnessTarget_->setValue(-16);
  loudnessTarget_->setEnabled(false);
  const QString loudnessTip = Tr("Sets the master gain so that the converted mix reaches this integrated "
                                 "loudness (EBU R128), its true peak at most -1 dBTP; the conversion "
                                 "measures the mix first.");
  loudness_->setToolTip(loudnessTip);
  loudnessTarget_->setToolTip(loudnessTip);
  auto* loudnessRow = new QHBoxLayout;
  loudnessRow->addWidget(loudness_);
  loudnessRow->addWidget(loudnessTarget_);
  loudnessRow->addWidget(new QLabel("LUFS", this));
  loudnessRow->addStretch(1);
  connect(loudness_, &QCheckBox::toggled, loudnessTarget_, &QWidget::setEnabled);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(profileRow);
  layout->addLayout(body, 1);
  layout->addLayout(loudnessRow);

  connect(profile_, &QComboBox::currentIndexChanged, this, &MixerPage::profileChosen);
  for (QCheckBox* box : {gain_, voiceNormalise_, preventDistortion_, autoCorrection_, normaliseMaster_})
    connect(box, &QCheckBox::toggled, this, &MixerPage::settingsChanged);
  connect(gains_, &CGainSliderGroup::Changed, this, &MixerPage::settingsChanged);
  SetPresets(ComputeMixPresets(0));
  UpdateStates(0, false);
}

MixerPage::~MixerPage() = default;

void MixerPage::SetPresets(const MixPresetTable& presets) {
  // currentIndex is -1 on an empty box, so the kept index is clamped to 0. The blocker stops clear
  // and addItem from firing profileChosen while the list is rebuilt. If the old index is no longer
  // valid, the selection falls back to item 0, the custom entry.
  const int kept = std::max(0, profile_->currentIndex());
  const QSignalBlocker quiet(profile_);
  profile_->clear();
  for (const std::string& name : MixProfileItems(presets)) {
    // The boost mark and the preset's own name are translated.
    QString prefix;
    std::string base = name;
    // A starts-with test. For example, "[+ 10dB] Stereo Speakers" becomes the translated "[+10
    // dB]" mark, a space, and the translated "Stereo Speakers". Every other name is translated
    // whole.
    if (base.rfind(kBoostPrefix, 0) == 0) {
      prefix = Tr("[+10 dB]") + QLatin1Char(' ');
      base.erase(0, std::char_traits<char>::length(kBoostPrefix));
    }
    profile_->addItem(prefix + Tr(base.c_str()));
  }
  profile_->setCurrentIndex(kept < profile_->count() ? kept : 0);
}

int MixerPage::Profile() const { return profile_->currentIndex(); }

// An unchecked box gives an empty argument, meaning no loudness pass. A target of -16 gives "-16".
std::string MixerPage::LoudnessArgument() const {
  return loudness_->isChecked() ? std::to_string(loudnessTarget_->value()) : std::string();
}

MixerSettings MixerPage::Read(int32_t channelMask) const {
  MixerSettings mixer;
  GainValues gains;
  gains_->GetValues(&gains);
  mixer.masterGainDb = gains.db[CGainSliderGroup::kMaster];
  mixer.voiceGainDb = gains.db[CGainSliderGroup::kVoice];
  mixer.surroundGainDb = gains.db[CGainSliderGroup::kSurround];
  mixer.lfeGainDb = gains.db[CGainSliderGroup::kLfe];
  mixer.gainGroup = gain_->isChecked();
  // The options count only while they can be changed (after an analysis).
  const bool options = voiceNormalise_->isEnabled();
  mixer.voiceNormalise = options && voiceNormalise_->isChecked();
  mixer.preventDistortion = options && preventDistortion_->isChecked();
  mixer.autoCorrection = options && autoCorrection_->isChecked();
  mixer.normaliseMaster = options && normaliseMaster_->isChecked();
  mixer.channelMask = channelMask;
  return mixer;
}

void MixerPage::SetGains(const GainValues& gains) {
  // Checking the Gain box first emits toggled, and so settingsChanged, if it was unchecked. The
  // slider enable state is still set only by UpdateStates.
  gain_->setChecked(true);
  gains_->SetTenths(gains.tenths[CGainSliderGroup::kMaster], gains.tenths[CGainSliderGroup::kVoice],
                    gains.tenths[CGainSliderGroup::kSurround], gains.tenths[CGainSliderGroup::kLfe]);
}

void MixerPage::ShowVoiceGain(double db) {
  // Blocking the group's signals keeps a computed voice gain from being reported as a user change
  // through Changed.
  const QSignalBlocker quiet(gains_);
  gains_->Pair(CGainSliderGroup::kVoice)->SetDb(db);
}

void MixerPage::UpdateStates(int32_t channelMask, bool analysed) {
  MixerSettings mixer = Read(channelMask);
  // Read forces these two flags to false while the output checks are disabled. Here they are reset
  // to the boxes' checked states, so the slider rules follow what the user left checked.
  mixer.voiceNormalise = voiceNormalise_->isChecked();
  mixer.normaliseMaster = normaliseMaster_->isChecked();
  const MixerControlStates states = EvaluateMixerControls(mixer, analysed);
  for (QCheckBox* box : {voiceNormalise_, preventDistortion_, autoCorrection_, normaliseMaster_})
    box->setEnabled(states.outputChecks);
  gain_->setEnabled(states.gainGroup);
  gains_->SetChannelMask(channelMask);
  gains_->SetVoiceNormalise(mixer.voiceNormalise);
  gains_->SetNormaliseMaster(mixer.normaliseMaster);
  // The sliders are enabled only when the Gain box is both enabled and checked.
  gains_->Enable(states.gainGroup && mixer.gainGroup);
}

}  // namespace fx::gui
