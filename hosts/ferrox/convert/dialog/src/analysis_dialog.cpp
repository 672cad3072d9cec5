// The analysis progress dialog: the level analysis on a worker thread,
// progress and Abort on the GUI thread.
#include "ferrox/gui/analysis_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/notify.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/text.h"
#include "ferrox/parlex.h"

namespace fx::gui {

// Hands the run's progress to the dialog (queued, only when the bar moves);
// the abort flag is the observer's own.
class AnalysisDialog::Observer : public workbench::JobObserver {
 public:
  // The observer keeps a plain pointer to the dialog that owns it.
  explicit Observer(AnalysisDialog* dialog) : dialog_(dialog) {}
  void OnProgress(int64_t done) override {
    const int value = static_cast<int>(done);
    // Only a changed value is posted, so the GUI queue gets one event per step of the bar. last_
    // starts at -1, so the first value, even 0, goes through.
    if (value == last_) return;
    last_ = value;
    // Queued: OnProgress runs on the dialog's thread, not on the worker.
    QMetaObject::invokeMethod(dialog_, [d = dialog_, value] { d->OnProgress(value); }, Qt::QueuedConnection);
  }

 private:
  AnalysisDialog* dialog_;
  int last_ = -1;
};

AnalysisDialog::AnalysisDialog(std::string sourcePath, int track, QWidget* parent)
    : QDialog(parent), path_(std::move(sourcePath)), track_(track), observer_(std::make_unique<Observer>(this)) {
  SetControlId(this, kIdAnalysis);
  setWindowTitle("Gathering information...");
  setWindowIcon(ProductIcon());
  setModal(true);
  auto* text = new QLabel("Analysis in progress...");
  bar_ = new QProgressBar;
  SetControlId(bar_, kIdAnalysisBar);
  bar_->setRange(0, workbench::kProgressRange);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(320);
  abort_ = new QPushButton("Abort");
  SetControlId(abort_, kIdAnalysisAbort);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(bar_);
  layout->addWidget(abort_, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(abort_, &QPushButton::clicked, this, &AnalysisDialog::OnAbort);
  _LaSetupDlg(this);
}

AnalysisDialog::~AnalysisDialog() = default;  // the worker asks the run to stop and waits

void AnalysisDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;  // the run happens once
  started_ = true;
  clock_.start();
  // The worker writes through a plain pointer to data_. worker_ is declared last, so it ends
  // before data_ and the observer are destroyed.
  data_ = std::make_unique<workbench::AnalysisData>();
  Observer* observer = observer_.get();
  // The three arguments are the job, its stop request (raising the observer's abort flag) and the
  // handler of the job's result.
  const bool started = worker_.Start(
      [this, observer, data = data_.get()] {
        workbench::AnalysisError error = workbench::AnalysisError::kNone;
        std::string cause;
        const workbench::JobResult result = workbench::AnalyzeSource(path_, data, observer, &error, track_, &cause);
        error_ = error;  // read on the GUI thread once the worker has ended
        cause_ = std::move(cause);
        return static_cast<int>(result);
      },
      [observer] { observer->RequestAbort(); }, [this](int result) { OnRunEnded(result); });
  // A worker that cannot start ends the run at once as failed, so the dialog still closes the
  // usual way.
  if (!started) OnRunEnded(static_cast<int>(workbench::JobResult::kFailed));
}

void AnalysisDialog::OnProgress(int value) { bar_->setValue(value); }

void AnalysisDialog::OnAbort() {
  // Abort only raises the flag; the dialog stays open until the run reports its end, and the
  // button is disabled so it cannot be pressed again.
  observer_->RequestAbort();
  abort_->setEnabled(false);
}

void AnalysisDialog::reject() {
  // Once the run has ended, Escape does nothing; the dialog closes only through the timer below.
  if (outcome_ == kRunning) OnAbort();
}

void AnalysisDialog::OnRunEnded(int result) {
  abort_->setEnabled(false);
  // The abort flag is checked first, so an aborted run counts as aborted whatever result the job
  // returned.
  if (observer_->AbortRequested()) outcome_ = kAborted;
  else if (result == static_cast<int>(workbench::JobResult::kFailed)) outcome_ = kFailed;
  else outcome_ = kSuccess;
  // Only a successful run keeps its results; otherwise TakeData yields null.
  if (outcome_ != kSuccess) data_.reset();
  NotifyJobEnded(this, clock_.elapsed(), Tr("Analysis ended"),
                 Tr(outcome_ == kSuccess ? "Completed!" : outcome_ == kAborted ? "Aborted" : "Error"));
  // The signal comes before done(), so its receivers can still read Result, Error, Cause and
  // TakeData from the dialog.
  QTimer::singleShot(500, this, [this] {
    emit analysisEnded(outcome_);
    done(outcome_ == kSuccess ? QDialog::Accepted : QDialog::Rejected);
  });
}

}  // namespace fx::gui
