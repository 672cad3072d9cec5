// The Decode/Convert dialog (129): the source and its pages (Overview,
// Decoder, Mixer settings) on the left, the output and its pages (Encoder,
// ID tags) on the right; Start converts through the engine in the progress
// dialog, Preview hands over to the preview player. A container with several
// audio tracks shows the track drop-down under the source; the summary,
// analysis, preview and conversion are the chosen track's. A source file may
// also be dropped on its field.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ferrox/ac3dec.h"
#include "ferrox/gui/convert_model.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/gain_sliders.h"
#include "ferrox/gui/settings.h"
#include "ferrox/gui/worker.h"
#include "ferrox/workbench/analysis.h"

class QPushButton;
class QTabWidget;

namespace fx::gui {

class AnalysisDialog;
class CPathEdit;
class CTrackChooser;
class DecoderMatrixPage;
class EncoderPage;
class MixerPage;
class OverviewPage;
class ProgressDialog;
class TagPage;

class ConvertDialog : public QDialog {
  Q_OBJECT
 public:
  // Runs the preview player for the dialog's source and mix.
  using PreviewHook = std::function<void(ConvertDialog& dialog)>;
  // Set by the program once the preview player exists; Preview (1203) stays
  // disabled while none is set.
  static void SetPreviewHook(PreviewHook hook);

  explicit ConvertDialog(const ModuleLists& modules, QWidget* parent = nullptr);
  ~ConvertDialog() override;

  // Shows the dynamic range choice kept in `settings` on the Decoder page
  // and keeps the choice there (saved through `store`) when the dialog
  // closes. Both may be null.
  void RememberIn(Settings* settings, SettingsStore* store);
  // Closing keeps the dynamic range choice (see RememberIn).
  void done(int result) override;

  // Opens a source as "..." (1002) does with the chosen file: nothing when
  // it is the current one; a file that is not AC-3 gets the error box.
  // True when the source is valid afterwards.
  bool OpenSource(const QString& path);
  // The track drop-down's handler: shows track `track` (0 the first).
  void ChooseTrack(int track);
  int Track() const { return track_; }
  // The t: number of the decoder parameters: the track of a container, -1
  // for a raw AC-3 stream.
  int TrackParam() const { return container_ ? track_ : -1; }
  // Takes a chosen output file as "..." (1006) does.
  void SetOutput(const QString& path);

  bool SourceValid() const { return sourceValid_; }
  bool OutputValid() const { return outputValid_; }
  bool Analysed() const { return analysis_ != nullptr; }
  QString SourcePath() const { return sourcePath_; }
  QString OutputPath() const;
  const ac3::Ac3SourceSummary& Source() const { return summary_; }
  // The analysis on show (null when none).
  const workbench::AnalysisData* Analysis() const { return analysis_.get(); }

  // The Decoder and Mixer pages' values as they are on show (for the preview).
  DecoderPage DecoderValues() const;
  MixerSettings MixerValues() const;
  // Gains chosen in the preview: into the gain group, which is switched on.
  void TakeGains(const GainValues& gains);
  // A dynamic range choice made in the preview: onto the Decoder page.
  void TakeDynamicRange(const DynamicRange& range);

  // The decoder parameter string (with " A:1" under auto correction) from
  // the Decoder and Mixer pages; a computed voice gain is shown on its slider.
  std::string DecoderParams(bool forPreview);
  // The engine commands of the dialog's state; nullopt (after an error box)
  // when a path cannot travel in a command.
  std::optional<std::string> ConversionCommand();
  std::optional<std::string> PreviewCommand();

  // "Analyze source file" (1074) and Start (1205); both run their dialogs
  // without blocking and report through the signals below.
  void Analyze();
  void Start();

  // The progress dialog of the conversion while it is open, the analysis
  // dialog while it runs (null otherwise).
  ProgressDialog* ConversionProgress() const { return progress_; }
  AnalysisDialog* AnalysisProgress() const { return analysisDialog_; }

  OverviewPage* Overview() const { return overview_; }
  DecoderMatrixPage* Decoder() const { return decoder_; }
  MixerPage* Mixer() const { return mixer_; }
  EncoderPage* Encoder() const { return encoder_; }
  TagPage* Tags() const { return tags_; }
  QTabWidget* SourceTabs() const { return sourceTabs_; }
  QTabWidget* OutputTabs() const { return outputTabs_; }

 signals:
  // A conversion job ended (the encoder page is restored by then).
  void conversionFinished(bool success);
  // An analysis ended with an AnalysisDialog::Outcome (results shown by then).
  void analysisFinished(int outcome);
  // The scan of a source's gain words ended (the Overview shows them when it
  // could read the stream).
  void gainWordsShown();

 private:
  void ChooseSource();
  void ChooseOutput();
  void OnEncoderChanged(const QString& extension);
  void OnProfileChosen(int index);
  void OnAnalysisEnded(int outcome);
  // The overwrite question for an existing output, then the conversion.
  void AskOverwriteAndRun();
  void RunConversion();
  void OnConversionEnded(bool success, const std::string& keptParams);
  void ShowAnalysis();
  void UpdateStates();
  void SourceFailed(const QString& cause);
  // Reads the source's gain words on a worker for the Overview page.
  void ScanGainWords();

  ModuleLists modules_;
  Settings* settings_ = nullptr;
  SettingsStore* store_ = nullptr;
  QString sourcePath_;
  bool sourceValid_ = false;
  bool outputValid_ = false;
  ac3::Ac3SourceSummary summary_{};
  bool container_ = false;
  int track_ = 0;
  std::unique_ptr<workbench::AnalysisData> analysis_;
  MixPresetTable presets_;

  CPathEdit* source_;
  CTrackChooser* trackChooser_;
  CPathEdit* output_;
  QTabWidget* sourceTabs_;
  QTabWidget* outputTabs_;
  OverviewPage* overview_;
  DecoderMatrixPage* decoder_;
  MixerPage* mixer_;
  EncoderPage* encoder_;
  TagPage* tags_;
  QPushButton* preview_;
  QPushButton* start_;
  ProgressDialog* progress_ = nullptr;
  AnalysisDialog* analysisDialog_ = nullptr;
  Worker scanWorker_;  // ends before the pages it reports to
};

}  // namespace fx::gui
