// The analysis progress dialog (141): "Gathering information...", a
// progress bar and Abort. The level analysis runs on a worker thread when
// the dialog is first shown; 500 ms after it ended the dialog closes with
// its outcome.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <memory>
#include <string>

#include "ferrox/gui/job_window.h"
#include "ferrox/gui/worker.h"
#include "ferrox/workbench/analysis.h"

class QProgressBar;
class QPushButton;

namespace fx::gui {

class AnalysisDialog : public QDialog, public JobWindow {
  Q_OBJECT
 public:
  enum Outcome { kRunning = -1, kSuccess = 0, kFailed = 1, kAborted = 2 };

  // Analyses audio track `track` of the source (0: the first, or a raw stream).
  AnalysisDialog(std::string sourcePath, int track = 0, QWidget* parent = nullptr);
  ~AnalysisDialog() override;

  Outcome Result() const { return outcome_; }
  // Why the run failed (kNone otherwise); the caller shows the text.
  workbench::AnalysisError Error() const { return error_; }
  // The container's cause with kNoTrack.
  const std::string& Cause() const { return cause_; }
  const std::string& Path() const { return path_; }
  // The results of a successful run (taken over by the caller).
  std::unique_ptr<workbench::AnalysisData> TakeData() { return std::move(data_); }

  void reject() override;  // Escape and the close button act as Abort

  bool JobRunning() const override { return started_ && outcome_ == kRunning; }
  void StopJob() override { OnAbort(); }

 signals:
  // The run ended and the dialog is about to close.
  void analysisEnded(int outcome);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Observer;
  void OnAbort();
  void OnProgress(int value);
  void OnRunEnded(int result);

  std::string path_;
  int track_ = 0;
  std::string cause_;
  std::unique_ptr<workbench::AnalysisData> data_;
  std::unique_ptr<Observer> observer_;
  bool started_ = false;
  QElapsedTimer clock_;  // since the run started: long runs notify the desktop
  Outcome outcome_ = kRunning;
  workbench::AnalysisError error_ = workbench::AnalysisError::kNone;
  QProgressBar* bar_;
  QPushButton* abort_;
  Worker worker_;  // last: ends before the data and the observer it uses
};

}  // namespace fx::gui
