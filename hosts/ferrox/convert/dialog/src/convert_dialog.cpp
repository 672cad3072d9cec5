// The Decode/Convert dialog: source and output, the pages, analysis and
// conversion.
#include "ferrox/gui/convert_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <atomic>
#include <cstdio>

#include "ferrox/gui/analysis_dialog.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/conversion_job.h"
#include "ferrox/gui/convert_pages.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/file_dialogs.h"
#include "ferrox/gui/paths.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/progress_dialog.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/track_chooser.h"
#include "ferrox/parlex.h"
#include "ferrox/workbench/source_probe.h"

namespace fx::gui {
namespace {

ConvertDialog::PreviewHook& PreviewHookSlot() {
  // A single hook shared by every dialog, empty until SetPreviewHook is called.
  static ConvertDialog::PreviewHook hook;
  return hook;
}

// A message box that does not block the caller; `then` gets the button.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             std::function<void(QMessageBox::StandardButton)> then = nullptr) {
  // open() returns at once, so the caller goes on while the box is up. WA_DeleteOnClose frees the
  // box once it has closed.
  auto* box = new QMessageBox(icon, caption, text, buttons, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowIcon(ProductIcon());
  // `then` is connected with the box as its context and reads the clicked button when the box
  // finishes.
  if (then)
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, then] { then(box->standardButton(box->clickedButton())); });
  box->open();
}

QPushButton* Button(const char* text, int id, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  SetControlId(b, id);
  // Auto-default is off, so Enter triggers only the dialog's default button (Start).
  b->setAutoDefault(false);
  return b;
}

// The small "..." button beside a path.
QPushButton* BrowseButton(int id, QWidget* parent) {
  QPushButton* b = Button("...", id, parent);
  // Wide enough for "..." plus 24 pixels of margin.
  b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  return b;
}

// Reads the whole stream, audio blocks included, for its gain words. A stop
// ends the input early (the file then reads as used up); 0 when the scan ran
// to the end.
int ReadGainWords(const std::string& path, std::atomic<bool>* stop, ac3::Ac3StreamSummary* summary) {
  // Returns 1 when the file cannot be opened, 2 when stopped and 0 when the scan ran to the end.
  auto source = std::make_unique<ac3::Ac3Source>();
  if (ac3::OpenAc3Source(source.get(), path.c_str(), nullptr) != 0) return 1;
  // The stop flag travels to the hook through the source's context pointer.
  source->raw.context = stop;
  source->raw.beforeRead = [](ac3::Ac3RawFileSource* raw) {
    // Once a stop is requested, each read first seeks to the end of the file, so the scan sees the
    // input as used up and returns normally.
    if (static_cast<std::atomic<bool>*>(raw->context)->load() && raw->file) std::fseek(raw->file, 0, SEEK_END);
  };
  ac3::ScanAc3Stream(&source->decoder, summary, true);
  ac3::CloseAc3Source(source.get());
  // A stop that arrives after the last read still gives 2, so such a summary is not shown.
  return stop->load() ? 2 : 0;
}

}  // namespace

// Replaces any earlier hook; the Preview button's state follows only at the next UpdateStates.
void ConvertDialog::SetPreviewHook(PreviewHook hook) { PreviewHookSlot() = std::move(hook); }

