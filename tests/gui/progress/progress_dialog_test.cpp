// Progress dialog with a scripted job: percentage rules, outcomes, Abort and
// Close, the log and its toggle.
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "ferrox/gui/progress_dialog.h"
#include "ferrox/gui/worker.h"
#include "ferrox/messages.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

using fx::gui::test::Find;
using fx::gui::test::WaitFor;

// Runs its steps one at a time, each when the test allows it; after each
// step it logs "step <n>" so the test knows the dialog has seen the step.
class ScriptedJob : public ProgressJob {
 public:
  using Step = std::function<void(ProgressReporter&)>;
  ScriptedJob(JobKind kind, std::vector<Step> steps, bool result)
      : kind_(kind), steps_(std::move(steps)), result_(result) {}
  JobKind Kind() const override { return kind_; }
  // Run is called on a thread other than the test's, since the test spins on atomics that Run
  // sets. Step i (0-based) waits, polling every millisecond, until allowed_ exceeds i. For
  // example, after Allow(2) steps 0 and 1 run and step 2 waits, because 2 <= 2. An abort at any
  // wait point returns at once, and no later steps run.
  bool Run(ProgressReporter& r) override {
    for (size_t i = 0; i < steps_.size(); ++i) {
      while (allowed_.load() <= static_cast<int>(i) && !abort_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // An abort during a step wait returns true whatever result_ holds, so an aborted job never
      // reports a failure from here.
      if (abort_) return true;
      steps_[i](r);
      // The number is i + 1, which is the same count that Allow and Fixture::Step use, so Step(n)
      // waits for exactly the step it released.
      r.Log(QString("step %1").arg(i + 1));
    }
    while (waitForAbort_ && !abort_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // result_ is also returned when the abort arrives during the final wait, which is how the
    // Abort tests end.
    return result_;
  }
  // Each call is counted, so a test can prove the dialog asked only once. Setting abort_ breaks
  // both waits in Run.
  void RequestAbort() override {
    ++abortCalls_;
    abort_ = true;
  }
  // Allow sets an absolute count rather than adding to it: Allow(3) after Allow(1) releases steps
  // 2 and 3.
  void Allow(int steps) { allowed_ = steps; }

  // These two fields are public atomics because the test thread reads or sets them while Run is
  // running.
  std::atomic<int> abortCalls_{0};
  // When set before the last step is released, the job stays running after its steps, so a test
  // can still press Abort or read the running state.
  std::atomic<bool> waitForAbort_{false};

 private:
  JobKind kind_;
  std::vector<Step> steps_;
  bool result_;
  // allowed_ counts the steps released so far and starts at 0, so no step runs until the test
  // allows it.
  std::atomic<int> allowed_{0};
  // abort_ is only ever set, never cleared, so once aborted the job cannot resume.
  std::atomic<bool> abort_{false};
};

struct Fixture {
  // job does not own the object; the dialog owns it, so job must not be used after dialog is
  // reset.
  ScriptedJob* job;
  std::unique_ptr<ProgressDialog> dialog;
  QLabel* percent;
  QProgressBar* bar;
  QPushButton* button;

  Fixture(JobKind kind, std::vector<ScriptedJob::Step> steps, bool result = true) {
    auto owned = std::make_unique<ScriptedJob>(kind, std::move(steps), result);
    // The raw pointer is taken before ownership moves into the dialog, because owned is empty
    // after the move.
    job = owned.get();
    dialog = std::make_unique<ProgressDialog>(std::move(owned));
    percent = Find<QLabel>(dialog.get(), kIdProgressPercent);
    // The bar is looked up by its object name, not through Find with a control id like the other
    // widgets.
    bar = dialog->findChild<QProgressBar*>("progress");
    button = Find<QPushButton>(dialog.get(), kIdProgressButton);
    dialog->show();
  }
  // Lets the job take `step` and waits until the dialog has its reports.
  bool Step(int step) {
    job->Allow(step);
    // WaitFor's result is returned so callers can ASSERT on it. The match uses contains, so "step
    // 1" would also match "step 10"; the tests stay at six steps or fewer.
    return WaitFor([&] { return dialog->LogText().contains(QString("step %1").arg(step)); });
  }
};

// The steps cover a position with no range, then 5000 of 10000, two positions in one step, a
// position past the range, and a range of 0. The last step is empty, so the job can finish.
TEST(ProgressDialog, PercentageRules) {
  Fixture f(JobKind::kConversion,
            {[](ProgressReporter& r) { r.Position(5000); },                      // range unknown
             [](ProgressReporter& r) { r.Range(10000); r.Position(5000); },
             [](ProgressReporter& r) { r.Position(5049); r.Position(5160); },
             [](ProgressReporter& r) { r.Position(15000); },                     // past the range
             [](ProgressReporter& r) { r.Range(0); r.Position(2000); },
             [](ProgressReporter&) {}});
  // The text is captured before any step, because a position with no range must leave it
  // unchanged.
  const QString initial = f.percent->text();
  ASSERT_TRUE(f.Step(1));
  EXPECT_EQ(f.percent->text(), initial);
  ASSERT_TRUE(f.Step(2));
  EXPECT_EQ(f.percent->text(), "50.00 %");
  EXPECT_EQ(f.bar->maximum(), 100);
  EXPECT_EQ(f.bar->value(), 50);
  ASSERT_TRUE(f.Step(3));
  EXPECT_EQ(f.percent->text(), "51.00 %");
  ASSERT_TRUE(f.Step(4));
  // 15000 of a 10000 range is clamped to 100.00 % rather than shown as 150 %.
  EXPECT_EQ(f.percent->text(), "100.00 %");
  ASSERT_TRUE(f.Step(5));
  EXPECT_EQ(f.percent->text(), "100.00 %") << "a range of 0 keeps the text";
  ASSERT_TRUE(f.Step(6));
  // After the empty sixth step Run returns true, so the dialog finishes as a success: the text
  // reads Completed!, the bar is full and the button turns into an enabled Close.
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Finished(); }));
  EXPECT_EQ(f.percent->text(), "Completed!");
  EXPECT_EQ(f.bar->value(), 100);
  EXPECT_EQ(f.button->text(), "Close");
  EXPECT_TRUE(f.button->isEnabled());
}

