// The Create AC-3 dialog (215).
#include "ferrox/gui/create_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "ferrox/gui/color_label.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/create_preprocess_page.h"
#include "ferrox/gui/create_sources_page.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/file_dialogs.h"
#include "ferrox/gui/paths.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/progress_dialog.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"
#include "ferrox/gui/workbench_jobs.h"

namespace fx::gui {
namespace {

namespace wb = fx::workbench;

// Every combo box of the dialog is built here; the "parlexSkip" property keeps the items, which
// are added already translated, out of further handling.
QComboBox* Combo(int id, QWidget* parent) {
  auto* box = new QComboBox(parent);
  SetControlId(box, id);
  box->setProperty("parlexSkip", true);  // items set translated
  return box;
}

// The mode the filled source slots call for: surrounds make 2/2 or 3/2 (with
// a centre), a centre and a right 3-Stereo, a right Stereo, else Mono.
wb::Ac3Mode ModeForSources(const wb::CreateSources& s) {
  // Examples: left, right and centre give 3-Stereo; left plus a left surround gives 2/2; a centre
  // without a right gives Mono.
  const bool centre = s.IsValid(wb::kChannelCenter);
  const bool right = s.IsValid(wb::kChannelRight);
  if (s.IsValid(wb::kChannelLeftSurround) || s.IsValid(wb::kChannelRightSurround))
    return centre ? wb::Ac3Mode::kThreeTwo : wb::Ac3Mode::kTwoTwo;
  if (centre && right) return wb::Ac3Mode::kThreeStereo;
  return right ? wb::Ac3Mode::kStereo : wb::Ac3Mode::kMono;
}

}  // namespace

// Signals are connected before the final Refresh(Event::kInit), so the initial state passes
// through the same rules as later edits.
CreateDialog::CreateDialog(QWidget* parent) : QDialog(parent) {
  SetControlId(this, kIdCreate);
  setWindowIcon(ProductIcon());

  // Source: the two pages.
  auto* sourceGroup = new QGroupBox("Source:", this);
  SetControlId(sourceGroup, kIdCreateSources);
  tabs_ = new QTabWidget(sourceGroup);
  SetControlId(tabs_, kIdCreateTabs);
  sources_ = new CreateSourcesPage(tabs_);
  preprocess_ = new CreatePreprocessPage(tabs_);
  tabs_->addTab(sources_, Tr("Source files"));
  tabs_->addTab(preprocess_, Tr("Preprocess"));
  auto* note = new QLabel("All source files must be\nuncompressed WAVE PCM", sourceGroup);
  SetControlId(note, kIdCreateNote);
  auto* sourceLayout = new QVBoxLayout(sourceGroup);
  sourceLayout->addWidget(tabs_);
  sourceLayout->addWidget(note);

  // Destination.
  auto* destination = new QGroupBox("Destination:", this);
  SetControlId(destination, kIdCreateDestination);
  output_ = new QLineEdit(destination);
  SetControlId(output_, kIdCreateOutput);
  output_->setProperty("parlexSkip", true);
  auto* browse = new QPushButton("...", destination);
  SetControlId(browse, kIdCreateChooseOutput);
  browse->setAutoDefault(false);
  browse->setFixedWidth(browse->fontMetrics().horizontalAdvance("...") + 24);
  mode_ = Combo(kIdCreateMode, destination);
  // Items are added in Ac3Mode enum order, which is what lets Mode() cast the combo index straight
  // to a mode.
  for (int i = 0; i < wb::kAc3ModeCount; ++i)
    mode_->addItem(Tr(std::string(wb::ModeInfo(static_cast<wb::Ac3Mode>(i)).text).c_str()));
  bitRate_ = Combo(kIdCreateBitRate, destination);
  for (int32_t kbps : wb::kBitRatesKbps) bitRate_->addItem(KbitPerSecond(kbps));
  sampleRate_ = Combo(kIdCreateSampleRate, destination);
  for (int32_t hz : wb::kSampleRatesHz) sampleRate_->addItem(Hertz(hz));
  sampleRate_->setCurrentIndex(static_cast<int>(wb::kSampleRatesHz.size()) - 1);  // 48000 Hz
  duration_ = new QLabel(" ", destination);
  SetControlId(duration_, kIdCreateDuration);
  duration_->setProperty("parlexSkip", true);
  spaceCaption_ = new CColorLabel("Required disk space:", destination);
  SetControlId(spaceCaption_, kIdCreateSpaceCaption);
  spaceCaption_->SetFont("Tahoma", 13, Qt::black, 0);
  spaceValue_ = new CColorLabel(" ", destination);
  SetControlId(spaceValue_, kIdCreateSpace);
  spaceValue_->setProperty("parlexSkip", true);
  spaceValue_->SetFont("Tahoma", 13, Qt::black, kLabelRight);

  auto* grid = new QGridLayout(destination);
  grid->addWidget(new QLabel("Output file:", destination), 0, 0);
  grid->addWidget(output_, 0, 1, 1, 3);
  grid->addWidget(browse, 0, 4);
  grid->addWidget(new QLabel("AC3 Mode:", destination), 1, 0);
  grid->addWidget(mode_, 1, 1);
  grid->addWidget(new QLabel("Duration:", destination), 1, 2);
  grid->addWidget(duration_, 1, 3, 1, 2);
  grid->addWidget(new QLabel("Bitrate:", destination), 2, 0);
  grid->addWidget(bitRate_, 2, 1);
  grid->addWidget(spaceCaption_, 2, 2);
  grid->addWidget(spaceValue_, 2, 3, 1, 2);
  grid->addWidget(new QLabel("Frequency:", destination), 3, 0);
  grid->addWidget(sampleRate_, 3, 1);
  grid->setColumnStretch(3, 1);

  start_ = new QPushButton("Start", this);
  SetControlId(start_, kIdCreateStart);
  start_->setDefault(true);
  auto* exitButton = new QPushButton("Exit", this);
  SetControlId(exitButton, kIdCreateExit);
  exitButton->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(start_);
  buttons->addWidget(exitButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sourceGroup);
  layout->addWidget(destination);
  layout->addLayout(buttons);

  // followingSources_ is true only while ModeFromSources moves the combo itself. Only a change the
  // user makes sets modeChosen_ and stops the mode from following the sources.
  connect(mode_, &QComboBox::currentIndexChanged, this, [this] {
    if (!followingSources_) modeChosen_ = true;  // the user's mode is kept from now on
    Refresh(Event::kMode);
  });
  connect(bitRate_, &QComboBox::currentIndexChanged, this, [this] { Refresh(Event::kBitRate); });
  connect(sources_, &CreateSourcesPage::sourcesChanged, this, [this] { Refresh(Event::kSources); });
  // An LFE change goes through the mode path because it changes the enabled sliders and the Start
  // rule, not the bit rate.
  connect(sources_, &CreateSourcesPage::lfeChanged, this, [this] { Refresh(Event::kMode); });
  connect(sources_, &CreateSourcesPage::typeChanged, this, [this] { Refresh(Event::kType); });
  connect(preprocess_, &CreatePreprocessPage::silenceChanged, this, [this] { Refresh(Event::kBitRate); });
  // Typing in the output edit only recomputes the figures; outputChosen_ is set only by
  // OutputChosen, after the "..." dialog.
  connect(output_, &QLineEdit::textEdited, this, [this] { Refresh(Event::kBitRate); });
  connect(browse, &QPushButton::clicked, this, &CreateDialog::OnBrowseOutput);
  connect(start_, &QPushButton::clicked, this, &CreateDialog::OnStart);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);

