// ac3dec: decodes an AC-3 stream (raw, or inside a WAV file) through the
// decoding core into a 32-bit float WAV file whose channels are the core's
// sample slots, samples unchanged (full scale +-0.5); or, with --info and no
// output, only describes the stream.
//
//   ac3dec [--info] INPUT [OUTPUT.wav]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ferrox/ac3dec.h"
#include "ferrox/platform.h"
#include "ferrox/product.h"
#include "ferrox/wavfile.h"

using namespace fx::ac3;
using namespace fx::wavfile;

namespace {

// One WAV file being written. frame holds one interleaved block and is sized for every slot,
// though only the first `channels` slots are written; failed stays set after the first short
// write.
struct Output {
  FILE *file = nullptr;
  int channels = 0;
  bool failed = false;
  float frame[kAc3BlockSamples * kAc3Slots];
};

// Interleaves one block from slot-major to frame-major order: with two channels, sample 1 of slot
// 0 lands at frame[2]. Returns false on a short write.
bool WriteBlock(Output *out, const float (*slots)[kAc3BlockSamples]) {
  const int nch = out->channels;
  for (int n = 0; n < kAc3BlockSamples; ++n)
    for (int c = 0; c < nch; ++c) out->frame[n * nch + c] = slots[c][n];
  const size_t count = static_cast<size_t>(kAc3BlockSamples) * nch;
  return std::fwrite(out->frame, sizeof(float), count, out->file) == count;
}

// Decoder callback. Once a write has failed, later blocks are dropped, and main's decode loop sees
// failed and stops.
void BlockWriter(Ac3DecoderState *state) {
  auto *out = static_cast<Output *>(state->outputContext);
  if (!out->failed && !WriteBlock(out, state->samples)) out->failed = true;
}

constexpr const char *kUsage = "usage: ac3dec [--info] INPUT [OUTPUT.wav]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs("Try 'ac3dec --help'.\n", stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Decodes an AC-3 stream (raw, or inside a WAV file) into a 32-bit float WAV\n"
      "file with one channel per decoded channel (full scale +-0.5), and reports\n"
      "the frames decoded and the broken frames (output as silence). The stream's\n"
      "dynamic range words and dialogue level are not applied: the samples are as coded.\n"
      "\n"
      "  --info         describe the stream: sample rate, bit rate, channels,\n"
      "                 dialogue normalisation, the dynamic range (dynrng) and heavy\n"
      "                 compression (compr) words it carries and their range,\n"
      "                 duration, frames; without OUTPUT nothing is decoded or written\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "The output is written under a hidden name beside OUTPUT and takes its name\n"
      "only when complete: a failed or interrupted run leaves an older OUTPUT as it\n"
      "was. A FIFO or device named as OUTPUT is refused.\n"
      "\n"
      "Exit status: 0 on success, 1 when the input or output fails, 2 for a usage\n"
      "error, 130, 143 or 129 when SIGINT (Ctrl+C), SIGTERM or SIGHUP stopped it.\n",
      stdout);
  return 0;
}

// "none", or how many blocks/frames sent the word and the range of its gains.
void PrintWords(const char *what, const Ac3GainWordStats &st, int32_t of, const char *unit) {
  if (st.count == 0) {
    std::printf("%s: none\n", what);
    return;
  }
  std::printf("%s: %d of %d %s, %+.2f to %+.2f dB\n", what, st.count, of, unit, st.minDb, st.maxDb);
}

// The dialogue level of the first frame, and its range when frames differ.
void PrintDialnorm(const char *what, int32_t first, int32_t minDb, int32_t maxDb) {
  std::printf("%s: %d dB", what, first);
  if (minDb != maxDb) std::printf(" (%d to %d dB over the stream)", minDb, maxDb);
  std::printf("\n");
}

