// The analysis progress dialog: the level analysis on a worker thread,
// progress and Abort on the GUI thread.
#include "ferrox/gui/analysis_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ferrox/gui/about_dialog.h"
#include "ferrox/parlex.h"

namespace fx::gui {

// Hands the run's progress to the dialog (queued, only when the bar moves);
// the abort flag is the observer's own.
class AnalysisDialog::Observer : public workbench::JobObserver {
 public:
  explicit Observer(AnalysisDialog* dialog) : dialog_(dialog) {}
  void OnProgress(int64_t done) override {
    const int value = static_cast<int>(done);
    if (value == last_) return;
    last_ = value;
    QMetaObject::invokeMethod(dialog_, [d = dialog_, value] { d->OnProgress(value); }, Qt::QueuedConnection);
  }

 private:
  AnalysisDialog* dialog_;
  int last_ = -1;
};

AnalysisDialog::AnalysisDialog(std::string sourcePath, QWidget* parent)
    : QDialog(parent), path_(std::move(sourcePath)), observer_(std::make_unique<Observer>(this)) {
  setObjectName("141");
  setWindowTitle("Gathering information...");
  setWindowIcon(ProductIcon());
  setModal(true);
  auto* text = new QLabel("Analyze in progress...");
  bar_ = new QProgressBar;
  bar_->setObjectName("1221");
  bar_->setRange(0, workbench::kProgressRange);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(320);
  abort_ = new QPushButton("Abort");
  abort_->setObjectName("2");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(bar_);
  layout->addWidget(abort_, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(abort_, &QPushButton::clicked, this, &AnalysisDialog::OnAbort);
  _LaSetupDlg(this);
}

AnalysisDialog::~AnalysisDialog() {
  if (worker_.joinable()) {
    observer_->RequestAbort();
    worker_.join();
  }
}

void AnalysisDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;  // the run happens once
  started_ = true;
  data_ = std::make_unique<workbench::AnalysisData>();
  worker_ = std::thread([this] {
    workbench::AnalysisError error = workbench::AnalysisError::kNone;
    const workbench::JobResult result = workbench::AnalyzeSource(path_, data_.get(), observer_.get(), &error);
    error_ = error;  // read by the GUI thread only after the join below
    QMetaObject::invokeMethod(this, [this, result] { OnRunEnded(static_cast<int>(result)); },
                              Qt::QueuedConnection);
  });
}

void AnalysisDialog::OnProgress(int value) { bar_->setValue(value); }

void AnalysisDialog::OnAbort() {
  observer_->RequestAbort();
  abort_->setEnabled(false);
}

void AnalysisDialog::reject() {
  if (outcome_ == kRunning) OnAbort();
}

void AnalysisDialog::OnRunEnded(int result) {
  worker_.join();
  abort_->setEnabled(false);
  if (observer_->AbortRequested()) outcome_ = kAborted;
  else if (result == static_cast<int>(workbench::JobResult::kFailed)) outcome_ = kFailed;
  else outcome_ = kSuccess;
  if (outcome_ != kSuccess) data_.reset();
  QTimer::singleShot(500, this, [this] {
    emit analysisEnded(outcome_);
    done(outcome_ == kSuccess ? QDialog::Accepted : QDialog::Rejected);
  });
}

}  // namespace fx::gui
