// The Decode/Convert dialog driven through its widgets with the real engine
// and plug-ins: a conversion to MP3 with tags (compared with what the
// console host writes for the same command), an analysis, the control
// states and messages, and the encoder panels.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "ferrox/gui/analysis_dialog.h"
#include "ferrox/gui/convert_dialog.h"
#include "ferrox/gui/convert_pages.h"
#include "ferrox/gui/dynamic_range_box.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/meters.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/progress_dialog.h"
#include "ferrox/test/media.h"
#include "ferrox/workbench/analysis.h"
#include "ferrox/test/ac3_frames.h"
#include "ferrox/test/files.h"
#include "gui_test.h"
#include "sample_ac3.h"

namespace fx::gui {
namespace {

using fx::gui::test::Find;
using fx::gui::test::kLongestGuiPauseMs;
using fx::gui::test::LoopGapMeter;
using fx::gui::test::WaitFor;

// Answers the next file dialog with `path`: types it and accepts, again
// every 100 ms while that dialog stays open.
void AnswerFileDialog(const QString& path) {
  auto* poll = new QTimer;
  poll->setInterval(100);
  auto target = std::make_shared<QPointer<QFileDialog>>();
  auto answered = std::make_shared<bool>(false);
  QObject::connect(poll, &QTimer::timeout, [poll, path, target, answered] {
    if (!*answered) *target = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QFileDialog* dialog = *target;
    if (!dialog || !dialog->isVisible()) {
      if (*answered) {
        poll->stop();
        poll->deleteLater();
      }
      return;
    }
    *answered = true;
    // As a user types it: the full path into the file name field.
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
    else dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll->start();
}

// The visible message box (null when none).
QMessageBox* VisibleBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// Waits for a message box, returns its text and presses `button`.
QString AnswerBox(QMessageBox::StandardButton button = QMessageBox::Ok) {
  QMessageBox* box = nullptr;
  if (!WaitFor([&] { return (box = VisibleBox()) != nullptr; }, 20000)) return QString();
  const QString text = box->text();
  box->button(button)->click();
  WaitFor([&] { return VisibleBox() == nullptr; });
  return text;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ffprobe's answer for the first audio stream and the format tags.
std::map<std::string, std::string> Probe(const std::string& path) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                      "stream=sample_rate,bit_rate,channels,codec_name:format_tags", "-of",
                      "default=noprint_wrappers=1", QString::fromStdString(path)});
  p.waitForFinished(30000);
  std::map<std::string, std::string> values;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    const int eq = line.indexOf('=');
    if (eq > 0) values[line.left(eq).toLower().toStdString()] = line.mid(eq + 1).toStdString();
  }
  return values;
}

int IndexOfEncoder(const ModuleLists& lists, const char* name) {
  for (size_t i = 0; i < lists.encoders.size(); ++i)
    if (QString::fromStdString(lists.encoders[i].name).compare(name, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

class ConvertDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fx::gui::test::TestFolder() + "convert/";
    std::filesystem::create_directories(dir_);
    fx::gui::test::WriteSurroundAc3(dir_ + "film.ac3", 40);
  }
  void SetUp() override {
    ASSERT_TRUE(StartEngine(lists_));
    ConvertDialog::SetPreviewHook(nullptr);
  }
  void TearDown() override { StopEngine(lists_); }

  // Opens the source through "..." (1002) and its file dialog.
  static void ChooseSource(ConvertDialog& dialog, const std::string& path) {
    AnswerFileDialog(QString::fromStdString(path));
    QTest::mouseClick(Find<QPushButton>(&dialog, kIdConvertChooseSource), Qt::LeftButton);
  }

  static std::string dir_;
  ModuleLists lists_;
};
std::string ConvertDialogTest::dir_;

TEST_F(ConvertDialogTest, ConvertsToMp3WithTagsLikeTheConsoleHost) {
  const std::string output = dir_ + "film.mp3";
  std::filesystem::remove(output);
  ConvertDialog dialog(lists_);
  dialog.show();
  auto* start = Find<QPushButton>(&dialog, kIdConvertStart);
  EXPECT_FALSE(start->isEnabled());

  ChooseSource(dialog, dir_ + "film.ac3");
  ASSERT_TRUE(dialog.SourceValid());
  EXPECT_EQ(Find<QLabel>(&dialog, kIdOverviewSampleRate)->text(), "48 kHz");
  EXPECT_EQ(Find<QLabel>(&dialog, kIdOverviewBitRate)->text(), "448 kbit/s");
  EXPECT_EQ(Find<QLabel>(&dialog, kIdOverviewChannels)->text(), "3/2 + LFE (5.1)");
  EXPECT_TRUE(Find<QLabel>(&dialog, kIdOverviewDuration)->text().contains(":"));  // clock form

  // Mix: "Stereo Speakers" writes its coefficients into the Decoder page and locks it.
  Find<QComboBox>(&dialog, kIdMixerProfile)->setCurrentIndex(3);
  EXPECT_EQ(Find<QLineEdit>(&dialog, kIdDecoderLeft[0])->text(), "0.4142");
  EXPECT_FALSE(Find<QLineEdit>(&dialog, kIdDecoderLeft[0])->isEnabled());

  // Encoder: Loudex at 192 kbit/s.
  const int loudex = IndexOfEncoder(lists_, "Loudex");
  ASSERT_GE(loudex, 0);
  Find<QComboBox>(&dialog, kIdEncoderList)->setCurrentIndex(loudex);
  auto* bitrate = Find<QComboBox>(&dialog, kIdEncoderPanelLists[1]);
  ASSERT_TRUE(bitrate->isEnabled());
  const int item = bitrate->findText("192", Qt::MatchStartsWith);
  ASSERT_GE(item, 0) << bitrate->itemText(0).toStdString() << " ... " << bitrate->count();
  bitrate->setCurrentIndex(item);
  const QString description = dialog.Encoder()->Description();
  EXPECT_TRUE(description.contains("192")) << description.toStdString();

  // Output through "..." (1006): the save dialog completes the name with ".mp3".
  AnswerFileDialog(QString::fromStdString(dir_ + "film"));
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdConvertChooseOutput), Qt::LeftButton);
  ASSERT_EQ(dialog.OutputPath().toStdString(), output);
  ASSERT_TRUE(start->isEnabled());

