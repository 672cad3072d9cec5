// The channel-choosing file dialog and the folder dialog.
#include "ferrox/gui/file_dialogs.h"

#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QSplitter>
#include <QTreeView>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ferrox/ac3dec.h"
#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/paths.h"
#include "ferrox/gui/text.h"
#include "ferrox/wavfile.h"

namespace fx::gui {

namespace {

// Channel count from a WAV header, or -1 when the file has no readable one.
int WavChannels(const QString& path) {
  // The deleter closes the file on every return path below, including when the header cannot be
  // read.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(QFile::encodeName(path).constData(), "rb"),
                                             &std::fclose);
  if (!file) return -1;
  fx::wavfile::WavSourceInfo info;
  if (fx::wavfile::ReadWavHeader(file.get(), &info) == fx::wavfile::kWavReadFailed) return -1;
  return static_cast<int>(info.channels);
}

// Qt's detail view sizes its columns for a narrow default font; give size,
// type and date the room their usual texts need in this font.
void FitDetailColumns(QFileDialog* dialog) {
  auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) return;
  const QFontMetrics fm(view->font());
  // Each measured column gets three average character widths of slack beyond its sample text.
  const int pad = fm.averageCharWidth() * 3;
  const QLocale locale;
  // Sample texts for size, type and date; each sets the width of its column in the current locale
  // and font.
  const QString samples[3] = {locale.formattedDataSize(999 * 1024 * 1024 + 1023 * 1024),
                              QStringLiteral("WAV audio file"),
                              locale.toString(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)),
                                              QLocale::ShortFormat)};
  // Sections 1 to 3 are size, type and date; section 0, the name column, is sized separately
  // below.
  for (int i = 0; i < 3; ++i) view->header()->resizeSection(i + 1, fm.horizontalAdvance(samples[i]) + pad);
  // The name column gets room for 32 'x' characters.
  view->header()->resizeSection(0, fm.horizontalAdvance(QLatin1Char('x')) * 32);
  // The places list: wide enough for "Computer" beside its icon.
  if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"))) {
    // Two line heights leave room for the icon and its spacing next to the text.
    const int places = fm.horizontalAdvance(QStringLiteral("Computer")) + fm.height() * 2 + pad;
    // The file pane gets the rest of the dialog width, but never less than the places list.
    splitter->setSizes({places, std::max(places, dialog->width() - places)});
  }
}

}  // namespace

CXFileDialog::CXFileDialog(QWidget* parent, bool open, int rule, int defaultChoice, bool demuxedOnly,
                           const QString& defaultExtension)
    : QFileDialog(parent),
      rule_(rule),
      defaultChoice_(defaultChoice),
      demuxedOnly_(demuxedOnly),
      defaultExtension_(defaultExtension) {
  // The dialog must be Qt's own widget dialog: the code below looks up its internal children by
  // object name ("treeView", "splitter", "fileNameEdit") and its grid layout, and a native dialog
  // has none of these.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  setSizeGripEnabled(true);
  FitDetailColumns(this);
  // With kRuleNone no label or drop-down is created, so every method that touches combo_ first
  // checks rule_ against kRuleNone.
  if (rule_ == kRuleNone) return;

  label_ = new QLabel(Tr("Select channel:"), this);
  combo_ = new QComboBox(this);
  SetControlId(label_, kIdFileChannelLabel);
  SetControlId(combo_, kIdFileChannelBox);
  label_->setBuddy(combo_);
  // The drop-down stays disabled until a file is evaluated; Fill enables it only when it has
  // entries, or for kRuleMonoOrChannel.
  combo_->setEnabled(false);
  // Under the file name and type rows, in their label and field columns.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    // The new row goes below every existing row of the dialog's grid.
    const int row = grid->rowCount();
    grid->addWidget(label_, row, 0);
    grid->addWidget(combo_, row, 1);
  }
  // A selection in the list shows up in the file-name field (as does a typed
  // name); a move of the current item in the list is reported on its own.
  if (auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    connect(nameEdit, &QLineEdit::textChanged, this, [this](const QString& name) {
      // Relative names are resolved against the shown folder, so "a.wav" typed in /music is
      // evaluated as /music/a.wav.
      const QString path = name.isEmpty() || QFileInfo(name).isAbsolute() ? name : directory().absoluteFilePath(name);
      // Skipping an already evaluated path keeps the user's channel pick, because
      // OnSelectionChanged refills the drop-down and resets the choice.
      if (path != evaluatedPath_) OnSelectionChanged(path);
    });
  }
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
    if (path != evaluatedPath_) OnSelectionChanged(path);
  });
  // Fill blocks this signal while it rebuilds the list and calls RecomputeChoice itself, so this
  // only follows the user's picks.
  connect(combo_, &QComboBox::currentIndexChanged, this, [this] { RecomputeChoice(); });
  // The filter lets the channel rules override the dialog's own re-enabling of OK.
  if (QPushButton* ok = OkButton()) ok->installEventFilter(this);
}

