// ferrox-workbench analyze: the level analysis of an AC-3 source, printed as a
// table per channel and saved beside the source as SOURCE.stat (the file the
// GUI loads when it opens the same source).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "ferrox/workbench/analysis.h"
#include "ferrox/workbench/drc.h"
#include "job_console.h"

namespace fx::workbench::cli {

namespace {

constexpr const char *kAnalyzeHelp =
    "usage: ferrox-workbench analyze [OPTIONS] SOURCE\n"
    "\n"
    "Decodes the whole AC-3 source (raw, or inside a WAV file), or an audio track\n"
    "of an MKV, MP4, MOV, TS, M2TS or VOB file, and measures per channel and for\n"
    "the combined channel M: the typical and the upper RMS level\n"
    "(200 ms windows), the peak, and the frame and broken-frame counts. The\n"
    "results are written to SOURCE.stat, where the GUI finds them; a folder that\n"
    "cannot be written is skipped with a warning.\n"
    "\n"
    "Levels are in dB of the decoder's scale (a full-scale signal peaks at -6 dB);\n"
    "-90.0 stands for silence. A track with more channels than 5.1 (7.1, ...) is\n"
    "measured folded to 5.1 as it converts: back channels into the surrounds.\n"
    "SOURCE.stat records the track; the GUI loads it for that track only.\n"
    "\n"
    "Loudness (EBU R128 / ITU-R BS.1770, at full scale): the integrated loudness\n"
    "(LUFS), the loudness range (LU) and the true peak (dBTP) of the channels\n"
    "(LFE left out, surrounds +1.5 dB) and of their stereo mix (L + 0.707 C +\n"
    "0.707 Ls, R + 0.707 C + 0.707 Rs), written to SOURCE.loud beside\n"
    "SOURCE.stat. -inf stands for silence.\n"
    "\n"
    "options:\n"
    "  --track T   the audio track: its number, 0 the first (default), or lang:TAG,\n"
    "              the first track with that language tag (lang:eng)\n"
    "  --no-stat   do not write SOURCE.stat and SOURCE.loud\n"
    "  --drc MODE  the stream's dynamic range words: off (default, the audio as\n"
    "              coded), line (dynrng words, full cut and boost) or heavy\n"
    "              (night mode: the compr words, dynrng where a frame has none);\n"
    "              with line or heavy the levels are those of the compressed\n"
    "              audio and SOURCE.stat is not written (the GUI's corrections\n"
    "              expect the levels as coded)\n"
    "  -h, --help  this help\n";

// Formats tenths of a dB with one decimal: 123 gives "12.3" and -900 gives "-90.0".
std::string Db(int32_t tenths) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
  return text;
}

// A loudness or true peak to 0.1; "-inf" at the floor (silence).
std::string Loudness(double v) {
  // Any value at or below kLoudnessFloor prints as "-inf".
  if (v <= kLoudnessFloor) return "-inf";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Largest |sample| the peak histogram counted, to 0.001.
double HistogramPeak(const LevelResult &r) {
  // The scan runs from bucket 1000 down to 1, so bucket 0 is never reported. A highest non-empty
  // bucket of 250 gives 0.25.
  for (int i = 1000; i > 0; --i)
    if (r.peakHist[i] > 0.0) return i / 1000.0;
  return 0.0;
}

void PrintTable(const AnalysisData &data) {
  std::printf("Source: %s\n", data.sourcePath.c_str());
  // The track is printed only when it is not the first one.
  if (data.track != 0) std::printf("Track: %d\n", data.track);
  std::printf("Frames: %d\nBroken frames: %d\n\n", data.frames, data.brokenFrames);
  std::printf("%-5s %9s %9s %9s\n", "Slot", "Level dB", "Upper dB", "Peak dB");
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    const LevelResult &r = data.results[slot];
    if (r.done == 0) continue;
    std::printf("%-5s %9s %9s %9s\n", LevelSlotLabel(slot), Db(LevelTenthsDb(r.level)).c_str(),
                Db(LevelTenthsDb(r.upperLevel)).c_str(), Db(LevelTenthsDb(HistogramPeak(r))).c_str());
  }
  // The loudness section is skipped when the channels' loudness was never measured.
  if (data.loudness[kLoudnessSource].done == 0) return;
  std::printf("\n%-9s %9s %9s %9s\n", "Loudness", "LUFS", "LRA LU", "TP dBTP");
  const char *names[kLoudnessSignals] = {"Channels", "Stereo"};
  for (int k = 0; k < kLoudnessSignals; ++k) {
    const LoudnessResult &l = data.loudness[k];
    // The loudness range is printed as a plain number, while LUFS and true peak go through
    // Loudness for the "-inf" floor.
    std::printf("%-9s %9s %9.1f %9s\n", names[k], Loudness(l.integratedLufs).c_str(), l.rangeLu,
                Loudness(l.truePeakDbtp).c_str());
  }
}

// Exit status is 0 after help or success, 2 on a usage error and 1 on failure. On an abort it is
// the observer's interrupt status.
int Analyze(const std::vector<std::string> &args) {
  std::string source, trackText;
  bool writeStat = true;
  bool optionsEnd = false;
  bool trackNext = false, drcNext = false;
  DrcMode drc = DrcMode::kOff;
  for (const std::string &a : args) {
    // A pending --track or --drc consumes the next argument before any other check, so its value
    // may start with '-' or even be "--help".
    if (trackNext) {
      trackText = a;
      trackNext = false;
      continue;
    }
    if (drcNext) {
      drcNext = false;
      // The --drc mode is checked as soon as it is read. An unknown name stops with status 2.
      const std::optional<DrcMode> mode = DrcModeFromName(a);
      if (!mode) {
        std::fprintf(stderr, "ferrox-workbench analyze: unknown --drc mode '%s' (off, line, heavy)\n", a.c_str());
        return 2;
      }
      drc = *mode;
      continue;
    }
    if (!optionsEnd && (a == "-h" || a == "--help")) {
      std::fputs(kAnalyzeHelp, stdout);
      return 0;
    }
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && a == "--track") {
      trackNext = true;
    } else if (!optionsEnd && a == "--no-stat") {
      writeStat = false;
    } else if (!optionsEnd && a == "--drc") {
      drcNext = true;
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
  // An option left without its value at the end of the arguments is a usage error.
  if (trackNext) {
    std::fprintf(stderr, "ferrox-workbench analyze: missing track after --track (see --help)\n");
    return 2;
  }
  if (drcNext) {
    std::fprintf(stderr, "ferrox-workbench analyze: missing mode after --drc (see --help)\n");
    return 2;
  }
  if (source.empty()) {
    std::fprintf(stderr, "ferrox-workbench analyze: no source given (see --help)\n");
    return 2;
  }
  // Track 0 is used unless --track was given. ResolveTrack turns a number or lang:TAG into an
  // index.
  int track = 0;
  if (!trackText.empty()) {
    std::string why;
    bool usage = false;
    const std::optional<int> n = ResolveTrack(source, trackText, &why, &usage);
    if (!n) {
      std::fprintf(stderr, "ferrox-workbench analyze: %s%s\n", why.c_str(), usage ? " (see --help)" : "");
      // usage marks a malformed track text (status 2), as opposed to a source that lacks the track
      // (status 1).
      return usage ? 2 : 1;
    }
    track = *n;
  }
  // The analysis file records the source's full path, as the GUI opens it.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(source, ec);
  // If the path cannot be made absolute, the source is used as given.
  if (!ec) source = full.lexically_normal().string();

  auto data = std::make_unique<AnalysisData>();
  // Progress on a terminal, Ctrl+C as abort; the outcome is reported below.
  auto observer = std::make_unique<ConsoleObserver>("analyze", false);
  AnalysisError error = AnalysisError::kNone;
  std::string cause;
  const JobResult result =
      AnalyzeSource(source, data.get(), observer.get(), &error, track, &cause, DrcControl(drc));
  // The interrupt status is read before the observer is released, then returned as the exit status
  // of an aborted run.
  const int interrupted = observer->InterruptStatus();
  observer.reset();

  if (result == JobResult::kFailed) {
    // For a missing track, the cause text from AnalyzeSource is printed instead of the generic
    // error text.
    if (error == AnalysisError::kNoTrack)
      std::fprintf(stderr, "ferrox-workbench analyze: %s: %s\n", source.c_str(), cause.c_str());
    else
      std::fprintf(stderr, "ferrox-workbench analyze: %s: %s\n", source.c_str(), AnalysisErrorText(error));
    return 1;
  }
  if (result == JobResult::kAborted) {
    std::fprintf(stderr, "ferrox-workbench analyze: aborted\n");
    return interrupted;
  }
  // Levels measured with --drc line or heavy are never saved. That case prints a notice rather
  // than a warning and still exits with 0.
  if (writeStat && drc != DrcMode::kOff)
    std::fprintf(stderr, "ferrox-workbench analyze: %s not written: the levels are those with --drc\n",
                 AnalysisFilePath(source).c_str());
  else if (writeStat && !SaveAnalysis(*data))
    std::fprintf(stderr, "ferrox-workbench analyze: warning: cannot write %s (skipped)\n",
                 AnalysisFilePath(source).c_str());
  // The table is printed after the .stat handling, whether or not the file was written.
  PrintTable(*data);
  return 0;
}

}  // namespace

FX_WORKBENCH_COMMAND("analyze", "level analysis of an AC-3 source; writes SOURCE.stat", Analyze);

}  // namespace fx::workbench::cli