  // Tags, ID3v2 only; a double quote in the title travels as a single quote.
  dialog.OutputTabs()->setCurrentIndex(1);
  Find<QCheckBox>(&dialog, kIdTagEnable)->setChecked(true);
  QTest::keyClicks(Find<QLineEdit>(&dialog, kIdTagTitle), "The \"Big\" Night");
  QTest::keyClicks(Find<QLineEdit>(&dialog, kIdTagArtist), "Anna Petrova");
  QTest::keyClicks(Find<QLineEdit>(&dialog, kIdTagYear), "2009");
  Find<QCheckBox>(&dialog, kIdTagV2)->setChecked(true);

  LoopGapMeter gaps;
  QTest::mouseClick(start, Qt::LeftButton);
  ProgressDialog* progress = dialog.ConversionProgress();
  ASSERT_NE(progress, nullptr);
  bool finished = false, success = false;
  QObject::connect(&dialog, &ConvertDialog::conversionFinished, [&](bool ok) {
    finished = true;
    success = ok;
  });
  ASSERT_TRUE(WaitFor([&] { return finished; }, 180000));
  std::printf("GUI conversion of 40 s of 5.1 AC-3 to MP3: %lld ms; longest gap between event-loop turns: %lld ms\n",
              static_cast<long long>(gaps.Elapsed()), static_cast<long long>(gaps.Longest()));
  EXPECT_LE(gaps.Longest(), kLongestGuiPauseMs);
  ASSERT_TRUE(success) << progress->LogText().toStdString();
  EXPECT_TRUE(progress->LogText().contains("Completed ;-)"));
  QTest::mouseClick(Find<QPushButton>(progress, kIdProgressButton), Qt::LeftButton);  // Close
  ASSERT_TRUE(WaitFor([&] { return dialog.ConversionProgress() == nullptr; }));

  // The encoder page shows the same settings as before the job.
  EXPECT_EQ(bitrate->currentIndex(), item);
  EXPECT_EQ(dialog.Encoder()->Description(), description);

  const auto probe = Probe(output);
  EXPECT_EQ(probe.at("codec_name"), "mp3");
  EXPECT_EQ(probe.at("sample_rate"), "48000");  // the source's rate
  EXPECT_EQ(probe.at("bit_rate"), "192000");
  EXPECT_EQ(probe.at("channels"), "2");
  EXPECT_EQ(probe.at("tag:title"), "The 'Big' Night");
  EXPECT_EQ(probe.at("tag:artist"), "Anna Petrova");
  EXPECT_EQ(probe.at("tag:date"), "2009");

  // The console host writes the same file for the same command.
  auto command = dialog.ConversionCommand();
  ASSERT_TRUE(command.has_value());
  const std::string consoleOutput = dir_ + "console.mp3";
  const std::string from = "-o |" + output + "|";
  const size_t at = command->find(from);
  ASSERT_NE(at, std::string::npos) << *command;
  command->replace(at, from.size(), "-o |" + consoleOutput + "|");
  QProcess corvex;
  // The console host is only the peer here: its own leak checks belong to its tests.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  corvex.setProcessEnvironment(env);
  corvex.start(FX_CORVEX_PROGRAM, {"--string", QString::fromStdString(*command)});
  ASSERT_TRUE(corvex.waitForFinished(180000));
  EXPECT_EQ(corvex.exitCode(), 0) << corvex.readAllStandardOutput().toStdString()
                                  << corvex.readAllStandardError().toStdString();
  const std::string ours = ReadBytes(output);
  EXPECT_GT(ours.size(), 40u * 192000 / 8 * 9 / 10);
  EXPECT_TRUE(ours == ReadBytes(consoleOutput)) << "GUI and console outputs differ";

  // Start again: the overwrite question; No runs nothing.
  QTimer::singleShot(0, [] { AnswerBox(QMessageBox::No); });
  QTest::mouseClick(start, Qt::LeftButton);
  WaitFor([] { return VisibleBox() == nullptr; });
  EXPECT_EQ(dialog.ConversionProgress(), nullptr);
}

