// The Demux and Create AC-3 dialogs driven through their widgets: the file,
// folder and save dialogs answered as a user would, jobs run in the progress
// dialog, and the files they write checked (ffprobe reads the AC-3 output).
// First: the AC-3 test helpers have a member named "slots", a Qt keyword.
#include "wbcreate_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "ferrox/gui/create_dialog.h"
#include "ferrox/gui/create_preprocess_page.h"
#include "ferrox/gui/create_sources_page.h"
#include "ferrox/gui/demux_dialog.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/file_dialogs.h"
#include "ferrox/gui/progress_dialog.h"
#include "ferrox/gui/settings.h"
#include "ferrox/gui/workbench_jobs.h"
#include "ferrox/test/files.h"
#include "ferrox/test/media.h"
#include "ferrox/workbench/demux.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

namespace wb = fx::workbench;
using namespace fx::workbench::test;
using fx::gui::test::Find;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Polls the active modal window until `answer` takes it (returns true); a
// window still open after 60 s is rejected so that a failing test ends.
void WhenModal(std::function<bool(QWidget*)> answer) {
  auto* timer = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, started] {
    QWidget* modal = QApplication::activeModalWidget();
    bool done = modal && answer(modal);
    if (!done && started->elapsed() > 60000) {
      ADD_FAILURE() << "modal window not answered";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      done = true;
    }
    if (done) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// Answers the next file dialog with `path` (and a channel of its drop-down)
// once it has shown for a moment (its folder loads in the background and
// would put back the selection it started with); a refused answer is
// given again on the next tick.
void AnswerFile(const std::string& path, int channelIndex = -1) {
  auto shown = std::make_shared<QElapsedTimer>();
  WhenModal([path, channelIndex, shown](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return false;
    if (!shown->isValid()) shown->start();
    if (shown->elapsed() < 300) return false;
    // Typed into the name field (selectFile leaves a focused field alone).
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return false;
    name->setText(Q(path));
    if (auto* x = qobject_cast<CXFileDialog*>(dialog)) {
      x->OnSelectionChanged(Q(path));
      if (channelIndex >= 0) x->ChannelBox()->setCurrentIndex(channelIndex);
    }
    static_cast<QDialog*>(dialog)->accept();
    return !dialog->isVisible();
  });
}

// Closes the progress dialog once its job has ended; `log` gets its log.
void CloseProgressWhenDone(QString* log, bool* success) {
  WhenModal([log, success](QWidget* w) {
    auto* progress = qobject_cast<ProgressDialog*>(w);
    if (!progress || !progress->Finished()) return false;
    *log = progress->LogText();
    *success = progress->findChild<QMessageBox*>("progressMessage") == nullptr;
    for (auto* box : progress->findChildren<QMessageBox*>()) box->close();
    Find<QPushButton>(progress, kIdProgressButton)->click();
    return true;
  });
}

// ---------------------------------------------------------------- Demux

TEST(DemuxDialogTest, SplitsASurroundStreamIntoSixNamedWavFiles) {
  const std::string dir = TempFolder("gui_demux");
  const std::string source = dir + "/film.ac3";
  fx::ac3::test::WriteFile(source, MakeAc3(7, 1, 48000, 448, 1.0));
  const std::string out = dir + "/out";
  const QString settingsFile = Q(dir + "/settings.ini");
  SettingsStore store(MakeFileKeySecretStore(Q(dir + "/proxy.key")), settingsFile);
  Settings settings = store.Load();

  DemuxDialog dialog(&settings, &store);
  dialog.show();
  auto* start = Find<QPushButton>(&dialog, kIdDemuxStart);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_FALSE(Find<QWidget>(&dialog, kIdDemuxChannels)->isEnabled());

  AnswerFile(source);
  Find<QPushButton>(&dialog, kIdDemuxChooseSource)->click();
  ASSERT_TRUE(dialog.SourceValid());
  EXPECT_EQ(Find<CFilteredEdit>(&dialog, kIdDemuxPrefix)->text(), "film/channel");  // the source's name as folder
  EXPECT_EQ(Find<QLabel>(&dialog, kIdDemuxSampleName)->text(), "film/channel[left].wav");
  EXPECT_EQ(Find<QLabel>(&dialog, kIdDemuxFrequency)->text(), "48000 Hz");
  EXPECT_FALSE(Find<QLabel>(&dialog, kIdDemuxDuration)->text().trimmed().isEmpty());
  for (int id = 1166; id <= 1171; ++id) EXPECT_TRUE(Find<QCheckBox>(&dialog, std::to_string(id).c_str())->isEnabled());
  EXPECT_FALSE(start->isEnabled());  // no folder yet

  std::filesystem::create_directories(out);
  AnswerFile(out);
  Find<QPushButton>(&dialog, kIdDemuxChooseFolder)->click();
  EXPECT_EQ(Find<CPathEdit>(&dialog, kIdDemuxFolder)->GetPath(), Q(out + "/"));
  EXPECT_EQ(store.Load().demuxOutPath, Q(out + "/"));  // saved as "demuxOutPath"
  ASSERT_TRUE(start->isEnabled());

  QString log;
  bool success = false;
  CloseProgressWhenDone(&log, &success);
  start->click();
  EXPECT_TRUE(success) << log.toStdString();
  EXPECT_TRUE(log.contains("Done")) << log.toStdString();

  const std::vector<std::string> expected = {
      "film/channel[center].wav",         "film/channel[left surround].wav", "film/channel[left].wav",
      "film/channel[lfe].wav",            "film/channel[right surround].wav", "film/channel[right].wav"};
  ASSERT_EQ(ListFiles(out), expected);
  size_t length = 0;
  for (const std::string& name : expected) {
    int rate = 0, channels = 0;
    const auto samples = ReadWav16(out + "/" + name, &rate, &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 1);
    EXPECT_GE(samples.size(), 47000u) << name;  // about one second
    if (length == 0) length = samples.size();
    EXPECT_EQ(samples.size(), length) << name;
  }

  // Start again: the files exist, so the overwrite question comes; No runs nothing.
  bool asked = false;
  WhenModal([&asked](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || box->objectName() != "demuxOverwrite") return false;
    asked = true;
    box->button(QMessageBox::No)->click();
    return true;
  });
  start->click();
  EXPECT_TRUE(asked);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(DemuxDialogTest, ChannelBoxesFollowTheStreamAndBadSourcesAreRefused) {
  const std::string dir = TempFolder("gui_demux_masks");
  const struct {
    int acmod, lfe;
    uint32_t mask;
  } cases[] = {{1, 0, wb::kChannelLeft},
               {2, 1, wb::kChannelLeft | wb::kChannelRight | wb::kChannelLfe},
               {6, 0, wb::kChannelLeft | wb::kChannelRight | wb::kChannelLeftSurround | wb::kChannelRightSurround}};
  DemuxDialog dialog(nullptr, nullptr);
  dialog.show();
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/s" + std::to_string(n++) + ".ac3";
    fx::ac3::test::WriteFile(path, MakeAc3(c.acmod, c.lfe, 48000, 192, 0.2));
    AnswerFile(path);
    Find<QPushButton>(&dialog, kIdDemuxChooseSource)->click();
    ASSERT_TRUE(dialog.SourceValid());
    EXPECT_EQ(dialog.ChosenMask(), c.mask);
    for (int i = 0; i < 6; ++i) {
      auto* box = Find<QCheckBox>(&dialog, std::to_string(1166 + i).c_str());
      const bool present = (c.mask & wb::kChannelOrder[i]) != 0;
      EXPECT_EQ(box->isEnabled(), present) << c.acmod << " box " << i;
      if (!present) {
        EXPECT_FALSE(box->isChecked());
      }
    }
  }
  EXPECT_EQ(Find<CFilteredEdit>(&dialog, kIdDemuxPrefix)->text(), "s0/channel");  // a prefix with a folder is kept

  // A file that is no AC-3 stream: the source cleared, Start off (and the
  // error box answered when it shows).
  const std::string junk = dir + "/junk.ac3";
  fx::ac3::test::WriteFile(junk, fx::ac3::test::Bytes(4096, 0x55));
  WhenModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || box->objectName() != "demuxSourceError") return false;
    box->accept();
    return true;
  });
  AnswerFile(junk);
  Find<QPushButton>(&dialog, kIdDemuxChooseSource)->click();
  EXPECT_FALSE(dialog.SourceValid());
  EXPECT_TRUE(Find<CPathEdit>(&dialog, kIdDemuxSource)->GetPath().isEmpty());
  EXPECT_FALSE(Find<QPushButton>(&dialog, kIdDemuxStart)->isEnabled());

  // The prefix refuses the characters file systems or shells trip over.
  auto* prefix = Find<CFilteredEdit>(&dialog, kIdDemuxPrefix);
  prefix->clear();
  QTest::keyClicks(prefix, "a:b*c?d\"e");
  EXPECT_EQ(prefix->text(), "abcde");
  EXPECT_EQ(Find<QLabel>(&dialog, kIdDemuxSampleName)->text(), "abcde[left].wav");
}

