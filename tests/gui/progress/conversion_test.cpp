// A real conversion through the engine in the progress dialog: the log
// fills while the job runs and the GUI thread keeps turning.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include "ferrox/gui/conversion_job.h"
#include "ferrox/gui/engine_host.h"
#include "ferrox/gui/progress_dialog.h"
#include "gui_test.h"
#include "sample_ac3.h"

namespace fx::gui {
namespace {

using fx::gui::test::Find;
using fx::gui::test::kLongestGuiPauseMs;
using fx::gui::test::WaitFor;

// The source's length: long enough for log lines to arrive while it runs (a
// tenth under ThreadSanitizer, which runs the decoding many times slower).
constexpr int kSourceSeconds = 120 / static_cast<int>(fx::gui::test::kSlowBuildFactor);

class ConversionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fx::gui::test::TestFolder() + "conversion/";
    std::filesystem::create_directories(dir_ + "out");
    fx::gui::test::WriteSurroundAc3(dir_ + "long.ac3", kSourceSeconds);
  }
  void SetUp() override { ASSERT_TRUE(StartEngine(lists_)); }
  void TearDown() override { StopEngine(lists_); }

  std::string Command() const {
    return "-I |" + dir_ + "long.ac3| -O |" + dir_ + "out/| -DEC |Aurin| -ENC |Wavry|";
  }

  static std::string dir_;
  ModuleLists lists_;
};
std::string ConversionTest::dir_;

TEST_F(ConversionTest, LogArrivesWhileTheGuiStaysResponsive) {
  ProgressDialog dialog(std::make_unique<ConversionJob>(Command()));
  int linesWhileRunning = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (dialog.Running()) linesWhileRunning = std::max(linesWhileRunning, int(dialog.LogText().count('\n')));
  });
  fx::gui::test::LoopGapMeter gaps;
  tick.start();
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.Finished(); }, 120000));
  gaps.Stop();
  tick.stop();
  std::printf("conversion of %d s of 5.1 AC-3: %lld ms; longest gap between event-loop turns: %lld ms\n",
              kSourceSeconds, static_cast<long long>(gaps.Elapsed()), static_cast<long long>(gaps.Longest()));
  EXPECT_LE(gaps.Longest(), kLongestGuiPauseMs);
  EXPECT_GE(linesWhileRunning, 2) << "log lines arrive while the job runs";
  EXPECT_EQ(Find<QLabel>(&dialog, kIdProgressPercent)->text(), "Completed!") << dialog.LogText().toStdString();
  EXPECT_TRUE(dialog.LogText().contains("Completed ;-)"));
  EXPECT_TRUE(dialog.LogText().contains("Input file : " + QString::fromStdString(dir_) + "long.ac3"));
  // The whole source was written: well over 160,000 bytes a second of it.
  EXPECT_GT(std::filesystem::file_size(dir_ + "out/long.wav"), kSourceSeconds * 160'000u);
}

TEST_F(ConversionTest, AbortStopsTheEngineCommand) {
  ProgressDialog dialog(std::make_unique<ConversionJob>(Command()));
  dialog.show();
  auto* percent = Find<QLabel>(&dialog, kIdProgressPercent);
  ASSERT_TRUE(WaitFor([&] { return percent->text() != "0.00 %" && percent->text().endsWith('%'); }, 60000));
  // Another command cannot start while this one runs.
  std::vector<ModuleEntry> modules;
  EXPECT_FALSE(ListModules("-LISTENC", modules));
  QTest::mouseClick(Find<QPushButton>(&dialog, kIdProgressButton), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return dialog.Finished(); }, 60000));
  EXPECT_EQ(percent->text(), "Aborted") << dialog.LogText().toStdString();
  EXPECT_TRUE(dialog.LogText().contains("Task aborted by user")) << dialog.LogText().toStdString();
  EXPECT_TRUE(ListModules("-LISTENC", modules));
}

}  // namespace
}  // namespace fx::gui