// Finds the button in the dialog's button box with the accept role, or returns null when there is
// none.
QPushButton* CXFileDialog::OkButton() const {
  auto* box = findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(b);
  }
  return nullptr;
}

bool CXFileDialog::eventFilter(QObject* watched, QEvent* event) {
  // The dialog re-enables its OK button on its own updates; the channel
  // rules have the last word.
  if (event->type() == QEvent::EnabledChange && watched == OkButton() && !okAllowed_) {
    auto* ok = static_cast<QPushButton*>(watched);
    if (ok->isEnabled()) ok->setEnabled(false);
  }
  return QFileDialog::eventFilter(watched, event);
}

// okAllowed_ is stored first so that eventFilter already sees the new rule when setEnabled raises
// EnabledChange.
void CXFileDialog::SetOkAllowed(bool allowed) {
  okAllowed_ = allowed;
  if (QPushButton* ok = OkButton()) ok->setEnabled(allowed);
}

// Decides from the file whether OK may be pressed, and fills the drop-down with the channel
// options. The checks run in order: folder, demuxed name, AC-3 probe, then the WAV header.
void CXFileDialog::OnSelectionChanged(const QString& path) {
  if (rule_ == kRuleNone) return;
  evaluatedPath_ = path;
  if (path.isEmpty() || QFileInfo(path).isDir()) {
    // A folder opens on OK; there is no file to choose a channel of yet.
    channels_ = 0;
    Fill(0);
    SetOkAllowed(true);
    return;
  }
  // With demuxedOnly_, only a path containing "[left].wav" (case-sensitive) can be accepted; the
  // drop-down is left as it was.
  if (demuxedOnly_ && !path.contains(QLatin1String("[left].wav"), Qt::CaseSensitive)) {
    SetOkAllowed(false);
    return;
  }
  // AC-3 sources have no channel choice; OK depends only on the probe returning 1.
  if (rule_ == kRuleAc3) {
    fx::ac3::Ac3SourceSummary summary{};
    SetOkAllowed(fx::ac3::ProbeAc3Source(QFile::encodeName(path).constData(), &summary) == 1);
    channels_ = 0;
    Fill(0);
    return;
  }
  const int channels = WavChannels(path);
  if (channels < 0) {
    channels_ = 0;
    Fill(0);
    SetOkAllowed(false);
    return;
  }
  const bool stereo = channels == 2;
  // Stereo is refused only by kRuleMonoOnly; any other count is refused by kRuleStereoChannel and
  // kRuleStereoOnly. For example, a 6-channel file under kRuleMonoOrChannel allows OK with an
  // empty drop-down and choice -1.
  SetOkAllowed(stereo ? rule_ != kRuleMonoOnly : (rule_ != kRuleStereoChannel && rule_ != kRuleStereoOnly));
  channels_ = channels;
  Fill(channels);
}