// A VOB with two AC-3 tracks dropped on the source field: the drop-down
// lists them, the channel boxes, frequency and duration follow the chosen
// track, and Start splits that track.
TEST(DemuxDialogTest, SplitsTheTrackChosenInTheDropDown) {
  const std::string dir = TempFolder("gui_demux_tracks");
  const std::string vob = fx::test::MakeTwoAc3Vob(dir + "/", 1.0);
  ASSERT_FALSE(vob.empty());
  DemuxDialog dialog(nullptr, nullptr);
  dialog.show();
  auto* chooser = Find<QWidget>(&dialog, kIdDemuxTrack);
  EXPECT_FALSE(chooser->isVisible());
  EXPECT_TRUE(fx::gui::test::DropFile(Find<CPathEdit>(&dialog, kIdDemuxSource), Q(vob)));
  ASSERT_TRUE(dialog.SourceValid());
  EXPECT_TRUE(chooser->isVisible());
  auto* box = chooser->findChild<QComboBox*>();
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), "0: AC-3 5.1(side)");
  EXPECT_EQ(box->itemText(1).toStdString(), "1: AC-3 stereo");
  EXPECT_EQ(dialog.ChosenMask(), wb::kAllChannels);
  EXPECT_EQ(Find<QLabel>(&dialog, kIdDemuxDuration)->text().trimmed().isEmpty(), false);

  box->setCurrentIndex(1);
  emit box->activated(1);
  EXPECT_EQ(dialog.Track(), 1);
  EXPECT_EQ(dialog.ChosenMask(), wb::kChannelLeft | wb::kChannelRight);
  EXPECT_EQ(Find<QLabel>(&dialog, kIdDemuxFrequency)->text(), "48000 Hz");

  const std::string out = dir + "/out";
  std::filesystem::create_directories(out);
  dialog.FolderChosen(Q(out));
  QString log;
  bool success = false;
  CloseProgressWhenDone(&log, &success);
  Find<QPushButton>(&dialog, kIdDemuxStart)->click();
  EXPECT_TRUE(success) << log.toStdString();
  EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"two_ac3/channel[left].wav", "two_ac3/channel[right].wav"}));
}

