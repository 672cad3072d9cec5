// The "Source files" page of the Create AC-3 dialog.
#include "ferrox/gui/create_sources_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/file_dialogs.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/workbench_jobs.h"

namespace fx::gui {
namespace {

namespace wb = fx::workbench;

struct SlotDef {
  uint32_t bit;
  const char* label;
};
// In the order the page shows them (the order of the source ids).
constexpr SlotDef kSlots[6] = {
    {wb::kChannelLeft, "Left:"},
    {wb::kChannelCenter, "Center:"},
    {wb::kChannelRight, "Right:"},
    {wb::kChannelLeftSurround, "Left surround:"},
    {wb::kChannelRightSurround, "Right surround:"},
    {wb::kChannelLfe, "LFE:"},
};

// Maps the workbench's source rule to the rule constant the WAV file dialog takes. The return
// after the switch covers a value outside the three enumerators and falls back to mono only.
int KitRule(wb::SourceRule rule) {
  switch (rule) {
    case wb::SourceRule::kMonoOnly: return kRuleMonoOnly;
    case wb::SourceRule::kMonoOrStereo: return kRuleMonoOrChannel;
    case wb::SourceRule::kStereoLeftOrRight: return kRuleStereoChannel;
  }
  return kRuleMonoOnly;
}

}  // namespace

CreateSourcesPage::CreateSourcesPage(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kIdCreateSourcesPage);
  type_ = new QComboBox(this);
  SetControlId(type_, kIdSourcesType);
  // Type() casts the combo's current index straight back to wb::SourceType, so the items must be
  // added in enum order, values 0 to 3.
  for (int i = 0; i < 4; ++i) {
    const std::string_view text = wb::SourceTypeText(static_cast<wb::SourceType>(i));
    type_->addItem(Tr(std::string(text).c_str()));
  }
  type_->setProperty("parlexSkip", true);  // items set translated

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Source type:", this), 0, 0);
  grid->addWidget(type_, 0, 1, 1, 2);
  int row = 1;
  for (int i = 0; i < 6; ++i) {
    const SlotDef& def = kSlots[i];
    // slots_ is indexed by wb::SlotIndex of the channel bit, while the control ids below use the
    // display position i, so the two orders may differ.
    SlotWidgets& w = slots_[static_cast<size_t>(wb::SlotIndex(def.bit))];
    w.bit = def.bit;
    // The LFE row's label is a check box, and lfeBox_ is both that slot's label and the switch
    // that enables its path edit.
    if (def.bit == wb::kChannelLfe) {
      lfeBox_ = new QCheckBox(def.label, this);
      w.label = lfeBox_;
    } else {
      w.label = new QLabel(def.label, this);
    }
    SetControlId(w.label, kIdSourceLabels[i]);
    w.edit = new CPathEdit(this);
    SetControlId(w.edit, kIdSourcePaths[i]);
    w.edit->setMinimumWidth(300);
    w.browse = new QPushButton("...", this);
    SetControlId(w.browse, kIdSourceBrowse[i]);
    w.browse->setFixedWidth(w.browse->fontMetrics().horizontalAdvance("...") + 24);
    w.browse->setAutoDefault(false);
    grid->addWidget(w.label, row, 0);
    grid->addWidget(w.edit, row, 1);
    grid->addWidget(w.browse, row, 2);
    ++row;
    // The bit is copied so each browse lambda captures its own slot by value.
    const uint32_t bit = def.bit;
    connect(w.browse, &QPushButton::clicked, this, [this, bit] { OnBrowse(bit); });
  }
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row, 1);

  // Ticking or unticking LFE re-applies the current mode so the LFE edit's enabled state follows
  // the tick, then tells listeners.
  connect(lfeBox_, &QCheckBox::toggled, this, [this] {
    ApplyMode(mode_);
    Q_EMIT lfeChanged();
  });
  connect(type_, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT typeChanged(); });
}

// at() throws std::out_of_range for a bit whose slot index is outside slots_.
CreateSourcesPage::SlotWidgets& CreateSourcesPage::Slot(uint32_t bit) {
  return slots_.at(static_cast<size_t>(wb::SlotIndex(bit)));
}

// A current index of -1 (no item selected) is clamped to 0, the first source type.
wb::SourceType CreateSourcesPage::Type() const { return static_cast<wb::SourceType>(std::max(0, type_->currentIndex())); }