// Start on an untouched dialog writes an audible file for every layout (the
// page starts on the layout's profile); an all-zero custom matrix is named
// before anything runs.
TEST_F(ConvertDialogTest, UntouchedMixIsAudibleAndASilentMatrixIsNamedBeforeStart) {
  struct Case {
    const char* label;
    int acmod, lfeon;
    int profile;
  } cases[] = {{"mono", 1, 0, 3}, {"stereo", 2, 0, 3}, {"3/0", 3, 0, 2}, {"5.1", 7, 1, 2}};
  const int wavry = IndexOfEncoder(lists_, "Wavry");
  ASSERT_GE(wavry, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string source = dir_ + "layout-" + std::to_string(c.acmod) + ".ac3";
    const std::string output = dir_ + "layout-" + std::to_string(c.acmod) + ".wav";
    fx::gui::test::WriteAc3(source, c.acmod, c.lfeon, 1.0);
    std::filesystem::remove(output);
    ConvertDialog dialog(lists_);
    dialog.show();
    Find<QComboBox>(&dialog, kIdEncoderList)->setCurrentIndex(wavry);
    ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(source)));
    EXPECT_EQ(Find<QComboBox>(&dialog, kIdMixerProfile)->currentIndex(), c.profile);
    dialog.SetOutput(QString::fromStdString(output));
    bool finished = false, success = false;
    QObject::connect(&dialog, &ConvertDialog::conversionFinished, [&](bool ok) {
      finished = true;
      success = ok;
    });
    QTest::mouseClick(Find<QPushButton>(&dialog, kIdConvertStart), Qt::LeftButton);
    EXPECT_EQ(VisibleBox(), nullptr) << "no question for an audible mix";
    ASSERT_TRUE(WaitFor([&] { return finished; }, 60000));
    ASSERT_TRUE(success);
    QTest::mouseClick(Find<QPushButton>(dialog.ConversionProgress(), kIdProgressButton), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return dialog.ConversionProgress() == nullptr; }));
    const fx::test::TrackDecode pcm = fx::test::FfmpegDecode(output, 0);
    ASSERT_EQ(pcm.channels.size(), 2u);
    ASSERT_GT(pcm.Samples(), 40000u);
    for (const auto& channel : pcm.channels) {
      double sum = 0.0;
      for (float v : channel) sum += double(v) * v;
      const double rmsDb = 10.0 * std::log10(sum / channel.size() + 1e-30);
      std::printf("%s, untouched mix: output RMS %.1f dBFS\n", c.label, rmsDb);
      EXPECT_GT(rmsDb, -30.0);
    }
  }

  // Custom, every coefficient typed to 0: Start names the silence first; No
  // runs nothing, Yes goes on to the conversion.
  ConvertDialog dialog(lists_);
  dialog.show();
  Find<QComboBox>(&dialog, kIdEncoderList)->setCurrentIndex(wavry);
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
  Find<QComboBox>(&dialog, kIdMixerProfile)->setCurrentIndex(0);
  for (int i = 0; i < 6; ++i) {
    for (QLineEdit* edit : {Find<QLineEdit>(&dialog, kIdDecoderLeft[i]), Find<QLineEdit>(&dialog, kIdDecoderRight[i])}) {
      ASSERT_TRUE(edit->isEnabled());
      edit->selectAll();
      QTest::keyClicks(edit, "0");
    }
  }
  const std::string output = dir_ + "silent.wav";
  std::filesystem::remove(output);
  dialog.SetOutput(QString::fromStdString(output));
  auto* start = Find<QPushButton>(&dialog, kIdConvertStart);
  QString asked;
  QTimer::singleShot(0, [&] { asked = AnswerBox(QMessageBox::No); });
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); }));
  EXPECT_TRUE(asked.startsWith("Every mixing coefficient on the Decoder page is 0")) << asked.toStdString();
  EXPECT_EQ(dialog.ConversionProgress(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(output));
  asked.clear();
  bool finished = false;
  QObject::connect(&dialog, &ConvertDialog::conversionFinished, [&](bool) { finished = true; });
  QTimer::singleShot(0, [&] { asked = AnswerBox(QMessageBox::Yes); });
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); }));
  ASSERT_NE(dialog.ConversionProgress(), nullptr) << "Yes converts as asked";
  ASSERT_TRUE(WaitFor([&] { return finished; }, 60000));
  QTest::mouseClick(Find<QPushButton>(dialog.ConversionProgress(), kIdProgressButton), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return dialog.ConversionProgress() == nullptr; }));
}