// ---------------------------------------------------------------- Create

struct Probe {
  std::string text;
  bool Has(const std::string& line) const { return text.find(line + "\n") != std::string::npos; }
};

Probe FfProbe(const std::string& path) {
  Probe p;
  EXPECT_EQ(RunShell("ffprobe -v error -show_entries stream=channel_layout,sample_rate,bit_rate,channels "
                     "-of default=nw=1 " + Quote(path), &p.text), 0);
  return p;
}

void RunCreate(CreateDialog& dialog, QString* log) {
  bool success = false;
  CloseProgressWhenDone(log, &success);
  Find<QPushButton>(&dialog, kIdCreateStart)->click();
  EXPECT_TRUE(success) << log->toStdString();
}

TEST(CreateDialogTest, EncodesSixMonoSourcesThenAStereoPairInTheSameDialog) {
  const std::string dir = TempFolder("gui_create");
  const char* names[6] = {"l", "c", "r", "ls", "rs", "lfe"};
  std::string paths[6];
  for (int i = 0; i < 6; ++i) {
    paths[i] = dir + "/" + names[i] + ".wav";
    WriteWav16(paths[i], 44100, 1, Tone(200.0 + 100 * i, 44100, 44100, 8000));  // 1 s at 44.1 kHz
  }
  const std::string pair = dir + "/pair.wav";
  WriteWav16(pair, 48000, 2, Interleave({Tone(440, 48000, 96000, 8000), Tone(660, 48000, 96000, 8000)}));

  CreateDialog dialog;
  dialog.show();
  auto* page = dialog.SourcesPage();
  auto* start = Find<QPushButton>(&dialog, kIdCreateStart);
  auto* mode = Find<QComboBox>(&dialog, kIdCreateMode);
  auto* bitRate = Find<QComboBox>(&dialog, kIdCreateBitRate);
  auto* type = Find<QComboBox>(page, kIdSourcesType);
  EXPECT_EQ(mode->currentIndex(), 0);
  EXPECT_EQ(bitRate->currentText(), "56 kbit/s");
  EXPECT_EQ(Find<QComboBox>(&dialog, kIdCreateSampleRate)->currentText(), "48000 Hz");
  EXPECT_FALSE(start->isEnabled());

  // PCM Mono, 3/2 with LFE: one file per channel through each slot's "...".
  type->setCurrentIndex(static_cast<int>(wb::SourceType::kPcmMono));
  mode->setCurrentIndex(static_cast<int>(wb::Ac3Mode::kThreeTwo));
  EXPECT_EQ(bitRate->currentText(), "224 kbit/s");  // raised to the mode's lowest
  auto* lfeBox = Find<QCheckBox>(page, kIdSourceLabels[5]);
  EXPECT_TRUE(lfeBox->isEnabled());
  EXPECT_TRUE(lfeBox->isChecked()) << "3/2 comes with its LFE";
  EXPECT_TRUE(Find<QWidget>(page, kIdSourcePaths[5])->isEnabled());
  for (int i = 0; i < 6; ++i) {
    AnswerFile(paths[i]);
    Find<QPushButton>(page, kIdSourceBrowse[i])->click();
    EXPECT_EQ(Find<CPathEdit>(page, kIdSourcePaths[i])->GetPath(), Q(paths[i])) << names[i];
  }
  EXPECT_FALSE(start->isEnabled());  // no output yet
  EXPECT_EQ(Find<QLabel>(&dialog, kIdCreateDuration)->text(), "0:01");
  bitRate->setCurrentIndex(bitRate->findText("448 kbit/s"));

  const std::string out1 = dir + "/surround";
  AnswerFile(out1);
  Find<QPushButton>(&dialog, kIdCreateChooseOutput)->click();
  EXPECT_EQ(Find<QLineEdit>(&dialog, kIdCreateOutput)->text(), Q(out1 + ".ac3"));  // the output-name rule
  ASSERT_TRUE(start->isEnabled());
  QString log;
  RunCreate(dialog, &log);
  Probe p = FfProbe(out1 + ".ac3");
  EXPECT_TRUE(p.Has("channel_layout=5.1(side)")) << p.text;
  EXPECT_TRUE(p.Has("channels=6")) << p.text;
  EXPECT_TRUE(p.Has("sample_rate=48000")) << p.text;
  EXPECT_TRUE(p.Has("bit_rate=448000")) << p.text;

  // The dialog stays open: PCM Stereo, Stereo mode, the right channel chosen
  // for L swaps the pair.
  type->setCurrentIndex(static_cast<int>(wb::SourceType::kPcmStereo));
  mode->setCurrentIndex(static_cast<int>(wb::Ac3Mode::kStereo));
  EXPECT_FALSE(lfeBox->isChecked());
  EXPECT_FALSE(Find<QPushButton>(page, kIdSourceBrowse[2])->isVisibleTo(page));  // R's "..." hidden for pairs
  AnswerFile(pair, 1);  // "Right channel"
  Find<QPushButton>(page, kIdSourceBrowse[0])->click();
  EXPECT_EQ(Find<CPathEdit>(page, kIdSourcePaths[0])->GetPath(), Q(pair + " [Rc]"));
  EXPECT_EQ(Find<CPathEdit>(page, kIdSourcePaths[2])->GetPath(), Q(pair + " [Lc]"));
  EXPECT_EQ(Find<QLabel>(&dialog, kIdCreateDuration)->text(), "0:02");
  const std::string out2 = dir + "/pair.AC3";
  AnswerFile(out2);
  Find<QPushButton>(&dialog, kIdCreateChooseOutput)->click();
  EXPECT_EQ(Find<QLineEdit>(&dialog, kIdCreateOutput)->text(), Q(out2));  // ".AC3" stays
  ASSERT_TRUE(start->isEnabled());
  RunCreate(dialog, &log);
  p = FfProbe(out2);
  EXPECT_TRUE(p.Has("channel_layout=stereo")) << p.text;
  EXPECT_TRUE(p.Has("bit_rate=448000")) << p.text;
}

