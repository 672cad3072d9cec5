// The preview player through the real engine, Aurin and the ALSA output on
// ALSA's null device: play, seek, a live gain change, Stop, the end of the
// source and playing again, and closing while it plays; the dynamic range
// group live and handed back.
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ferrox/corvex.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/gain_sliders.h"
#include "ferrox/gui/meters.h"
#include "ferrox/gui/preview_dialog.h"
#include "gui_test.h"
#include "sample_ac3.h"

namespace fx::gui {
namespace {

using fx::gui::test::Find;
using fx::gui::test::kLongestGuiPauseMs;
using fx::gui::test::WaitFor;

class PreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("FERROX_ALSA_DEVICE", "null", 1);
    dir_ = fx::gui::test::TestFolder() + "preview/";
    std::filesystem::create_directories(dir_);
    // The null device plays far faster than real time: 10 s repeated 30
    // times (syncframes stand alone) keep a preview running for seconds.
    fx::gui::test::WriteSurroundAc3(dir_ + "piece.ac3", 10);
    std::ifstream in(dir_ + "piece.ac3", std::ios::binary);
    const std::string piece((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(dir_ + "long.ac3", std::ios::binary);
    for (int i = 0; i < 30; ++i) out << piece;
  }
  void SetUp() override { ASSERT_TRUE(StartEngine(lists_)); }
  void TearDown() override { StopEngine(lists_); }

  // The input the Decode/Convert dialog would hand over: "Stereo Speakers"
  // for the source's channels, no analysis.
  static PreviewInput Input(const std::string& file) {
    PreviewInput in;
    in.source = file;
    EXPECT_EQ(ac3::ProbeAc3Source(file.c_str(), &in.summary), 1);
    in.mixer.channelMask = in.summary.channelMask;
    SelectMixProfile(3, ComputeMixPresets(in.summary.channelMask), &in.page);
    in.page.silences = {"0", "0"};
    return in;
  }

  static double MeanOutput(const std::vector<LevelEntry>& entries) {
    double sum = 0;
    for (const LevelEntry& e : entries) sum += e.output[0] + e.output[1];
    return entries.empty() ? 0 : sum / (2.0 * entries.size());
  }

  static std::string dir_;
  ModuleLists lists_;
};
std::string PreviewTest::dir_;

TEST_F(PreviewTest, PlaySeekLiveGainAndStopWhileTheGuiStaysResponsive) {
  const PreviewInput input = Input(dir_ + "long.ac3");
  CPreviewDialog dialog(input, {});
  dialog.show();
  auto* play = Find<QPushButton>(&dialog, kIdPreviewPlay);
  auto* stop = Find<QPushButton>(&dialog, kIdPreviewStop);
  auto* close = Find<QPushButton>(&dialog, kIdPreviewClose);
  auto* seek = Find<QSlider>(&dialog, kIdPreviewSeek);
  ASSERT_TRUE(play && stop && close && seek);
  EXPECT_FALSE(seek->isEnabled());  // no seeking before playback
  // About 300 s, in tenths.
  EXPECT_EQ(seek->maximum(), static_cast<int>(input.summary.durationSec * 10));
  EXPECT_GT(seek->maximum(), 2900);
  EXPECT_FALSE(stop->isEnabled());

  int ended = -1;
  QObject::connect(&dialog, &CPreviewDialog::playbackEnded, [&](int result) { ended = result; });
  // The longest gap between event-loop turns over the whole preview.
  fx::gui::test::LoopGapMeter gaps;

  QTest::mouseClick(play, Qt::LeftButton);
  ASSERT_TRUE(dialog.IsPlaying());
  EXPECT_TRUE(play->isChecked());
  EXPECT_FALSE(play->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_FALSE(close->isEnabled());
  EXPECT_TRUE(seek->isEnabled());

  // Levels arrive and reach both meters.
  ASSERT_TRUE(WaitFor([&] { return dialog.LevelEntries() >= 5; }));
  ASSERT_TRUE(WaitFor([&] {
    auto lit = [](CLevelMeter* m) {
      for (const auto& c : m->Channels())
        if (c.level > 0) return true;
      return false;
    };
    return lit(dialog.OutputMeter()) && lit(dialog.InputMeter());
  }));

  // A click on the seek bar moves to the click point, not a page towards it.
  QTest::mouseClick(seek, Qt::LeftButton, {}, QPoint(seek->width() / 5, seek->height() / 2));
  EXPECT_NEAR(seek->value(), seek->maximum() / 5, seek->maximum() / 20);

  // Seek to 250 s: the engine's clock and the slider continue from there.
  seek->setValue(2500);
  EXPECT_GE(CORE_GetWrittenTime(), 250000);
  ASSERT_TRUE(WaitFor([&] { return seek->value() >= 2500 && dialog.LevelEntries() > 0; }));
  ASSERT_TRUE(WaitFor([&] {
    auto e = dialog.NewestLevels();
    return e && e->timeMs >= 250000;
  }));

  // A live gain change: the decoder accepts the new text and the levels the
  // engine hands back drop by about 20 dB while the input stays.
  std::vector<LevelEntry> before, after;
  ASSERT_TRUE(WaitFor([&] {
    auto e = dialog.NewestLevels();
    if (e && (before.empty() || before.back().timeMs != e->timeMs)) before.push_back(*e);
    return before.size() >= 4;
  }));
  dialog.GainGroup()->Pair(CGainSliderGroup::kMaster)->SetTenths(-200);
  EXPECT_EQ(dialog.ParamChangesSent(), 1);
  EXPECT_EQ(dialog.ParamChangesAccepted(), 1);
  const int32_t changedAt = CORE_GetWrittenTime();
  ASSERT_TRUE(WaitFor([&] {
    auto e = dialog.NewestLevels();
    // Blocks mixed before the change may still be on their way (one read
    // chunk ahead): skip a second's worth.
    if (e && e->timeMs > changedAt + 1000 && (after.empty() || after.back().timeMs != e->timeMs))
      after.push_back(*e);
    return after.size() >= 4;
  }));
  std::printf("output level before %.1f, after -20 dB %.1f (x200 of full scale)\n", MeanOutput(before),
              MeanOutput(after));
  EXPECT_GT(MeanOutput(before), 10.0);
  EXPECT_LT(MeanOutput(after), MeanOutput(before) * 0.4);
  EXPECT_GT(after.back().input[0], 0);

  // The dynamic range group works live as well: a dialogue target of -11
  // dBFS lifts the encoder's -31 dBFS dialogue by 20 dB, back to the level
  // before the master cut.
  auto* target = Find<QSpinBox>(&dialog, kIdDrcTarget);
  target->setValue(-11);
  QTest::mouseClick(Find<QCheckBox>(&dialog, kIdDrcDialogue), Qt::LeftButton);
  EXPECT_GE(dialog.ParamChangesSent(), 2);
  EXPECT_EQ(dialog.ParamChangesAccepted(), dialog.ParamChangesSent());
  EXPECT_NE(dialog.DecoderParams().find(" n:-11"), std::string::npos) << dialog.DecoderParams();
  const int32_t liftedAt = CORE_GetWrittenTime();
  std::vector<LevelEntry> lifted;
  ASSERT_TRUE(WaitFor([&] {
    auto e = dialog.NewestLevels();
    if (e && e->timeMs > liftedAt + 1000 && (lifted.empty() || lifted.back().timeMs != e->timeMs))
      lifted.push_back(*e);
    return lifted.size() >= 4;
  }));
  std::printf("output level with the dialogue target +20 dB: %.1f\n", MeanOutput(lifted));
  EXPECT_GT(MeanOutput(lifted), MeanOutput(after) * 4);

  // Stop: the engine returns, the controls come back.
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_TRUE(play->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return ended >= 0; }));
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(dialog.IsPlaying());
  EXPECT_FALSE(seek->isEnabled());
  EXPECT_EQ(seek->value(), 1);
  EXPECT_TRUE(close->isEnabled());
  EXPECT_TRUE(stop->isChecked());
  EXPECT_FALSE(play->isChecked());
  // The engine ran the preview command and nothing else since.
  EXPECT_EQ(CORE_GetOutputTime(), 0);
  gaps.Stop();
  std::printf("longest gap between event-loop turns during the preview: %lld ms\n",
              static_cast<long long>(gaps.Longest()));
  EXPECT_LE(gaps.Longest(), kLongestGuiPauseMs);
}

// Return in a gain box takes the value and starts nothing.
TEST_F(PreviewTest, ReturnInAGainBoxDoesNotPlay) {
  CPreviewDialog dialog(Input(dir_ + "long.ac3"), {});
  dialog.show();
  auto* edit = dialog.findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "-6");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(dialog.IsPlaying());
  EXPECT_FALSE(Find<QPushButton>(&dialog, kIdPreviewPlay)->isChecked());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(PreviewTest, PlaysToTheEndAndAgain) {
  CPreviewDialog dialog(Input(std::string(FX_SOURCE_DIR) + "samples/sample-5.1.ac3"), {});
  dialog.show();
  auto* play = Find<QPushButton>(&dialog, kIdPreviewPlay);
  auto* seek = Find<QSlider>(&dialog, kIdPreviewSeek);
  int results = 0;
  QObject::connect(&dialog, &CPreviewDialog::playbackEnded, [&](int result) {
    EXPECT_EQ(result, 0);
    ++results;
  });
  for (int round = 1; round <= 2; ++round) {
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(dialog.IsPlaying()) << "round " << round;
    ASSERT_TRUE(WaitFor([&] { return results == round; })) << "round " << round;
    EXPECT_GT(dialog.LevelEntries(), 0) << "round " << round;
    EXPECT_TRUE(play->isEnabled());
    EXPECT_FALSE(seek->isEnabled());
    EXPECT_EQ(seek->value(), 1);
  }
}

TEST_F(PreviewTest, PlayPressedRightAfterStopStartsOnceTheEngineHasReturned) {
  CPreviewDialog dialog(Input(dir_ + "long.ac3"), {});
  dialog.show();
  auto* play = Find<QPushButton>(&dialog, kIdPreviewPlay);
  auto* stop = Find<QPushButton>(&dialog, kIdPreviewStop);
  std::vector<int> results;
  QObject::connect(&dialog, &CPreviewDialog::playbackEnded, [&](int result) { results.push_back(result); });
  ASSERT_TRUE(dialog.Play());
  ASSERT_TRUE(WaitFor([&] { return dialog.LevelEntries() > 0; }));
  QTest::mouseClick(stop, Qt::LeftButton);
  QTest::mouseClick(play, Qt::LeftButton);  // before the worker has returned
  ASSERT_TRUE(WaitFor([&] { return results.size() == 1 && dialog.LevelEntries() > 0; }));
  EXPECT_TRUE(dialog.IsPlaying());
  EXPECT_TRUE(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return results.size() == 2; }));
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  EXPECT_FALSE(dialog.IsPlaying());
}