// Elapsed time, speed (stream time per wall-clock time) and time left, as
// the console shows them; once the job has ended only the elapsed time.
TEST(ProgressDialog, ShowsElapsedSpeedAndTimeLeft) {
  // 150000 of 600000 is a quarter of the range. waitForAbort_ keeps the job running, so the times
  // label keeps its running form with a time left.
  Fixture f(JobKind::kConversion, {[](ProgressReporter& r) { r.Range(600000); },
                                   [](ProgressReporter& r) { r.Position(150000); }});
  f.job->waitForAbort_ = true;
  auto* times = Find<QLabel>(f.dialog.get(), kIdProgressTimes);
  ASSERT_TRUE(f.Step(1));
  QTest::qWait(300);  // the speed needs a moment of wall-clock time
  ASSERT_TRUE(f.Step(2));
  ASSERT_TRUE(WaitFor([&] { return times->text().contains("Left"); }));
  // The pattern expects elapsed under ten seconds (0:0 plus a digit), four spaces between fields,
  // a speed with one decimal and a time left as minutes and two-digit seconds.
  const QRegularExpression running(R"(^Elapsed 0:0\d    Speed \d+\.\dx    Left \d+:\d\d$)");
  EXPECT_TRUE(running.match(times->text()).hasMatch()) << times->text().toStdString();
  // While the job runs the button is Abort. Clicking it sets abort_, which ends the job's final
  // wait.
  QTest::mouseClick(f.button, Qt::LeftButton);  // Abort
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Finished(); }));
  EXPECT_TRUE(QRegularExpression(R"(^Elapsed 0:0\d$)").match(times->text()).hasMatch())
      << times->text().toStdString();
}

