/*
 * Builds the progress window and runs one ProgressJob through it. The first show queues Start,
 * which hands the job's Run and RequestAbort to the worker. The job's reports come back as queued
 * reporter signals to OnMessage, AppendLine, OnRange and OnPosition, which move the bar, the
 * percentage and the log, while a ticker refreshes the times line every 500 ms. OnFinished shows
 * the outcome, turns Abort into Close, stops the ticker and emits jobFinished. Until then reject
 * and closeEvent keep the window open, and StopJob asks the job to abort at most once per run.
 */
#include "ferrox/gui/progress_dialog.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/notify.h"
#include "ferrox/gui/paths.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/gui/text.h"
#include "ferrox/gui/units.h"
#include "ferrox/messages.h"

namespace fx::gui {

namespace {

// What a desktop notification calls the job of each kind.
QString JobName(int kind) {
  // A kind outside 1 to 3 matches no case and falls through to the generic "Error" name below.
  switch (static_cast<JobKind>(kind)) {
    case JobKind::kDemux: return Tr("Demux of an AC-3 file ended");
    case JobKind::kConversion: return Tr("Conversion ended");
    case JobKind::kCreate: return Tr("Creation of an AC-3 file ended");
  }
  return Tr("Error");
}

}  // namespace

ProgressDialog::ProgressDialog(std::unique_ptr<ProgressJob> job, QWidget* parent)
    : ProgressDialog(std::move(job), 0, parent) {
  // The delegated constructor stored kind 0. The job's own kind replaces it here, and a null job
  // keeps 0, which Start and OnFinished treat as an unknown kind.
  kind_ = job_ ? static_cast<int>(job_->Kind()) : 0;
}

ProgressDialog::ProgressDialog(std::unique_ptr<ProgressJob> job, int kind, QWidget* parent)
    : QDialog(parent), job_(std::move(job)), kind_(kind), reporter_(new ProgressReporter(this)) {
  SetControlId(this, kIdProgress);
  // Modal over its own tool only (also under exec()): the main menu and the
  // other tools stay usable while the job runs.
  setWindowModality(Qt::WindowModal);
  setWindowTitle("Progress");
  setWindowIcon(ProductIcon());

  bar_ = new QProgressBar;
  bar_->setObjectName("progress");
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setMinimumWidth(360);
  percent_ = new QLabel("0.00 %");
  SetControlId(percent_, kIdProgressPercent);
  percent_->setProperty("parlexSkip", true);  // numbers and outcome texts set translated
  // The width is measured on the widest text, 100.00 %, plus 40 pixels, so the label does not
  // resize as the percentage grows.
  percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance("100.00 %  ") + 40);
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  times_ = new QLabel;
  SetControlId(times_, kIdProgressTimes);
  times_->setProperty("parlexSkip", true);  // set translated
  ticker_ = new QTimer(this);
  ticker_->setInterval(500);
  connect(ticker_, &QTimer::timeout, this, [this] { ShowTimes(); });

  logButton_ = new QPushButton("Show log");
  SetControlId(logButton_, kIdProgressLogButton);
  logButton_->setCheckable(true);
  // With autoDefault off, Enter keeps going to the Abort/Close button even when the log button has
  // focus.
  logButton_->setAutoDefault(false);
  button_ = new QPushButton("Abort");
  SetControlId(button_, kIdProgressButton);
  button_->setDefault(true);

  log_ = new QPlainTextEdit;
  SetControlId(log_, kIdProgressLog);
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setMinimumSize(520, 220);
  log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));  // the engine pads its texts into columns
  log_->setProperty("parlexSkip", true);
  logFrame_ = new QGroupBox("Log");
  SetControlId(logFrame_, kIdProgressLogFrame);
  auto* frameLayout = new QVBoxLayout(logFrame_);
  frameLayout->addWidget(log_);

  auto* top = new QHBoxLayout;
  top->addWidget(bar_, 1);
  top->addWidget(percent_);
  auto* row = new QHBoxLayout;
  row->addWidget(logButton_);
  row->addStretch(1);
  row->addWidget(button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(times_);
  layout->addLayout(row);
  layout->addWidget(logFrame_);
  // The window follows its layout's size hint, so showing or hiding logFrame_ grows or shrinks the
  // dialog instead of leaving empty space.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(420);
  logFrame_->hide();

  connect(logButton_, &QPushButton::toggled, this, &ProgressDialog::SetLogShown);
  connect(button_, &QPushButton::clicked, this, &ProgressDialog::OnButton);
  // Queued: the reporter may emit on the worker thread and these slots touch widgets, so each
  // report runs later on the GUI thread's event loop, in emission order.
  connect(reporter_, &ProgressReporter::messageArrived, this, &ProgressDialog::OnMessage, Qt::QueuedConnection);
  connect(reporter_, &ProgressReporter::lineArrived, this, &ProgressDialog::AppendLine, Qt::QueuedConnection);
  connect(reporter_, &ProgressReporter::rangeArrived, this, &ProgressDialog::OnRange, Qt::QueuedConnection);
  connect(reporter_, &ProgressReporter::positionArrived, this, &ProgressDialog::OnPosition, Qt::QueuedConnection);
  _LaSetupDlg(this);
  FitButtons();
}