TEST_F(ConvertDialogTest, AnalysisShowsMetersGraphsAndWritesTheStatFile) {
  const std::string source = dir_ + "film.ac3";
  std::filesystem::remove(workbench::AnalysisFilePath(source));
  ConvertDialog dialog(lists_);
  dialog.show();
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(source)));
  EXPECT_FALSE(dialog.Analysed());
  auto* report = Find<QComboBox>(&dialog, kIdOverviewReport);
  EXPECT_FALSE(report->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(&dialog, kIdMixerNormaliseMaster)->isEnabled()) << "options need an analysis";

  int outcome = -1;
  QObject::connect(&dialog, &ConvertDialog::analysisFinished, [&](int o) { outcome = o; });
  LoopGapMeter gaps;
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdOverviewAnalyze), Qt::LeftButton);
  ASSERT_NE(dialog.AnalysisProgress(), nullptr);
  EXPECT_EQ(dialog.AnalysisProgress()->objectName(), ControlName(kIdAnalysis));
  ASSERT_TRUE(WaitFor([&] { return outcome >= 0; }, 120000));
  std::printf("GUI analysis of 40 s of 5.1 AC-3: %lld ms; longest gap between event-loop turns: %lld ms\n",
              static_cast<long long>(gaps.Elapsed()), static_cast<long long>(gaps.Longest()));
  EXPECT_LE(gaps.Longest(), kLongestGuiPauseMs);
  ASSERT_EQ(outcome, AnalysisDialog::kSuccess);
  EXPECT_EQ(AnswerBox(), "Completed!");

  ASSERT_TRUE(dialog.Analysed());
  EXPECT_EQ(std::filesystem::file_size(workbench::AnalysisFilePath(source)), workbench::kStatFileSize);
  EXPECT_TRUE(report->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>(&dialog, kIdMixerNormaliseMaster)->isEnabled());
  EXPECT_TRUE(Find<QLabel>(&dialog, kIdOverviewFrames)->text().endsWith(" / 0"));
  // Every channel of the 5.1 source and M are on the meters with real levels.
  auto* meters = dialog.Overview()->Meters();
  for (int bit : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x80}) {
    CMeterSlot* slot = meters->SlotForBit(bit);
    EXPECT_TRUE(slot->isEnabled()) << bit;
    EXPECT_GT(slot->Bar()->First(), 0) << bit;
  }
  // "RMS by Channels", "Levels at max peak", "Levels at max peak sum", then
  // Levels/RMS for M, L, C, R, Ls, Rs, LFE.
  ASSERT_EQ(report->count(), 3 + 2 * 7);
  EXPECT_EQ(report->itemText(3), "Levels [M]");
  report->setCurrentIndex(5);  // "Levels [L]"
  EXPECT_EQ(dialog.Overview()->GraphPointCount(), 1000);
  report->setCurrentIndex(0);
  EXPECT_EQ(dialog.Overview()->GraphPointCount(), 0);

  // Another dialog on the same source shows the saved analysis at once.
  ConvertDialog again(lists_);
  ASSERT_TRUE(again.OpenSource(QString::fromStdString(source)));
  EXPECT_TRUE(again.Analysed());
  EXPECT_EQ(Find<QComboBox>(&again, kIdOverviewReport)->count(), report->count());
  EXPECT_EQ(again.Analysis()->frames, dialog.Analysis()->frames);

  // The loudness beside the meters: the channels and the stereo mix, saved
  // beside the analysis file and shown again with it.
  const QString loudness = Find<QLabel>(&dialog, kIdOverviewLoudness)->text();
  EXPECT_TRUE(Find<QLabel>(&dialog, kIdOverviewLoudness)->isEnabled());
  EXPECT_EQ(loudness.count(" LUFS"), 2) << loudness.toStdString();
  EXPECT_EQ(loudness.count(" dBTP"), 2) << loudness.toStdString();
  EXPECT_TRUE(loudness.contains("Stereo mix")) << loudness.toStdString();
  EXPECT_EQ(Find<QLabel>(&again, kIdOverviewLoudness)->text(), loudness);
  // An analysis file written before the loudness was measured: the levels
  // show, the loudness says it was not measured.
  ASSERT_TRUE(std::filesystem::remove(workbench::LoudnessFilePath(source)));
  ConvertDialog older(lists_);
  ASSERT_TRUE(older.OpenSource(QString::fromStdString(source)));
  EXPECT_TRUE(older.Analysed());
  EXPECT_TRUE(Find<QLabel>(&older, kIdOverviewLoudness)->text().contains("Not measured"));
}

// Broken frames in the analysed stream end the analysis with a warning,
// not a plain "Completed!".
TEST_F(ConvertDialogTest, AnalysisOfABrokenStreamEndsWithAWarning) {
  std::string bytes = ReadBytes(dir_ + "film.ac3");
  for (int tenth = 1; tenth <= 9; ++tenth)  // damage a frame here and there; the sync words stay
    for (size_t i = 0; i < 16; ++i) bytes[bytes.size() * tenth / 10 + 100 + i] ^= 0x5A;
  const std::string source = dir_ + "broken.ac3";
  std::ofstream(source, std::ios::binary) << bytes;
  ConvertDialog dialog(lists_);
  dialog.show();
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(source)));
  int outcome = -1;
  QObject::connect(&dialog, &ConvertDialog::analysisFinished, [&](int o) { outcome = o; });
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdOverviewAnalyze), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return outcome >= 0; }, 120000));
  ASSERT_EQ(outcome, AnalysisDialog::kSuccess);
  ASSERT_TRUE(WaitFor([&] { return VisibleBox() != nullptr; }));
  EXPECT_EQ(VisibleBox()->icon(), QMessageBox::Warning);
  EXPECT_EQ(AnswerBox(), "Completed, but found one or more broken AC3 frames.");
  ASSERT_NE(dialog.Analysis(), nullptr);
  EXPECT_GT(dialog.Analysis()->brokenFrames, 0);
}

// A saved analysis is shown again only while it belongs to the very file:
// one changed since (at the same size), one with a value no analysis writes,
// or a FIFO at its name leave the dialog without analysis; the FIFO is never
// waited for.
TEST_F(ConvertDialogTest, StaleOrNonsensicalStatFilesAreNotShown) {
  const std::string source = dir_ + "stat.ac3";
  const std::string stat = workbench::AnalysisFilePath(source);
  // An analysis file for the source as it is now, spoilt as a case says.
  auto save = [&](const std::function<void(workbench::AnalysisData&)>& spoil) {
    workbench::SourceIdentity id;
    ASSERT_TRUE(workbench::ReadSourceIdentity(source, &id));
    auto d = std::make_unique<workbench::AnalysisData>();
    d->sourcePath = source;
    d->sourceSize = id.size;
    d->sourceMtimeNs = id.mtimeNs;
    d->sourceHeadHash = id.headHash;
    d->sourceTailHash = id.tailHash;
    d->frames = 100;
    for (auto& r : d->results) {
      r.level = r.upperLevel = 0.25;
      r.done = 1;
    }
    spoil(*d);
    ASSERT_TRUE(workbench::SaveAnalysis(*d));
  };
  auto keep = [](workbench::AnalysisData&) {};
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool shown;
  };
  const Case cases[] = {
      {"as analysed", [&] { save(keep); }, true},
      {"modified since", [&] {
         save(keep);
         std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) + std::chrono::seconds(2));
       }, false},
      {"recorded again at the same size and time", [&] {
         save(keep);
         const auto when = std::filesystem::last_write_time(source);
         std::fstream f(source, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(-10, std::ios::end);
         f.put('\x5a');
         f.close();
         std::filesystem::last_write_time(source, when);
       }, false},
      {"frames -5", [&] { save([](workbench::AnalysisData& d) { d.frames = -5; }); }, false},
      {"NaN level", [&] { save([](workbench::AnalysisData& d) { d.results[0].level = std::nan(""); }); }, false},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(stat.c_str(), 0600), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(stat);
    std::filesystem::copy_file(dir_ + "film.ac3", source, std::filesystem::copy_options::overwrite_existing);
    c.prepare();
    ConvertDialog dialog(lists_);
    ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(source)));
    EXPECT_EQ(dialog.Analysed(), c.shown);
    EXPECT_EQ(Find<QComboBox>(&dialog, kIdOverviewReport)->isEnabled(), c.shown);
  }
  std::filesystem::remove_all(stat);
}