bool CreateSourcesPage::LfeTicked() const { return lfeBox_->isChecked(); }

// The filter names the channel layout the rule asks for. For example, kMonoOnly gives "PCM WAV
// file, Mono (*.wav)" in translated form. A throwaway line edit carries the slot's current path
// into the dialog and the chosen path back out.
void CreateSourcesPage::OnBrowse(uint32_t slot) {
  const wb::SourceRule rule = wb::RuleForSlot(Type(), slot);
  QString filter = Tr("PCM WAV file");
  if (rule == wb::SourceRule::kMonoOnly) filter += ", " + Tr("Mono");
  if (rule == wb::SourceRule::kStereoLeftOrRight) filter += ", " + Tr("Stereo");
  filter += " (*.wav)";
  QLineEdit chosen;
  chosen.setText(QString::fromStdString(sources_[slot].path));
  const int answer = ChooseWavFile(this, &chosen, filter, QString(), true, KitRule(rule),
                                   static_cast<int>(wb::DefaultSelection(slot)), false);
  SlotChosen(slot, chosen.text(), answer);
}

// The answer encodes the channel selection: below 0 is cancel, and otherwise answer - 1 clamped at
// 0 is used. Answers 0 and 1 both give selection 0, and 2 gives 1.
void CreateSourcesPage::SlotChosen(uint32_t slot, const QString& path, int answer) {
  if (answer < 0) return;  // cancelled: the slot stays as it was
  const std::string chosen = path.toStdString();
  // Paths compare exactly: names differing in letter case are different files here.
  const bool same = sources_.IsValid(slot) && chosen == sources_[slot].path;
  // Choosing the path already held by a valid slot skips ChooseSource, but the slots are still
  // redrawn and sourcesChanged is still emitted.
  if (!same) {
    wb::JobMessage error;
    const auto selection = static_cast<wb::ChannelSelection>(std::max(answer - 1, 0));
    if (!wb::ChooseSource(sources_, slot, wb::RuleForSlot(Type(), slot), chosen, selection, error)) {
      // The edits are redrawn before the modal error box, so they show the slot state while the
      // message is up.
      ShowSlots();
      QMessageBox box(QMessageBox::Critical, Tr("Ferrox Pro"), TranslateWorkbenchMessage(error), QMessageBox::Ok,
                      this);
      box.setObjectName("createSourceError");
      box.exec();
    }
  }
  ShowSlots();
  Q_EMIT sourcesChanged();
}

void CreateSourcesPage::Revalidate() {
  wb::RevalidateSources(Type(), sources_);
  ShowSlots();
}

// A slot without a valid source shows an empty path.
void CreateSourcesPage::ShowSlots() {
  for (SlotWidgets& w : slots_) {
    const QString text =
        sources_.IsValid(w.bit) ? QString::fromStdString(wb::SlotDisplayText(sources_[w.bit])) : QString();
    w.edit->SetPath(text);
  }
}

void CreateSourcesPage::ApplyMode(wb::Ac3Mode mode) {
  const bool modeChanged = mode != mode_;
  mode_ = mode;
  const bool modeHasLfe = (wb::ModeInfo(mode).mask & wb::kChannelLfe) != 0;
  // "3/2 (5.1 surround)" comes with its LFE; the user may untick it.
  if (modeHasLfe != lfeBox_->isChecked() && (modeChanged || !modeHasLfe)) {
    // Blocking matters because toggled would call ApplyMode again through the lambda in the
    // constructor.
    const QSignalBlocker block(lfeBox_);  // the caller refreshes
    lfeBox_->setChecked(modeHasLfe);
  }
  for (SlotWidgets& w : slots_) {
    const wb::SlotControls c = wb::SlotControlsFor(mode, Type(), w.bit, lfeBox_->isChecked());
    if (w.bit == wb::kChannelLfe) {
      lfeBox_->setEnabled(c.enabled);
      // The LFE path edit needs both the mode's permission and the tick.
      w.edit->setEnabled(c.enabled && lfeBox_->isChecked());
    } else {
      w.label->setEnabled(c.enabled);
      w.edit->setEnabled(c.enabled);
    }
    w.browse->setVisible(c.browseVisible);
    w.browse->setEnabled(c.browseEnabled);
  }
}

}  // namespace fx::gui