// Long log lines: the log shows their starts, not their ends.
TEST(ProgressDialog, TheLogShowsTheStartOfItsLines) {
  // "very-long-folder-name/" is 22 characters, so 20 repeats plus the prefix and "out.wav" make a
  // 462-character line, far wider than the log.
  const QString longLine = "Output file : /" + QString("very-long-folder-name/").repeated(20) + "out.wav";
  Fixture f(JobKind::kDemux, {[&](ProgressReporter& r) { r.Log(longLine); }});
  ASSERT_TRUE(f.Step(1));
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Finished(); }));
  // The log is shown only after the job has ended. processEvents lets the layout set the scroll
  // bar's range before it is read.
  f.dialog->SetLogShown(true);
  QApplication::processEvents();
  auto* log = Find<QPlainTextEdit>(f.dialog.get(), kIdProgressLog);
  EXPECT_GT(log->horizontalScrollBar()->maximum(), 0) << "the line is wider than the log";
  EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
}

TEST(ProgressDialog, SecondAbortDoesNothingAndCloseEndsTheDialog) {
  Fixture f(JobKind::kCreate, {[](ProgressReporter& r) { r.Range(1000); }});
  // Without this the job would end right after its one step, and there would be nothing to abort.
  f.job->waitForAbort_ = true;
  ASSERT_TRUE(f.Step(1));
  EXPECT_EQ(f.button->text(), "Abort");
  // Escape is sent while the job runs, and the dialog must stay open.
  QTest::keyClick(f.dialog.get(), Qt::Key_Escape);  // ignored while running
  EXPECT_TRUE(f.dialog->isVisible());
  QTest::mouseClick(f.button, Qt::LeftButton);
  // The first click disables the button, so the second click below reaches nothing and abortCalls_
  // stays at 1.
  EXPECT_FALSE(f.button->isEnabled());
  QTest::mouseClick(f.button, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Finished(); }));
  EXPECT_EQ(f.job->abortCalls_.load(), 1);
  EXPECT_TRUE(f.dialog->Aborted());
  EXPECT_EQ(f.percent->text(), "Aborted");
  // An abort resets the bar to 0 instead of leaving it at the last position.
  EXPECT_EQ(f.bar->value(), 0);
  EXPECT_TRUE(f.button->isEnabled());
  // Once finished, the re-enabled button closes the dialog with Accepted, even though the job was
  // aborted.
  QTest::mouseClick(f.button, Qt::LeftButton);
  EXPECT_FALSE(f.dialog->isVisible());
  EXPECT_EQ(f.dialog->result(), QDialog::Accepted);
}

TEST(ProgressDialog, ClosedWhileItsJobWaitsOnTheGuiThread) {
  // As a module's message box asks from a conversion: the dialog goes away
  // before the GUI thread has served the call, and does not wait forever.
  std::atomic<bool> asking{false};
  // answer starts at 0, so 1 would mean the GUI thread served the call and 2 means CallOnGuiThread
  // gave back its second argument.
  std::atomic<int32_t> answer{0};
  Fixture f(JobKind::kConversion, {[&](ProgressReporter&) {
              asking = true;
              answer = CallOnGuiThread([] { return 1; }, 2);
            }});
  // The test waits for Running so the released step runs inside a job that has already started.
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Running(); }));
  // From here the test thread sleeps instead of processing events. The GUI thread, which is the
  // test thread, cannot serve the call, so only the dialog's teardown can end the step.
  f.job->Allow(1);  // from here on the event loop stands still
  while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f.dialog.reset();  // asks the job to stop and waits for it
  EXPECT_EQ(answer.load(), 2) << "the call was refused, not left waiting";
}