// The stream description of --info; the frame lines come last.
void PrintInfo(const Ac3StreamSummary &sum) {
  const Ac3StreamInfo &in = sum.first;
  const Ac3GainWordSummary &w = sum.gainWords;
  std::printf("Sample rate: %d Hz\n", in.sampleRateHz);
  std::printf("Bit rate: %d kbit/s\n", in.bitRateKbps);
  std::printf("Channels: %s\n", Ac3ChannelSetName(sum.channelMask));
  std::printf("acmod: %d\n", in.acmod);
  std::printf("lfeon: %d\n", in.lfeon);
  std::printf("Channel mask: 0x%02X\n", sum.channelMask);
  PrintDialnorm("Dialogue normalisation", Ac3DialnormDb(in.dialnorm), w.dialnormMinDb[0], w.dialnormMaxDb[0]);
  PrintWords("Dynamic range words (dynrng)", w.dynrng[0], w.blocks, "blocks");
  PrintWords("Heavy compression words (compr)", w.compr[0], w.frames, "frames");
  // acmod 0 carries two independent channels, each with its own dialnorm, dynrng and compr words,
  // so their lines are printed too.
  if (in.acmod == 0) {
    PrintDialnorm("Second channel dialogue normalisation", Ac3DialnormDb(in.dialnorm2), w.dialnormMinDb[1],
                  w.dialnormMaxDb[1]);
    PrintWords("Second channel dynamic range words (dynrng2)", w.dynrng[1], w.blocks, "blocks");
    PrintWords("Second channel heavy compression words (compr2)", w.compr[1], w.frames, "frames");
  }
  std::printf("Duration: %.3f s\n", sum.durationSec);
}

void PrintFrames(int32_t total, int32_t broken, int32_t otherRate) {
  std::printf("Total frames: %d\n", total);
  std::printf("Broken frames: %d\n", broken);
  // The line appears only when such frames occurred.
  if (otherRate > 0)
    std::printf("Frames at another sample rate (output as silence): %d\n", otherRate);
}

}  // namespace

