// File dialogs of the control kit: a file dialog that can also ask which
// channel of a WAV file to use, the folder dialog, and the functions that run
// them and put the answer into an edit.
//
// Filters use Qt's syntax ("WAV files (*.wav);;All files (*)"). Both dialogs
// are Qt's own (non-native) dialogs, so they behave the same on every
// desktop and under the offscreen platform.
#pragma once

#include <QFileDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace fx::gui {

// Channel rules of the file dialog.
enum ChannelRule : int {
  kRuleNone = -1,           // plain file dialog, no channel part
  kRuleMonoOnly = 0,        // "Mono"
  kRuleMonoOrChannel = 1,   // mono, or stereo with "Left channel"/"Right channel"/"Mix both channels"
  kRuleStereoChannel = 2,   // stereo, left or right
  kRuleStereoOnly = 3,      // "Stereo"
  kRuleAc3 = 4,             // an AC-3 source the decoding core accepts
};

// An open or save dialog with a "Select channel:" drop-down under the file
// name. Whenever the current file changes, the file is probed (the WAV
// header, or for rule 4 the AC-3 probe) and OK is enabled by the rule: a
// stereo file unless the rule is 0, any other channel count unless the rule
// is 2 or 3; with demuxedOnly only names containing "[left].wav". The
// drop-down offers the channels the rule allows and Choice() tells which one
// was picked: rules 0 and 3 the item index, rule 1 Mono 0, Left 1, Right 2,
// Mux 3, rule 2 Left 1, Right 2; -1 with nothing to choose.
//
// A save dialog completes the name with "." + defaultExtension when its
// extension differs (before the overwrite question, so the question is
// about the file that will be written).
class CXFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  CXFileDialog(QWidget* parent, bool open, int rule = kRuleNone, int defaultChoice = 0,
               bool demuxedOnly = false, const QString& defaultExtension = QString());

  int Rule() const { return rule_; }
  int Choice() const { return choice_; }
  int ChannelCount() const { return channels_; }
  bool OkAllowed() const { return okAllowed_; }
  QComboBox* ChannelBox() const { return combo_; }
  QLabel* ChannelLabel() const { return label_; }
  QPushButton* OkButton() const;

  // Applies the rules to a selected path (called on every change of the
  // current file).
  void OnSelectionChanged(const QString& path);

 public Q_SLOTS:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill(int channels);
  void RecomputeChoice();
  void SetOkAllowed(bool allowed);

  int rule_;
  int defaultChoice_;
  bool demuxedOnly_;
  QString defaultExtension_;
  QString evaluatedPath_;  // the path the rules were last applied to
  int channels_ = 0;
  int choice_ = -1;
  bool okAllowed_ = true;
  QLabel* label_ = nullptr;
  QComboBox* combo_ = nullptr;
};

// A folder picker titled "Select output folder" (or the given title).
class CFolderDialog : public QFileDialog {
  Q_OBJECT
 public:
  CFolderDialog(const QString& title, const QString& startFolder, QWidget* owner);
  // 1 when a folder was chosen, 2 when the answer names no folder, -1 when
  // cancelled.
  int Run();
  QString Path() const { return path_; }

 private:
  QString path_;
};

// The filter of the dialogs that open sources: the files that hold AC-3 or
// other audio tracks (*.ac3 *.eac3 *.ec3 *.wav *.vob *.mkv *.mka *.mp4
// *.m4a *.mov *.ts *.m2ts *.mts), then all files; translated.
QString SourceFileFilter();
// Whether a path has one of those extensions (any letter case).
bool IsSourceFileName(const QString& path);

// Runs the channel dialog (starting at the target's path) and puts the
// chosen path into the target (a CPathEdit through SetPath). Returns -1 when
// cancelled, 1 for rule 4, otherwise the choice.
int ChooseWavFile(QWidget* owner, QLineEdit* target, const QString& filter,
                  const QString& defaultExtension, bool open, int rule, int defaultChoice,
                  bool demuxedOnly);
// The same without the channel part; true when a file was chosen.
bool ChooseFile(QWidget* owner, QLineEdit* target, const QString& filter,
                const QString& defaultExtension, bool open);
// Runs the folder dialog, starting at the target's path or, when that is
// empty, at defaultFolder; the chosen folder goes to the target with a
// trailing '/'. True when a folder was chosen.
bool ChooseFolder(QWidget* owner, QLineEdit* target, const QString& defaultFolder);

}  // namespace fx::gui