TEST_F(ConvertDialogTest, AbortedAnalysisLeavesTheShownResults) {
  // Eight copies of the suite's film back to back: a long stream, written at
  // once, that the analysis cannot finish before the abort.
  const std::string source = dir_ + "long.ac3";
  {
    const std::string film = ReadBytes(dir_ + "film.ac3");
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 8; ++i) out << film;
  }
  std::filesystem::remove(workbench::AnalysisFilePath(source));
  ConvertDialog dialog(lists_);
  dialog.show();
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(source)));
  int outcome = -1;
  QObject::connect(&dialog, &ConvertDialog::analysisFinished, [&](int o) { outcome = o; });
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdOverviewAnalyze), Qt::LeftButton);
  AnalysisDialog* progress = dialog.AnalysisProgress();
  ASSERT_NE(progress, nullptr);
  auto* bar = Find<QProgressBar>(progress, kIdAnalysisBar);
  ASSERT_TRUE(WaitFor([&] { return bar->value() > 0 || outcome >= 0; }, 60000));
  auto* abort = Find<QPushButton>(progress, kIdAnalysisAbort);
  QTest::mouseClick(abort, Qt::LeftButton);
  EXPECT_FALSE(abort->isEnabled()) << "a second press does nothing";
  ASSERT_TRUE(WaitFor([&] { return outcome >= 0; }, 60000));
  EXPECT_EQ(outcome, AnalysisDialog::kAborted);
  EXPECT_EQ(VisibleBox(), nullptr) << "no \"Completed!\" after an abort";
  EXPECT_FALSE(dialog.Analysed());
  EXPECT_EQ(Find<QComboBox>(&dialog, kIdOverviewReport)->count(), 0);
  EXPECT_FALSE(std::filesystem::exists(workbench::AnalysisFilePath(source)));
}

TEST_F(ConvertDialogTest, SourceOutputAndButtonStates) {
  ConvertDialog dialog(lists_);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Ferrox Pro : Convert/Decode AC3");
  auto* preview = Find<QPushButton>(&dialog, kIdConvertPreview);
  auto* start = Find<QPushButton>(&dialog, kIdConvertStart);
  EXPECT_FALSE(preview->isEnabled());
  EXPECT_FALSE(start->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&dialog, kIdOverviewAnalyze)->isEnabled());

  // Not an AC-3 file: the documented box; the source stays invalid.
  const std::string junk = dir_ + "junk.ac3";
  std::ofstream(junk) << "not an AC-3 stream";
  QTimer::singleShot(0, [] {
    EXPECT_EQ(AnswerBox(), "Can't open source file or source is not correct AC3 file!\n\n"
                           "neither an AC-3 stream nor a container with an audio track");
  });
  EXPECT_FALSE(dialog.OpenSource(QString::fromStdString(junk)));
  WaitFor([] { return VisibleBox() == nullptr; });
  EXPECT_FALSE(preview->isEnabled());
  EXPECT_TRUE(Find<QLabel>(&dialog, kIdOverviewSampleRate)->text().isEmpty());

  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
  EXPECT_FALSE(preview->isEnabled()) << "no preview player yet";
  EXPECT_FALSE(start->isEnabled()) << "no output yet";
  EXPECT_TRUE(Find<QPushButton>(&dialog, kIdOverviewAnalyze)->isEnabled());

  // Choosing an encoder gives the output its extension.
  dialog.SetOutput(QString::fromStdString(dir_ + "out.wav"));
  EXPECT_TRUE(start->isEnabled());
  Find<QComboBox>(&dialog, kIdEncoderList)->setCurrentIndex(IndexOfEncoder(lists_, "Wendro"));
  EXPECT_EQ(dialog.OutputPath().toStdString(), dir_ + "out.wma");

  // The preview hook, once set, gets the dialog (and its preview command).
  std::string previewCommand;
  ConvertDialog::SetPreviewHook([&](ConvertDialog& d) { previewCommand = d.PreviewCommand().value_or(""); });
  ConvertDialog withPreview(lists_);
  ASSERT_TRUE(withPreview.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
  auto* previewButton = Find<QPushButton>(&withPreview, kIdConvertPreview);
  ASSERT_TRUE(previewButton->isEnabled());
  QTest::mouseClick(previewButton, Qt::LeftButton);
  EXPECT_EQ(previewCommand.rfind("-i |" + dir_ + "film.ac3| -play -dec |Aurin| -decparam |e:2 L:1:", 0), 0u)
      << previewCommand;
  ConvertDialog::SetPreviewHook(nullptr);

  // Gains the preview hands back land in the gain group, switched on.
  GainValues gains;
  gains.tenths = {35, 0, -20, 10};
  withPreview.TakeGains(gains);
  EXPECT_TRUE(Find<QCheckBox>(&withPreview, kIdMixerGain)->isChecked());
  EXPECT_EQ(Find<QLineEdit>(&withPreview, kIdGainEdit[CGainSliderGroup::kMaster])->text(), "3.5000");
  EXPECT_EQ(Find<QLineEdit>(&withPreview, kIdGainEdit[CGainSliderGroup::kSurround])->text(), "-2.0000");
}