TEST_F(PreviewTest, AFailedStartIsShown) {
  setenv("FERROX_ALSA_DEVICE", "hw:99,0", 1);  // no such card
  CPreviewDialog dialog(Input(dir_ + "long.ac3"), {});
  dialog.show();
  int ended = -1;
  QObject::connect(&dialog, &CPreviewDialog::playbackEnded, [&](int result) { ended = result; });
  const bool started = dialog.Play();
  const bool done = WaitFor([&] { return ended >= 0; });
  setenv("FERROX_ALSA_DEVICE", "null", 1);
  ASSERT_TRUE(started);
  ASSERT_TRUE(done);
  auto* status = Find<QLabel>(&dialog, "status");
  EXPECT_TRUE(status->isVisible());
  EXPECT_FALSE(status->text().isEmpty());
  std::printf("shown: %s\n", status->text().toUtf8().constData());
  EXPECT_TRUE(Find<QPushButton>(&dialog, kIdPreviewPlay)->isEnabled());
}

TEST_F(PreviewTest, ClosingWhilePlayingStopsFirstWithoutWaiting) {
  CPreviewDialog dialog(Input(dir_ + "long.ac3"), {});
  dialog.show();
  ASSERT_TRUE(dialog.Play());
  ASSERT_TRUE(WaitFor([&] { return dialog.LevelEntries() > 0; }));
  fx::gui::test::LoopGapMeter gaps;
  dialog.reject();  // Escape or the window's close button
  // Still open and playing: the close waits for the engine's return, not the call.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.IsPlaying());
  EXPECT_LE(gaps.Elapsed(), kLongestGuiPauseMs);
  ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_FALSE(dialog.IsPlaying());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(PreviewTest, CopyValuesHandsTheGainsBackAndAnotherCommandBlocksPlay) {
  PreviewInput in = Input(dir_ + "long.ac3");
  in.mixer.masterGainDb = -3.5;
  in.mixer.lfeGainDb = 6.0;
  GainValues copied;
  int copies = 0;
  in.page.dynamicRange = {DynamicRangeMode::kCustom, 30, 60, 0};
  DynamicRange copiedRange;
  CPreviewDialog dialog(std::move(in), [&](const GainValues& g, const DynamicRange& range) {
    copied = g;
    copiedRange = range;
    ++copies;
  });
  dialog.show();
  EXPECT_EQ(dialog.Gains().tenths, (std::array<int32_t, 4>{-35, 0, 0, 60}));
  // The Decoder page's choice is on show; Night is chosen here.
  auto* mode = Find<QComboBox>(&dialog, kIdDrcMode);
  EXPECT_EQ(mode->currentIndex(), static_cast<int>(DynamicRangeMode::kCustom));
  EXPECT_EQ(Find<QSlider>(&dialog, kIdDrcBoost)->value(), 60);
  mode->setCurrentIndex(static_cast<int>(DynamicRangeMode::kNight));
  EXPECT_NE(dialog.DecoderParams().find(" r:100 b:100 h:1"), std::string::npos) << dialog.DecoderParams();
  dialog.GainGroup()->Pair(CGainSliderGroup::kSurround)->SetTenths(-120);
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdPreviewCopyGains), Qt::LeftButton);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(copied.tenths, (std::array<int32_t, 4>{-35, 0, -120, 60}));
  EXPECT_FLOAT_EQ(copied.db[3], 6.0f);
  EXPECT_EQ(copiedRange.mode, DynamicRangeMode::kNight);
  EXPECT_EQ(copiedRange.boostPercent, 60);  // Custom's values are kept
  // The gains reach the preview's decoder text (master -3.5 dB on the centre
  // coefficient 1.0 with the +10 dB base gain: 2.1135).
  EXPECT_NE(dialog.DecoderParams().find("L:2:2.113"), std::string::npos) << dialog.DecoderParams();

  // Only one engine command at a time: Play refuses and says so.
  CommandSlot busy;
  ASSERT_TRUE(busy.Acquired());
  EXPECT_FALSE(dialog.Play());
  EXPECT_FALSE(dialog.IsPlaying());
  EXPECT_TRUE(Find<QLabel>(&dialog, "status")->isVisible());
}

}  // namespace
}  // namespace fx::gui
