// The progress dialog (211): runs one job on a worker thread when it is
// first shown, with a progress bar, a percentage, a collapsible log and an
// Abort/Close button.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <memory>

#include "ferrox/gui/job_window.h"
#include "ferrox/gui/progress_job.h"
#include "ferrox/gui/worker.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QGroupBox;

namespace fx::gui {

class ProgressDialog : public QDialog, public JobWindow {
  Q_OBJECT
 public:
  // `kind` is the job kind reported to the dialog (normally job->Kind()).
  explicit ProgressDialog(std::unique_ptr<ProgressJob> job, QWidget* parent = nullptr);
  ProgressDialog(std::unique_ptr<ProgressJob> job, int kind, QWidget* parent);
  ~ProgressDialog() override;

  // The log's texts for the engine's sample-rate messages (untranslated).
  static const char* const kGuiFrequencyWarning;
  static const char* const kGuiFrequencyFixed;

  bool Running() const { return running_; }
  // The job has ended and its outcome is shown.
  bool Finished() const { return finished_; }
  bool Aborted() const { return aborted_; }
  // The log's text, lines separated by '\n'.
  QString LogText() const;
  // Shows or hides the log (the "Show log" button).
  void SetLogShown(bool shown);

  void reject() override;  // Escape: only when the job has ended

  bool JobRunning() const override { return running_; }
  void StopJob() override;  // Abort
  void CloseEnded() override {
    if (finished_) accept();
  }

 signals:
  // The job ended and the outcome is shown.
  void jobFinished(bool success);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Start();
  void FitButtons();
  void OnFinished(bool success);
  void OnButton();
  void OnMessage(int id, const QString& argument);
  void OnRange(int milliseconds);
  void OnPosition(int milliseconds);
  void ShowTimes();  // elapsed, speed and time left
  void AppendLine(const QString& line);
  void ShowBox(int icon, const QString& title, const QString& text);

  std::unique_ptr<ProgressJob> job_;
  int kind_;
  ProgressReporter* reporter_;
  Worker worker_;  // after the job: ends before the job and the reporter it uses
  bool started_ = false;
  bool running_ = false;
  bool aborted_ = false;
  bool finished_ = false;
  int lastPosition_ = -1;
  int range_ = 0;
  int position_ = 0;  // the last position, ms
  int lastPermille_ = -1;
  QElapsedTimer clock_;  // since the job started: long jobs notify the desktop
  QProgressBar* bar_;
  QLabel* percent_;
  QLabel* times_;
  QTimer* ticker_;  // refreshes the times while the job runs
  QPushButton* logButton_;
  QGroupBox* logFrame_;
  QPlainTextEdit* log_;
  QPushButton* button_;
};

}  // namespace fx::gui
