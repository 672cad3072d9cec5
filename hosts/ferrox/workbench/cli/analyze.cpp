// ferrox-workbench analyze: the level analysis of an AC-3 source, printed as a
// table per channel and saved beside the source as SOURCE.stat (the file the
// GUI loads when it opens the same source).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "command.h"
#include "ferrox/workbench/analysis.h"

namespace fx::workbench::cli {

namespace {

constexpr const char *kAnalyzeHelp =
    "usage: ferrox-workbench analyze [OPTIONS] SOURCE\n"
    "\n"
    "Decodes the whole AC-3 source (raw, or inside a WAV file) and measures per\n"
    "channel and for the combined channel M: the typical and the upper RMS level\n"
    "(200 ms windows), the peak, and the frame and broken-frame counts. The\n"
    "results are written to SOURCE.stat, where the GUI finds them; a folder that\n"
    "cannot be written is skipped with a warning.\n"
    "\n"
    "Levels are in dB of the decoder's scale (a full-scale signal peaks at -6 dB);\n"
    "-90.0 stands for silence.\n"
    "\n"
    "options:\n"
    "  --no-stat   do not write SOURCE.stat\n"
    "  -h, --help  this help\n";

// Interrupt (Ctrl+C) asks the running analysis to stop.
std::atomic<JobObserver *> g_interruptTarget{nullptr};

// Signal handler: it reads the atomic target and asks that observer to abort. When no analysis is
// running the target is null and nothing happens.
extern "C" void OnInterrupt(int) {
  if (JobObserver *o = g_interruptTarget.load()) o->RequestAbort();
}

// Percentages on standard error, only when a person is watching it.
class ConsoleObserver : public JobObserver {
 public:
  // show is false when standard error is not a terminal, and then no percentages are printed.
  explicit ConsoleObserver(bool show) : show_(show) {}
  // The destructor closes any open progress line. EndLine is safe to call twice because it resets
  // shown_.
  ~ConsoleObserver() override { EndLine(); }
  void OnRange(int64_t total) override { total_ = total; }
  void OnProgress(int64_t done) override {
    if (!show_ || total_ <= 0) return;
    // For example, done 50 of total 200 gives 25. The leading \r overwrites the same line, and
    // nothing is printed until the whole percent changes.
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    std::fprintf(stderr, "\ranalyze: %3d%%", percent);
    std::fflush(stderr);
  }
  void EndLine() {
    // A newline is written only if at least one percentage was printed.
    if (shown_ >= 0) std::fputc('\n', stderr);
    shown_ = -1;
  }

 private:
  bool show_;
  int64_t total_ = 0;
  int shown_ = -1;
};

// Formats tenths of a dB with one decimal: 123 gives "12.3" and -900 gives "-90.0".
std::string Db(int32_t tenths) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
  return text;
}

// Largest |sample| the peak histogram counted, to 0.001.
double HistogramPeak(const LevelResult &r) {
  // The scan runs from bucket 1000 down to 1, so bucket 0 is never reported. A highest non-empty
  // bucket of 500 gives 0.5.
  for (int i = 1000; i > 0; --i)
    if (r.peakHist[i] > 0.0) return i / 1000.0;
  return 0.0;
}

void PrintTable(const AnalysisData &data) {
  std::printf("Source: %s\n", data.sourcePath.c_str());
  std::printf("Frames: %d\nBroken frames: %d\n\n", data.frames, data.brokenFrames);
  std::printf("%-5s %9s %9s %9s\n", "Slot", "Level dB", "Upper dB", "Peak dB");
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    const LevelResult &r = data.results[slot];
    // Slots the analysis never filled are left out of the table.
    if (r.done == 0) continue;
    std::printf("%-5s %9s %9s %9s\n", LevelSlotLabel(slot), Db(LevelTenthsDb(r.level)).c_str(),
                Db(LevelTenthsDb(r.upperLevel)).c_str(), Db(LevelTenthsDb(HistogramPeak(r))).c_str());
  }
}

// Exit status is 0 after help or success, 2 on a usage error, and 1 on failure or abort. A lone
// "-" is not taken as an option, because an option needs a second character.
int Analyze(const std::vector<std::string> &args) {
  std::string source;
  bool writeStat = true;
  bool optionsEnd = false;
  for (const std::string &a : args) {
    if (!optionsEnd && (a == "-h" || a == "--help")) {
      std::fputs(kAnalyzeHelp, stdout);
      return 0;
    }
    // After "--", every argument, even one starting with '-', is taken as the source.
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && a == "--no-stat") {
      writeStat = false;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "ferrox-workbench analyze: unknown option '%s' (see --help)\n", a.c_str());
      return 2;
    } else if (source.empty()) {
      source = a;
    } else {
      std::fprintf(stderr, "ferrox-workbench analyze: one source only (see --help)\n");
      return 2;
    }
  }
  if (source.empty()) {
    std::fprintf(stderr, "ferrox-workbench analyze: no source given (see --help)\n");
    return 2;
  }
  // The analysis file records the source's full path, as the GUI opens it.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(source, ec);
  // If the path cannot be made absolute, the source is used as given.
  if (!ec) source = full.lexically_normal().string();

  auto data = std::make_unique<AnalysisData>();
  ConsoleObserver observer(::isatty(STDERR_FILENO) != 0);
  g_interruptTarget.store(&observer);
  // The SIGINT handler is installed only around AnalyzeSource and the previous one is restored
  // afterwards. The observer pointer is cleared only after that restore.
  struct sigaction action {}, previous {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);
  AnalysisError error = AnalysisError::kNone;
  const JobResult result = AnalyzeSource(source, data.get(), &observer, &error);
  sigaction(SIGINT, &previous, nullptr);
  g_interruptTarget.store(nullptr);
  // The progress line is closed before any error or table output, so those start on a fresh line.
  observer.EndLine();

  if (result == JobResult::kFailed) {
    std::fprintf(stderr, "ferrox-workbench analyze: %s: %s\n", source.c_str(), AnalysisErrorText(error));
    return 1;
  }
  if (result == JobResult::kAborted) {
    std::fprintf(stderr, "ferrox-workbench analyze: aborted\n");
    return 1;
  }
  // A failed save only warns, and the table is still printed with exit status 0.
  if (writeStat && !SaveAnalysis(*data))
    std::fprintf(stderr, "ferrox-workbench analyze: warning: cannot write %s (skipped)\n",
                 AnalysisFilePath(source).c_str());
  PrintTable(*data);
  return 0;
}

}  // namespace

FX_WORKBENCH_COMMAND("analyze", "level analysis of an AC-3 source; writes SOURCE.stat", Analyze);

}  // namespace fx::workbench::cli
