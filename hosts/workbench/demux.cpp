// ferrox-workbench demux: one 16-bit mono WAV file per channel of an AC-3
// stream or of a container's audio track.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "ferrox/ac3dec.h"
#include "ferrox/platform.h"
#include "ferrox/workbench/source_probe.h"
#include "ferrox/workbench/demux.h"
#include "ferrox/workbench/drc.h"
#include "job_console.h"

namespace fx::workbench::cli {
namespace {

// Printed on standard output, with status 0, as soon as -h or --help is met.
constexpr char kHelp[] =
    "usage: ferrox-workbench demux SOURCE -o FOLDER [--track T] [--prefix P] [--channels LIST] [--drc MODE] [--force]\n"
    "\n"
    "Splits the AC-3 stream of SOURCE (a raw .ac3 file or AC-3 inside a WAV file),\n"
    "or an audio track of an MKV, MP4, MOV, TS, M2TS or VOB file (AC-3, E-AC-3 or\n"
    "any codec FFmpeg decodes), into one 16-bit mono PCM WAV file per channel:\n"
    "FOLDER/P[left].wav, FOLDER/P[center].wav, ... Folders named by P are created.\n"
    "A 7.1 track also gives P[left back surround].wav and P[right back surround].wav.\n"
    "\n"
    "  -o, --output FOLDER  output folder (created when missing)\n"
    "  --track T            the audio track: its number, 0 the first (default), or\n"
    "                       lang:TAG, the first track with that language (lang:eng)\n"
    "  --prefix P           file-name prefix, may hold '/' (default: the source's\n"
    "                       name and '/channel', e.g. film/channel)\n"
    "  --channels LIST      channels to write, comma-separated: L,C,R,Ls,Rs,LFE,Lbs,Rbs\n"
    "                       (default: every channel of the stream)\n"
    "  --drc MODE           the stream's dynamic range words: off (default, the\n"
    "                       audio as coded), line (dynrng words, full cut and\n"
    "                       boost) or heavy (night mode: the compr words, dynrng\n"
    "                       where a frame has none)\n"
    "  -f, --force          replace existing output files\n"
    "  -h, --help           this help\n"
    "\n"
    "A mono stream's channel is written as the left file, the single surround\n"
    "channel of 2/1 and 3/1 streams as the left surround file. The files are\n"
    "written under hidden names and take their names together when all are\n"
    "complete: a failed or interrupted run (Ctrl+C, SIGTERM, SIGHUP) leaves\n"
    "every older file as it was. A FIFO or device at an output name is refused.\n"
    "Exit status: 0 done, 1 failed, 2 usage error; interrupted: 130 (SIGINT),\n"
    "143 (SIGTERM), 129 (SIGHUP).\n";

// Prints the mistake with a pointer to the help and returns 2, the usage-error status.
int Usage(const std::string &text) {
  PrintError("demux", text + " (see 'ferrox-workbench demux --help')");
  return 2;
}

// Arguments are read first. Then the track is resolved, the source is probed for its channels, the
// settings are built and existing outputs are checked. Only then does RunDemux start, and each
// step can end the command with its own status.
int RunDemuxCommand(const std::vector<std::string> &args) {
  std::string source, folder, prefix, channels, trackText;
  DrcMode drc = DrcMode::kOff;
  // havePrefix tells an explicit --prefix, even an empty one, apart from none. The default prefix
  // is used only when the option is absent.
  bool havePrefix = false, force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&](std::string &out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (!value(folder)) return Usage("missing folder after " + a);
    } else if (a == "--prefix") {
      if (!value(prefix)) return Usage("missing prefix after --prefix");
      havePrefix = true;
    } else if (a == "--track") {
      if (!value(trackText)) return Usage("missing track after --track");
    } else if (a == "--channels") {
      if (!value(channels)) return Usage("missing list after --channels");
    } else if (a == "--drc") {
      // Unlike the other values, the DRC mode is checked at once, so a bad name is reported before
      // any later argument.
      std::string name;
      if (!value(name)) return Usage("missing mode after --drc");
      const std::optional<DrcMode> mode = DrcModeFromName(name);
      if (!mode) return Usage("unknown --drc mode '" + name + "' (off, line, heavy)");
      drc = *mode;
    } else if (a == "-f" || a == "--force") {
      force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (source.empty()) {
      source = a;
    } else {
      return Usage("more than one source");
    }
  }
  if (source.empty()) return Usage("no source given");
  if (folder.empty()) return Usage("no output folder given (-o FOLDER)");

