// The Demux dialog (214): splits an AC-3 stream into one 16-bit mono WAV
// file per chosen channel, named folder + prefix + "[channel].wav".
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace fx::gui {

class CColorLabel;
class CFilteredEdit;
class CPathEdit;
struct Settings;
class SettingsStore;

class DemuxDialog : public QDialog {
  Q_OBJECT
 public:
  // `settings` (not owned, may be null) gives and keeps the last output
  // folder ("demuxOutPath"); `store` (may be null) saves it.
  DemuxDialog(Settings* settings, SettingsStore* store, QWidget* parent = nullptr);

  // The handlers of the source and folder "..." buttons after their file
  // dialogs answered (also used by tests and screenshots).
  void SourceChosen(const QString& path);
  void FolderChosen(const QString& folder);

  bool SourceValid() const { return sourceValid_; }
  uint32_t ChosenMask() const { return chosenMask_; }

 private:
  enum class Event { kInit, kSource, kFolder, kCheckBox, kPrefix };
  void OnBrowseSource();
  void OnBrowseFolder();
  void OnStart();
  void Refresh(Event event);
  void TaskInformation();

  Settings* settings_;
  SettingsStore* store_;
  QString sourcePath_;
  QString outputFolder_;
  QString filePrefix_;
  bool sourceValid_ = false;
  bool folderValid_ = false;
  bool anyChannelChosen_ = false;
  bool readyFlag_ = true;
  uint32_t streamMask_ = 0;
  uint32_t chosenMask_ = 0;
  int chosenCount_ = 0;
  int32_t sampleRateHz_ = 0;
  float megabytesPerChannel_ = 0.0f;
  float durationSec_ = 0.0f;

  CPathEdit* sourceEdit_;
  CPathEdit* folderEdit_;
  CFilteredEdit* prefixEdit_;
  QLabel* sampleName_;
  QGroupBox* channelGroup_;
  std::array<QCheckBox*, 6> boxes_{};  // in the order L, C, R, Ls, Rs, LFE
  QLabel* duration_;
  QLabel* frequency_;
  CColorLabel* spaceCaption_;
  CColorLabel* spaceValue_;
  QPushButton* start_;
};

}  // namespace fx::gui