// Gains copied from the preview count without an analysis: the group is
// enabled, its sliders too, and the gain reaches the decoder text; only the
// four output options wait for an analysis.
TEST_F(ConvertDialogTest, CopiedGainsCountWithoutAnAnalysis) {
  const std::string source = dir_ + "gains.ac3";
  std::filesystem::copy_file(dir_ + "film.ac3", source, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(workbench::AnalysisFilePath(source));
  ConvertDialog dialog(lists_);
  dialog.show();
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(source)));
  ASSERT_FALSE(dialog.Analysed());
  auto* gain = Find<QCheckBox>(&dialog, kIdMixerGain);
  EXPECT_TRUE(gain->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(&dialog, kIdMixerNormaliseMaster)->isEnabled());
  const std::string before = dialog.DecoderParams(false);

  GainValues gains;
  gains.tenths = {60, 0, 0, 0};  // master +6 dB
  dialog.TakeGains(gains);
  EXPECT_TRUE(gain->isChecked());
  EXPECT_TRUE(gain->isEnabled());
  EXPECT_TRUE(Find<QLineEdit>(&dialog, kIdGainEdit[CGainSliderGroup::kMaster])->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(&dialog, kIdMixerVoiceNormalise)->isEnabled());
  // Dolby Prologic II's L1 = 1.0, times +10 dB, times the +6 dB master.
  const std::string after = dialog.DecoderParams(false);
  EXPECT_NE(after, before);
  EXPECT_EQ(after.rfind("e:2 L:1:6.309", 0), 0u) << after;
}

// The output rate follows the source until the user picks one (again after
// another encoder is chosen); a rate of the other family is warned about in
// the GUI's words, not the console's.
TEST_F(ConvertDialogTest, OutputRateFollowsTheSourceUntilTheUserPicksOne) {
  const std::string at44 = dir_ + "rate44.ac3";
  fx::gui::test::WriteAc3(at44, 2, 0, 1.0, 44100);
  ConvertDialog dialog(lists_);
  dialog.show();
  auto* encoders = Find<QComboBox>(&dialog, kIdEncoderList);
  auto rate = [&] {
    const std::string params = dialog.Encoder()->ParamString();
    const size_t at = params.find("f:");
    return at == std::string::npos ? std::string() : params.substr(at + 2, params.find(' ', at) - at - 2);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* rate;
  } steps[] = {
      {"Loudex, no source: its default", [&] { encoders->setCurrentIndex(IndexOfEncoder(lists_, "Loudex")); }, "44100"},
      {"a 48 kHz source", [&] { ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3"))); }, "48000"},
      {"a 44.1 kHz source", [&] { ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(at44))); }, "44100"},
      {"Wavry", [&] { encoders->setCurrentIndex(IndexOfEncoder(lists_, "Wavry")); }, "44100"},
      {"the user picks 32000 Hz", [&] {
         auto* rates = Find<QComboBox>(&dialog, kIdEncoderPanelLists[2]);
         rates->setCurrentIndex(rates->findText("32000", Qt::MatchStartsWith));
       }, "32000"},
      {"the picked rate stays for a new source", [&] {
         ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
       }, "32000"},
      {"Loudex again: follows the source", [&] { encoders->setCurrentIndex(IndexOfEncoder(lists_, "Loudex")); }, "48000"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(rate(), step.rate) << dialog.Encoder()->ParamString();
    EXPECT_TRUE(dialog.Encoder()->Description().contains(step.rate) || std::string(step.rate) == rate());
  }

  // Wavry at 44100 Hz for the 48 kHz source: the log warns in the GUI's words.
  encoders->setCurrentIndex(IndexOfEncoder(lists_, "Wavry"));
  auto* rates = Find<QComboBox>(&dialog, kIdEncoderPanelLists[2]);
  rates->setCurrentIndex(rates->findText("44100", Qt::MatchStartsWith));
  ASSERT_EQ(rate(), "44100");
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(at44)));
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
  const std::string output = dir_ + "rate.wav";
  std::filesystem::remove(output);
  dialog.SetOutput(QString::fromStdString(output));
  bool finished = false;
  QObject::connect(&dialog, &ConvertDialog::conversionFinished, [&](bool) { finished = true; });
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdConvertStart), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return finished; }, 120000));
  const QString log = dialog.ConversionProgress()->LogText();
  EXPECT_TRUE(log.contains("48000 -> 44100")) << log.toStdString();
  EXPECT_TRUE(log.contains("Choose the source's rate in the encoder settings.")) << log.toStdString();
  EXPECT_FALSE(log.contains("FIXFREQ")) << log.toStdString();
  QTest::mouseClick(Find<QPushButton>(dialog.ConversionProgress(), kIdProgressButton), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return dialog.ConversionProgress() == nullptr; }));
}