ConvertDialog::ConvertDialog(const ModuleLists& modules, QWidget* parent)
    : QDialog(parent), modules_(modules), presets_(ComputeMixPresets(0)) {
  SetControlId(this, kIdConvert);
  setWindowIcon(ProductIcon());
  setWindowTitle(QStringLiteral("Ferrox Pro : ") + Tr("Convert/Decode AC3"));
  setProperty("parlexSkip", true);  // the caption is composed translated; children set up below

  // Source side.
  source_ = new CPathEdit(this);
  SetControlId(source_, kIdConvertSource);
  auto* chooseSource = BrowseButton(kIdConvertChooseSource, this);
  sourceTabs_ = new QTabWidget(this);
  SetControlId(sourceTabs_, kIdConvertSourceTabs);
  overview_ = new OverviewPage;
  decoder_ = new DecoderMatrixPage;
  mixer_ = new MixerPage;
  sourceTabs_->addTab(overview_, "Overview");
  sourceTabs_->addTab(decoder_, "Decoder");
  sourceTabs_->addTab(mixer_, "Mixer settings");
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(new QLabel("Source file:", this));
  sourceRow->addWidget(source_, 1);
  sourceRow->addWidget(chooseSource);
  // Sits between the source row and the pages, and stays hidden until a container with several
  // tracks is opened.
  trackChooser_ = new CTrackChooser(kIdConvertTrack, this);
  auto* left = new QVBoxLayout;
  left->addLayout(sourceRow);
  left->addWidget(trackChooser_);
  left->addWidget(sourceTabs_, 1);

  // Output side.
  output_ = new CPathEdit(this);
  SetControlId(output_, kIdConvertOutput);
  auto* chooseOutput = BrowseButton(kIdConvertChooseOutput, this);
  outputTabs_ = new QTabWidget(this);
  SetControlId(outputTabs_, kIdConvertOutputTabs);
  encoder_ = new EncoderPage(modules_.encoders);
  tags_ = new TagPage;
  outputTabs_->addTab(encoder_, "Encoder");
  outputTabs_->addTab(tags_, "ID Information (ID tags)");
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(new QLabel("Output file:", this));
  outputRow->addWidget(output_, 1);
  outputRow->addWidget(chooseOutput);
  auto* right = new QVBoxLayout;
  right->addLayout(outputRow);
  right->addWidget(outputTabs_, 1);

  preview_ = Button("Preview", kIdConvertPreview, this);
  start_ = Button("Start", kIdConvertStart, this);
  start_->setDefault(true);
  auto* exit = Button("Exit", kIdConvertExit, this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(preview_);
  buttons->addWidget(start_);
  buttons->addWidget(exit);

  auto* sides = new QHBoxLayout;
  sides->addLayout(left, 11);
  sides->addLayout(right, 9);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(sides, 1);
  layout->addLayout(buttons);

  connect(chooseSource, &QPushButton::clicked, this, &ConvertDialog::ChooseSource);
  // A dropped file takes the same path as one chosen with "...".
  source_->AcceptFileDrops([this](const QString& path) { OpenSource(path); });
  connect(trackChooser_, &CTrackChooser::trackChosen, this, &ConvertDialog::ChooseTrack);
  connect(chooseOutput, &QPushButton::clicked, this, &ConvertDialog::ChooseOutput);
  connect(encoder_, &EncoderPage::encoderChanged, this, &ConvertDialog::OnEncoderChanged);
  connect(mixer_, &MixerPage::profileChosen, this, &ConvertDialog::OnProfileChosen);
  connect(mixer_, &MixerPage::settingsChanged, this, &ConvertDialog::UpdateStates);
  connect(overview_->AnalyzeButton(), &QPushButton::clicked, this, &ConvertDialog::Analyze);
  // The hook and the source are checked again at click time, as well as through the button's
  // state.
  connect(preview_, &QPushButton::clicked, this, [this] {
    if (PreviewHookSlot() && sourceValid_) PreviewHookSlot()(*this);
  });
  connect(start_, &QPushButton::clicked, this, &ConvertDialog::Start);
  // Exit goes through reject to done(), where the dynamic range choice is kept.
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);

  // The dialog itself is marked to be skipped, so each direct child is set up here instead.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) _LaSetupDlg(child);
  sourceTabs_->setCurrentIndex(0);
  outputTabs_->setCurrentIndex(0);
  // With no source yet, Start and Preview are disabled.
  UpdateStates();
}

ConvertDialog::~ConvertDialog() = default;