TEST(CreateDialogTest, DemuxedTypeFindsTheOtherChannelsFromTheLeftFile) {
  const std::string dir = TempFolder("gui_create_demuxed");
  for (const char* name : {"left", "center", "right", "left surround", "right surround", "lfe"})
    WriteWav16(dir + "/take[" + name + "].wav", 48000, 1, Tone(300, 48000, 4800, 6000));
  CreateDialog dialog;
  dialog.show();
  auto* page = dialog.SourcesPage();
  Find<QComboBox>(&dialog, kIdCreateMode)->setCurrentIndex(static_cast<int>(wb::Ac3Mode::kThreeTwo));
  Find<QComboBox>(page, kIdSourcesType)->setCurrentIndex(static_cast<int>(wb::SourceType::kDemuxed));
  for (int i = 1; i < 6; ++i)
    EXPECT_FALSE(Find<QPushButton>(page, kIdSourceBrowse[i])->isVisibleTo(page)) << kIdSourceBrowse[i];
  AnswerFile(dir + "/take[left].wav");
  Find<QPushButton>(page, kIdSourceBrowse[0])->click();
  EXPECT_EQ(Find<CPathEdit>(page, kIdSourcePaths[4])->GetPath(), Q(dir + "/take[right surround].wav"));
  EXPECT_EQ(Find<CPathEdit>(page, kIdSourcePaths[5])->GetPath(), Q(dir + "/take[lfe].wav"));
  EXPECT_EQ(dialog.Settings().sources.valid, (std::array<bool, 6>{true, true, true, true, true, true}));
}

