// Gain slider pairs and the gain slider group.
#include "ferrox/gui/gain_sliders.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/text.h"

namespace fx::gui {

// A pair starts unattached; every method checks slider_ or edit_ before use, so calls before
// Attach do nothing or return 0.
CGainSliderPair::CGainSliderPair(QObject* parent) : QObject(parent) {}

void CGainSliderPair::Attach(int sliderId, QSlider* slider, CNumericEdit* edit, QLabel* caption) {
  sliderId_ = sliderId;
  slider_ = slider;
  edit_ = edit;
  caption_ = caption;
  if (slider_) {
    slider_->setOrientation(Qt::Vertical);
    slider_->setRange(kMinTenths, kMaxTenths);
    // Values are in tenths of a dB, so a page step of 10 moves the slider by 1 dB.
    slider_->setTickInterval(kMaxTenths);
    slider_->setTickPosition(QSlider::TicksBothSides);
    slider_->setSingleStep(1);
    slider_->setPageStep(10);
    slider_->setValue(0);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
      // fromEdit_ keeps the edit's text as typed while the user is typing. For example, "2." is
      // not rewritten to the formatted value while it is being typed.
      if (!fromEdit_) RefreshEdit();
      // Changed is emitted for every value change, whether from the slider, the edit or SetTenths.
      Q_EMIT Changed(value);
    });
  }
  if (edit_) connect(edit_, &QLineEdit::textEdited, this, &CGainSliderPair::OnEditTextEdited);
  // Shows the slider's starting value in the edit.
  RefreshEdit();
}

void CGainSliderPair::RefreshEdit() {
  if (!edit_ || !slider_) return;
  // Any comma is replaced by a point, so the text always uses a point as the decimal separator.
  edit_->setText(QString::asprintf("%1f", slider_->value() * 0.1).replace(QLatin1Char(','), QLatin1Char('.')));
}

void CGainSliderPair::OnEditTextEdited() {
  if (!slider_) return;
  // Truncation is toward zero: "2.57" gives 25 tenths and "-1.25" gives -12.
  const double tenths = std::trunc(LeadingNumber(edit_->text()) * 10.0);
  fromEdit_ = true;
  // The value is clamped while still a double, so a huge typed number never overflows the int
  // conversion.
  slider_->setValue(static_cast<int>(std::clamp<double>(tenths, kMinTenths, kMaxTenths)));
  fromEdit_ = false;
}

// Returns true only when id belongs to this pair's slider, so a caller can offer an id to each
// pair in turn.
bool CGainSliderPair::OnSliderNotify(int id) {
  if (id != sliderId_ || !slider_) return false;
  RefreshEdit();
  return true;
}

void CGainSliderPair::SetTenths(int tenths) {
  if (!slider_) return;
  tenths = std::clamp(tenths, kMinTenths, kMaxTenths);
  // setValue on an unchanged value emits no valueChanged, so the edit is refreshed directly.
  if (slider_->value() == tenths) {
    RefreshEdit();
  } else {
    slider_->setValue(tenths);  // refreshes the edit
  }
}

void CGainSliderPair::SetDb(double db) {
  // 1.29 dB gives 12 tenths, and -0.05 gives 0; the value is clamped before the int conversion.
  const double tenths = std::trunc(db * 10.0);
  SetTenths(static_cast<int>(std::clamp<double>(tenths, kMinTenths, kMaxTenths)));
}

int CGainSliderPair::GetTenths() const { return slider_ ? slider_->value() : 0; }

// The float view of the same tenths value, for example 25 gives 2.5.
float CGainSliderPair::GetDb() const { return static_cast<float>(GetTenths()) * 0.1f; }

void CGainSliderPair::Enable(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(slider_), static_cast<QWidget*>(edit_),
                     static_cast<QWidget*>(caption_)}) {
    if (w) w->setEnabled(enabled);
  }
}

// ---------------------------------------------------------------------------

CGainSliderGroup::CGainSliderGroup(QObject* parent) : QObject(parent) {
  // Each pair's Changed is forwarded as the group's Changed, carrying the same value.
  for (auto& pair : pairs_) connect(&pair, &CGainSliderPair::Changed, this, &CGainSliderGroup::Changed);
}

