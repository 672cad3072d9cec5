// ac3dec: decodes an AC-3 stream (raw, or inside a WAV file) through the
// decoding core into a 32-bit float WAV file whose channels are the core's
// sample slots, samples unchanged (full scale +-0.5).
//
//   ac3dec [--info] INPUT OUTPUT.wav
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "ferrox/ac3dec.h"
#include "ferrox/wavfile.h"

using namespace fx::ac3;
using namespace fx::wavfile;

namespace {

struct Output {
  FILE *file = nullptr;
  int channels = 0;
  bool failed = false;
  float frame[kAc3BlockSamples * kAc3Slots];
};

bool WriteBlock(Output *out, const float (*slots)[kAc3BlockSamples]) {
  const int nch = out->channels;
  for (int n = 0; n < kAc3BlockSamples; ++n)
    for (int c = 0; c < nch; ++c) out->frame[n * nch + c] = slots[c][n];
  const size_t count = static_cast<size_t>(kAc3BlockSamples) * nch;
  return std::fwrite(out->frame, sizeof(float), count, out->file) == count;
}

void BlockWriter(Ac3DecoderState *state) {
  auto *out = static_cast<Output *>(state->outputContext);
  if (!out->failed && !WriteBlock(out, state->samples)) out->failed = true;
}

int Usage() {
  std::fprintf(stderr, "usage: ac3dec [--info] INPUT OUTPUT.wav\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  bool info = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--info") == 0) {
    info = true;
    ++arg;
  }
  if (argc - arg != 2) return Usage();
  const char *inPath = argv[arg];
  const char *outPath = argv[arg + 1];

  auto source = std::make_unique<Ac3Source>();
  errno = 0;
  const int opened = OpenAc3Source(source.get(), inPath, BlockWriter);
  if (opened == 2) {
    std::fprintf(stderr, "ac3dec: cannot read %s: %s\n", inPath,
                 errno ? std::strerror(errno) : "no such file");
    return 1;
  }
  if (opened != 0) {
    std::fprintf(stderr, "ac3dec: %s is not an AC-3 stream\n", inPath);
    return 1;
  }
  Ac3DecoderState &dec = source->decoder;
  const Ac3StreamInfo first = dec.info;
  if (info) {
    std::printf("Sample rate: %d Hz\n", first.sampleRateHz);
    std::printf("Bit rate: %d kbit/s\n", first.bitRateKbps);
    std::printf("acmod: %d\n", first.acmod);
    std::printf("lfeon: %d\n", first.lfeon);
    std::printf("Channel mask: 0x%02X\n", Ac3ChannelMask(first.acmod, first.lfeon));
    std::printf("Duration: %.3f s\n", Ac3DurationSeconds(source->raw.fileSize, first.bitRateKbps));
  }

  // Writing over the input would destroy it before it is read.
  struct stat inStat {}, outStat {};
  if (stat(inPath, &inStat) == 0 && stat(outPath, &outStat) == 0 && inStat.st_dev == outStat.st_dev &&
      inStat.st_ino == outStat.st_ino) {
    std::fprintf(stderr, "ac3dec: %s is the input file\n", outPath);
    CloseAc3Source(source.get());
    return 1;
  }
  auto out = std::make_unique<Output>();
  out->channels = first.nfchans + first.lfeon;
  out->file = std::fopen(outPath, "wb");
  if (out->file == nullptr) {
    std::fprintf(stderr, "ac3dec: cannot create %s: %s\n", outPath, std::strerror(errno));
    CloseAc3Source(source.get());
    return 1;
  }
  auto abandon = [&](const char *what) {
    std::fprintf(stderr, "ac3dec: %s %s\n", what, outPath);
    std::fclose(out->file);
    std::remove(outPath);
    CloseAc3Source(source.get());
    return 1;
  };
  WAVEFORMATEX format{};
  format.wFormatTag = 3;
  format.nChannels = static_cast<uint16_t>(out->channels);
  format.nSamplesPerSec = static_cast<uint32_t>(first.sampleRateHz);
  format.nBlockAlign = static_cast<uint16_t>(4 * out->channels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.wBitsPerSample = 32;
  format.cbSize = 0;
  if (!WriteWavHeader(&format, out->file)) return abandon("cannot write");
  dec.outputContext = out.get();

  // AC-3 inside a WAV file: the stream time up to the point where the first
  // header had been read is made up with silence.
  const int64_t dataOffset = FindWavDataOffset(source->raw.file);
  if (dataOffset >= 0) {
    const int64_t blocks = Ac3SilenceBlocks(source->headerPosition, dataOffset,
                                            first.sampleRateHz, first.bitRateKbps);
    static const float kSilence[kAc3Slots][kAc3BlockSamples] = {};
    for (int64_t b = 0; b < blocks && !out->failed; ++b)
      if (!WriteBlock(out.get(), kSilence)) out->failed = true;
  }

  while (!Ac3InputDrained(&dec) && !out->failed)
    if (DecodeAc3SourceFrame(source.get()) == kAc3EndOfInput) break;
  if (out->failed || std::fflush(out->file) != 0) return abandon("cannot write");
  FinishWavHeader(&format, out->file);
  if (std::ferror(out->file) || std::fclose(out->file) != 0) {
    std::remove(outPath);
    CloseAc3Source(source.get());
    std::fprintf(stderr, "ac3dec: cannot write %s\n", outPath);
    return 1;
  }
  CloseAc3Source(source.get());
  std::printf("Total frames: %d\n", source->totalFrames);
  std::printf("Broken frames: %d\n", source->brokenFrames);
  return 0;
}
