// Demux and create jobs of the progress dialog, and the translation of the
// workbench's messages.
#include "ferrox/gui/workbench_jobs.h"

#include <algorithm>

#include "ferrox/gui/text.h"

namespace fx::gui {

QString TranslateWorkbenchMessage(const workbench::JobMessage& message) {
  return QString::fromStdString(workbench::FillMessage(_LaGetStr(workbench::MessageText(message.id)), message.args));
}

void ReporterObserver::OnRange(int64_t total) {
  total_ = total;
  last_ = -1;
  if (reporter_) reporter_->Range(10000 * 100);  // the dialog's units: 1/100 of a step
}

void ReporterObserver::OnProgress(int64_t done) {
  if (!reporter_ || total_ <= 0) return;
  const int p = static_cast<int>(std::clamp<int64_t>(done, 0, total_) * 10000 / total_);
  if (p == last_) return;  // redraw only when the 1/10000 step changes
  last_ = p;
  reporter_->Position(p * 100);
}

void ReporterObserver::OnMessage(const workbench::JobMessage& message) {
  if (reporter_) reporter_->Log(TranslateWorkbenchMessage(message));
}

bool DemuxJob::Run(ProgressReporter& reporter) {
  observer_.Attach(&reporter);
  reporter.Log(TrFill("Input file : %s", QString::fromStdString(settings_.sourcePath)));
  outcome_ = workbench::RunDemux(settings_, observer_);
  return outcome_.result != workbench::JobResult::kFailed;
}

bool CreateAc3Job::Run(ProgressReporter& reporter) {
  observer_.Attach(&reporter);
  reporter.Log(TrFill("Output file:\n%s", QString::fromStdString(settings_.outputPath)));
  outcome_ = workbench::RunCreateAc3(settings_, observer_);
  return outcome_.result != workbench::JobResult::kFailed;
}

}  // namespace fx::gui
