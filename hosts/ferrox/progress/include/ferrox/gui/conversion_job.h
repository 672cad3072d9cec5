// The conversion job (kind 2): one engine string command, with the engine's
// reports going to the progress dialog.
#pragma once

#include <string>

#include "ferrox/gui/progress_job.h"

namespace fx::gui {

class ConversionJob : public ProgressJob {
 public:
  explicit ConversionJob(std::string command) : command_(std::move(command)) {}
  JobKind Kind() const override { return JobKind::kConversion; }
  // Installs the conversion callbacks, runs the command and restores the
  // idle callbacks. False when another command runs or the command fails
  // (a result other than 0).
  bool Run(ProgressReporter& reporter) override;
  // AbortCommand_DLL.
  void RequestAbort() override;

 private:
  std::string command_;
};

}  // namespace fx::gui