  int track = 0;
  if (!trackText.empty()) {
    std::string error;
    bool usage = false;
    // usage separates a malformed --track (status 2) from a track the file lacks or cannot give
    // (status 1).
    const std::optional<int> n = ResolveTrack(source, trackText, &error, &usage);
    if (!n) {
      if (usage) return Usage(error);
      PrintError("demux", error);
      return 1;
    }
    track = *n;
  }
  // The channels the source holds: a raw stream's from its first header, a
  // container track's from the layout the container declares.
  ProbedSource probe;
  // Fails with status 1, with the probe's own error text after the fixed message.
  if (!ProbeSource(source, track, &probe)) {
    PrintError("demux", "Can't open source file or source is not correct AC3 file! (" + source + ": " +
                            probe.error + ")");
    return 1;
  }
  // The channels the source holds; each --channels entry must be one of them.
  const uint32_t streamMask = probe.demuxMask;

  DemuxSettings settings;
  settings.sourcePath = source;
  settings.track = track;
  settings.outputFolder = AbsolutePath(folder);
  if (havePrefix) {
    // A prefix is accepted only if it is not empty and FilterDemuxPrefix leaves it unchanged, that
    // is, it holds none of the refused characters.
    if (FilterDemuxPrefix(prefix) != prefix || prefix.empty())
      return Usage("a prefix may not be empty or hold any of " + std::string(kDemuxPrefixRefused));
    settings.prefix = prefix;
  } else {
    settings.prefix = PrefixForSource(source, kDefaultDemuxPrefix);
  }
  // Without --channels, kAllDemuxChannels is passed as it stands. With it, the mask is rebuilt
  // from zero out of the list.
  settings.channelMask = kAllDemuxChannels;
  settings.gain = DrcControl(drc);
  if (!channels.empty()) {
    settings.channelMask = 0;
    size_t start = 0;
    for (;;) {
      const size_t comma = channels.find(',', start);
      // Each item runs to the next comma, or to the end for the last one. "L,C,LFE" gives L, C and
      // LFE, and a repeated name only sets its bit again.
      const std::string name = channels.substr(start, comma == std::string::npos ? comma : comma - start);
      const uint32_t bit = DemuxChannelFromName(name);
      // An unknown name is a usage error (2), while a known channel the stream lacks is a failure
      // (1).
      if (bit == 0) return Usage("unknown channel '" + name + "' (L, C, R, Ls, Rs, LFE, Lbs, Rbs)");
      if ((streamMask & bit) == 0) {
        PrintError("demux", source + " has no " + std::string(DemuxChannelName(bit)) + " channel");
        return 1;
      }
      settings.channelMask |= bit;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  settings.replace = force;
  // Without --force, the first existing ordinary file among the outputs this mask would write
  // stops the run with status 1.
  if (!force) {
    const std::vector<std::string> existing =
        ExistingDemuxOutputs(settings.outputFolder, settings.prefix, settings.channelMask);
    // A FIFO or device there is the job's to refuse, with its own message.
    for (const std::string &path : existing) {
      if (fx::platform::SpecialFileAt(path) != nullptr) continue;
      PrintError("demux", path + " exists (use --force to replace it)");
      return 1;
    }
  }

  // Created right before RunDemux, so stop signals become this job's abort request. Finish clears
  // the progress line before the results are printed.
  ConsoleObserver observer("demux");
  const DemuxOutcome outcome = RunDemux(settings, observer);
  observer.Finish();
  switch (outcome.result) {
    case JobResult::kOk:
      // Broken frames do not fail the run: the note goes to standard error and the status stays 0.
      if (outcome.brokenFrames > 0)
        std::fprintf(stderr, "Completed, but found one or more broken AC3 frames.\n");
      // The path of each written file goes on its own line to standard output.
      for (const std::string &path : outcome.outputs) std::printf("%s\n", path.c_str());
      return 0;
    case JobResult::kAborted:
      PrintError("demux", "interrupted; nothing written");
      return observer.InterruptStatus();
    case JobResult::kFailed:
      break;
  }
  PrintError("demux", "failed");
  return 1;
}

}  // namespace

// Registers "demux" in Commands() during static initialisation.
FX_WORKBENCH_COMMAND("demux", "split an AC-3 stream or audio track into one WAV file per channel", RunDemuxCommand);

}  // namespace fx::workbench::cli
