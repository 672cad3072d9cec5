// ferrox-workbench create: an AC-3 file from WAV sources.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "ferrox/platform.h"
#include "ferrox/workbench/create_ac3.h"
#include "job_console.h"

namespace fx::workbench::cli {
namespace {

// Printed on standard output, with status 0, as soon as -h or --help is met, even if later
// arguments are wrong.
constexpr char kHelp[] =
    "usage: ferrox-workbench create -o OUT.ac3 --mode MODE [--lfe] [--bitrate KBPS]\n"
    "         [--rate HZ] --L FILE[:left|:right|:mix] [--R ...] [--C ...] [--Ls ...]\n"
    "         [--Rs ...] [--LFE ...] [--preamp MASTER,VOICE,SURROUND,LFE]\n"
    "         [--delay FRONT,SURROUND,LFE] [--silence START,END] [--force]\n"
    "       ferrox-workbench create -o OUT.ac3 --mode MODE --demuxed DIR/P[left].wav ...\n"
    "\n"
    "Encodes WAV sources (8/16/24/32-bit PCM, 32- or 64-bit float, A-law or\n"
    "mu-law, also WAVE_FORMAT_EXTENSIBLE and RF64; any rate) into an AC-3 file\n"
    "with libavcodec's fixed-point AC-3 encoder. A source whose header declares\n"
    "more data than the file holds is encoded as far as it goes, with a warning.\n"
    "\n"
    "  -o, --output OUT     the AC-3 file to write\n"
    "  --mode MODE          mono (the --L source coded as centre), stereo, 3/0,\n"
    "                       2/2 or 3/2\n"
    "  --lfe                3/2 only: add the LFE channel (source --LFE)\n"
    "  --bitrate KBPS       56 64 80 96 112 128 160 192 224 256 320 384 448;\n"
    "                       mono up to 224, stereo from 128, 3/0 from 192,\n"
    "                       2/2 and 3/2 from 224 (default: 448, mono 224)\n"
    "  --rate HZ            32000, 44100 or 48000 (default 48000)\n"
    "  --L --R --C --Ls --Rs --LFE FILE[:SEL]\n"
    "                       the source of each channel of the mode; for a\n"
    "                       stereo file SEL picks left, right or mix (the\n"
    "                       average); default left for L and Ls, right for R\n"
    "                       and Rs, mix for C and LFE\n"
    "  --demuxed FILE       the [left].wav file of a demux run: every channel\n"
    "                       is taken from the same run\n"
    "  --preamp M,V,S,L     gains in dB, -20..20: master, voice (L, C, R),\n"
    "                       surround, LFE; modes with C or Ls add +3.0 dB master\n"
    "  --delay F,S,L        delays in ms, 0..9999: front, surround, LFE\n"
    "  --silence START,END  silence in seconds (two decimals) before and after\n"
    "  -f, --force          replace an existing output file\n"
    "  -h, --help           this help\n"
    "\n"
    "The file is written under a hidden name beside OUT and takes its name only\n"
    "when complete: a failed or interrupted run (Ctrl+C, SIGTERM, SIGHUP) leaves\n"
    "an older OUT as it was. A FIFO or device named as OUT is refused.\n"
    "Exit status: 0 done, 1 failed, 2 usage error; interrupted: 130 (SIGINT),\n"
    "143 (SIGTERM), 129 (SIGHUP).\n";

// Every command-line mistake ends here: the message goes to standard error with a pointer to the
// help, and 2 is the usage-error status that main passes on as the exit status.
int Usage(const std::string &text) {
  PrintError("create", text + " (see 'ferrox-workbench create --help')");
  return 2;
}

// A source that failed its check: the message on a line of its own.
int SourceError(const JobMessage &error) {
  // The newlines set the job's message apart from the "ferrox-workbench: create:" prefix that
  // PrintError puts in front. Unlike Usage it returns 1, since the arguments were well formed and
  // the file itself failed.
  PrintError("create", "\n " + FormatMessage(error) + " \n");
  return 1;
}

// Pairs each per-channel option with its slot constant. The order of kSlotOptions is the order in
// which the leftover-option check below reports.
struct SlotOption {
  const char *option;
  uint32_t slot;
};
constexpr SlotOption kSlotOptions[] = {{"--L", kChannelLeft},
                                       {"--R", kChannelRight},
                                       {"--C", kChannelCenter},
                                       {"--Ls", kChannelLeftSurround},
                                       {"--Rs", kChannelRightSurround},
                                       {"--LFE", kChannelLfe}};

// A linear search of kSlotOptions. A slot not in the table gives an empty string, so a message
// built from it would name no option.
const char *SlotOptionName(uint32_t slot) {
  for (const SlotOption &o : kSlotOptions)
    if (o.slot == slot) return o.option;
  return "";
}

// One parsed --L/--R/... value. explicitSelection is true only when a :left, :right or :mix suffix
// was written. That lets a mono file be refused for :right or :mix, while the default selection is
// not checked.
struct SlotSource {
  std::string path;
  ChannelSelection selection = ChannelSelection::kFirst;
  bool explicitSelection = false;
};

// FILE[:left|:right|:mix]; a path that itself ends in such a suffix can be
// given as FILE:left etc.
SlotSource SplitSource(const std::string &text, uint32_t slot) {
  SlotSource s{text, DefaultSelection(slot), false};
  // Only the last colon counts, and only a known suffix is cut. "a:b.wav:mix" gives path "a:b.wav"
  // with kMix, while "c:take.wav" stays whole with the slot's default, because "take.wav" is no
  // selector. So a file really named "x:left" must be given as "x:left:left".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return s;
  const std::string suffix = text.substr(colon + 1);
  if (suffix == "left") s.selection = ChannelSelection::kFirst;
  else if (suffix == "right") s.selection = ChannelSelection::kSecond;
  else if (suffix == "mix") s.selection = ChannelSelection::kMix;
  else return s;
  s.path = text.substr(0, colon);
  s.explicitSelection = true;
  return s;
}

// A rate given on the command line as a whole number; 0 (no rate) for any
// other value.
int32_t WholeRate(double value) {
  // 44100 gives 44100, while 44100.5, -1 or 2e6 give 0. The 1e6 bound keeps the cast inside
  // int32_t.
  return value >= 0 && value <= 1e6 && value == std::floor(value) ? static_cast<int32_t>(value) : 0;
}

// Accepts the help's names plus "1/0" and "2/0". On false, mode is left as it was.
bool ParseMode(const std::string &text, Ac3Mode &mode) {
  if (text == "mono" || text == "1/0") mode = Ac3Mode::kMono;
  else if (text == "stereo" || text == "2/0") mode = Ac3Mode::kStereo;
  else if (text == "3/0") mode = Ac3Mode::kThreeStereo;
  else if (text == "2/2") mode = Ac3Mode::kTwoTwo;
  else if (text == "3/2") mode = Ac3Mode::kThreeTwo;
  else return false;
  return true;
}

// Options are first collected as text. They are then checked in a fixed order: output, mode,
// --lfe, rates, gains, delays, silence, sources, unused channel options, existing output. Only
// then does RunCreateAc3 run, and the first failed check decides the message and status.
int RunCreateCommand(const std::vector<std::string> &args) {
  CreateSettings s;
  // Kept as strings so that values are checked after the whole line is read, when the mode that
  // bounds the bit rate is known. A repeated option overwrites, so its last value counts.
  std::string modeText, bitrate, rate, preamp, delay, silence, demuxed;
  bool force = false;
  // Indexed by SlotIndex of a slot constant. slotGiven records which per-channel options appeared,
  // since a default SlotSource cannot show that.
  SlotSource slotSources[6];
  bool slotGiven[6] = {};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Takes the next argument as the option's value and advances i past it, whatever it starts
    // with, so "-o --force" names a file "--force". Returns false when the option is the last
    // argument.
    auto value = [&](std::string &out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    bool slotOption = false;
    for (const SlotOption &o : kSlotOptions) {
      if (a != o.option) continue;
      std::string text;
      if (!value(text)) return Usage("missing file after " + a);
      slotSources[SlotIndex(o.slot)] = SplitSource(text, o.slot);
      slotGiven[SlotIndex(o.slot)] = true;
      slotOption = true;
    }
    if (slotOption) continue;
    if (a == "-h" || a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (!value(s.outputPath)) return Usage("missing file after " + a);
    } else if (a == "--mode") {
      if (!value(modeText)) return Usage("missing mode after --mode");
    } else if (a == "--lfe") {
      s.lfe = true;
    } else if (a == "--bitrate") {
      if (!value(bitrate)) return Usage("missing value after --bitrate");
    } else if (a == "--rate") {
      if (!value(rate)) return Usage("missing value after --rate");
    } else if (a == "--preamp") {
      if (!value(preamp)) return Usage("missing values after --preamp");
    } else if (a == "--delay") {
      if (!value(delay)) return Usage("missing values after --delay");
    } else if (a == "--silence") {
      if (!value(silence)) return Usage("missing values after --silence");
    } else if (a == "--demuxed") {
      if (!value(demuxed)) return Usage("missing file after --demuxed");
    } else if (a == "-f" || a == "--force") {
      force = true;
    } else {
      return Usage("unknown argument " + a);
    }
  }
  if (s.outputPath.empty()) return Usage("no output file given (-o OUT.ac3)");
  if (modeText.empty()) return Usage("no mode given (--mode mono|stereo|3/0|2/2|3/2)");
  if (!ParseMode(modeText, s.mode)) return Usage("unknown mode " + modeText);
  if (s.lfe && s.mode != Ac3Mode::kThreeTwo) return Usage("--lfe needs --mode 3/2");

  // The default bit rate: 448 kbps passed through BoundBitRate for the chosen mode.
  s.bitRateKbps = BoundBitRate(s.mode, 448);
  if (!bitrate.empty()) {
    const auto v = ParseNumberList(bitrate, 1);
    if (!v) return Usage("bad bit rate " + bitrate);
    // A value that is not a whole number, such as "128.5", becomes 0 and is left for
    // CheckCreateRates to judge.
    s.bitRateKbps = WholeRate((*v)[0]);
  }
  if (!rate.empty()) {
    const auto v = ParseNumberList(rate, 1);
    // An unreadable --rate becomes 0 rather than a usage error here, so every rate verdict comes
    // from CheckCreateRates below. Without --rate, sampleRate keeps the value CreateSettings
    // starts with.
    s.sampleRate = v ? WholeRate((*v)[0]) : 0;
  }
  switch (CheckCreateRates(s.mode, s.bitRateKbps, s.sampleRate)) {
    case RateCheck::kBitRateNotListed:
      return Usage("bit rate " + bitrate + " is not one of the AC-3 rates");
    case RateCheck::kBitRateOutOfBounds:
      return Usage("bit rate " + bitrate + " is outside the bounds of mode " + modeText);
    case RateCheck::kSampleRateNotListed: return Usage("sample rate must be 32000, 44100 or 48000");
    case RateCheck::kOk: break;
  }
  if (!preamp.empty()) {
    const auto v = ParseNumberList(preamp, 4);
    if (!v) return Usage("--preamp takes four gains in dB: MASTER,VOICE,SURROUND,LFE");
    int32_t tenths[4];
    for (int k = 0; k < 4; ++k) {
      if ((*v)[k] < -20.0 || (*v)[k] > 20.0) return Usage("gains lie between -20 and 20 dB");
      // Stored in tenths of a dB, rounded half away from zero: 1.5 gives 15, and -3.25 gives -32.5
      // and then -33. The first out-of-range gain stops the loop.
      tenths[k] = static_cast<int32_t>(std::lround((*v)[k] * 10.0));
    }
    s.gains = PreampGains{tenths[0], tenths[1], tenths[2], tenths[3]};
  }
  if (!delay.empty()) {
    const auto v = ParseNumberList(delay, 3);
    if (!v) return Usage("--delay takes three delays in ms: FRONT,SURROUND,LFE");
    // Only whole milliseconds pass: "12.5" is refused, while "1e3" is read by from_chars as 1000
    // and accepted.
    for (double d : *v)
      if (d < 0 || d > 9999 || d != std::floor(d)) return Usage("delays are whole ms, 0..9999");
    s.times.frontDelayMs = static_cast<int32_t>((*v)[0]);
    s.times.surroundDelayMs = static_cast<int32_t>((*v)[1]);
    s.times.lfeDelayMs = static_cast<int32_t>((*v)[2]);
  }
  if (!silence.empty()) {
    const auto v = ParseNumberList(silence, 2);
    if (!v) return Usage("--silence takes two durations in seconds: START,END");
    for (double d : *v)
      if (d < 0 || d > 9999.99) return Usage("silences lie between 0 and 9999.99 s");
    // Stored in hundredths of a second, rounded: 2.5 gives 250, and 1.234 gives 123.
    s.times.atStartHundredths = std::llround((*v)[0] * 100.0);
    s.times.afterEndHundredths = std::llround((*v)[1] * 100.0);
  }

  // Sources: a demux run, or one file (channel) per slot.
  JobMessage error;
  uint32_t slots[6];
  // CodedChannelSlots fills slots with the channels this mode (and --lfe) codes and returns how
  // many. Only the first count entries are read below.
  const int32_t count = CodedChannelSlots(s.mode, s.lfe, slots);
  if (!demuxed.empty()) {
    // The named file fills the left slot under the mono-only rule, and RevalidateSources then runs
    // for a demuxed source. The left slot must still be valid afterwards, or the file is refused
    // as not from a demux run.
    if (!ChooseSource(s.sources, kChannelLeft, SourceRule::kMonoOnly, demuxed,
                      ChannelSelection::kFirst, error)) {
      return SourceError(error);
    }
    RevalidateSources(SourceType::kDemuxed, s.sources);
    if (!s.sources.IsValid(kChannelLeft)) return Usage(demuxed + " is not a [left].wav file of a demux run");
  }
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t slot = slots[k];
    const SlotSource &given = slotSources[SlotIndex(slot)];
    // A coded slot without its option is accepted only when s.sources already holds a valid source
    // for it, as after --demuxed. An explicit option still replaces that source.
    if (!slotGiven[SlotIndex(slot)]) {
      if (s.sources.IsValid(slot)) continue;
      return Usage("mode " + modeText + " needs a source for " + SlotOptionName(slot));
    }
    if (!ChooseSource(s.sources, slot, SourceRule::kMonoOrStereo, given.path, given.selection,
                      error)) {
      return SourceError(error);
    }
    // Only an explicit :right or :mix on a one-channel file fails, with status 1.
    if (given.explicitSelection && s.sources[slot].channels == 1 &&
        given.selection != ChannelSelection::kFirst) {
      PrintError("create", given.path + " is mono: it has no right channel to choose");
      return 1;
    }
  }
  // Runs after the sources are chosen, so a bad source for a coded slot is reported before an
  // option the mode does not use. For example, --C with --mode stereo is refused, and --LFE in 3/2
  // without --lfe gets the hint.
  for (const SlotOption &o : kSlotOptions) {
    const uint32_t slot = o.slot;
    bool used = false;
    for (int32_t k = 0; k < count; ++k) used = used || slots[k] == slot;
    if (slotGiven[SlotIndex(slot)] && !used)
      return Usage(std::string(o.option) + " is not a channel of mode " + modeText +
                   (slot == kChannelLfe ? " without --lfe" : ""));
  }
  // Looked at, never opened: a FIFO would block, an unreadable file hide.
  if (!force && fx::platform::PathTaken(s.outputPath) && !fx::platform::SpecialFileAt(s.outputPath)) {
    // An existing ordinary file without --force stops the run with status 1. A FIFO or device at
    // OUT passes this check and is left for the job to refuse.
    PrintError("create", s.outputPath + " exists (use --force to replace it)");
    return 1;
  }
  s.replace = force;

  // Created just before the job, so Ctrl+C, SIGTERM and SIGHUP become abort requests for this run.
  // Finish clears the progress line before the result lines below are printed.
  ConsoleObserver observer("create");
  const CreateOutcome outcome = RunCreateAc3(s, observer);
  observer.Finish();
  switch (outcome.result) {
    case JobResult::kOk:
      // On success only the output path goes to standard output, for scripts to read.
      std::printf("%s\n", s.outputPath.c_str());
      return 0;
    case JobResult::kAborted:
      PrintError("create", "interrupted; nothing written");
      return observer.InterruptStatus();
    case JobResult::kFailed:
      break;
  }
  // Reached only for kFailed; the observer has already echoed the job's own messages.
  PrintError("create", "failed; no output written");
  return 1;
}

}  // namespace

// Registers the command during static initialisation, so main finds it in Commands() under
// "create".
FX_WORKBENCH_COMMAND("create", "make an AC-3 file from WAV sources", RunCreateCommand);

}  // namespace fx::workbench::cli