  _LaSetupDlg(this);
  setWindowTitle(Tr("Ferrox Pro") + " : " + Tr("Create AC3"));
  Refresh(Event::kInit);
}

// max turns the -1 of an empty combo into 0, the first mode.
wb::Ac3Mode CreateDialog::Mode() const { return static_cast<wb::Ac3Mode>(std::max(0, mode_->currentIndex())); }

// Each event runs only the steps it can affect. Start's enabled state is recomputed after every
// event from the sources, mode, LFE box, chosen output and space check.
void CreateDialog::Refresh(Event event) {
  switch (event) {
    case Event::kInit: ControlsByMode(); break;
    case Event::kSources:
      sources_->Revalidate();
      // If this changes the combo index, the index signal runs a nested Refresh(Event::kMode)
      // before the DurationAndSpace below.
      ModeFromSources();
      DurationAndSpace();
      break;
    case Event::kMode:
      ControlsByMode();
      BitRateBounds();
      DurationAndSpace();
      break;
    case Event::kOutput:
      outputChosen_ = true;
      DurationAndSpace();
      break;
    case Event::kBitRate:
      BitRateBounds();
      DurationAndSpace();
      break;
    case Event::kType:
      sources_->Revalidate();
      ModeFromSources();
      // Called explicitly because a new type may leave the mode unchanged, and then no nested mode
      // refresh applies the slot controls.
      ControlsByMode();
      DurationAndSpace();
      break;
  }
  start_->setEnabled(wb::CreateStartAllowed(sources_->Sources(), Mode(), sources_->LfeTicked(), outputChosen_, spaceOk_));
}

void CreateDialog::ModeFromSources() {
  // Returns without doing anything once the user has picked a mode, and also when the index would
  // not change, so no signal is emitted for nothing.
  if (modeChosen_) return;
  const int mode = static_cast<int>(ModeForSources(sources_->Sources()));
  if (mode == mode_->currentIndex()) return;
  followingSources_ = true;
  mode_->setCurrentIndex(mode);  // refreshes for the mode
  followingSources_ = false;
}

void CreateDialog::ControlsByMode() {
  sources_->ApplyMode(Mode());
  preprocess_->ApplyMode(Mode(), sources_->LfeTicked());
}