void CXFileDialog::Fill(int channels) {
  // The choice is reset first, so every early return leaves no channel chosen.
  choice_ = -1;
  // Blocks currentIndexChanged while clearing and refilling, so RecomputeChoice runs once, with
  // the final index.
  const QSignalBlocker block(combo_);
  combo_->clear();
  if (channels == 0) {
    combo_->setEnabled(false);
    return;
  }
  QStringList items;
  int selected = 0;
  switch (rule_) {
    case kRuleMonoOnly:
      if (channels == 1) items = {Tr("Mono")};
      break;
    case kRuleMonoOrChannel:
      if (channels == 1) {
        items = {Tr("Mono")};
      } else if (channels == 2) {
        items = {Tr("Left channel"), Tr("Right channel"), Tr("Mix both channels")};
        selected = defaultChoice_;
      }
      break;
    case kRuleStereoChannel:
      if (channels == 2) {
        items = {Tr("Left channel"), Tr("Right channel")};
        selected = defaultChoice_;
      }
      break;
    case kRuleStereoOnly:
      if (channels == 2) items = {Tr("Stereo")};
      break;
    default:
      break;
  }
  combo_->addItems(items);
  // Rule 1 keeps the drop-down enabled (and empty) for other channel counts.
  combo_->setEnabled(!items.isEmpty() || rule_ == kRuleMonoOrChannel);
  // defaultChoice_ is used only for the stereo lists; a value outside the list leaves nothing
  // selected, for example 5 with three items.
  combo_->setCurrentIndex(selected >= 0 && selected < items.size() ? selected : -1);
  // For the stereo rules with a non-stereo file, choice_ stays at the -1 set above.
  if (!combo_->isEnabled() && (rule_ == kRuleStereoChannel || rule_ == kRuleStereoOnly)) return;
  RecomputeChoice();
}

// Maps the drop-down index to the returned choice: under kRuleMonoOrChannel mono index 0 gives 0,
// stereo "Left" gives 1 and "Mix both channels" (index 2) gives 3; under kRuleStereoChannel
// "Right" (index 1) gives 2.
void CXFileDialog::RecomputeChoice() {
  const int index = combo_->currentIndex();
  if (index < 0) {
    choice_ = -1;
    return;
  }
  switch (rule_) {
    case kRuleMonoOnly:
    case kRuleStereoOnly:
      choice_ = index;
      break;
    case kRuleMonoOrChannel:
      choice_ = index + (channels_ == 2 ? 1 : 0);
      break;
    case kRuleStereoChannel:
      choice_ = index + 1;
      break;
    default:
      choice_ = -1;
      break;
  }
}

void CXFileDialog::accept() {
  // Only the first selected file counts; value(0) gives an empty string when nothing is selected.
  const QString path = selectedFiles().value(0);
  if (rule_ != kRuleNone && !path.isEmpty() && !QFileInfo(path).isDir()) {
    // Typed names can reach here without a change of the current file; the
    // channel picked for the current one stays.
    if (path != evaluatedPath_) OnSelectionChanged(path);
    // Returning without calling the base accept keeps the dialog open.
    if (!okAllowed_) return;
  }
  // Only in save mode, and only when an extension was given, is the name completed with
  // EnsureExtension.
  if (acceptMode() == QFileDialog::AcceptSave && !defaultExtension_.isEmpty() && !path.isEmpty() &&
      !QFileInfo(path).isDir()) {
    const QString full = QString::fromStdString(
        EnsureExtension(path.toStdString(), defaultExtension_.toStdString()));
    // Into the name field, as if typed: once the folder has loaded,
    // selectFile does not change the answer for a name that does not exist.
    if (full != path) {
      if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(full);
      else selectFile(full);
    }
  }
  // The base accept also handles folders, which it opens instead of closing the dialog.
  QFileDialog::accept();
}

// ---------------------------------------------------------------------------

CFolderDialog::CFolderDialog(const QString& title, const QString& startFolder, QWidget* owner)
    : QFileDialog(owner, title.isEmpty() ? Tr("Select output folder") : title) {
  // As in CXFileDialog, a non-native dialog is needed so FitDetailColumns can find its tree view
  // and splitter.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::ShowDirsOnly, true);
  setFileMode(QFileDialog::Directory);
  setAcceptMode(QFileDialog::AcceptOpen);
  FitDetailColumns(this);
  if (!startFolder.isEmpty()) setDirectory(startFolder);
}

// Returns -1 on cancel, 1 when a folder was accepted, and 2 when the accepted path is empty or not
// a folder. path_ is cleared first, so a cancel leaves it empty.
int CFolderDialog::Run() {
  path_.clear();
  if (exec() != QDialog::Accepted) return -1;
  path_ = selectedFiles().value(0);
  return path_.isEmpty() || !QFileInfo(path_).isDir() ? 2 : 1;
}

