// Byte sources of the decoder: the raw-file refill, the RIFF/WAVE wrapper
// test, and opening and probing a source file.
#include <cstring>
#include <memory>

#include "ac3_internal.h"

namespace fx::ac3 {

// Empties the input window before beforeRead runs, then reads up to one buffer's worth and points
// the window at what came back; a null file counts as a zero-byte read, which is short and so ends
// the input.
void Ac3RawFileRefill(Ac3DecoderState *s) {
  auto *src = static_cast<Ac3RawFileSource *>(s->refillContext);
  std::memset(src->buffer, 0, sizeof src->buffer);
  s->inPtr = src->buffer;
  s->inEnd = src->buffer;
  if (src->beforeRead != nullptr) src->beforeRead(src);
  size_t got = src->file != nullptr ? std::fread(src->buffer, 1, sizeof src->buffer, src->file) : 0;
  src->bytesRead += static_cast<int64_t>(got);
  s->inEnd = src->buffer + got;
  // End of input once a read comes up short or the file has nothing left, so
  // the decode loop can stop as soon as the window is used up.
  if (got < sizeof src->buffer || (src->fileSize > 0 && src->bytesRead >= src->fileSize))
    s->endOfInput = 1;
}

namespace {

bool ReadBytes(FILE *f, void *buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

// Only b[3] is widened first: shifting it left by 24 as a promoted int could overflow, while the
// lower three bytes fit.
uint32_t LeU32(const uint8_t *b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Leaves the file rewound to its start; gives -1 when the seek to the end fails.
int64_t FileSize(FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::rewind(f);
  return size;
}

}  // namespace

// Walks RIFF, WAVE and fmt, then skips chunks by their declared sizes until "data", returning the
// offset of that chunk's first payload byte, or -1. Either way the file position is put back to
// where it was on entry.
int64_t FindWavDataOffset(FILE *file) {
  if (file == nullptr) return -1;
  const long entry = std::ftell(file);
  // rewind covers an entry position of 0, and also an entry of -1, which then stays at the start.
  auto fail = [&]() -> int64_t {
    std::rewind(file);
    if (entry > 0) std::fseek(file, entry, SEEK_SET);
    return -1;
  };
  std::rewind(file);
  uint8_t h[16];
  if (!ReadBytes(file, h, 8) || std::memcmp(h, "RIFF", 4) != 0) return fail();
  if (!ReadBytes(file, h, 4) || std::memcmp(h, "WAVE", 4) != 0) return fail();
  if (!ReadBytes(file, h, 8) || std::memcmp(h, "fmt ", 4) != 0) return fail();
  const uint32_t fmtSize = LeU32(h + 4);
  // Reads the first 16 bytes of the fmt body; any longer fmt body is skipped next.
  if (!ReadBytes(file, h, 16)) return fail();
  if (fmtSize > 16 && std::fseek(file, static_cast<long>(fmtSize - 16), SEEK_CUR) != 0) return fail();
  for (;;) {
    if (!ReadBytes(file, h, 8)) return fail();
    if (std::memcmp(h, "data", 4) == 0) break;
    if (std::fseek(file, static_cast<long>(LeU32(h + 4)), SEEK_CUR) != 0) return fail();
  }
  const int64_t offset = std::ftell(file);
  // The caller's reading position (the decoder's refill) stays where it was.
  std::fseek(file, entry < 0 ? 0 : entry, SEEK_SET);
  return offset;
}

// Returns 2 for a null source, an empty path or a file that will not open, 1 for a file too short,
// a program-stream head, or a failed decoder open, and 0 on success. The raw source and the counts
// are reset first, so a failed call leaves them zeroed.
int OpenAc3Source(Ac3Source *source, const char *path, Ac3BlockOutput output) {
  if (source == nullptr) return 2;
  std::memset(&source->raw, 0, sizeof source->raw);
  source->headerPosition = 0;
  source->totalFrames = 0;
  source->brokenFrames = 0;
  if (path == nullptr || *path == '\0') return 2;
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return 2;
  const int64_t size = FileSize(f);
  if (size < kAc3RawChunk) {
    std::fclose(f);
    return 1;
  }
  uint8_t head[4] = {};
  // After the four-byte test the file goes back to byte 0, so the decoder's first refill starts at
  // the file's beginning.
  if (std::fread(head, 1, sizeof head, f) != sizeof head || IsProgramStreamHead(head, sizeof head) ||
      std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 1;
  }
  source->raw.file = f;
  source->raw.fileSize = size;
  std::memset(&source->decoder, 0, sizeof source->decoder);
  source->decoder.refillContext = &source->raw;
  if (OpenAc3Decoder(&source->decoder, Ac3RawFileRefill, output) != 0) {
    std::fclose(f);
    source->raw.file = nullptr;
    return 1;
  }
  // How many file bytes the refills had fetched by the time open returned.
  source->headerPosition = source->raw.bytesRead;
  return 0;
}

int DecodeAc3SourceFrame(Ac3Source *source) {
  const int r = DecodeAc3Frame(&source->decoder);
  source->totalFrames = source->decoder.frames;
  source->brokenFrames = source->decoder.brokenFrames;
  return r;
}

// Nulling the file makes a second close do nothing.
void CloseAc3Source(Ac3Source *source) {
  if (source != nullptr && source->raw.file != nullptr) {
    std::fclose(source->raw.file);
    source->raw.file = nullptr;
  }
}

// Returns 1 with the summary filled, 0 otherwise; dual-mono streams (acmod 0) get 0. Duration
// comes from the bytes between streamStart and the end of the file, at the first header's bit
// rate.
int ProbeAc3Source(const char *path, Ac3SourceSummary *summary) {
  if (path == nullptr || *path == '\0' || summary == nullptr) return 0;
  auto source = std::make_unique<Ac3Source>();
  if (OpenAc3Source(source.get(), path, nullptr) != 0) return 0;
  const Ac3StreamInfo &in = source->decoder.info;
  const int64_t size = source->raw.fileSize - source->decoder.streamStart;
  CloseAc3Source(source.get());
  if (in.acmod == 0) return 0;
  summary->sampleRateHz = in.sampleRateHz;
  summary->channelMask = Ac3ChannelMask(in.acmod, in.lfeon);
  summary->bitRateKbps = in.bitRateKbps;
  const double duration = Ac3DurationSeconds(size, in.bitRateKbps);
  summary->durationSec = static_cast<float>(duration);
  summary->megabytesPerChannel = Ac3MegabytesPerChannel(duration, in.sampleRateHz);
  return 1;
}

// Counts frames until the input drains or the decoder reports its end; with readBlocks false only
// headers are counted. wordScan is cleared afterwards, so later decoding no longer writes into
// this summary.
void ScanAc3Stream(Ac3DecoderState *state, Ac3StreamSummary *summary, bool readBlocks) {
  *summary = Ac3StreamSummary{};
  summary->first = state->info;
  summary->channelMask = Ac3ChannelMask(state->info.acmod, state->info.lfeon);
  Private *p = Priv(state);
  p->headersOnly = readBlocks ? 0 : 1;
  p->wordScan = &summary->gainWords;
  while (!Ac3InputDrained(state))
    if (DecodeAc3Frame(state) == kAc3EndOfInput) break;
  p->wordScan = nullptr;
  summary->frames = state->frames;
  summary->brokenFrames = state->brokenFrames;
  summary->otherRateFrames = state->otherRateFrames;
  // Frames times samples per frame over the rate: for example, 1000 frames of 1536 samples at
  // 48000 Hz give 32 s.
  if (state->info.sampleRateHz > 0)
    summary->durationSec = static_cast<double>(state->frames) * kAc3BlocksPerFrame * kAc3BlockSamples /
                           state->info.sampleRateHz;
}

// Passes on OpenAc3Source's nonzero codes, leaving the summary untouched in that case.
int SummarizeAc3Source(const char *path, Ac3StreamSummary *summary, bool readBlocks) {
  auto source = std::make_unique<Ac3Source>();
  const int r = OpenAc3Source(source.get(), path, nullptr);
  if (r != 0) return r;
  ScanAc3Stream(&source->decoder, summary, readBlocks);
  CloseAc3Source(source.get());
  return 0;
}

}  // namespace fx::ac3