// An existing output is replaced only after a Yes; No runs nothing, and an
// aborted run keeps the older file with no partial file left beside it.
TEST(CreateDialogTest, AsksBeforeReplacingAndAnAbortKeepsTheOlderFile) {
  const std::string dir = TempFolder("gui_create_replace");
  const std::string source = dir + "/long.wav";
  WriteWav16(source, 48000, 1, Tone(440, 48000, 48000 * 240, 8000));  // 4 min: time to abort
  const std::string output = dir + "/old.ac3";
  const std::string older = "an older file, not AC-3";
  ASSERT_TRUE(fx::test::WriteFile(output, older.data(), older.size()));

  CreateDialog dialog;
  dialog.show();
  Find<QComboBox>(dialog.SourcesPage(), kIdSourcesType)->setCurrentIndex(static_cast<int>(wb::SourceType::kPcmMono));
  dialog.SourcesPage()->SlotChosen(wb::kChannelLeft, Q(source), 0);
  dialog.OutputChosen(Q(output));
  auto* start = Find<QPushButton>(&dialog, kIdCreateStart);
  ASSERT_TRUE(start->isEnabled());
  auto folder = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = folder();

  // No: nothing runs.
  QString asked;
  bool progressShown = false;
  WhenModal([&](QWidget* w) {
    if (qobject_cast<ProgressDialog*>(w)) progressShown = true;
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return progressShown;
    asked = box->text();
    box->button(QMessageBox::No)->click();
    return true;
  });
  start->click();
  EXPECT_EQ(asked, Q("File '" + output + "' already exists.\n\nDo you want to overwrite it?"));
  EXPECT_FALSE(progressShown);
  EXPECT_EQ(fx::test::ReadText(output), older);

  // Yes, then Abort while it encodes: the older file stays, no partial.
  asked.clear();
  bool aborted = false;
  WhenModal([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && asked.isEmpty()) {
      asked = box->text();
      box->button(QMessageBox::Yes)->click();
      return false;
    }
    auto* progress = qobject_cast<ProgressDialog*>(w);
    if (!progress) return false;
    if (!aborted) {
      aborted = true;
      Find<QPushButton>(progress, kIdProgressButton)->click();  // Abort
      return false;
    }
    if (!progress->Finished()) return false;
    EXPECT_TRUE(progress->Aborted());
    for (auto* box : progress->findChildren<QMessageBox*>()) box->close();
    Find<QPushButton>(progress, kIdProgressButton)->click();  // Close
    return true;
  });
  start->click();
  EXPECT_FALSE(asked.isEmpty());
  EXPECT_TRUE(aborted);
  EXPECT_EQ(fx::test::ReadText(output), older);
  EXPECT_EQ(folder(), before) << "no partial file is left";
}