// ---------------------------------------------------------------------------

namespace {

// Opens the dialog where the target's current path points.
void StartAt(QFileDialog* dialog, QLineEdit* target) {
  // If the target's path names an existing folder, the dialog opens there. If its parent folder
  // exists, the dialog opens in that folder and preselects the name, but a file that does not
  // exist is preselected only when saving. Otherwise the dialog keeps its default start.
  const QString current = TargetPath(target);
  if (current.isEmpty()) return;
  const QFileInfo info(current);
  if (info.isDir()) {
    dialog->setDirectory(current);
  } else if (info.dir().exists()) {
    dialog->setDirectory(info.dir());
    if (info.exists() || dialog->acceptMode() == QFileDialog::AcceptSave) dialog->selectFile(info.fileName());
  }
}

// Returns -2 on cancel or an empty answer. Otherwise the target gets the path, and the result is 1
// for kRuleAc3, or the dialog's channel choice.
int RunFileDialog(QWidget* owner, QLineEdit* target, const QString& filter, const QString& defaultExtension,
                  bool open, int rule, int defaultChoice, bool demuxedOnly) {
  // Extensions are completed only when saving, so an open dialog gets an empty default extension.
  CXFileDialog dialog(owner, open, rule, defaultChoice, demuxedOnly, open ? QString() : defaultExtension);
  if (!filter.isEmpty()) dialog.setNameFilter(filter);
  StartAt(&dialog, target);
  if (dialog.exec() != QDialog::Accepted) return -2;
  const QString path = dialog.selectedFiles().value(0);
  if (path.isEmpty()) return -2;
  SetTargetPath(target, path);
  return rule == kRuleAc3 ? 1 : dialog.Choice();
}

}  // namespace

int ChooseWavFile(QWidget* owner, QLineEdit* target, const QString& filter, const QString& defaultExtension,
                  bool open, int rule, int defaultChoice, bool demuxedOnly) {
  const int result = RunFileDialog(owner, target, filter, defaultExtension, open, rule, defaultChoice, demuxedOnly);
  // A cancel is reported as -1, the same value as a file accepted with no channel chosen.
  return result == -2 ? -1 : result;
}

bool ChooseFile(QWidget* owner, QLineEdit* target, const QString& filter, const QString& defaultExtension,
                bool open) {
  // Any accepted path counts as success; with kRuleNone the choice is not used.
  return RunFileDialog(owner, target, filter, defaultExtension, open, kRuleNone, 0, false) != -2;
}

namespace {
// The one list behind both the file filter and IsSourceFileName, so the two always agree.
constexpr const char* kSourceExtensions[] = {"ac3", "eac3", "ec3", "wav", "vob", "mkv", "mka",
                                             "mp4", "m4a", "mov", "ts",   "m2ts", "mts"};
}  // namespace

QString SourceFileFilter() {
  QString patterns;
  // Builds "*.ac3 *.eac3 ... *.mts", separated by spaces, without a leading space.
  for (const char* ext : kSourceExtensions) patterns += (patterns.isEmpty() ? "*." : " *.") + QString(ext);
  return Tr("Audio and video sources") + " (" + patterns + ");;" + Tr("All files") + " (*)";
}

bool IsSourceFileName(const QString& path) {
  // Only the last suffix is compared, in lower case, so "clip.MKV" matches and "a.wav.bak" does
  // not.
  const QString suffix = QFileInfo(path).suffix().toLower();
  for (const char* ext : kSourceExtensions)
    if (suffix == QLatin1String(ext)) return true;
  return false;
}

bool ChooseFolder(QWidget* owner, QLineEdit* target, const QString& defaultFolder) {
  QString start = TargetPath(target);
  if (start.isEmpty()) start = defaultFolder;
  CFolderDialog dialog(QString(), start, owner);
  if (dialog.Run() != 1) return false;
  // The stored folder always ends in a slash, as given by EnsureTrailingSlash.
  SetTargetPath(target, QString::fromStdString(EnsureTrailingSlash(dialog.Path().toStdString())));
  return true;
}

}  // namespace fx::gui