void ConvertDialog::RememberIn(Settings* settings, SettingsStore* store) {
  settings_ = settings;
  store_ = store;
  // A null `settings` leaves the page as it is.
  if (!settings_) return;
  // The whole page is read and written back, so only its dynamic range changes.
  DecoderPage page = decoder_->Read();
  page.dynamicRange = {static_cast<DynamicRangeMode>(settings_->drcMode), settings_->drcCut, settings_->drcBoost,
                       settings_->dialogueTarget};
  decoder_->Write(page);
}

void ConvertDialog::done(int result) {
  // Every way of closing passes here (Exit, Escape, the close button), so the choice is kept
  // before the dialog closes. Without a store it changes only the in-memory settings.
  if (settings_) {
    const DynamicRange range = decoder_->Read().dynamicRange;
    settings_->drcMode = static_cast<int32_t>(range.mode);
    settings_->drcCut = range.cutPercent;
    settings_->drcBoost = range.boostPercent;
    settings_->dialogueTarget = range.dialogueTarget;
    if (store_) store_->Save(*settings_);
  }
  QDialog::done(result);
}

QString ConvertDialog::OutputPath() const { return output_->GetPath(); }

void ConvertDialog::ChooseSource() {
  const QString filter = SourceFileFilter();
  // An empty edit falls back to the last source path.
  QString before = source_->GetPath();
  if (before.isEmpty()) before = sourcePath_;
  // A cancelled file dialog changes nothing.
  if (!ChooseFile(this, source_, filter, QString(), true)) return;
  const QString chosen = source_->GetPath();
  source_->SetPath(before);  // OpenSource shows what it took
  OpenSource(chosen);
}

bool ConvertDialog::OpenSource(const QString& path) {
  // An empty path is ignored, and reopening the current valid source does nothing. The same path
  // after a failed open is probed again.
  if (path.isEmpty() || (path == sourcePath_ && sourceValid_)) return sourceValid_;
  sourcePath_ = path;
  source_->SetPath(path);
  workbench::ProbedSource probe;
  // This first probe, of track 0, yields the track list and the container flag. A failure empties
  // the track list, which hides the chooser.
  if (!workbench::ProbeSource(path.toStdString(), 0, &probe)) {
    trackChooser_->SetTracks({}, 0);
    SourceFailed(QString::fromStdString(probe.error));
    return false;
  }
  QStringList lines;
  for (const source::TrackInfo& t : probe.tracks) lines << QString::fromStdString(workbench::TrackLabel(t));
  trackChooser_->SetTracks(lines, 0);
  container_ = probe.IsContainer();
  // Reset so that ChooseTrack(0) does not return early on `track == track_`.
  track_ = -1;
  ChooseTrack(0);
  return sourceValid_;
}

void ConvertDialog::SourceFailed(const QString& cause) {
  // The gain-word scan is stopped first so an earlier result cannot land on the cleared Overview.
  // sourcePath_ keeps the failed path.
  scanWorker_.StopAndWait();
  sourceValid_ = false;
  summary_ = {};
  analysis_.reset();
  overview_->ClearStream();
  overview_->ShowAnalysis(nullptr, 0);
  UpdateStates();
  QString text = Tr("Can't open source file or source is not correct AC3 file!");
  if (!cause.isEmpty()) text += "\n\n" + cause;
  ShowBox(this, QMessageBox::Critical, Tr("ERROR"), text);
}