void ProgressDialog::FitButtons() {
  // Both texts of each button fit, so the window keeps its width.
  int width = 96;
  // Both buttons get one width: the widest of the four translated texts plus 40, never under 96.
  // If "Hide log" measures 70 pixels and the others less, both become max(96, 110) = 110.
  for (const char* text : {"Show log", "Hide log", "Abort", "Close"})
    width = std::max(width, button_->fontMetrics().horizontalAdvance(Tr(text)) + 40);
  logButton_->setMinimumWidth(width);
  button_->setMinimumWidth(width);
}

ProgressDialog::~ProgressDialog() = default;  // the worker asks the job to stop and waits

QString ProgressDialog::LogText() const { return log_->toPlainText(); }

void ProgressDialog::SetLogShown(bool shown) {
  // The text and the frame are only updated on the toggled path, so a direct call and a click end
  // in the same state.
  if (logButton_->isChecked() != shown) {
    logButton_->setChecked(shown);  // comes back here through toggled
    return;
  }
  logButton_->setText(Tr(shown ? "Hide log" : "Show log"));
  logFrame_->setVisible(shown);
}

void ProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!started_) {
    started_ = true;  // the job runs once, whatever later shows do
    // The zero-delay timer lets the dialog finish showing before the job begins; Start then runs
    // from the event loop.
    QTimer::singleShot(0, this, &ProgressDialog::Start);
  }
}

void ProgressDialog::Start() {
  clock_.start();
  ticker_->start();
  ShowTimes();
  // running_ is set before the kind check, so a bad kind ends through OnFinished just like a real
  // run: Close button, running_ false, finished_ true.
  running_ = true;
  aborted_ = false;
  if (kind_ < 1 || kind_ > 3 || !job_) {
    OnFinished(false);
    return;
  }
  ProgressJob* job = job_.get();
  // The lambdas keep raw pointers to the job and reporter; the job outlives them because worker_
  // is declared after job_ and is destroyed first. Run's bool travels as 1 or 0 and is turned back
  // into a bool for OnFinished.
  const bool started = worker_.Start([job, reporter = reporter_] { return job->Run(*reporter) ? 1 : 0; },
                                     [job] { job->RequestAbort(); }, [this](int ok) { OnFinished(ok != 0); });
  if (!started) OnFinished(false);
}

void ProgressDialog::OnFinished(bool success) {
  if (kind_ < 1 || kind_ > 3 || !job_) {
    // The kind is printed as eight hex digits and put in place of the %08x placeholder by replace,
    // since arg does not read printf codes; kind 0 gives 00000000.
    const QString text = Tr("Unknown AC3 Engine error code: %08x")
                             .replace(QLatin1String("%08x"), QString("%1").arg(kind_, 8, 16, QChar('0')));
    AppendLine(text);
    ShowBox(QMessageBox::Critical, Tr("FATAL ERROR"), text);
    success = false;
  } else if (!success) {
    if (kind_ == static_cast<int>(JobKind::kCreate)) logButton_->show();
    // ShowBox returns at once, so the bar and label are reset while the box is still open.
    ShowBox(QMessageBox::Critical, Tr("Error"), Tr("Error during conversion process.\nPlease read log for details."));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    percent_->setText(Tr("Error"));
  } else if (aborted_) {
    bar_->setRange(0, 100);
    bar_->setValue(0);
    percent_->setText(Tr("Aborted"));
  } else {
    bar_->setRange(0, 100);
    bar_->setValue(100);
    percent_->setText(Tr("Completed!"));
  }
  button_->setEnabled(true);
  button_->setText(Tr("Close"));
  running_ = false;
  finished_ = true;
  ticker_->stop();
  ShowTimes();
  // clock_ has run since Start, so the elapsed time covers the whole job; the outcome text passed
  // is the one just set on percent_.
  NotifyJobEnded(this, clock_.elapsed(), JobName(kind_), percent_->text());
  emit jobFinished(success);
}

void ProgressDialog::OnButton() {
  if (running_) {
    StopJob();
    return;
  }
  accept();
}

void ProgressDialog::StopJob() {
  // Repeated presses, or a call after the end, do nothing; the button stays disabled until
  // OnFinished enables it again as Close.
  if (!running_ || aborted_) return;
  aborted_ = true;
  button_->setEnabled(false);
  if (job_) job_->RequestAbort();
}

void ProgressDialog::reject() {
  if (!running_) QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // The window's close button is ignored while running_ is set; once OnFinished clears it, closing
  // works as usual.
  if (running_) event->ignore();
  else QDialog::closeEvent(event);
}

