// The Demux dialog (214).
#include "ferrox/gui/demux_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "ferrox/ac3dec.h"
#include "ferrox/gui/color_label.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/file_dialogs.h"
#include "ferrox/gui/paths.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/progress_dialog.h"
#include "ferrox/gui/settings.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"
#include "ferrox/gui/track_chooser.h"
#include "ferrox/gui/workbench_jobs.h"
#include "ferrox/workbench/demux.h"
#include "ferrox/workbench/source_probe.h"

namespace fx::gui {
namespace {

namespace wb = fx::workbench;

// Check boxes in the order of wb::kChannelOrder (L, C, R, Ls, Rs, LFE), the
// order of their ids.
constexpr const char* kBoxTexts[6] = {"Left front",    "Center",         "Right front",
                                      "Left surround", "Right surround", "LFE"};

// Value labels start as a single space, the same placeholder TaskInformation writes when a value
// is unknown.
QLabel* ValueLabel(int id, QWidget* parent) {
  auto* label = new QLabel(" ", parent);
  SetControlId(label, id);
  label->setProperty("parlexSkip", true);
  return label;
}

std::string Std(const QString& text) { return text.toStdString(); }

}  // namespace

DemuxDialog::DemuxDialog(Settings* settings, SettingsStore* store, QWidget* parent)
    : QDialog(parent), settings_(settings), store_(store) {
  SetControlId(this, kIdDemux);
  setWindowIcon(ProductIcon());

  // Step 1: source, folder and prefix.
  auto* files = new QGroupBox("Step 1. Select the source file and the output folder", this);
  SetControlId(files, kIdDemuxFiles);
  sourceEdit_ = new CPathEdit(files);
  SetControlId(sourceEdit_, kIdDemuxSource);
  auto* sourceButton = new QPushButton("...", files);
  SetControlId(sourceButton, kIdDemuxChooseSource);
  folderEdit_ = new CPathEdit(files);
  SetControlId(folderEdit_, kIdDemuxFolder);
  auto* folderButton = new QPushButton("...", files);
  SetControlId(folderButton, kIdDemuxChooseFolder);
  // The prefix edit refuses the characters in wb::kDemuxPrefixRefused.
  prefixEdit_ = new CFilteredEdit(0, QString::fromUtf8(wb::kDemuxPrefixRefused.data(),
                                                       static_cast<qsizetype>(wb::kDemuxPrefixRefused.size())),
                                  files);
  SetControlId(prefixEdit_, kIdDemuxPrefix);
  prefixEdit_->setProperty("parlexSkip", true);
  sampleName_ = ValueLabel(kIdDemuxSampleName, files);
  trackChooser_ = new CTrackChooser(kIdDemuxTrack, files);
  // Each "..." button is fixed to the width of its text plus 24 pixels.
  for (QPushButton* b : {sourceButton, folderButton}) b->setFixedWidth(b->fontMetrics().horizontalAdvance("...") + 24);

  auto* fileGrid = new QGridLayout(files);
  fileGrid->addWidget(new QLabel("Source file:", files), 0, 0);
  fileGrid->addWidget(sourceEdit_, 0, 1);
  fileGrid->addWidget(sourceButton, 0, 2);
  fileGrid->addWidget(trackChooser_, 1, 1, 1, 2);
  fileGrid->addWidget(new QLabel("Output folder:", files), 2, 0);
  fileGrid->addWidget(folderEdit_, 2, 1);
  fileGrid->addWidget(folderButton, 2, 2);
  fileGrid->addWidget(new QLabel("File prefix:", files), 3, 0);
  fileGrid->addWidget(prefixEdit_, 3, 1, 1, 2);
  fileGrid->addWidget(new QLabel("Sample name:", files), 4, 0);
  fileGrid->addWidget(sampleName_, 4, 1, 1, 2);
  fileGrid->setColumnStretch(1, 1);
  sourceEdit_->setMinimumWidth(320);

  // Step 2: channels.
  channelGroup_ = new QGroupBox("Step 2. Select the channels to demux into files", this);
  SetControlId(channelGroup_, kIdDemuxChannels);
  auto* boxGrid = new QGridLayout(channelGroup_);
  // All six boxes start ticked. With row i % 3 and column i / 3, L, C and R fill the first column
  // and Ls, Rs and LFE fill the second.
  for (int i = 0; i < 6; ++i) {
    boxes_[i] = new QCheckBox(kBoxTexts[i], channelGroup_);
    SetControlId(boxes_[i], kIdDemuxChannelBoxes[i]);
    boxes_[i]->setChecked(true);
    boxGrid->addWidget(boxes_[i], i % 3, i / 3);
    // clicked fires only on user action, not on setChecked, so Refresh's own setChecked calls do
    // not loop back here.
    connect(boxes_[i], &QCheckBox::clicked, this, [this] { Refresh(Event::kCheckBox); });
  }

  // Task information.
  auto* info = new QGroupBox("Task information", this);
  SetControlId(info, kIdDemuxInfo);
  duration_ = ValueLabel(kIdDemuxDuration, info);
  frequency_ = ValueLabel(kIdDemuxFrequency, info);
  auto* format = new QLabel("PCM / Mono", info);
  SetControlId(format, kIdDemuxFormat);
  spaceCaption_ = new CColorLabel("Required disk space:", info);
  SetControlId(spaceCaption_, kIdDemuxSpaceCaption);
  spaceCaption_->SetFont("Tahoma", 13, Qt::black, 0);
  spaceValue_ = new CColorLabel(" ", info);
  SetControlId(spaceValue_, kIdDemuxSpace);
  spaceValue_->setProperty("parlexSkip", true);
  spaceValue_->SetFont("Tahoma", 13, Qt::black, 0);
  auto* infoGrid = new QGridLayout(info);
  infoGrid->addWidget(new QLabel("Duration:", info), 0, 0);
  infoGrid->addWidget(duration_, 0, 1);
  infoGrid->addWidget(new QLabel("Frequency:", info), 1, 0);
  infoGrid->addWidget(frequency_, 1, 1);
  infoGrid->addWidget(new QLabel("Output format:", info), 2, 0);
  infoGrid->addWidget(format, 2, 1);
  infoGrid->addWidget(spaceCaption_, 3, 0);
  infoGrid->addWidget(spaceValue_, 3, 1);
  infoGrid->setColumnStretch(1, 1);

  start_ = new QPushButton("Start", this);
  SetControlId(start_, kIdDemuxStart);
  start_->setDefault(true);
  auto* exitButton = new QPushButton("Exit", this);
  SetControlId(exitButton, kIdDemuxExit);
  exitButton->setAutoDefault(false);

  auto* middle = new QHBoxLayout;
  middle->addWidget(channelGroup_, 1);
  middle->addWidget(info, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(start_);
  buttons->addWidget(exitButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(files);
  layout->addLayout(middle);
  layout->addLayout(buttons);

  connect(sourceButton, &QPushButton::clicked, this, &DemuxDialog::OnBrowseSource);
  // A file dropped on the source edit goes through the same path as the browse button.
  sourceEdit_->AcceptFileDrops([this](const QString& path) { SourceChosen(path); });
  connect(trackChooser_, &CTrackChooser::trackChosen, this, &DemuxDialog::TrackChosen);
  connect(folderButton, &QPushButton::clicked, this, &DemuxDialog::OnBrowseFolder);
  // filePrefix_ mirrors the edit. The sample name, the overwrite check and the job all read it.
  connect(prefixEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    filePrefix_ = text;
    Refresh(Event::kPrefix);
  });
  connect(start_, &QPushButton::clicked, this, &DemuxDialog::OnStart);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);

  _LaSetupDlg(this);
  setWindowTitle(Tr("Ferrox Pro") + " : " + Tr("Demux AC3"));
  // Setting the default prefix fires textChanged, which fills the sample name before the initial
  // refresh.
  prefixEdit_->setText(QString::fromUtf8(wb::kDefaultDemuxPrefix.data(),
                                         static_cast<qsizetype>(wb::kDefaultDemuxPrefix.size())));
  // Before any source is chosen, kInit disables the boxes and the channel group and blanks the
  // task information.
  Refresh(Event::kInit);
}

void DemuxDialog::OnBrowseSource() {
  QLineEdit chosen;
  chosen.setText(sourcePath_);
  // Cancelling the file dialog leaves the current source untouched.
  if (!ChooseFile(this, &chosen, SourceFileFilter(), QString(), true)) return;
  SourceChosen(chosen.text());
}

void DemuxDialog::ShowSourceError(const QString& cause) {
  QString text = Tr("Can't open source file or source is not correct AC3 file!");
  if (!cause.isEmpty()) text += "\n\n" + cause;
  QMessageBox box(QMessageBox::Critical, Tr("ERROR"), text, QMessageBox::Ok, this);
  box.setObjectName("demuxSourceError");
  box.exec();
}

void DemuxDialog::SourceChosen(const QString& path) {
  // A probe runs only when the path differs from the one shown. After a failed probe the edit is
  // cleared, so choosing the same path again probes again.
  if (path != sourceEdit_->GetPath()) {
    wb::ProbedSource probe;
    if (!wb::ProbeSource(Std(path), 0, &probe)) {
      sourceEdit_->SetPath(QString());
      sourcePath_.clear();
      sourceValid_ = false;
      streamMask_ = chosenMask_ = extraMask_ = 0;
      extraCount_ = 0;
      sampleRateHz_ = 0;
      durationSec_ = megabytesPerChannel_ = 0.0f;
      // An empty track list is shown after a failed probe.
      trackChooser_->SetTracks({}, 0);
      Refresh(Event::kSource);
      ShowSourceError(QString::fromStdString(probe.error));
    } else {
      sourcePath_ = path;
      sourceEdit_->SetPath(path);
      QStringList lines;
      for (const source::TrackInfo& t : probe.tracks) lines << QString::fromStdString(wb::TrackLabel(t));
      trackChooser_->SetTracks(lines, 0);
      // track_ is reset to -1 so TrackChosen(0) is not skipped by its "same track" guard.
      track_ = -1;
      TrackChosen(0);
    }
  }
  // Whatever the probe gave: a prefix without a folder part gets the
  // source's name as its folder.
  const QString prefix = QString::fromStdString(wb::PrefixForSource(Std(path), Std(prefixEdit_->text())));
  // Comparing first avoids a textChanged refresh when nothing changes.
  if (prefix != prefixEdit_->text()) prefixEdit_->setText(prefix);  // refreshes through textChanged
}

void DemuxDialog::TrackChosen(int track) {
  // Nothing happens without a source or when the track already shown is chosen again.
  if (sourcePath_.isEmpty() || track == track_) return;
  wb::ProbedSource probe;
  // A failed probe keeps sourcePath_ and track_ but marks the source invalid and clears the
  // channel masks, so Start stays disabled.
  if (!wb::ProbeSource(Std(sourcePath_), track, &probe)) {
    sourceValid_ = false;
    streamMask_ = chosenMask_ = extraMask_ = 0;
    Refresh(Event::kSource);
    ShowSourceError(QString::fromStdString(probe.error));
    return;
  }
  track_ = track;
  sourceValid_ = true;
  sampleRateHz_ = probe.summary.sampleRateHz;
  // The main channel bits go to streamMask_ and chosenMask_, so Refresh(kSource) ticks every
  // channel the stream has. Any other bits are kept apart in extraMask_.
  streamMask_ = chosenMask_ = probe.demuxMask & wb::kAllChannels;
  extraMask_ = probe.demuxMask & ~wb::kAllChannels;
  extraCount_ = 0;
  // Only a container track counts its channels outside the six main ones. TaskInformation adds
  // that count to the disk space estimate.
  if (probe.IsContainer())
    for (const wb::DemuxTrackChannel& c :
         wb::DemuxTrackChannels(probe.tracks[static_cast<size_t>(track)].positions))
      if ((c.bit & wb::kAllChannels) == 0) ++extraCount_;
  durationSec_ = probe.summary.durationSec;
  megabytesPerChannel_ = probe.summary.megabytesPerChannel;
  Refresh(Event::kSource);
}

void DemuxDialog::OnBrowseFolder() {
  QLineEdit chosen;
  chosen.setText(outputFolder_);
  // The last saved output folder is passed to the folder dialog along with the current one.
  if (!ChooseFolder(this, &chosen, settings_ ? settings_->demuxOutPath : QString())) return;
  FolderChosen(chosen.text());
}

void DemuxDialog::FolderChosen(const QString& folder) {
  // The folder gets a trailing slash. An empty result is rejected and leaves the previous folder
  // in place.
  const QString path = QString::fromStdString(EnsureTrailingSlash(Std(folder)));
  if (path.isEmpty()) return;
  folderEdit_->SetPath(path);
  folderValid_ = true;
  outputFolder_ = path;
  Refresh(Event::kFolder);
  // The new folder is stored in the settings, and saved at once when a store is present.
  if (settings_) {
    settings_->demuxOutPath = path;
    if (store_) store_->Save(*settings_);
  }
}

// The three event kinds differ in how much is redone. kSource resets the ticks and then falls
// through to kInit's enabling. kFolder and kCheckBox only recount. kPrefix only updates the sample
// name.
void DemuxDialog::Refresh(Event event) {
  switch (event) {
    case Event::kSource:
      // A new source offers all of its channels ticked.
      for (int i = 0; i < 6; ++i) boxes_[i]->setChecked((chosenMask_ & wb::kChannelOrder[i]) != 0);
      [[fallthrough]];
    case Event::kInit:
      // A box is enabled only for a channel the valid stream carries.
      for (int i = 0; i < 6; ++i) boxes_[i]->setEnabled(sourceValid_ && (streamMask_ & wb::kChannelOrder[i]) != 0);
      channelGroup_->setEnabled(sourceValid_);
      TaskInformation();
      break;
    case Event::kFolder:
    case Event::kCheckBox:
      TaskInformation();
      break;
    case Event::kPrefix:
      sampleName_->setText(QString::fromStdString(wb::DemuxSampleName(Std(filePrefix_))));
      break;
  }
  // Start needs a valid source, a folder, at least one ticked channel and readyFlag_.
  start_->setEnabled(sourceValid_ && folderValid_ && anyChannelChosen_ && readyFlag_);
}

void DemuxDialog::TaskInformation() {
  // chosenMask_ is rebuilt from the ticks. A box whose channel the stream lacks is unticked and
  // never counted.
  chosenMask_ = 0;
  chosenCount_ = 0;
  for (int i = 0; i < 6; ++i) {
    const uint32_t bit = wb::kChannelOrder[i];
    if ((streamMask_ & bit) == 0) {
      boxes_[i]->setChecked(false);
    } else if (boxes_[i]->isChecked()) {
      chosenMask_ |= bit;
      ++chosenCount_;
    }
  }
  anyChannelChosen_ = chosenCount_ > 0;

  std::string duration;
  // The duration is truncated to whole seconds. A duration of zero or less leaves the label at its
  // placeholder space.
  if (durationSec_ > 0.0f) FormatDuration(duration, static_cast<int64_t>(std::trunc(durationSec_)));
  duration_->setText(duration.empty() ? QString(" ") : QString::fromStdString(duration));

  // The required space counts the ticked channels plus the container's extra channels, each at
  // megabytesPerChannel_. For example, 3 ticked and 2 extra at 100 MB each need 500 MB.
  const double required = (chosenCount_ + extraCount_) * static_cast<double>(megabytesPerChannel_);
  spaceValue_->setText(Megabytes(required));
  // The colours change only once a folder is set. Red means the free space is unknown or smaller
  // than required.
  if (folderValid_) {
    const auto free = wb::FreeMegabytes(Std(outputFolder_));
    const QColor color = (!free || *free < required) ? QColor(Qt::red) : QColor(Qt::black);
    spaceCaption_->SetTextColor(color);
    spaceValue_->SetTextColor(color);
  }
  frequency_->setText(sampleRateHz_ ? Hertz(sampleRateHz_) : QString(" "));
}

void DemuxDialog::OnStart() {
  // The guard matters because Start is the default button and can be triggered while it should be
  // inactive.
  if (!start_->isEnabled()) return;
  // The existing-file check covers the extra channels too, since the job writes them as well.
  const bool existing =
      !wb::ExistingDemuxOutputs(Std(outputFolder_), Std(filePrefix_), chosenMask_ | extraMask_).empty();
  if (existing) {
    QMessageBox box(QMessageBox::Question, Tr("Ferrox Pro"),
                    Tr("The output folder contains files that these settings can overwrite.\n\n"
                       "Do you want to proceed with these settings?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("demuxOverwrite");
    if (box.exec() != QMessageBox::Yes) return;
  }
  wb::DemuxSettings settings;
  settings.sourcePath = Std(sourcePath_);
  settings.outputFolder = Std(outputFolder_);
  settings.prefix = Std(filePrefix_);
  settings.channelMask = chosenMask_ | extraMask_;
  settings.track = track_;
  settings.replace = existing;  // the user agreed to replace them
  auto job = std::make_unique<DemuxJob>(std::move(settings));
  // The raw pointer is taken before ownership moves to the progress dialog. It is used to read the
  // outcome after exec, while progress is still in scope.
  DemuxJob* run = job.get();
  ProgressDialog progress(std::move(job), this);
  progress.setWindowTitle(Tr("Demux AC3 file"));
  progress.exec();
  const wb::DemuxOutcome& outcome = run->Outcome();
  // The broken-frame notice appears only after a successful run.
  if (outcome.result == wb::JobResult::kOk && outcome.brokenFrames > 0) {
    QMessageBox box(QMessageBox::Information, Tr("Ferrox Pro"),
                    Tr("Completed, but found one or more broken AC3 frames."), QMessageBox::Ok, this);
    box.setObjectName("demuxBrokenFrames");
    box.exec();
  }
}

}  // namespace fx::gui