// A file with two audio tracks, dropped on the source field: the drop-down
// lists the tracks (codec, layout, language, title), and the overview, the
// mixer's channels, an earlier analysis and the decoder parameters follow
// the chosen track; an analysis of one track is not shown for the other.
TEST_F(ConvertDialogTest, ContainerTracksAreChosenInTheTrackDropDown) {
  const std::string mkv = fx::test::MakeTwoTrackFile(dir_, "mkv", 1.0);
  ASSERT_FALSE(mkv.empty());
  auto second = std::make_unique<workbench::AnalysisData>();
  ASSERT_EQ(workbench::AnalyzeSource(mkv, second.get(), nullptr, nullptr, 1), workbench::JobResult::kOk);
  ASSERT_TRUE(workbench::SaveAnalysis(*second));

  ConvertDialog dialog(lists_);
  dialog.show();
  auto* chooser = Find<QWidget>(&dialog, kIdConvertTrack);
  EXPECT_FALSE(chooser->isVisible());
  EXPECT_TRUE(fx::gui::test::DropFile(Find<CPathEdit>(&dialog, kIdConvertSource), QString::fromStdString(mkv)));
  ASSERT_TRUE(dialog.SourceValid());
  EXPECT_EQ(dialog.SourcePath().toStdString(), mkv);
  EXPECT_TRUE(chooser->isVisible());
  auto* box = chooser->findChild<QComboBox*>();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), "0: E-AC-3 5.1(side), eng, \"Main\"");
  EXPECT_EQ(box->itemText(1).toStdString(), "1: AC-3 stereo, ger, \"Kommentar\"");
  EXPECT_EQ(dialog.Source().channelMask, 0x3F);
  EXPECT_FALSE(dialog.Analysed());
  EXPECT_NE(dialog.DecoderParams(false).find(" t:0"), std::string::npos);
  // The gain words are read from raw streams only; a track says so.
  EXPECT_EQ(Find<QLabel>(&dialog, kIdOverviewDynamicRange)->text().toStdString(), "Not read for container tracks");

  box->setCurrentIndex(1);
  emit box->activated(1);
  EXPECT_EQ(dialog.Track(), 1);
  EXPECT_EQ(dialog.Source().channelMask, 0x03);
  EXPECT_NEAR(dialog.Source().durationSec, 1.0, 0.05);
  EXPECT_TRUE(dialog.Analysed());
  EXPECT_NE(dialog.DecoderParams(false).find(" t:1"), std::string::npos) << dialog.DecoderParams(false);

  // A raw AC-3 stream has no track list and no t: parameter.
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
  EXPECT_FALSE(chooser->isVisible());
  EXPECT_EQ(dialog.DecoderParams(false).find(" t:"), std::string::npos);
}

// The Overview reads the stream's gain words off the GUI thread (a source
// opened meanwhile takes over); the Decoder page's dynamic range choice goes
// into the conversion command as the decoder's keys.
TEST_F(ConvertDialogTest, OverviewShowsTheGainWordsAndTheDecoderPageChoosesTheirUse) {
  const std::string words = dir_ + "film-words.ac3";
  std::vector<int> rewritten;
  const auto bytes = fx::test::InsertAc3GainWords(fx::test::ReadFile(dir_ + "film.ac3"), [](int) {
    fx::test::Ac3GainWords w;
    w.dynrng[0] = 0xE0;  // -6.02 dB
    w.compr = 0xE0;      // -12.04 dB
    w.dialnorm = 27;
    return w;
  }, &rewritten);
  ASSERT_FALSE(rewritten.empty());
  ASSERT_TRUE(fx::test::WriteFile(words, bytes));

  ConvertDialog dialog(lists_);
  dialog.show();
  int scans = 0;
  QObject::connect(&dialog, &ConvertDialog::gainWordsShown, [&] { ++scans; });
  auto* range = Find<QLabel>(&dialog, kIdOverviewDynamicRange);
  auto* dialogue = Find<QLabel>(&dialog, kIdOverviewDialogue);
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(words)));  // the first scan is stopped
  EXPECT_EQ(range->text(), "Reading the stream...");
  ASSERT_TRUE(WaitFor([&] { return scans == 1; }));
  EXPECT_EQ(range->text(), "dynrng -6.0 dB; compr -12.0 dB");
  // Frames without room for the words keep the encoder's -31 dBFS.
  EXPECT_TRUE(dialogue->text() == "-27 dBFS" || dialogue->text() == "-31..-27 dBFS")
      << dialogue->text().toStdString();
  ASSERT_TRUE(dialog.OpenSource(QString::fromStdString(dir_ + "film.ac3")));
  ASSERT_TRUE(WaitFor([&] { return scans == 2; }));
  EXPECT_EQ(range->text(), "None in the stream");

  // Off by default: the decoder text is what it was before the control.
  dialog.SetOutput(QString::fromStdString(dir_ + "drc.wav"));
  auto* mode = Find<QComboBox>(&dialog, kIdDrcMode);
  auto* cut = Find<QSlider>(&dialog, kIdDrcCut);
  auto* boost = Find<QSlider>(&dialog, kIdDrcBoost);
  auto* target = Find<QSpinBox>(&dialog, kIdDrcTarget);
  EXPECT_EQ(mode->currentIndex(), 0);
  EXPECT_FALSE(cut->isEnabled());
  EXPECT_FALSE(target->isEnabled());
  EXPECT_EQ(dialog.DecoderParams(false).find(" r:"), std::string::npos);
  struct Step {
    std::function<void()> act;
    const char* keys;  // what the decoder text ends with
    bool sliders;
  } steps[] = {
      {[&] { mode->setCurrentIndex(1); }, "S:2:0 r:100 b:100", false},
      {[&] { mode->setCurrentIndex(2); }, "S:2:0 r:100 b:100 h:1", false},
      {[&] { mode->setCurrentIndex(3); cut->setValue(30); boost->setValue(0); }, "S:2:0 r:30 b:0", true},
      {[&] { QTest::mouseClick(Find<QCheckBox>(&dialog, kIdDrcDialogue), Qt::LeftButton); target->setValue(-20); },
       "S:2:0 r:30 b:0 n:-20", true},
      {[&] { mode->setCurrentIndex(0); }, "S:2:0 n:-20", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    step.act();
    const std::string command = dialog.ConversionCommand().value_or("");
    EXPECT_NE(command.find(std::string(step.keys) + "| -enc |"), std::string::npos) << command;
    EXPECT_EQ(cut->isEnabled(), step.sliders);
    EXPECT_EQ(boost->isEnabled(), step.sliders);
  }
  // Custom keeps its values while another mode is on show.
  mode->setCurrentIndex(3);
  EXPECT_EQ(cut->value(), 30);
  EXPECT_EQ(boost->value(), 0);

  // The Mixer page's loudness target goes to the command as -LOUDNESS; the
  // target can be changed only while the box is checked.
  auto* loudness = Find<QCheckBox>(&dialog, kIdMixerLoudness);
  auto* loudnessTarget = Find<QSpinBox>(&dialog, kIdMixerLoudnessTarget);
  EXPECT_FALSE(loudness->isChecked());
  EXPECT_FALSE(loudnessTarget->isEnabled());
  EXPECT_EQ(dialog.ConversionCommand().value_or("").find("-LOUDNESS"), std::string::npos);
  loudness->setChecked(true);
  EXPECT_TRUE(loudnessTarget->isEnabled());
  loudnessTarget->setValue(-23);
  const std::string command = dialog.ConversionCommand().value_or("");
  EXPECT_NE(command.find("| -LOUDNESS |-23| "), std::string::npos) << command;
}

