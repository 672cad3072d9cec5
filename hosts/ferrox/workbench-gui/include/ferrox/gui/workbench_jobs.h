// The workbench's demux and create runs as jobs of the progress dialog: each
// runs on the dialog's worker thread and reports through a ProgressReporter.
#pragma once

#include <QString>

#include "ferrox/gui/progress_job.h"
#include "ferrox/workbench/create_ac3.h"
#include "ferrox/workbench/demux.h"
#include "ferrox/workbench/job.h"

namespace fx::gui {

// A workbench message in the current language: its template translated,
// then filled with its arguments.
QString TranslateWorkbenchMessage(const workbench::JobMessage& message);

// Hands a workbench job's reports to a ProgressReporter: progress scaled to
// 0..10000 and sent only when that step changes, messages translated.
class ReporterObserver : public workbench::JobObserver {
 public:
  void Attach(ProgressReporter* reporter) { reporter_ = reporter; }
  void OnRange(int64_t total) override;
  void OnProgress(int64_t done) override;
  void OnMessage(const workbench::JobMessage& message) override;

 private:
  ProgressReporter* reporter_ = nullptr;
  int64_t total_ = 0;
  int last_ = -1;
};

// Splits an AC-3 source into one WAV file per chosen channel.
class DemuxJob : public ProgressJob {
 public:
  explicit DemuxJob(workbench::DemuxSettings settings) : settings_(std::move(settings)) {}
  JobKind Kind() const override { return JobKind::kDemux; }
  bool Run(ProgressReporter& reporter) override;
  void RequestAbort() override { observer_.RequestAbort(); }
  // Valid once Run returned.
  const workbench::DemuxOutcome& Outcome() const { return outcome_; }

 private:
  workbench::DemuxSettings settings_;
  ReporterObserver observer_;
  workbench::DemuxOutcome outcome_;
};

// Encodes WAV sources into an AC-3 file.
class CreateAc3Job : public ProgressJob {
 public:
  explicit CreateAc3Job(workbench::CreateSettings settings) : settings_(std::move(settings)) {}
  JobKind Kind() const override { return JobKind::kCreate; }
  bool Run(ProgressReporter& reporter) override;
  void RequestAbort() override { observer_.RequestAbort(); }
  const workbench::CreateOutcome& Outcome() const { return outcome_; }

 private:
  workbench::CreateSettings settings_;
  ReporterObserver observer_;
  workbench::CreateOutcome outcome_;
};

}  // namespace fx::gui