void ConvertDialog::ChooseTrack(int track) {
  // Only a new track of an opened source is probed. On failure track_ keeps its old value while
  // the source turns invalid.
  if (sourcePath_.isEmpty() || track == track_) return;
  workbench::ProbedSource probe;
  if (!workbench::ProbeSource(sourcePath_.toStdString(), track, &probe)) {
    SourceFailed(QString::fromStdString(probe.error));
    return;
  }
  track_ = track;
  summary_ = probe.summary;
  sourceValid_ = true;
  overview_->ShowStream(MakeOverviewLines(summary_));
  // The gain words are read from a raw stream; a container's track shows none.
  if (container_) {
    // A scan of an earlier raw stream would otherwise still report here.
    scanWorker_.StopAndWait();
    overview_->ShowGainWordsUnread();
  } else {
    ScanGainWords();
  }
  // An earlier analysis of this very file and track is shown again.
  auto loaded = std::make_unique<workbench::AnalysisData>();
  // Without a saved analysis for this path and track, the previous analysis is dropped, so no
  // other file's results stay on show.
  if (workbench::LoadAnalysis(sourcePath_.toStdString(), loaded.get(), track)) analysis_ = std::move(loaded);
  else analysis_.reset();
  ShowAnalysis();
  encoder_->FollowSourceRate(summary_.sampleRateHz);
  // The presets are rebuilt for the new channel layout before the profile logic below uses them.
  presets_ = ComputeMixPresets(summary_.channelMask);
  mixer_->SetPresets(presets_);
  // An untouched custom matrix is all zero and would write silence: such a
  // page starts on the layout's usual profile instead.
  if (mixer_->Profile() <= 0 && MixIsSilent(decoder_->Read(), summary_.channelMask))
    mixer_->ProfileBox()->setCurrentIndex(DefaultMixProfile(summary_.channelMask));
  else if (mixer_->Profile() > 0)
    OnProfileChosen(mixer_->Profile());
  UpdateStates();
}

void ConvertDialog::ScanGainWords() {
  // The stop flag and the summary are shared pointers, so the job and both handlers keep them
  // alive, whichever ends last. The path is copied so the worker never reads sourcePath_.
  scanWorker_.StopAndWait();  // a scan of an earlier source ends at its next read
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto summary = std::make_shared<ac3::Ac3StreamSummary>();
  const std::string path = sourcePath_.toStdString();
  scanWorker_.Start([path, stop, summary] { return ReadGainWords(path, stop.get(), summary.get()); },
                    [stop] { stop->store(true); },
                    [this, summary](int result) {
                      // Only a full scan (0) is shown; a stop (2) or a failed open (1) leaves the
                      // lines as ShowStream cleared them. gainWordsShown is emitted in every case.
                      if (result == 0) overview_->ShowGainWords(MakeGainWordLines(*summary));
                      emit gainWordsShown();
                    });
}

void ConvertDialog::ChooseOutput() {
  const ModuleEntry* encoder = encoder_->Selected();
  // Without a selected encoder that has an extension, "..." does nothing.
  if (!encoder || encoder->extensions.empty()) return;
  // Output files get the extension in lower case, as files usually are here.
  const QString ext = QString::fromStdString(encoder->extensions.front()).toLower();
  // An extension "MP3" gives the filter "Output file (*.mp3)" in English.
  const QString filter = QStringLiteral("%1 (*.%2)").arg(Tr("Output file"), ext);
  if (!ChooseFile(this, output_, filter, ext, false)) return;
  SetOutput(output_->GetPath());
}

void ConvertDialog::SetOutput(const QString& path) {
  output_->SetPath(path);
  // Any non-empty path counts as valid; whether it can be written is found out only by the
  // conversion.
  outputValid_ = !path.isEmpty();
  UpdateStates();
}

void ConvertDialog::OnEncoderChanged(const QString& extension) {
  // The output rate follows the source again for the newly chosen encoder.
  if (sourceValid_) encoder_->FollowSourceRate(summary_.sampleRateHz);
  // An empty output path stays empty instead of getting an extension.
  if (extension.isEmpty() || output_->GetPath().isEmpty()) return;
  ReplaceExtension(output_, extension.toLower());
}

void ConvertDialog::OnProfileChosen(int index) {
  // The page is read, changed and written back as a whole.
  DecoderPage page = decoder_->Read();
  SelectMixProfile(index, presets_, &page);
  decoder_->Write(page);
}