void CGainSliderGroup::Attach(QWidget* owner, const Controls& controls) {
  if (owner == nullptr) return;
  owner_ = owner;
  static const char* const kCaptions[4] = {"Master", "Voice", "Surround", "LFE"};
  for (int i = 0; i < 4; ++i) {
    const PairControls& c = controls.pairs[i];
    pairs_[i].Attach(kIdGainSlider[i], c.slider, c.edit, c.caption);
    // Captions that already have text keep it; only empty ones get the default name.
    if (c.caption && c.caption->text().isEmpty()) c.caption->setText(Tr(kCaptions[i]));
  }
  static const char* const kScale[3] = {"20 dB", "0 dB", "-20 dB"};
  scale_ = controls.scale;
  for (int i = 0; i < 3; ++i) {
    if (scale_[i]) scale_[i]->setText(Tr(kScale[i]));
  }
  // Attach sets owner_, which ApplyEnableRules needs before it does anything.
  ApplyEnableRules();
}

QWidget* CGainSliderGroup::Build(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  Controls controls;
  // Column 0: the scale, level with the top, middle and bottom of the sliders.
  auto* scaleColumn = new QVBoxLayout;
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(box);
    SetControlId(label, kIdGainScale[i]);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls.scale[i] = label;
    // Stretches only between the labels, so the three scale labels sit at the top, middle and
    // bottom of the slider row.
    if (i > 0) scaleColumn->addStretch(1);
    scaleColumn->addWidget(label);
  }
  grid->addLayout(scaleColumn, 1, 0);
  for (int i = 0; i < 4; ++i) {
    auto* caption = new QLabel(box);
    auto* slider = new QSlider(Qt::Vertical, box);
    auto* edit = new CNumericEdit(9, 4, box);
    SetControlId(slider, kIdGainSlider[i]);
    SetControlId(edit, kIdGainEdit[i]);
    SetControlId(caption, kIdGainCaption[i]);
    caption->setAlignment(Qt::AlignCenter);
    // An edit wide enough for "-20.0000".
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-20.00000")) +
                          edit->fontMetrics().averageCharWidth() * 2);
    // The edit may grow to 1.5 times its minimum width.
    edit->setMaximumWidth(edit->minimumWidth() * 3 / 2);
    grid->addWidget(caption, 0, i + 1, Qt::AlignHCenter);
    grid->addWidget(slider, 1, i + 1, Qt::AlignHCenter);
    grid->addWidget(edit, 2, i + 1);
    controls.pairs[i] = {slider, edit, caption};
  }
  // Only the slider row grows with the box; caption and edit rows keep their natural height.
  grid->setRowStretch(1, 1);
  Attach(box, controls);
  return box;
}

void CGainSliderGroup::SetTenths(int master, int voice, int surround, int lfe) {
  const int values[4] = {master, voice, surround, lfe};
  // Order is master, voice, surround, LFE, the same as pairs_ and the captions.
  for (int i = 0; i < 4; ++i) pairs_[i].SetTenths(values[i]);
}

void CGainSliderGroup::SetDb(double master, double voice, double surround, double lfe) {
  const double values[4] = {master, voice, surround, lfe};
  for (int i = 0; i < 4; ++i) pairs_[i].SetDb(values[i]);
}

void CGainSliderGroup::GetValues(GainValues* values) const {
  *values = GainValues{};
  // A disabled group reports every value as zero, since *values was reset just above.
  if (!enabled_) return;
  for (int i = 0; i < 4; ++i) {
    values->tenths[i] = pairs_[i].GetTenths();
    values->db[i] = pairs_[i].GetDb();
  }
}

void CGainSliderGroup::Enable(bool enabled) {
  enabled_ = enabled;
  ApplyEnableRules();
}

void CGainSliderGroup::SetChannelMask(int mask) {
  channelMask_ = mask;
  ApplyEnableRules();
}

void CGainSliderGroup::SetVoiceNormalise(bool on) {
  voiceNormalise_ = on;
  ApplyEnableRules();
}

void CGainSliderGroup::SetNormaliseMaster(bool on) {
  normaliseMaster_ = on;
  ApplyEnableRules();
}

// Does nothing until Attach has set owner_. The voice pair needs the centre-channel bit, the
// surround pair the left-surround bit, and the LFE pair the LFE bit; normalising turns off the
// master or voice pair.
void CGainSliderGroup::ApplyEnableRules() {
  if (owner_ == nullptr) return;
  pairs_[kMaster].Enable(enabled_ && !normaliseMaster_);
  pairs_[kVoice].Enable(enabled_ && (channelMask_ & ac3::kAc3ChannelCenter) && !voiceNormalise_);
  pairs_[kSurround].Enable(enabled_ && (channelMask_ & ac3::kAc3ChannelLeftSurround));
  pairs_[kLfe].Enable(enabled_ && (channelMask_ & ac3::kAc3ChannelLfe));
  for (QLabel* label : scale_) {
    if (label) label->setEnabled(enabled_);
  }
}

}  // namespace fx::gui
