// The "Dynamic range" group: mode, Custom's cut and boost, dialogue target.
#include "ferrox/gui/dynamic_range_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/text.h"

namespace fx::gui {
namespace {

// The modes in the order of the list, with what each does.
constexpr struct {
  // name is the list text and tip that item's tooltip; Values and ShowStates cast the list index
  // straight to DynamicRangeMode, so this order must match the enum's values 0 to 3.
  const char* name;
  const char* tip;
} kModes[4] = {
    {"Off", "The full dynamic range as coded: the stream's dynamic range words are not applied."},
    {"Standard", "Line mode: the stream's dynamic range words (dynrng) cut loud passages and lift quiet "
                 "ones in full."},
    {"Night", "Heavy compression for quiet listening: the stream's night words (compr), its dynrng "
              "words where a frame has none."},
    {"Custom", "Line mode with the cut and boost scaled by the sliders below."},
};

QSlider* PercentSlider(int id, const char* tip, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  SetControlId(slider, id);
  // Values are whole percents; a page step of 10 moves the slider by a tenth of its range per
  // click or Page key.
  slider->setRange(0, 100);
  slider->setPageStep(10);
  slider->setToolTip(tip);
  return slider;
}

// For example, Percent(55) gives "55 %"; the width of Percent(100) is what sizes the value labels
// below.
QString Percent(int value) { return QString::number(value) + QStringLiteral(" %"); }

}  // namespace

DynamicRangeBox::DynamicRangeBox(QWidget* parent) : QGroupBox("Dynamic range", parent) {
  SetControlId(this, kIdDrcBox);
  mode_ = new QComboBox(this);
  SetControlId(mode_, kIdDrcMode);
  mode_->setToolTip("How the stream's own dynamic range words are applied.");
  for (int i = 0; i < 4; ++i) {
    mode_->addItem(kModes[i].name);
    mode_->setItemData(i, Tr(kModes[i].tip), Qt::ToolTipRole);
  }
  cut_ = PercentSlider(kIdDrcCut, "Share of the stream's cuts applied to loud passages.", this);
  boost_ = PercentSlider(kIdDrcBoost, "Share of the stream's boosts applied to quiet passages.", this);
  cutValue_ = new QLabel(this);
  boostValue_ = new QLabel(this);
  for (QLabel* value : {cutValue_, boostValue_}) {
    // The label is at least as wide as "100 %" plus 4 pixels, so it does not resize as the value
    // changes.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(Percent(100)) + 4);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  dialogue_ = new QCheckBox("Dialogue level:", this);
  SetControlId(dialogue_, kIdDrcDialogue);
  dialogue_->setToolTip(
      "Brings the dialogue to this level, by the dialogue level the stream states (dialnorm).");
  target_ = new QSpinBox(this);
  SetControlId(target_, kIdDrcTarget);
  // Every target lies from -31 to -1, so a dialogueTarget of 0 in Values can only mean the check
  // box is off.
  target_->setRange(-31, -1);
  target_->setValue(-27);
  target_->setSuffix(Tr("%1 dBFS").remove(QLatin1String("%1")));  // " dBFS", " дБFS"
  target_->setToolTip(dialogue_->toolTip());

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Mode:", this), 0, 0);
  grid->addWidget(mode_, 0, 1, 1, 2);
  grid->addWidget(new QLabel("Cut:", this), 1, 0);
  grid->addWidget(cut_, 1, 1);
  grid->addWidget(cutValue_, 1, 2);
  grid->addWidget(new QLabel("Boost:", this), 2, 0);
  grid->addWidget(boost_, 2, 1);
  grid->addWidget(boostValue_, 2, 2);
  grid->addWidget(dialogue_, 3, 0);
  grid->addWidget(target_, 3, 1, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);

  // All five controls lead to OnEdited, which stores Custom's slider values, updates the shown
  // states and emits changed.
  connect(mode_, &QComboBox::currentIndexChanged, this, &DynamicRangeBox::OnEdited);
  connect(cut_, &QSlider::valueChanged, this, &DynamicRangeBox::OnEdited);
  connect(boost_, &QSlider::valueChanged, this, &DynamicRangeBox::OnEdited);
  connect(dialogue_, &QCheckBox::toggled, this, &DynamicRangeBox::OnEdited);
  connect(target_, &QSpinBox::valueChanged, this, &DynamicRangeBox::OnEdited);
  // Brings the sliders, value labels and target box into line with the initial mode and check
  // state.
  ShowStates();
}

DynamicRange DynamicRangeBox::Values() const {
  DynamicRange values;
  // An empty selection (index -1) reads as mode 0, the first entry of kModes.
  values.mode = static_cast<DynamicRangeMode>(std::max(0, mode_->currentIndex()));
  // Custom's stored values are returned in every mode, not the slider positions, which show 0 or
  // 100 outside Custom.
  values.cutPercent = customCut_;
  values.boostPercent = customBoost_;
  values.dialogueTarget = dialogue_->isChecked() ? target_->value() : 0;
  return values;
}

void DynamicRangeBox::SetValues(const DynamicRange& values) {
  // With these controls blocked, nothing here reaches OnEdited: no changed signal is emitted, and
  // the values just clamped are not overwritten from the sliders.
  const QSignalBlocker quietMode(mode_), quietCut(cut_), quietBoost(boost_), quietDialogue(dialogue_),
      quietTarget(target_);
  mode_->setCurrentIndex(std::clamp(static_cast<int>(values.mode), 0, 3));
  customCut_ = std::clamp(values.cutPercent, 0, 100);
  customBoost_ = std::clamp(values.boostPercent, 0, 100);
  // Only a negative target checks the box; for example, -20 checks it and sets the spin box to
  // -20, while 0 clears it and leaves the spin box as it was.
  dialogue_->setChecked(values.dialogueTarget < 0);
  if (values.dialogueTarget < 0) target_->setValue(values.dialogueTarget);
  ShowStates();
}

void DynamicRangeBox::OnEdited() {
  // The sliders are enabled only while Custom is shown, so their positions become Custom's values
  // only then. When the mode changes, ShowStates has not yet run, so this still reflects the
  // previous mode: leaving Custom copies Custom's own values, and entering Custom copies nothing.
  if (cut_->isEnabled()) {
    customCut_ = cut_->value();
    customBoost_ = boost_->value();
  }
  ShowStates();
  emit changed();
}

// The sliders show what is applied: nothing when off, everything in Standard
// and Night, Custom's own values; only Custom lets them move.
void DynamicRangeBox::ShowStates() {
  const auto mode = static_cast<DynamicRangeMode>(std::max(0, mode_->currentIndex()));
  const bool custom = mode == DynamicRangeMode::kCustom;
  // full is what Off (0) and Standard or Night (100) apply; it is ignored in Custom.
  const int full = mode == DynamicRangeMode::kOff ? 0 : 100;
  {
    // Blocked so that moving the sliders here does not call OnEdited again.
    const QSignalBlocker quietCut(cut_), quietBoost(boost_);
    cut_->setValue(custom ? customCut_ : full);
    boost_->setValue(custom ? customBoost_ : full);
  }
  cut_->setEnabled(custom);
  boost_->setEnabled(custom);
  // The labels are read back from the sliders after they are set, so they always match what the
  // sliders show.
  cutValue_->setText(Percent(cut_->value()));
  boostValue_->setText(Percent(boost_->value()));
  // The target can be changed only while the dialogue box is checked.
  target_->setEnabled(dialogue_->isChecked());
}

}  // namespace fx::gui