// The \r\n breaks in these texts become \n in AppendLine.
const char* const ProgressDialog::kGuiFrequencyWarning =
    "WARNING : %s\r\n The output sample rate is not of the source rate's family (8, 16, 32, 48 kHz or "
    "11.025, 22.05, 44.1 kHz):\r\n audio quality can suffer. Choose the source's rate in the encoder settings.";
const char* const ProgressDialog::kGuiFrequencyFixed =
    "WARNING : the output sample rate was changed to suit the source.";

void ProgressDialog::OnMessage(int id, const QString& argument) {
  // Raw texts (parser reasons, module warnings, per-file failures) are shown
  // as they come: they have no entry in the language file.
  if (id == FX_MSG_RAW_TEXT) {
    if (!argument.trimmed().isEmpty()) AppendLine(argument);
    return;
  }
  // Extension-list messages are never logged.
  if (id == FX_MSG_EXTENSION_LIST) return;
  const char* text = FxMessageText(id);
  // The engine's sample-rate warnings name a console key; the GUI says
  // where its user changes the rate instead.
  if (id == FX_MSG_FREQUENCY_WARNING) text = kGuiFrequencyWarning;
  if (id == FX_MSG_FREQUENCY_FIXED) text = kGuiFrequencyFixed;
  // Ids with no text, after the two overrides above, are dropped without a log line.
  if (!text) return;
  // The priority's name is a text of the language file too.
  const QByteArray arg = (id == FX_MSG_PRIORITY ? Tr(argument.toUtf8().constData()) : argument).toUtf8();
  AppendLine(QString::fromStdString(fx::engine::FillMessage(_LaGetStr(text), argument.isNull() ? nullptr : arg.constData())));
}

void ProgressDialog::OnRange(int milliseconds) {
  // The bar counts tenths of a second: a 3,600,000 ms range gives a maximum of 36,000. range_
  // keeps the tenth value, and ShowTimes multiplies it back by 100.
  range_ = milliseconds / 100;
  bar_->setRange(0, range_);
}

void ProgressDialog::OnPosition(int milliseconds) {
  position_ = milliseconds;
  const int p = milliseconds / 100;
  if (p != lastPosition_) {
    // The bar only changes when the tenth-second step does, and is clamped so a position past the
    // range stays at the maximum.
    bar_->setValue(std::min(p, bar_->maximum()));
    lastPosition_ = p;
  }
  if (range_ != 0) {
    // For p = 12,345 of range_ = 36,000 this is 342.9, truncated to 342 permille and passed to
    // Percent as 34.2. The label is only reset when the permille changes, and is capped at 100.
    const int permille = static_cast<int>(std::trunc(static_cast<double>(p) / range_ * 1000.0));
    if (permille != lastPermille_) {
      lastPermille_ = permille;
      percent_->setText(Percent(std::min(permille * 0.1, 100.0), 2));
    }
  }
}

void ProgressDialog::ShowTimes() {
  const double elapsed = clock_.isValid() ? clock_.elapsed() / 1000.0 : 0.0;
  auto clockface = [](double seconds) {
    std::string text;
    // The seconds are truncated to whole seconds before formatting.
    return QString::fromStdString(FormatDuration(text, static_cast<int64_t>(seconds)));
  };
  QString text = Tr("Elapsed %1").arg(clockface(elapsed));
  // Speed and time left as the console shows them: stream time per
  // wall-clock time, while the job runs and has moved.
  const double total = range_ * 100.0;
  // These need a running job, a position inside the range and over 0.2 s elapsed, which keeps both
  // divisions off zero. For 60 s elapsed at 120,000 ms of 600,000: speed 120 / 60 = 2.0x and left
  // 60 × 480,000 / 120,000 = 240 s.
  if (running_ && position_ > 0 && total > position_ && elapsed > 0.2) {
    text += "    " + Tr("Speed %1x").arg(LocalNumber(position_ / 1000.0 / elapsed, 1));
    text += "    " + Tr("Left %1").arg(clockface(elapsed * (total - position_) / position_));
  }
  times_->setText(text);
}

void ProgressDialog::AppendLine(const QString& line) {
  QString text = line;
  // Converting first lets a trailing \r\n be removed as one line end instead of leaving a stray
  // \r.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (text.endsWith('\n')) text.chop(1);  // appendPlainText ends the line itself
  log_->appendPlainText(text);
  log_->moveCursor(QTextCursor::End);
  log_->ensureCursorVisible();
  log_->horizontalScrollBar()->setValue(0);  // the start of the lines, not their ends
}

void ProgressDialog::ShowBox(int icon, const QString& title, const QString& text) {
  // The box deletes itself when closed; open() shows it window-modal and returns at once, so
  // OnFinished is not blocked.
  auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok, this);
  box->setObjectName("progressMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace fx::gui
