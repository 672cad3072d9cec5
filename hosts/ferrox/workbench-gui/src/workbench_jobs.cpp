// Demux and create jobs of the progress dialog, and the translation of the
// workbench's log texts.
#include "ferrox/gui/workbench_jobs.h"

#include <QStringList>

#include <algorithm>

#include "ferrox/gui/text.h"

namespace fx::gui {
namespace {

// Texts the workbench logs with one value filled in.
constexpr const char* kTemplates[] = {
    "Can't open file: %s",
    "AC3 file have a WAV header... correcting offset %d",
    "Found broken frame at offset : %d",
    "Total frames: %d",
    "Broken frames: %d",
    "Can't open %s file for reading!",
    "Can't read wav header from source file:",  // its path follows on a line of its own
    "Can't read WAV header for file %s!",
    "Output file is one of the source files: %s",
    "Unsupported WAV format tag %s",
    "Unsupported WAVE_FORMAT_EXTENSIBLE sub-format %s",
    "Warning: the WAV file holds less than its header declares: %s",
    "Missing at its end, not encoded: %s s",
};

// Texts the workbench logs as they are.
constexpr const char* kFixed[] = {
    "Done",
    "Aborted",
    "Can't create output files",
    "Can't write output files",
    "Output file does not selected.",
    "[2] Internal error while encoding!",
    "Can't create output file!",
    "Can't write output file!",
    "Error while initialization resample engine!",
    "Only mono WAV files allowed!",
    "Only stereo WAV files allowed!",
    "Only mono or stereo WAV files allowed!",
    "Error while opening file!",
};

QString TranslateLine(const QString& line) {
  const QString trimmed = line.trimmed();
  for (const char* text : kFixed)
    if (trimmed == QLatin1String(text)) return Tr(text);
  for (const char* templ : kTemplates) {
    const QString t = QString::fromUtf8(templ);
    const int at = std::max(t.indexOf(QLatin1String("%s")), t.indexOf(QLatin1String("%d")));
    if (at < 0) {
      if (trimmed == t) return Tr(templ);
      continue;
    }
    const QString head = t.left(at);
    const QString tail = t.mid(at + 2);
    if (trimmed.size() >= head.size() + tail.size() && trimmed.startsWith(head) && trimmed.endsWith(tail)) {
      const QString value = trimmed.mid(head.size(), trimmed.size() - head.size() - tail.size());
      return Tr(templ).replace(t.mid(at, 2), value);
    }
  }
  return line;
}

}  // namespace

QString TranslateWorkbenchText(std::string_view text) {
  const QStringList lines = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split('\n');
  QStringList out;
  for (const QString& line : lines)
    if (!line.trimmed().isEmpty()) out << TranslateLine(line);
  return out.join('\n');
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

void ReporterObserver::OnLog(std::string_view line) {
  if (reporter_) reporter_->Log(TranslateWorkbenchText(line));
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