// The delay and silence edits of the Preprocess page take a sign, as the
// Decoder page's do; a run takes a negative time as none.
TEST(CreateDialogTest, PreprocessTimesTakeASign) {
  CreateDialog dialog;
  dialog.show();
  struct Case {
    int id;
    const char* typed;
    const char* shown;
  } cases[] = {
      {kIdPreprocessFrontDelay, "-40", "-40"},    {kIdPreprocessSurroundDelay, "12-", "-12"},
      {kIdPreprocessLfeDelay, "-123456", "-1234"}, {kIdPreprocessAtStart, "-1.5", "-1.5"},
      {kIdPreprocessAfterEnd, "2.25", "2.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto* edit = Find<CNumericEdit>(&dialog, c.id);
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.shown);
  }
  const wb::PreprocessTimes times = dialog.Settings().times;
  EXPECT_EQ(times.frontDelayMs, -40);
  EXPECT_EQ(times.surroundDelayMs, -12);
  EXPECT_EQ(times.lfeDelayMs, -1234);
  EXPECT_EQ(times.atStartHundredths, -150);
  EXPECT_EQ(times.afterEndHundredths, 225);
}

// Names that differ only in letter case are different files: choosing the
// second after the first takes it.
TEST(CreateDialogTest, SourcePathsCompareWithTheirLetterCase) {
  const std::string dir = TempFolder("gui_create_case");
  WriteWav16(dir + "/st60.wav", 48000, 1, Tone(440, 48000, 48000, 8000));       // 1 s
  WriteWav16(dir + "/ST60.WAV", 48000, 1, Tone(440, 48000, 48000 * 3, 8000));   // 3 s
  CreateDialog dialog;
  dialog.show();
  auto* page = dialog.SourcesPage();
  Find<QComboBox>(page, kIdSourcesType)->setCurrentIndex(static_cast<int>(wb::SourceType::kPcmMono));
  struct Step {
    const char* name;
    const char* duration;
  } steps[] = {{"/st60.wav", "0:01"}, {"/ST60.WAV", "0:03"}, {"/st60.wav", "0:01"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    page->SlotChosen(wb::kChannelLeft, Q(dir + step.name), 0);
    EXPECT_EQ(page->Sources()[wb::kChannelLeft].path, dir + step.name);
    EXPECT_EQ(Find<QLabel>(&dialog, kIdCreateDuration)->text(), step.duration);
  }
}

// Until the user picks a mode, it follows the sources: six demuxed files
// make "3/2 (5.1 surround)" with its LFE, and the Preprocess page says the
// run adds +3 dB master for it. A mode the user picked stays.
TEST(CreateDialogTest, ModeFollowsTheSourcesUntilTheUserPicksOne) {
  const std::string dir = TempFolder("gui_create_mode");
  for (const char* name : {"left", "center", "right", "left surround", "right surround", "lfe"})
    WriteWav16(dir + "/take[" + name + "].wav", 48000, 1, Tone(300, 48000, 4800, 6000));
  WriteWav16(dir + "/pair.wav", 48000, 2, Interleave({Tone(440, 48000, 4800, 8000), Tone(660, 48000, 4800, 8000)}));
  CreateDialog dialog;
  dialog.show();
  auto* page = dialog.SourcesPage();
  auto* mode = Find<QComboBox>(&dialog, kIdCreateMode);
  auto* type = Find<QComboBox>(page, kIdSourcesType);
  auto* note = Find<QLabel>(&dialog, kIdPreprocessMasterBoost);
  EXPECT_EQ(dialog.Mode(), wb::Ac3Mode::kMono);
  EXPECT_FALSE(note->isVisibleTo(dialog.PreprocessPage()));

  type->setCurrentIndex(static_cast<int>(wb::SourceType::kPcmStereo));
  page->SlotChosen(wb::kChannelLeft, Q(dir + "/pair.wav"), 1);
  EXPECT_EQ(dialog.Mode(), wb::Ac3Mode::kStereo);
  EXPECT_FALSE(note->isVisibleTo(dialog.PreprocessPage()));

  type->setCurrentIndex(static_cast<int>(wb::SourceType::kDemuxed));
  page->SlotChosen(wb::kChannelLeft, Q(dir + "/take[left].wav"), 0);
  EXPECT_EQ(dialog.Mode(), wb::Ac3Mode::kThreeTwo);
  EXPECT_TRUE(dialog.Settings().lfe);
  EXPECT_EQ(Find<QComboBox>(&dialog, kIdCreateBitRate)->currentText(), "224 kbit/s");
  EXPECT_TRUE(note->isVisibleTo(dialog.PreprocessPage()));
  EXPECT_EQ(note->text(), "Master +3 dB is added for this mode");

  mode->setCurrentIndex(static_cast<int>(wb::Ac3Mode::kStereo));  // the user's choice
  EXPECT_FALSE(note->isVisibleTo(dialog.PreprocessPage()));
  page->SlotChosen(wb::kChannelLeft, Q(dir + "/take[left].wav"), 0);
  EXPECT_EQ(dialog.Mode(), wb::Ac3Mode::kStereo);
}

TEST(WorkbenchMessagesTest, EveryMessageIsShownTranslatedWithItsValues) {
  // Each template passes the language runtime here, so the test main's
  // missing-translation check sees every workbench message.
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x419));
  for (int32_t i = 0; i < wb::kMessageCount; ++i) {
    const wb::JobMessage message{static_cast<wb::MessageId>(i), {"7", "/x.wav"}};
    const QString shown = TranslateWorkbenchMessage(message);
    EXPECT_NE(shown, Q(wb::FormatMessage(message))) << wb::MessageText(message.id);
    EXPECT_FALSE(shown.contains("%s") || shown.contains("%d")) << shown.toStdString();
  }
  EXPECT_EQ(TranslateWorkbenchMessage({wb::MessageId::kBitRateUnavailable, {"500", "2/2 (L, R, Ls, Rs)"}}),
            QString::fromUtf8("Битрейт 500 кбит/с недоступен для режима 2/2 (L, R, Ls, Rs)"));
  fx::gui::test::UseLanguage(0x409);
}

}  // namespace
}  // namespace fx::gui
