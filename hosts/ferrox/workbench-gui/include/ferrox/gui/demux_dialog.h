// The Demux dialog (214): splits an AC-3 stream, or an audio track of a
// container (chosen in the track drop-down when there are several), into one
// 16-bit mono WAV file per chosen channel, named folder + prefix +
// "[channel].wav". A source file may also be dropped on its field.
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
class CTrackChooser;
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
  // The track drop-down's handler: the summary and channels of track `track`.
  void TrackChosen(int track);
  int Track() const { return track_; }

  bool SourceValid() const { return sourceValid_; }
  uint32_t ChosenMask() const { return chosenMask_; }

 private:
  enum class Event { kInit, kSource, kFolder, kCheckBox, kPrefix };
  void OnBrowseSource();
  void OnBrowseFolder();
  void OnStart();
  void Refresh(Event event);
  void TaskInformation();
  void ShowSourceError(const QString& cause);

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
  int track_ = 0;
  uint32_t extraMask_ = 0;  // channels beyond the six check boxes (7.1's back pair, ...): always written
  int extraCount_ = 0;

  CPathEdit* sourceEdit_;
  CTrackChooser* trackChooser_;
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