// The choice is kept in the settings file when the dialog closes and shown
// again by the next one.
TEST_F(ConvertDialogTest, DynamicRangeChoiceIsRemembered) {
  const QString ini = QString::fromStdString(dir_ + "remember.ini");
  QFile::remove(ini);
  SettingsStore store(MakeFileKeySecretStore(QString::fromStdString(dir_ + "remember.key")), ini);
  Settings settings = store.Load();
  {
    ConvertDialog dialog(lists_);
    dialog.RememberIn(&settings, &store);
    dialog.show();
    EXPECT_EQ(Find<QComboBox>(&dialog, kIdDrcMode)->currentIndex(), 0);
    Find<QComboBox>(&dialog, kIdDrcMode)->setCurrentIndex(3);
    Find<QSlider>(&dialog, kIdDrcCut)->setValue(80);
    QTest::mouseClick(Find<QCheckBox>(&dialog, kIdDrcDialogue), Qt::LeftButton);
    Find<QSpinBox>(&dialog, kIdDrcTarget)->setValue(-23);
    QTest::mouseClick(Find<QPushButton>(&dialog, kIdConvertExit), Qt::LeftButton);
  }
  Settings loaded = store.Load();
  ConvertDialog again(lists_);
  again.RememberIn(&loaded, &store);
  const DynamicRange shown = again.DecoderValues().dynamicRange;
  EXPECT_EQ(shown.mode, DynamicRangeMode::kCustom);
  EXPECT_EQ(shown.cutPercent, 80);
  EXPECT_EQ(shown.boostPercent, 100);
  EXPECT_EQ(shown.dialogueTarget, -23);
  EXPECT_TRUE(Find<QSlider>(&again, kIdDrcCut)->isEnabled());
}

TEST_F(ConvertDialogTest, EachEncoderDrivesItsOwnPanel) {
  ConvertDialog dialog(lists_);
  auto* encoders = Find<QComboBox>(&dialog, kIdEncoderList);
  ASSERT_EQ(encoders->count(), static_cast<int>(lists_.encoders.size()));
  for (const char* name : {"Wavry", "Loudex", "Wendro"}) {
    SCOPED_TRACE(name);
    const int index = IndexOfEncoder(lists_, name);
    ASSERT_GE(index, 0);
    encoders->setCurrentIndex(index);
    EXPECT_GT(Find<QComboBox>(&dialog, kIdEncoderPanelLists[0])->count(), 0);
    EXPECT_FALSE(Find<QLabel>(&dialog, kIdEncoderPanelLabels[2])->text().isEmpty());
    EXPECT_FALSE(dialog.Encoder()->Description().isEmpty());
    // A setting changed through a list reaches the module's parameter string.
    auto* rates = Find<QComboBox>(&dialog, kIdEncoderPanelLists[2]);
    EXPECT_TRUE(rates->isEnabled());
    ASSERT_GT(rates->count(), 1);
    const std::string before = dialog.Encoder()->ParamString();
    rates->setCurrentIndex(rates->currentIndex() == 0 ? 1 : 0);
    EXPECT_NE(dialog.Encoder()->ParamString(), before);
  }

  // Loudex's Advanced dialog comes through the host services.
  encoders->setCurrentIndex(IndexOfEncoder(lists_, "Loudex"));
  const std::string before = dialog.Encoder()->ParamString();
  auto* poll = new QTimer(&dialog);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll] {
    auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!window) return;
    poll->stop();
    auto* crc = window->findChild<QCheckBox*>("1000");
    ASSERT_NE(crc, nullptr);
    EXPECT_EQ(crc->text(), "CRC Enabled");
    crc->setChecked(!crc->isChecked());
    window->accept();
  });
  poll->start();
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdEncoderAdvanced), Qt::LeftButton);
  EXPECT_NE(dialog.Encoder()->ParamString(), before);
}

}  // namespace
}  // namespace fx::gui