TEST(ProgressDialog, FailureAndUnknownKind) {
  // The step reports FX_RESULT_FAILED with no text, and Run returns false, because the job was
  // built with result false.
  Fixture f(JobKind::kConversion, {[](ProgressReporter& r) { r.Message(FX_RESULT_FAILED, nullptr); }}, false);
  f.job->Allow(1);
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Finished(); }));
  EXPECT_EQ(f.percent->text(), "Error");
  auto* box = f.dialog->findChild<QMessageBox*>("progressMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Error");
  EXPECT_EQ(box->text(), "Error during conversion process.\nPlease read log for details.");
  EXPECT_TRUE(f.dialog->LogText().contains("Error. Task aborted. :-("));

  // This job has no steps and would succeed. The 7 passed to the constructor alone leads to the
  // log line, with 7 shown as eight zero-padded digits, and to the FATAL ERROR box.
  ProgressDialog unknown(std::make_unique<ScriptedJob>(JobKind::kConversion, std::vector<ScriptedJob::Step>{}, true),
                         7, nullptr);
  unknown.show();
  ASSERT_TRUE(WaitFor([&] { return unknown.Finished(); }));
  EXPECT_EQ(unknown.LogText(), "Unknown AC3 Engine error code: 00000007");
  // The box is found by type alone, with no name, and is used without a null check.
  EXPECT_EQ(unknown.findChild<QMessageBox*>()->windowTitle(), "FATAL ERROR");
}

TEST(ProgressDialog, EngineReportsAreTranslatedIntoTheLog) {
  // Russian must load, or every expected text below would be wrong.
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x419));
  Fixture f(JobKind::kConversion, {[](ProgressReporter& r) {
              r.Message(FX_MSG_INPUT_FILE, "/music/x.ac3");
              r.Message(FX_MSG_PRIORITY, "Normal [1]");
              r.Range(20000);
              // 9100 of 20000 is 45.5 %, shown below as "45,50 %" with the comma the Russian form
              // uses.
              r.Position(9100);
              r.Message(FX_MSG_RAW_TEXT, "raw help text");
              r.Message(FX_MSG_RAW_TEXT, "\n");
              r.Message(FX_MSG_EXTENSION_LIST, "AC3;VOB");
              r.Message(FX_MSG_EXT_INFO_END, "no text");
              r.Message(FX_RESULT_COMPLETED, nullptr);
            },
            [](ProgressReporter&) {}});
  ASSERT_TRUE(f.Step(1));
  // A raw text as it came (blank ones add nothing); no line for the extension
  // list; the priority's name and the percentage in Russian too.
  EXPECT_EQ(f.dialog->LogText(), QString::fromUtf8("Входной файл: /music/x.ac3\nПриоритет процесса: Обычный [1]\n"
                                                   "raw help text\nГотово ;-)\nstep 1"));
  EXPECT_EQ(f.percent->text(), QString::fromUtf8("45,50 %"));
  ASSERT_TRUE(f.Step(2));
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Finished(); }));
  EXPECT_EQ(f.percent->text(), QString::fromUtf8("Готово!"));
  EXPECT_EQ(f.button->text(), QString::fromUtf8("Закрыть"));
  // English is restored so the tests that follow see English texts.
  fx::gui::test::UseLanguage(0x409);
}

TEST(ProgressDialog, LogToggleShowsAndHidesTheLog) {
  // With no steps the demux job finishes at once, so only the toggle is exercised.
  Fixture f(JobKind::kDemux, {});
  ASSERT_TRUE(WaitFor([&] { return f.dialog->Finished(); }));
  auto* toggle = Find<QPushButton>(f.dialog.get(), kIdProgressLogButton);
  auto* frame = Find<QGroupBox>(f.dialog.get(), kIdProgressLogFrame);
  QApplication::processEvents();
  // The height is read after processEvents so the collapsed layout has settled. Showing the log
  // must add more than 150 pixels, and hiding it must return to exactly this height.
  const int collapsed = f.dialog->height();
  EXPECT_FALSE(frame->isVisible());
  QTest::mouseClick(toggle, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(toggle->text(), "Hide log");
  EXPECT_TRUE(frame->isVisible());
  EXPECT_GT(f.dialog->height(), collapsed + 150);
  QTest::mouseClick(toggle, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(toggle->text(), "Show log");
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(f.dialog->height(), collapsed);
}

}  // namespace
}  // namespace fx::gui
