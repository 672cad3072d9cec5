// The Encoder page: the encoder list and the module's settings panel.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ferrox/corvex.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_pages.h"
#include "ferrox/gui/encoder_panel.h"
#include "ferrox/gui/host_services.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"

namespace fx::gui {

EncoderPage::EncoderPage(const std::vector<ModuleEntry>& encoders, QWidget* parent)
    : QWidget(parent), encoders_(encoders) {
  SetControlId(this, kIdEncoderPage);
  InstallGuiHostServices();  // the Advanced dialogs and the modules' boxes
  encoder_ = new QComboBox(this);
  SetControlId(encoder_, kIdEncoderList);
  encoder_->setProperty("parlexSkip", true);  // module descriptions
  for (const ModuleEntry& entry : encoders_) encoder_->addItem(QString::fromStdString(entry.description));

  auto* panelBox = new QGroupBox("Encoder settings", this);
  auto* grid = new QGridLayout(panelBox);
  // The order is label and list for each of the four rows, then the Advanced button at index 8;
  // EncoderPanel maps this order onto the record's label, list and extra fields.
  std::array<QWidget*, 9> widgets{};
  for (int i = 0; i < 4; ++i) {
    labels_[i] = new QLabel(panelBox);
    // Only the last three labels take ids from kIdEncoderPanelLabels (index i - 1), while all four
    // lists take ids from kIdEncoderPanelLists.
    if (i == 0) labels_[i]->setObjectName(kEncoderFirstLabelName);
    else SetControlId(labels_[i], kIdEncoderPanelLabels[i - 1]);
    labels_[i]->setProperty("parlexSkip", true);  // the module's texts, translated as set
    lists_[i] = new QComboBox(panelBox);
    SetControlId(lists_[i], kIdEncoderPanelLists[i]);
    lists_[i]->setProperty("parlexSkip", true);
    lists_[i]->setMinimumContentsLength(16);
    grid->addWidget(labels_[i], i, 0);
    grid->addWidget(lists_[i], i, 1);
    widgets[2 * i] = labels_[i];
    widgets[2 * i + 1] = lists_[i];
    // The row index 0 to 3 is passed to Notify as the notification code sent to the module.
    connect(lists_[i], &QComboBox::currentIndexChanged, this, [this, i] { Notify(i); });
  }
  advanced_ = new QPushButton("Advanced settings", panelBox);
  SetControlId(advanced_, kIdEncoderAdvanced);
  // Without this, pressing Enter in the dialog could press this button.
  advanced_->setAutoDefault(false);
  widgets[8] = advanced_;
  grid->addWidget(advanced_, 4, 1, Qt::AlignRight);
  grid->setColumnStretch(1, 1);
  panel_ = std::make_unique<EncoderPanel>(widgets);

  auto* descriptionBox = new QGroupBox("Description", this);
  description_ = new QLabel(descriptionBox);
  SetControlId(description_, kIdEncoderDescription);
  description_->setProperty("parlexSkip", true);
  description_->setWordWrap(true);
  auto* descriptionLayout = new QVBoxLayout(descriptionBox);
  descriptionLayout->addWidget(description_);

  auto* layout = new QVBoxLayout(this);
  auto* encoderRow = new QHBoxLayout;
  encoderRow->addWidget(new QLabel("Encoder:", this));
  encoderRow->addWidget(encoder_, 1);
  layout->addLayout(encoderRow);
  layout->addWidget(panelBox);
  layout->addWidget(descriptionBox);
  layout->addStretch(1);

  connect(advanced_, &QPushButton::clicked, this, &EncoderPage::OnAdvanced);
  connect(encoder_, &QComboBox::currentIndexChanged, this, &EncoderPage::OnEncoderChanged);
  // The items are added before the signal is connected, and Reinitialise is called explicitly, so
  // the first module is loaded whether or not this index change emits a signal.
  encoder_->setCurrentIndex(encoders_.empty() ? -1 : 0);
  Reinitialise();
}

EncoderPage::~EncoderPage() = default;

const ModuleEntry* EncoderPage::Selected() const {
  const int i = encoder_->currentIndex();
  // Returns nullptr for no selection (-1) or an index outside encoders_.
  return i >= 0 && i < static_cast<int>(encoders_.size()) ? &encoders_[i] : nullptr;
}

void EncoderPage::Select(int index) { encoder_->setCurrentIndex(index); }

void EncoderPage::Reinitialise() {
  // The panel, description and last seen rate are cleared first, so a module that fails to load
  // leaves an empty panel.
  panel_->Reset();
  description_->clear();
  shownRate_.clear();
  const ModuleEntry* entry = Selected();
  // Only a load result of 1 lets the module fill the panel and set the description.
  if (entry && LoadPlugIn_GUI(entry->name.c_str(), 0) == 1) {
    GuiInitInterface(panel_->Record());
    RefreshDescription();
  }
}

void EncoderPage::OnEncoderChanged() {
  ratePicked_ = false;  // a new module's rate follows the source again
  Reinitialise();
  const ModuleEntry* entry = Selected();
  // The first listed extension of the new module, or an empty string when it has none or nothing
  // is selected.
  emit encoderChanged(entry && !entry->extensions.empty() ? QString::fromStdString(entry->extensions.front())
                                                         : QString());
}

std::string EncoderPage::ParamString() {
  char text[FX_PARAM_STRING_BUFFER] = {};
  GetEncParamString_GUI(text, panel_->Record());
  // Forces a terminator at the end of the buffer, so the conversion to std::string stops inside it
  // even when the module fills it completely.
  text[FX_PARAM_STRING_BUFFER - 1] = '\0';
  return text;
}

void EncoderPage::SetParamString(const std::string& text) {
  SetEncParamString_GUI(text.c_str(), panel_->Record());
  RefreshDescription();
}

QString EncoderPage::Description() const { return description_->text(); }

// Finds an "f:" that starts the string or follows a space and returns it up to the next space. For
// example, "b:128 f:44100 m:2" gives "f:44100"; "xf:1" is skipped; a last token runs to the end,
// since a count of npos - at takes the rest.
std::string EncoderPage::RateToken(const std::string& params) {
  size_t at = 0;
  while ((at = params.find("f:", at)) != std::string::npos) {
    if (at == 0 || params[at - 1] == ' ') return params.substr(at, params.find(' ', at) - at);
    at += 2;
  }
  return std::string();
}

void EncoderPage::FollowSourceRate(int32_t rateHz) {
  // Once the user has chosen a rate, or for a rate of zero or less, the module's settings are left
  // alone.
  if (ratePicked_ || rateHz <= 0) return;
  // Modules that take a rate ("f:") get the source's; the module corrects
  // it to the nearest it writes, and its other settings to fit.
  std::string params = ParamString();
  const std::string token = RateToken(params);
  if (token.empty()) return;
  // For example, with a source of 44100 Hz, "b:128 f:48000" becomes "b:128 f:44100".
  params.replace(params.find(token), token.size(), "f:" + std::to_string(rateHz));
  // SetParamString also refreshes the description, which updates shownRate_ to what the module now
  // reports.
  SetParamString(params);
}

void EncoderPage::Notify(int code) {
  // Only the user's choices reach here (the module's own settings of the
  // lists are quiet): a rate they changed is theirs and no longer follows
  // the source.
  // (The lists already show the choice: the rate before it is the one the
  // last refresh saw.)
  SendGUINotification_Module(panel_->Record(), code);
  const std::string before = shownRate_;
  RefreshDescription();
  // Token strings are compared, so a choice that leaves the rate unchanged keeps it following the
  // source.
  if (shownRate_ != before) ratePicked_ = true;
}

void EncoderPage::OnAdvanced() {
  // Afterwards only the description is refreshed; ratePicked_ is not set here, so a rate changed
  // in these settings can still be replaced by FollowSourceRate.
  ShowGUIAdvancedSettings();
  RefreshDescription();
}

void EncoderPage::RefreshDescription() {
  const std::string params = ParamString();
  // Kept so that Notify can tell whether a user's choice changed the rate.
  shownRate_ = RateToken(params);
  char text[FX_PARAM_STRING_BUFFER] = {};
  GetShortDesc_GUI(params.c_str(), text);
  text[FX_PARAM_STRING_BUFFER - 1] = '\0';
  // An empty short description shows the translated "Default"; otherwise the module's UTF-8 text
  // is shown with its units localised.
  description_->setText(text[0] ? LocalizeUnits(QString::fromUtf8(text)) : Tr("Default"));
}

}  // namespace fx::gui