DecoderPage ConvertDialog::DecoderValues() const { return decoder_->Read(); }

// The mixer settings use the current source's channel mask (0 with no source).
MixerSettings ConvertDialog::MixerValues() const { return mixer_->Read(summary_.channelMask); }

void ConvertDialog::TakeGains(const GainValues& gains) {
  mixer_->SetGains(gains);
  UpdateStates();
}

void ConvertDialog::TakeDynamicRange(const DynamicRange& range) {
  DecoderPage page = decoder_->Read();
  // Only the dynamic range part of the page is replaced.
  page.dynamicRange = range;
  decoder_->Write(page);
}

std::string ConvertDialog::DecoderParams(bool forPreview) {
  MixerSettings mixer = mixer_->Read(summary_.channelMask);
  // DecoderParamText may change the voice gain through the pointer; a change is then shown on the
  // Mixer page's slider.
  const double voiceBefore = mixer.voiceGainDb;
  const std::string text = DecoderParamText(decoder_->Read(), &mixer, analysis_.get(), forPreview, TrackParam());
  if (mixer.voiceGainDb != voiceBefore) mixer_->ShowVoiceGain(mixer.voiceGainDb);
  return text;
}

std::optional<std::string> ConvertDialog::ConversionCommand() {
  const ModuleEntry* encoder = encoder_->Selected();
  ConvertRequest request;
  request.source = sourcePath_.toStdString();
  request.output = output_->GetPath().toStdString();
  request.decoderParams = DecoderParams(false);
  // With no encoder selected the name is empty.
  request.encoder = encoder ? encoder->name : std::string();
  request.encoderParams = encoder_->ParamString();
  request.loudness = mixer_->LoudnessArgument();
  request.tags = tags_->Read();
  auto command = BuildConvertCommand(request);
  // The error box is shown here; the caller only sees nullopt.
  if (!command) ShowBox(this, QMessageBox::Critical, Tr("ERROR"), Tr(kUnsafePathText));
  return command;
}

std::optional<std::string> ConvertDialog::PreviewCommand() {
  auto command = BuildPreviewCommand(sourcePath_.toStdString(), DecoderParams(true));
  if (!command) ShowBox(this, QMessageBox::Critical, Tr("ERROR"), Tr(kUnsafePathText));
  return command;
}

void ConvertDialog::Analyze() {
  // Only one analysis or conversion runs at a time, and only for a valid source.
  if (!sourceValid_ || analysisDialog_ || progress_) return;
  // The dialog frees itself after closing; open() does not block, and the outcome arrives through
  // analysisEnded.
  analysisDialog_ = new AnalysisDialog(sourcePath_.toStdString(), track_, this);
  analysisDialog_->setAttribute(Qt::WA_DeleteOnClose);
  connect(analysisDialog_, &AnalysisDialog::analysisEnded, this, &ConvertDialog::OnAnalysisEnded);
  analysisDialog_->open();
}

void ConvertDialog::OnAnalysisEnded(int outcome) {
  AnalysisDialog* dialog = analysisDialog_;
  // Cleared first, so another analysis may start. The dialog still exists here, since
  // analysisEnded comes before its done().
  analysisDialog_ = nullptr;
  if (outcome == AnalysisDialog::kFailed) {
    // A null or empty error text shows no box.
    if (const char* text = workbench::AnalysisErrorText(dialog->Error()); text && *text)
      ShowBox(this, QMessageBox::Critical, Tr("FATAL ERROR"),
              QString::fromStdString(workbench::FillMessage(Tr(text).toStdString(),
                                                            {dialog->Path(), dialog->Cause()})));
  } else if (outcome == AnalysisDialog::kSuccess) {
    // An abort or a failure leaves the results on show as they were.
    analysis_ = dialog->TakeData();
    // Broken frames make the levels less certain: say so instead of a plain "Completed!".
    if (analysis_ && analysis_->brokenFrames > 0)
      ShowBox(this, QMessageBox::Warning, QStringLiteral("Ferrox Pro"),
              Tr("Completed, but found one or more broken AC3 frames."));
    else
      ShowBox(this, QMessageBox::Information, QStringLiteral("Ferrox Pro"), Tr("Completed!"));
    if (analysis_) workbench::SaveAnalysis(*analysis_);  // a read-only place is skipped silently
    // Without this the Overview would still show the earlier results.
    ShowAnalysis();
    UpdateStates();
  }
  emit analysisFinished(outcome);
}

