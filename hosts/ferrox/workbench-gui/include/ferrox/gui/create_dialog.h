// The Create AC-3 dialog (215): mode, bit rate, sample rate and output file
// around the "Source files" and "Preprocess" pages; Start encodes in the
// progress dialog and the dialog stays open for the next file.
#pragma once

#include <QDialog>

#include "ferrox/workbench/create_ac3.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace fx::gui {

class CColorLabel;
class CreatePreprocessPage;
class CreateSourcesPage;

class CreateDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CreateDialog(QWidget* parent = nullptr);

  CreateSourcesPage* SourcesPage() const { return sources_; }
  CreatePreprocessPage* PreprocessPage() const { return preprocess_; }
  QTabWidget* Tabs() const { return tabs_; }
  workbench::Ac3Mode Mode() const;
  // The output "..." after its save dialog answered: the output-name rule,
  // the path into the output edit, then the output event.
  void OutputChosen(const QString& path);
  // The settings Start would run with.
  workbench::CreateSettings Settings() const;

 private:
  enum class Event { kInit, kSources, kMode, kOutput, kBitRate, kType };
  void Refresh(Event event);
  // Until the user picks a mode, the mode follows the filled source slots.
  void ModeFromSources();
  void ControlsByMode();
  void BitRateBounds();
  void DurationAndSpace();
  void OnBrowseOutput();
  void OnStart();

  bool outputChosen_ = false;
  bool modeChosen_ = false;
  bool followingSources_ = false;
  bool spaceOk_ = false;
  QTabWidget* tabs_;
  CreateSourcesPage* sources_;
  CreatePreprocessPage* preprocess_;
  QComboBox* mode_;
  QComboBox* bitRate_;
  QComboBox* sampleRate_;
  QLineEdit* output_;
  QLabel* duration_;
  CColorLabel* spaceCaption_;
  CColorLabel* spaceValue_;
  QPushButton* start_;
};

}  // namespace fx::gui