// Clamps the chosen rate to what the current mode allows via wb::BoundBitRate. If the bounded
// value is not in kBitRatesKbps, the selection stays as it was.
void CreateDialog::BitRateBounds() {
  const int32_t current = wb::kBitRatesKbps.at(static_cast<size_t>(std::max(0, bitRate_->currentIndex())));
  const int32_t bounded = wb::BoundBitRate(Mode(), current);
  if (bounded == current) return;
  for (size_t i = 0; i < wb::kBitRatesKbps.size(); ++i) {
    if (wb::kBitRatesKbps[i] == bounded) {
      // The blocker stops a nested Refresh(Event::kBitRate); the refresh that called this goes on
      // to DurationAndSpace with the new index.
      const QSignalBlocker block(bitRate_);  // this refresh goes on
      bitRate_->setCurrentIndex(static_cast<int>(i));
    }
  }
}

// Duration and required size are shown at all times. The free-space check and the label colour
// wait until an output file has been chosen, so spaceOk_ keeps its initial false until then.
void CreateDialog::DurationAndSpace() {
  const wb::PreprocessTimes times = preprocess_->Times();
  const int64_t seconds =
      wb::CreateDurationSeconds(sources_->Sources(), Mode(), times.atStartHundredths, times.afterEndHundredths);
  const int32_t kbps = wb::kBitRatesKbps.at(static_cast<size_t>(std::max(0, bitRate_->currentIndex())));
  const float required = wb::RequiredMegabytes(kbps, seconds);
  spaceValue_->setText(Megabytes(static_cast<double>(required)));
  std::string text;
  duration_->setText(QString::fromStdString(FormatDuration(text, seconds)));
  if (!outputChosen_) return;
  const std::string output = output_->text().toStdString();
  // An empty output path, or a FreeMegabytes result without a value, leaves spaceOk_ false and
  // paints both labels red.
  const auto free = output.empty() ? std::nullopt : wb::FreeMegabytes(output);
  spaceOk_ = free && *free >= required;
  const QColor color = spaceOk_ ? QColor(Qt::black) : QColor(Qt::red);
  spaceCaption_->SetTextColor(color);
  spaceValue_->SetTextColor(color);
}

void CreateDialog::OnBrowseOutput() {
  // The file dialog works on a scratch edit, so cancelling leaves output_ and the chosen state
  // untouched.
  QLineEdit chosen;
  chosen.setText(output_->text());
  if (!ChooseFile(this, &chosen, Tr("Output AC3 file") + " (*.ac3)", "ac3", false)) return;
  OutputChosen(chosen.text());
}

void CreateDialog::OutputChosen(const QString& path) {
  output_->setText(QString::fromStdString(wb::Ac3OutputName(path.toStdString())));
  // Moves the cursor to the end so the file name stays visible in a long path.
  output_->setCursorPosition(static_cast<int>(output_->text().size()));
  Refresh(Event::kOutput);
}

wb::CreateSettings CreateDialog::Settings() const {
  wb::CreateSettings s;
  s.outputPath = output_->text().toStdString();
  s.mode = Mode();
  // LFE is sent only in 3/2 mode, even if the box is still ticked in another mode.
  s.lfe = sources_->LfeTicked() && s.mode == wb::Ac3Mode::kThreeTwo;
  s.bitRateKbps = wb::kBitRatesKbps.at(static_cast<size_t>(std::max(0, bitRate_->currentIndex())));
  s.sampleRate = wb::kSampleRatesHz.at(static_cast<size_t>(std::max(0, sampleRate_->currentIndex())));
  s.sources = sources_->Sources();
  s.gains = preprocess_->Gains();
  s.times = preprocess_->Times();
  s.replace = true;  // Start asked before an existing output file is replaced
  return s;
}

void CreateDialog::OnStart() {
  // Guards direct calls, such as tests, when the button is disabled.
  if (!start_->isEnabled()) return;
  // An existing output is replaced only when the user says so; the job
  // writes beside it and an abort or a failure leaves it as it was.
  const QString output = output_->text();
  if (FileExists(output.toStdString())) {
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Ferrox Pro"),
                    TrFill("File '%s' already exists.\n\nDo you want to overwrite it?", output),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setWindowIcon(ProductIcon());
    // Defaults to No so pressing Enter keeps the existing file.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) return;
  }
  // The dialog runs the job modally and takes ownership of it through the unique_ptr; the create
  // dialog stays open afterwards for the next file.
  ProgressDialog progress(std::make_unique<CreateAc3Job>(Settings()), this);
  progress.setWindowTitle(Tr("Creating AC3 file..."));
  if (auto* logButton = progress.findChild<QPushButton*>(ControlName(kIdProgressLogButton))) logButton->hide();
  progress.exec();
  // The bit-rate path re-reads free space, so the check reflects the space the new file used.
  Refresh(Event::kBitRate);  // the new file took space
}

}  // namespace fx::gui