int main(int argc, char **argv) {
  bool info = false;
  const char *paths[2] = {};
  int npaths = 0;
  // Help and version act at once wherever they appear, a lone '-' counts as a path, and a third
  // path is a usage error.
  for (int arg = 1; arg < argc; ++arg) {
    const char *a = argv[arg];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) return Help();
    if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
      std::printf("ac3dec (Ferrox Pro) %s\n", fx::product::VersionText());
      return 0;
    }
    if (std::strcmp(a, "--info") == 0) {
      info = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "ac3dec: unknown option %s\n", a);
      return Usage();
    } else if (npaths < 2) {
      paths[npaths++] = a;
    } else {
      return Usage();
    }
  }
  // Without --info an output is required, so outPath is non-null whenever the decoding part below
  // runs.
  if (npaths == 0 || (npaths == 1 && !info)) return Usage();
  const char *inPath = paths[0];
  const char *outPath = paths[1];

  auto source = std::make_unique<Ac3Source>();
  // Cleared first so that a read failure that sets no errno is reported as a missing file, not
  // with a stale cause.
  errno = 0;
  const int opened = OpenAc3Source(source.get(), inPath, BlockWriter);
  if (opened == 2) {
    std::fprintf(stderr, "ac3dec: cannot read %s: %s\n", inPath,
                 errno ? std::strerror(errno) : "no such file");
    return 1;
  }
  // Any other failure: the first four bytes are read only to word the message, and a read shorter
  // than four bytes sets the first byte to 0xFF before the check.
  if (opened != 0) {
    uint8_t head[4] = {};
    if (FILE *f = std::fopen(inPath, "rb")) {
      if (std::fread(head, 1, sizeof head, f) != sizeof head) head[0] = 0xFF;
      std::fclose(f);
    }
    if (IsProgramStreamHead(head, sizeof head))
      std::fprintf(stderr,
                   "ac3dec: %s is an MPEG program stream (DVD VOB), not a raw AC-3 stream; "
                   "corvex and ferrox-workbench read its AC-3 tracks\n",
                   inPath);
    else
      std::fprintf(stderr, "ac3dec: %s is not an AC-3 stream (no valid frame in its first 64 KiB)\n", inPath);
    return 1;
  }
  if (info) {
    // The whole stream, audio blocks included, gives its frame count,
    // duration and gain words.
    Ac3StreamSummary sum{};
    // The scan reads through the source, so the source is closed and, when an output is wanted,
    // opened again to decode from the start.
    ScanAc3Stream(&source->decoder, &sum, true);
    CloseAc3Source(source.get());
    PrintInfo(sum);
    if (outPath == nullptr) {
      PrintFrames(sum.frames, sum.brokenFrames, sum.otherRateFrames);
      return 0;
    }
    if (OpenAc3Source(source.get(), inPath, BlockWriter) != 0) {
      std::fprintf(stderr, "ac3dec: cannot read %s again\n", inPath);
      return 1;
    }
  }
  Ac3DecoderState &dec = source->decoder;
  // A copy of the first frame's info; the output format is fixed from it.
  const Ac3StreamInfo first = dec.info;

  // Writing over the input would destroy it before it is read.
  if (fx::platform::IsSameFile(inPath, outPath)) {
    std::fprintf(stderr, "ac3dec: %s is the input file\n", outPath);
    CloseAc3Source(source.get());
    return 1;
  }
  // A stream or a device is never replaced by a file (nor opened: a FIFO
  // without a reader would block).
  if (const char *special = fx::platform::SpecialFileAt(outPath)) {
    std::fprintf(stderr, "ac3dec: %s is %s, not a regular file; nothing written\n", outPath, special);
    CloseAc3Source(source.get());
    return 1;
  }
  // The first stop signal ends the decoding loop; the partial file is then
  // removed and the program ends with 128 + the signal.
  fx::platform::CatchStopSignals();
  auto out = std::make_unique<Output>();
  // Full channels plus LFE: acmod 7 with lfeon 1 gives 5 + 1 = 6 channels.
  out->channels = first.nfchans + first.lfeon;
  std::string partPath;
  // The output goes to a partial file beside outPath; partPath names it for later removal or
  // publishing.
  const int fd = fx::platform::CreatePartFile(outPath, partPath);
  out->file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (out->file == nullptr) {
    std::fprintf(stderr, "ac3dec: cannot create %s: %s\n", outPath, std::strerror(errno));
    // fdopen failed on a valid descriptor, so the descriptor is closed and the empty partial file
    // removed.
    if (fd >= 0) {
      close(fd);
      unlink(partPath.c_str());
    }
    CloseAc3Source(source.get());
    return 1;
  }
  // Only the partial file, which this run created, is ever removed.
  auto abandon = [&](const char *what) {
    const int cause = errno;
    if (out->file) std::fclose(out->file);
    unlink(partPath.c_str());
    CloseAc3Source(source.get());
    if (const int sig = fx::platform::StopSignal()) {
      std::fprintf(stderr, "ac3dec: interrupted; %s not written\n", outPath);
      return 128 + sig;
    }
    std::fprintf(stderr, "ac3dec: %s %s: %s\n", what, outPath, cause ? std::strerror(cause) : "write error");
    return 1;
  };
  WAVEFORMATEX format{};
  // Tag 3 is IEEE float. Six channels give a block align of 24 bytes and, at 48000 Hz, 1,152,000
  // bytes per second.
  format.wFormatTag = 3;
  format.nChannels = static_cast<uint16_t>(out->channels);
  format.nSamplesPerSec = static_cast<uint32_t>(first.sampleRateHz);
  format.nBlockAlign = static_cast<uint16_t>(4 * out->channels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.wBitsPerSample = 32;
  format.cbSize = 0;
  // Cleared so that a failure which sets no errno reads as "write error".
  errno = 0;
  if (!WriteWavHeader(&format, out->file)) return abandon("cannot write");
  // Set only after the header is written, so blocks written through BlockWriter follow it.
  dec.outputContext = out.get();

  // AC-3 inside a WAV file: the stream time up to the point where the first
  // header had been read is made up with silence.
  const int64_t dataOffset = FindWavDataOffset(source->raw.file);
  if (dataOffset >= 0) {
    const int64_t blocks = Ac3SilenceBlocks(source->headerPosition, dataOffset,
                                            first.sampleRateHz, first.bitRateKbps);
    // Static, so the zero block lives in static storage and not on the stack.
    static const float kSilence[kAc3Slots][kAc3BlockSamples] = {};
    for (int64_t b = 0; b < blocks && !out->failed; ++b)
      if (!WriteBlock(out.get(), kSilence)) out->failed = true;
  }

  // Runs until the input is drained, a write fails, a stop signal arrives or a frame call reports
  // end of input.
  while (!Ac3InputDrained(&dec) && !out->failed && fx::platform::StopSignal() == 0)
    if (DecodeAc3SourceFrame(source.get()) == kAc3EndOfInput) break;
  // Buffered data is flushed before the header is finished, so a write error in the last blocks is
  // caught here.
  if (out->failed || fx::platform::StopSignal() != 0 || std::fflush(out->file) != 0) return abandon("cannot write");
  const bool finished = FinishWavHeader(&format, out->file) && !std::ferror(out->file);  // RF64 past 4 GiB
  // Closed even when finishing failed; file is then cleared so abandon does not close it again.
  const bool closed = std::fclose(out->file) == 0;
  out->file = nullptr;
  if (!closed || !finished) return abandon("cannot write");
  // A signal that arrived during finishing still discards the file instead of publishing it.
  if (fx::platform::StopSignal() != 0) return abandon("");
  // The partial file takes outPath's name only now, once it is complete.
  if (!fx::platform::PublishPartFile(partPath, outPath, true)) return abandon("cannot name");
  CloseAc3Source(source.get());
  PrintFrames(dec.frames, dec.brokenFrames, dec.otherRateFrames);
  return 0;
}