void ConvertDialog::ShowAnalysis() { overview_->ShowAnalysis(analysis_.get(), summary_.channelMask); }

void ConvertDialog::Start() {
  // The same guard as Analyze, plus a valid output.
  if (!sourceValid_ || !outputValid_ || progress_ || analysisDialog_) return;
  // The box does not block, so the answer goes on through the callback; Yes continues to the
  // overwrite question.
  if (MixIsSilent(decoder_->Read(), summary_.channelMask)) {
    ShowBox(this, QMessageBox::Warning, QStringLiteral("Ferrox Pro"),
            Tr("Every mixing coefficient on the Decoder page is 0: the output will be silent.\n\n"
               "Convert anyway?"),
            QMessageBox::Yes | QMessageBox::No, [this](QMessageBox::StandardButton answer) {
              if (answer == QMessageBox::Yes) AskOverwriteAndRun();
            });
    return;
  }
  AskOverwriteAndRun();
}

void ConvertDialog::AskOverwriteAndRun() {
  const QString path = output_->GetPath();
  // FileExists is false for folders and unreadable files, so those go straight to the conversion.
  if (FileExists(path.toStdString())) {
    ShowBox(this, QMessageBox::Question, QStringLiteral("Ferrox Pro"),
            TrFill("File '%s' already exists.\n\nDo you want to overwrite it?", path),
            QMessageBox::Yes | QMessageBox::No, [this](QMessageBox::StandardButton answer) {
              if (answer == QMessageBox::Yes) RunConversion();
            });
    return;
  }
  RunConversion();
}

void ConvertDialog::RunConversion() {
  // The box's answer may arrive after a conversion has already started; only one runs at a time.
  if (progress_) return;
  // The module's settings are kept: the conversion loads the module anew, and
  // the page gets them back afterwards.
  const std::string kept = encoder_->ParamString();
  const auto command = ConversionCommand();
  // The error box has already been shown by ConversionCommand.
  if (!command) return;
  progress_ = new ProgressDialog(std::make_unique<ConversionJob>(*command), this);
  progress_->setAttribute(Qt::WA_DeleteOnClose);
  connect(progress_, &ProgressDialog::jobFinished, this,
          [this, kept](bool success) { OnConversionEnded(success, kept); });
  // progress_ is cleared when the dialog is destroyed rather than when the job finishes, so
  // Analyze and Start stay blocked until it has closed.
  connect(progress_, &QObject::destroyed, this, [this] { progress_ = nullptr; });
  progress_->open();
}

void ConvertDialog::OnConversionEnded(bool success, const std::string& keptParams) {
  // The panel is loaded anew first, then the settings kept before the run are written back into
  // it.
  encoder_->Reinitialise();
  encoder_->SetParamString(keptParams);
  emit conversionFinished(success);
}

void ConvertDialog::UpdateStates() {
  const bool analysed = Analysed();
  const DialogControlStates states = EvaluateDialogControls(sourceValid_, outputValid_);
  // Preview also needs a hook.
  preview_->setEnabled(states.preview && static_cast<bool>(PreviewHookSlot()));
  start_->setEnabled(states.start);
  overview_->UpdateStates(sourceValid_, analysed);
  // The Mixer options need a valid source and an analysis.
  mixer_->UpdateStates(summary_.channelMask, sourceValid_ && analysed);
}

}  // namespace fx::gui
