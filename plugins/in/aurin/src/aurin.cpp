// Aurin: the engine's input module — raw AC-3 files (also wrapped in
// RIFF/WAVE), and the audio tracks of containers (DVD .vob, Matroska, MP4,
// MPEG transport streams, raw E-AC-3, ...) read through the source layer.
// AC-3 tracks go to our own decoder, every other codec to libavcodec; both
// land on the same six sample slots (layouts beyond 5.1 folded), so the
// mixer, delays, limiter, meters and seeks work alike. Decodes on a thread of
// its own, mixes every block to 16-bit stereo (32-bit when the engine asks
// for it) and writes it to the output module the engine put into the record.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/input_report.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/source.h"
#include "languages.h"
#include "mixer.h"
#include "params.h"
#include "track_lines.h"


namespace fx::aurin {
namespace {


constexpr int32_t kErrCannotOpen = 304;   // the source file cannot be opened
constexpr int32_t kErrNoStream = 305;     // too short, no AC-3 stream, no readable first header
// The track the parameters name (t:, v:) is not in the file: the engine's
// "cannot open source file", which it reports with the file and the cause
// (the stream opened when the engine measured it, before the parameters).
constexpr int32_t kErrNoTrack = 7;
constexpr int32_t kErrNoThread = 307;     // the decode thread cannot be started
constexpr int kSilencePiece = 8192;
constexpr int kInfoHolderSlots = 33;  // 32 lines and the null end
constexpr int kInfoLineBytes = kTrackLineBytes;
constexpr size_t kHeadBytes = 1 << 18;  // start of a file read to recognise a container

// The stream list GetInfo hands out: up to kInfoHolderSlots - 1 text lines
// and a null end, held by the module in fixed storage and valid until the
// next GetInfo or Quit.
class InfoList {
 public:
  void Clear() {
    pointers_.fill(nullptr);
    count_ = 0;
  }
  bool Full() const { return count_ >= kInfoHolderSlots - 1; }
  // A new line's text buffer of kInfoLineBytes (call only when not Full).
  char *AddLine() {
    char *text = texts_[count_].data();
    text[0] = '\0';
    lines_[count_] = InfoLine{FX_INFOLINE_TEXT, nullptr, text};
    pointers_[count_] = &lines_[count_];
    ++count_;
    return text;
  }
  // What GetInfo returns: the address of the null-ended array of lines.
  InfoLine ***Head() {
    head_ = pointers_.data();
    return &head_;
  }

 private:
  std::array<std::array<char, kInfoLineBytes>, kInfoHolderSlots> texts_{};
  std::array<InfoLine, kInfoHolderSlots> lines_{};
  std::array<InfoLine *, kInfoHolderSlots> pointers_{};
  InfoLine **head_ = nullptr;
  int count_ = 0;
};

struct Module;

// One opened source: a raw AC-3 file (read in 2047-byte chunks) or one audio
// track of a container, decoded by our AC-3 decoder (AC-3 tracks, fed the
// track's packets) or by libavcodec (every other codec, folded onto the six
// slots of `dec`, whose stream information then describes the fold).
struct Source {
  FILE *file = nullptr;       // raw files
  int64_t fileSize = 0;
  int64_t dataStart = 0;      // file position once the first header had been read (positions)
  int64_t streamStart = 0;    // raw: offset of the first frame (lengths, seeks)
  Module *owner = nullptr;    // the playing module (seeks, position); null for a probe
  ac3::Ac3RawFileSource raw{};
  // A container track.
  std::unique_ptr<source::Container> container;
  source::TrackInfo track;
  bool isVob = false;         // a program stream: AC-3 substreams chosen by v:N
  source::Ac3TrackFeed feed;
  std::unique_ptr<source::Decoder> av;  // null: our AC-3 decoder reads the track
  std::unique_ptr<source::Fold51> fold;
  source::Frame frame;        // libavcodec's frame being handed out
  int frameUsed = 0;
  ac3::Ac3DecoderState dec{};

  ~Source() { Close(); }
  bool IsTrack() const { return container != nullptr; }
  void Close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    frame = source::Frame{};  // points into the decoder's buffers
    frameUsed = 0;
    fold.reset();
    av.reset();
    container.reset();
  }
};

struct Module {
  ParamStore params;
  Mixer mixer{params};
  std::unique_ptr<Source> source;
  OutputModule *out = nullptr;  // the sink of the current Play
  bool outputOpen = false;
  std::thread thread;

  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> pendingSeek{0};
  std::atomic<int32_t> errorCode{0};
  std::atomic<int32_t> paused{0};
  std::atomic<int64_t> fileSize{0};
  std::atomic<int64_t> bytesRead{0};
  std::atomic<int64_t> dataStart{0};
  std::atomic<int64_t> streamStart{0};
  std::atomic<int32_t> bitRate{0};
  std::atomic<int32_t> frames{0};           // the decoder's counts, for the report
  std::atomic<int32_t> brokenFrames{0};
  std::atomic<int32_t> otherRateFrames{0};
  // A container track counts its position in samples and takes its length
  // from the container.
  std::atomic<int32_t> trackMode{0};
  std::atomic<int64_t> samplesOut{0};
  std::atomic<int32_t> rateHz{0};
  std::atomic<int32_t> lengthMs{0};
  char errorDetail[200] = {};               // why the last open (or read) failed
  FxInputReport report{};
  int64_t silencePending = 0;  // decode thread once playing
  int32_t outputBits = 16;     // sample size of the next Play: 16 or 32

  alignas(16) int16_t block[kOutFrames * 2];
  alignas(16) int32_t wideBlock[kOutFrames * 2];
  InfoList list;
  const FxHostServices *host = nullptr;

  ~Module() {
    if (thread.joinable()) {
      stop.store(1);
      thread.join();
    }
  }
};

Module g_module;
InputModule g_record;
const char kZeros[16384] = {};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t FileSizeOf(FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::rewind(f);
  return size;
}

// ---- Refills -------------------------------------------------------------

// Serves a pending seek before the raw refill's next read: to the start of
// the frame that holds time t (t in 1/100 s), counted from the first frame.
void ServeSeek(ac3::Ac3RawFileSource *raw) {
  auto *src = static_cast<Source *>(raw->context);
  Module *m = src != nullptr ? src->owner : nullptr;
  if (m == nullptr) return;
  const int32_t t = m->pendingSeek.exchange(0);
  if (t <= 0) return;
  const ac3::Ac3StreamInfo &info = src->dec.info;
  const int64_t frame = static_cast<int64_t>(t * 0.01 * info.sampleRateHz /
                                             (ac3::kAc3BlocksPerFrame * ac3::kAc3BlockSamples));
  const int64_t target =
      src->streamStart + static_cast<int64_t>(static_cast<double>(frame) *
                                            ac3::Ac3FrameBytes(info.bitRateKbps, info.sampleRateHz));
  if (std::fseek(raw->file, static_cast<long>(target), SEEK_SET) == 0) {
    raw->bytesRead = target;
    ac3::Ac3InputJumped(&src->dec);
  }
}

void RawRefill(ac3::Ac3DecoderState *st) {
  ac3::Ac3RawFileRefill(st);
  auto *src = static_cast<Source *>(static_cast<ac3::Ac3RawFileSource *>(st->refillContext)->context);
  if (src != nullptr && src->owner != nullptr) src->owner->bytesRead.store(src->raw.bytesRead);
}

// Serves a pending seek of a container track (t in 1/100 s): the container
// moves to the packet that holds t, and the position counts from there.
bool SeekTrack(Source &s, int32_t t) {
  if (t <= 0 || !s.container->Seek(t * 0.01)) return false;
  if (s.owner != nullptr)
    s.owner->samplesOut.store(static_cast<int64_t>(t) * s.dec.info.sampleRateHz / 100);
  return true;
}

// The AC-3 decoder's refill of a container track serves seeks first.
void ServeTrackSeek(source::Ac3TrackFeed *feed) {
  auto *src = static_cast<Source *>(feed->context);
  if (src == nullptr || src->owner == nullptr) return;
  if (SeekTrack(*src, src->owner->pendingSeek.exchange(0))) ac3::Ac3InputJumped(&src->dec);
}

// Mix-level code (index into the mixer's tables) nearest to a linear level a
// stream sends; `levels` are the codes' A/52 levels. Code 0 when none is sent.
int32_t NearestCode(float level, const float (&levels)[3]) {
  if (level < 0) return 0;
  int32_t best = 0;
  for (int32_t i = 1; i < 3; ++i)
    if (std::fabs(level - levels[i]) < std::fabs(level - levels[best])) best = i;
  return best;
}

// The stream information of a libavcodec track: the fold's layout, the
// frame's rate and mix levels.
void DescribeFold(Source &s) {
  static constexpr float kCentre[3] = {0.7071f, 0.5946f, 0.5f};
  static constexpr float kSurround[3] = {0.7071f, 0.5f, 0.0f};
  ac3::Ac3StreamInfo &in = s.dec.info;
  if (s.frame.layoutChanged || s.fold == nullptr) {
    s.fold = std::make_unique<source::Fold51>(*s.frame.layout, 0.5f);  // libav's full scale to the core's
    in.acmod = s.fold->Acmod();
    in.lfeon = s.fold->Lfeon();
    in.nfchans = s.fold->Nfchans();
  }
  if (in.sampleRateHz == 0) {
    in.sampleRateHz = s.frame.sampleRateHz;
    in.fscod = in.sampleRateHz == 44100 ? 1 : in.sampleRateHz == 32000 ? 2 : 0;
    in.bitRateKbps = static_cast<int32_t>(std::min<int64_t>(s.track.bitRate / 1000, 1 << 20));
  }
  if (s.frame.centreMixLevel >= 0) in.cmixlev = NearestCode(s.frame.centreMixLevel, kCentre);
  if (s.frame.surroundMixLevel >= 0) in.surmixlev = NearestCode(s.frame.surroundMixLevel, kSurround);
}

// "no AC-3 stream k in this VOB; it holds AC-3 streams 0, 1" (or "none").
std::string MissingSubstream(const source::Container &c, int k) {
  std::string text = "no AC-3 stream " + std::to_string(k) + " in this VOB; it holds AC-3 streams";
  bool any = false;
  for (int j = 0; j <= 7; ++j) {
    if (c.FindStreamId(0x80 + j) < 0) continue;
    text += std::string(any ? ", " : " ") + std::to_string(j);
    any = true;
  }
  return any ? text : text + ": none";
}

// Which track to open: the t: choice, else in a VOB the first AC-3
// substream of `vobIndices` that exists, else the first track.
struct TrackRequest {
  bool chosen = false;
  source::TrackChoice choice;
  std::vector<int> vobIndices;
};

// The request of the current parameters; `vobIndices` when no track was chosen.
TrackRequest Request(Module &m, std::vector<int> vobIndices) {
  TrackRequest r;
  r.chosen = m.params.Track(&r.choice);
  r.vobIndices = std::move(vobIndices);
  return r;
}

void ApplyGainControl(Source &s);

// Opens the track of a container named by the request and the decoder on it
// (for a libavcodec track, the first frame is decoded: it fixes the layout
// and rate). 0 open; 7 when the file has no such track or that track does
// not decode, 6 when the container cannot be read, with the cause in `cause`.
int OpenTrack(Source &s, const char *path, const TrackRequest &request, ac3::Ac3BlockOutput output,
              std::string &cause) {
  s.container = source::Container::Open(path, &cause);
  if (s.container == nullptr) return 6;
  source::Container &c = *s.container;
  s.isVob = c.FormatName() == "mpeg";
  int n = 0;
  if (request.chosen) {
    n = c.Find(request.choice, &cause);
  } else if (s.isVob) {
    n = -1;
    int last = 0;
    for (int k : request.vobIndices) {
      last = k;
      if ((n = k >= 0 && k <= 7 ? c.FindStreamId(0x80 + k) : -1) >= 0) break;
    }
    if (n < 0) cause = MissingSubstream(c, last);
  }
  if (n < 0) return 7;
  if (!c.Select(n)) return 6;
  s.track = c.Tracks()[static_cast<size_t>(n)];
  const std::string which = "track " + std::to_string(n) + " (" + s.track.codecName + ")";
  std::memset(&s.dec, 0, sizeof s.dec);
  if (s.track.IsAc3()) {
    s.feed = source::Ac3TrackFeed{&c, ServeTrackSeek, &s, source::Status::kOk};
    s.dec.refillContext = &s.feed;
    if (ac3::OpenAc3Decoder(&s.dec, source::Ac3TrackRefill, output) == 0) return 0;
    if (s.feed.status == source::Status::kError) {
      cause = c.Error();
      return 6;
    }
    cause = which + ": no valid AC-3 frame";
    return 7;
  }
  if (!s.track.decodable) {
    cause = "track " + std::to_string(n) +
            (s.track.codec == "none" ? ": unknown codec" : ": no decoder for " + s.track.codecName);
    return 7;
  }
  s.av = source::Decoder::Open(c, &cause);
  if (s.av == nullptr) {
    cause = which + ": " + cause;
    return 7;
  }
  ApplyGainControl(s);  // before the first frame: libavcodec's own default compresses
  const source::Status st = s.av->Next(&s.frame);
  if (st == source::Status::kError) {
    cause = s.av->Error();
    return 6;
  }
  if (st != source::Status::kOk) {
    cause = which + ": no audio decodes";
    return 7;
  }
  s.frameUsed = 0;
  DescribeFold(s);
  return 0;
}

// Why the start of a file that the decoder could not open holds no AC-3
// stream: no sync word in the first 64 KiB (the decoder's search limit), or
// sync words of E-AC-3 (bitstream id 11..16) that do not form a stream,
// else damaged frames.
const char *WhyNoStream(const std::vector<uint8_t> &head) {
  constexpr size_t kSearch = 65536;
  const size_t n = head.size();
  bool sync = false;
  for (size_t i = 0; i + 1 < n && i < kSearch; ++i) {
    if (head[i] != 0x0B || head[i + 1] != 0x77) continue;
    sync = true;
    if (i + 5 < n && (head[i + 5] >> 3) > 10 && (head[i + 5] >> 3) <= 16)
      return "invalid data: E-AC-3 (Dolby Digital Plus) sync words, but no readable E-AC-3 stream";
  }
  return sync ? "not an AC-3 stream (no valid frame in the first 64 KiB)"
              : "invalid data: not an AC-3 stream (no sync word in the first 64 KiB)";
}

// Opens `path` for decoding: a container (recognised by its first bytes) on
// the track the request names, any other file as raw AC-3 (also inside a
// WAV file). 0 open; 5 cannot open; 6 too short or no stream; 7 no such
// track. A failure leaves its cause in `detail`.
int OpenSource(Source &s, const char *path, const TrackRequest &request, ac3::Ac3BlockOutput output, Module *owner,
               char *detail = nullptr, size_t detailSize = 0) {
  s.Close();
  s.owner = owner;
  auto explain = [&](const std::string &text) {
    if (detail != nullptr) std::snprintf(detail, detailSize, "%s", text.c_str());
  };
  if (path == nullptr || (s.file = std::fopen(path, "rb")) == nullptr) {
    explain(std::strerror(errno));
    return 5;
  }
  s.fileSize = FileSizeOf(s.file);
  if (s.fileSize < ac3::kAc3RawChunk) {
    s.Close();
    explain("file too short");
    return 6;
  }
  std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(s.fileSize, kHeadBytes)));
  head.resize(std::fread(head.data(), 1, head.size(), s.file));
  std::rewind(s.file);
  // A container never falls back to raw scanning: its frames may belong to
  // several tracks, and other bytes lie between them.
  if (source::Container::IsProgramStream(head.data(), head.size()) ||
      source::Container::LooksLikeContainer(head.data(), head.size())) {
    std::fclose(s.file);
    s.file = nullptr;
    std::string cause;
    const int r = OpenTrack(s, path, request, output, cause);
    if (r != 0) {
      explain(cause);
      s.Close();
    }
    return r;
  }
  std::memset(&s.dec, 0, sizeof s.dec);
  s.raw = ac3::Ac3RawFileSource{};
  s.raw.file = s.file;
  s.raw.fileSize = s.fileSize;
  s.raw.beforeRead = ServeSeek;
  s.raw.context = &s;
  s.dec.refillContext = &s.raw;
  if (ac3::OpenAc3Decoder(&s.dec, RawRefill, output) == 0) {
    s.dataStart = s.raw.bytesRead;
    // Lengths and seeks count from the first frame.
    s.streamStart = s.dec.streamStart;
    return 0;
  }
  explain(WhyNoStream(head));
  s.Close();
  return 6;
}

// Length of an opened source in ms: a container track's from the container
// (at least 1: the track opened), a raw file's from its size.
int32_t LengthMs(const Source &s) {
  const int64_t ms = s.IsTrack() ? static_cast<int64_t>(s.track.durationSec * 1000.0)
                                 : ac3::Ac3BytesToMs(s.fileSize - s.streamStart, s.dec.info.bitRateKbps);
  return static_cast<int32_t>(std::clamp<int64_t>(ms, s.IsTrack() ? 1 : 0, std::numeric_limits<int32_t>::max()));
}

// ---- Writer and decode thread --------------------------------------------

int32_t PositionMs() {
  if (g_module.trackMode.load() != 0) {
    const int32_t rate = g_module.rateHz.load();
    const int64_t ms = rate > 0 ? g_module.samplesOut.load() * 1000 / rate : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
  }
  if (g_module.fileSize.load() <= 0) return 0;
  const int64_t ms = ac3::Ac3BytesToMs(g_module.bytesRead.load() - g_module.dataStart.load(), g_module.bitRate.load());
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

int32_t Attenuation(float gain) {
  if (gain == 1.0f) return 0;
  if (!(gain > 0.0f)) return -200;
  return static_cast<int32_t>(200.0 * std::log10(static_cast<double>(gain)));
}

// Writes one mixed block (`length` bytes at `buffer`); `pcm16` is its 16-bit
// form for the visualisation.
void Writer(const void *buffer, int32_t length, const int16_t *pcm16, const ac3::Ac3DecoderState *st) {
  if (length <= 0) return;
  OutputModule *out = g_module.out;
  for (;;) {
    if (g_module.stop.load() != 0) {
      out->Flush(0);
      return;
    }
    if (g_module.silencePending > 0) {
      const int n = static_cast<int>(std::min<int64_t>(g_module.silencePending, kSilencePiece));
      if (out->CanWrite() >= n) {
        out->Write(kZeros, n);
        g_module.silencePending -= n;
      } else {
        Sleep(2);
      }
      continue;
    }
    if (out->CanWrite() < length) {
      Sleep(2);
      continue;
    }
    break;
  }
  if (auto vis = g_record.SAAddPCMData; vis != nullptr) {
    FxDecodedBlock rec{pcm16, st, Attenuation(g_module.mixer.RunningGain())};
    vis(&rec, 0, 0, PositionMs());
  }
  out->Write(static_cast<const char *>(buffer), length);
}

// Mixes the block in the slots of `st` and writes `frames` frames of it from
// frame `first` on (16-bit, or 32-bit when the engine asked for it).
void EmitBlock(const ac3::Ac3DecoderState *st, int first, int frames) {
  const bool wide = g_module.outputBits == 32;
  if (wide) {
    g_module.mixer.MixBlock(*st, g_module.block, g_module.wideBlock);
  } else {
    g_module.mixer.MixBlock(*st, g_module.block);
  }
  if (frames <= 0) return;
  if (wide) {
    Writer(g_module.wideBlock + 2 * first, frames * 8, g_module.block + 2 * first, st);
  } else {
    Writer(g_module.block + 2 * first, frames * 4, g_module.block + 2 * first, st);
  }
  g_module.samplesOut.fetch_add(frames);
}

// The AC-3 decoder's block output. Samples a container track says to drop
// at its start (an encoder's priming cut by an edit list) are mixed, not written.
void BlockOutput(ac3::Ac3DecoderState *st) {
  int skip = 0;
  if (Source *s = g_module.source.get(); s != nullptr && s->IsTrack() && s->feed.skipSamples > 0) {
    skip = static_cast<int>(std::min<int64_t>(s->feed.skipSamples, kOutFrames));
    s->feed.skipSamples -= skip;
  }
  EmitBlock(st, skip, kOutFrames - skip);
}

// Waits until the output has played what it holds, then tells the engine.
void Drain() {
  while (g_module.out->IsPlaying() != 0) {
    if (g_module.stop.load() != 0) {
      g_module.out->Flush(0);
      break;
    }
    g_module.out->CanWrite();
    Sleep(10);
  }
  FxPostMessage(g_record.hMainWindow, FX_WM_END_OF_STREAM, 0, 0);
}

// Hands the gain keys (r b h n) to the decoder: at the start of a stream and
// whenever SetParams changed them (a live change while playing). libavcodec's
// AC-3 family applies one share to cuts and boosts: the cut share r.
void ApplyGainControl(Source &s) {
  g_module.params.gainChanged.store(0);
  const DecoderParams d = g_module.params.Parsed();
  if (s.av != nullptr) {
    s.av->SetDynamicRange(d.cutPercent / 100.0, d.heavy != 0, d.dialogueTarget);
    return;
  }
  ac3::SetAc3GainControl(&s.dec, ac3::Ac3GainControl{d.cutPercent, d.boostPercent, d.heavy, d.dialogueTarget});
}

// Decodes a track through our AC-3 decoder: a raw file or a container's
// AC-3 track. False when the container failed.
bool RunAc3(Source &s) {
  while (g_module.stop.load() == 0) {
    if (g_module.params.gainChanged.load() != 0) ApplyGainControl(s);
    // (The core clears the sample slots before every block.)
    const int r = ac3::DecodeAc3Frame(&s.dec);
    g_module.frames.store(s.dec.frames);
    g_module.brokenFrames.store(s.dec.brokenFrames);
    g_module.otherRateFrames.store(s.dec.otherRateFrames);
    g_module.bitRate.store(s.dec.info.bitRateKbps);
    // Every byte of the source is decoded; the stream ends once the input is
    // used up.
    if (r == ac3::kAc3EndOfInput || ac3::Ac3InputDrained(&s.dec)) {
      s.dec.endOfInput = 1;
      g_module.bytesRead.store(s.fileSize);
      if (s.file != nullptr) std::fseek(s.file, 0, SEEK_END);
      break;
    }
  }
  return !s.IsTrack() || s.feed.status != source::Status::kError;
}

// Decodes a track through libavcodec: each frame is folded onto the slots
// and handed out in blocks of 256 samples, the last block as far as it goes.
// Frames at another rate than the first are dropped (counted as broken).
// False when the container failed.
bool RunAv(Source &s) {
  int fill = 0;  // samples in the slots
  int32_t frames = 1, otherRate = 0;
  bool ok = true;
  while (g_module.stop.load() == 0) {
    if (g_module.params.gainChanged.load() != 0) ApplyGainControl(s);
    if (SeekTrack(s, g_module.pendingSeek.exchange(0))) {
      s.av->Flush();
      s.frameUsed = s.frame.samples;
      fill = 0;
    }
    if (s.frameUsed >= s.frame.samples) {
      const source::Status st = s.av->Next(&s.frame);
      s.frameUsed = 0;
      if (st != source::Status::kOk) {
        ok = st == source::Status::kEnd;
        break;
      }
      ++frames;
      if (s.frame.sampleRateHz != s.dec.info.sampleRateHz) {
        ++otherRate;
        s.frameUsed = s.frame.samples;
      } else {
        DescribeFold(s);
      }
      g_module.frames.store(frames);
      g_module.brokenFrames.store(s.av->BrokenPackets() + otherRate);
      g_module.otherRateFrames.store(otherRate);
      continue;
    }
    const int n = std::min(kOutFrames - fill, s.frame.samples - s.frameUsed);
    s.fold->Apply(s.frame.planes, s.frameUsed, n, s.dec.samples, fill);
    fill += n;
    s.frameUsed += n;
    if (fill == kOutFrames) {
      EmitBlock(&s.dec, 0, fill);
      fill = 0;
    }
  }
  if (fill > 0 && g_module.stop.load() == 0) {
    for (auto &slot : s.dec.samples) std::fill(slot + fill, slot + kOutFrames, 0.0f);
    EmitBlock(&s.dec, 0, fill);
  }
  return ok;
}

void DecodeThread() {
  Source &s = *g_module.source;
  const bool ok = s.av != nullptr ? RunAv(s) : RunAc3(s);
  if (!ok) {
    // A damaged or cut-off container fails the conversion.
    const std::string &cause = s.av != nullptr ? s.av->Error() : s.container->Error();
    std::snprintf(g_module.errorDetail, sizeof g_module.errorDetail, "%s", cause.c_str());
    FxPostMessage(g_record.hMainWindow, FX_WM_READ_ERROR, 0, 0);
  }
  if (g_module.stop.load() != 0) g_module.out->Flush(0);
  Drain();
}

// ---- InputModule entries ---------------------------------------------------

void Config(FxHwnd) {
  if (g_module.host != nullptr && g_module.host->message_box != nullptr)
    g_module.host->message_box("No configuration.", "Configuration", FX_MB_OK);
}

void Init() {
  g_module.outputBits = 16;
  g_module.params.Reset();
  g_module.params.ClearTrack();
  g_module.params.matrixMode.store(0);
  g_module.stop.store(0);
  g_module.errorCode.store(0);
  g_module.paused.store(0);
  g_module.list.Clear();
}

void Stop();

void Quit() {
  if (g_module.thread.joinable()) Stop();
  g_module.mixer.Close();
  g_module.source.reset();
  g_module.list.Clear();
}

void GetFileInfo(const char *file, char *, int32_t *lengthMs) {
  g_module.errorCode.store(0);
  if (!g_module.thread.joinable()) g_module.errorDetail[0] = '\0';
  if (lengthMs != nullptr) *lengthMs = 0;
  auto probe = std::make_unique<Source>();
  // Stream index 1 first; a VOB without it is measured on the configured stream.
  int configured;
  {
    std::lock_guard<std::mutex> lock(g_module.params.mutex);
    configured = g_module.params.streamIndex;
  }
  int r = OpenSource(*probe, file, Request(g_module, {1, configured}), nullptr, nullptr, g_module.errorDetail,
                     sizeof g_module.errorDetail);
  // The engine measures before it hands over the parameters: when the first
  // track is not one that decodes, the length comes from the first that
  // does, and Play reports the track the parameters then name.
  for (int k = 0; r == 7 && k < 8; ++k) {
    TrackRequest other;
    other.chosen = true;
    other.choice = source::TrackChoice{k, ""};
    if (OpenSource(*probe, file, other, nullptr, nullptr) == 0) r = 0;
  }
  if (r != 0) return;
  g_module.errorDetail[0] = '\0';
  if (lengthMs != nullptr) *lengthMs = LengthMs(*probe);
  if (!g_module.thread.joinable()) {
    g_module.fileSize.store(probe->fileSize);
    g_module.streamStart.store(probe->streamStart);
    g_module.bitRate.store(probe->dec.info.bitRateKbps);
  }
}

int32_t InfoBox(const char *, FxHwnd) { return 0; }
int32_t IsOurFile(const char *) { return 0; }

int32_t Play(const char *file) {
  if (g_module.thread.joinable()) Stop();
  g_module.errorCode.store(0);
  g_module.errorDetail[0] = '\0';
  g_module.frames.store(0);
  g_module.brokenFrames.store(0);
  g_module.otherRateFrames.store(0);
  g_module.samplesOut.store(0);
  g_module.silencePending = 0;
  g_module.source = std::make_unique<Source>();
  int32_t index;
  {
    std::lock_guard<std::mutex> lock(g_module.params.mutex);
    index = g_module.params.streamIndex;
  }
  const int r = OpenSource(*g_module.source, file, Request(g_module, {index}), BlockOutput, &g_module,
                           g_module.errorDetail, sizeof g_module.errorDetail);
  if (r != 0) {
    g_module.errorCode.store(r == 5 ? kErrCannotOpen : r == 7 ? kErrNoTrack : kErrNoStream);
    g_module.source.reset();
    g_module.mixer.Close();
    return 1;
  }
  Source &s = *g_module.source;
  const ac3::Ac3StreamInfo &info = s.dec.info;
  g_module.trackMode.store(s.IsTrack() ? 1 : 0);
  g_module.rateHz.store(info.sampleRateHz);
  g_module.lengthMs.store(LengthMs(s));
  g_module.fileSize.store(s.fileSize);
  g_module.bytesRead.store(s.raw.bytesRead);
  g_module.dataStart.store(s.dataStart);
  g_module.streamStart.store(s.streamStart);
  g_module.bitRate.store(info.bitRateKbps);
  g_module.mixer.Open(g_module.params.Parsed(), info);
  ApplyGainControl(s);

  // AC-3 inside a WAV file: the stream time before the first frame becomes
  // leading silence.
  if (s.file != nullptr) {
    const long position = std::ftell(s.file);
    const int64_t wavData = ac3::FindWavDataOffset(s.file);
    // (Counted in 16-bit stereo frames.)
    if (wavData >= 0)
      g_module.silencePending = ac3::Ac3SilenceBytes(position, wavData, info.sampleRateHz, info.bitRateKbps) *
                                (g_module.outputBits / 16);
  }

  g_module.out = g_record.outMod;
  if (g_module.out == nullptr || g_module.out->Open(info.sampleRateHz, 2, g_module.outputBits, 0, 0) < 0) {
    g_module.source.reset();
    g_module.mixer.Close();
    return 1;
  }
  g_module.outputOpen = true;
  try {
    g_module.thread = std::thread(DecodeThread);
  } catch (const std::system_error &) {
    g_module.errorCode.store(kErrNoThread);
    return 1;
  }
  return 0;
}

void Pause() {
  g_module.paused.store(1);
  if (g_record.outMod != nullptr) g_record.outMod->Pause(1);
}

void UnPause() {
  g_module.paused.store(0);
  if (g_record.outMod != nullptr) g_record.outMod->Pause(0);
}

int32_t LastError() { return g_module.errorCode.load(); }

void Stop() {
  g_module.errorCode.store(0);
  if (g_module.thread.joinable()) {
    g_module.stop.store(1);
    g_module.thread.join();
  }
  if (g_module.outputOpen && g_module.out != nullptr) g_module.out->Close();
  g_module.outputOpen = false;
  if (g_module.source) g_module.source->dec.endOfInput = 1;
  g_module.source.reset();
  // The frame counts stay readable (GetInputReport) until the next Play.
  g_module.mixer.Close();
}

int32_t GetLength() {
  if (g_module.trackMode.load() != 0) return g_module.lengthMs.load();
  const int64_t ms = ac3::Ac3BytesToMs(g_module.fileSize.load() - g_module.streamStart.load(), g_module.bitRate.load());
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

int32_t GetOutputTime() { return PositionMs(); }

// t in hundredths of a second; the refill (or the libavcodec loop) serves it
// before its next read.
void SetOutputTime(int32_t t) {
  g_module.pendingSeek.store(t);
  if (g_record.outMod != nullptr) g_record.outMod->Flush(0);
}

void SetVolume(int32_t v) {
  if (g_record.outMod != nullptr) g_record.outMod->SetVolume(v);
}

void SetPan(int32_t p) {
  if (g_record.outMod != nullptr) g_record.outMod->SetPan(p);
}

void EQSet(int32_t, char *, int32_t) {}

// ---- InputModuleEx entries -------------------------------------------------

int32_t SetParams(const char *text) { return g_module.params.Set(text); }
void ResetParams() { g_module.params.Reset(); }
void GetParams(char *buffer) { g_module.params.Get(buffer); }

// The AC-3 header fields of a VOB substream (its first frame), for its line.
bool FirstHeader(source::Container &c, int track, ac3::Ac3StreamInfo *info) {
  if (!c.Select(track)) return false;
  auto feed = std::make_unique<source::Ac3TrackFeed>();
  feed->container = &c;
  auto dec = std::make_unique<ac3::Ac3DecoderState>();
  std::memset(dec.get(), 0, sizeof *dec);
  dec->refillContext = feed.get();
  if (ac3::OpenAc3Decoder(dec.get(), source::Ac3TrackRefill, nullptr) != 0) return false;
  *info = dec->info;
  return true;
}

// The stream list: one line per audio track of a container. A VOB's AC-3
// substreams keep the DVD form "[k] English (48 KHz, 6 channels)", k being
// the v:k index; every other track reads "[n] eng E-AC-3 5.1(side) (48 KHz,
// 6 channels)", n being the t:n index. A raw AC-3 file lists nothing.
InfoLine ***GetInfo(const char *file) {
  InfoList &list = g_module.list;
  list.Clear();
  if (file == nullptr) return list.Head();
  std::vector<uint8_t> head(kHeadBytes);
  if (FILE *f = std::fopen(file, "rb")) {
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
  } else {
    return list.Head();
  }
  if (!source::Container::IsProgramStream(head.data(), head.size()) &&
      !source::Container::LooksLikeContainer(head.data(), head.size()))
    return list.Head();
  std::string cause;
  auto c = source::Container::Open(file, &cause);
  if (c == nullptr) return list.Head();
  const bool vob = c->FormatName() == "mpeg";
  for (const source::TrackInfo &t : c->Tracks()) {
    if (list.Full()) break;
    ac3::Ac3StreamInfo in{};
    if (vob && t.streamId >= 0x80 && t.streamId <= 0x87) {
      if (!FirstHeader(*c, t.number, &in)) continue;
      std::snprintf(list.AddLine(), kInfoLineBytes, "[%d] %s (%s kHz, %d channels)", t.streamId - 0x80,
                    LanguageName(in.langcod), KiloHertz(in.sampleRateHz).c_str(), in.nfchans);
      continue;
    }
    FormatTrackLine(t, vob ? "t:" : "", list.AddLine());
  }
  return list.Head();
}

InputModuleEx g_recordEx;

const FxInputReport *GetInputReport() {
  FxInputReport &r = g_module.report;
  r.version = FX_INPUT_REPORT_VERSION;
  r.frames = g_module.frames.load();
  r.brokenFrames = g_module.brokenFrames.load();
  r.otherRateFrames = g_module.otherRateFrames.load();
  r.errorDetail = g_module.errorDetail;
  return &r;
}

// What one stream holds: a raw file's (streamIndex ignored) and a VOB
// substream's (0x80 + streamIndex) by reading every frame header; a
// container track's (streamIndex the t: number) from what the container
// declares and the first frame.
int32_t GetStreamSummary(const char *file, int32_t streamIndex, FxStreamSummary *out) {
  if (out == nullptr) return 0;
  const int32_t version = out->version;
  auto probe = std::make_unique<Source>();
  TrackRequest request;
  request.vobIndices = {streamIndex};
  // Outside a VOB the index names the track.
  std::vector<uint8_t> head(16);
  if (FILE *f = std::fopen(file != nullptr ? file : "", "rb")) {
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
  }
  if (!source::Container::IsProgramStream(head.data(), head.size())) {
    request.chosen = true;
    request.choice = source::TrackChoice{streamIndex, ""};
  }
  if (OpenSource(*probe, file, request, nullptr, nullptr) != 0) return 0;
  const ac3::Ac3StreamInfo &in = probe->dec.info;
  StreamFacts facts;
  if (probe->IsTrack() && !probe->isVob) {
    facts = TrackFacts(probe->track, probe->fold.get(), in);
    // E-AC-3 sends its dialogue level and frame length in every frame
    // header: read the first.
    if (probe->track.codec == "eac3") {
      auto c = source::Container::Open(file, nullptr);
      source::Packet packet;
      if (c != nullptr && c->Select(probe->track.number) && c->ReadPacket(&packet) == source::Status::kOk) {
        const source::DolbyHeader h = source::ReadDolbyHeader(packet.data, packet.size);
        facts.dialnorm = h.dialnorm;
        if (facts.frames == 0 && h.frameSamples > 0)
          facts.frames = static_cast<int32_t>(std::llround(facts.durationSec * facts.sampleRateHz / h.frameSamples));
      }
    }
  } else {
    // A caller of version 3 gets the gain words too, which needs the audio
    // blocks read (no synthesis).
    ac3::Ac3StreamSummary sum{};
    ac3::ScanAc3Stream(&probe->dec, &sum, version >= 3);
    facts.sampleRateHz = sum.first.sampleRateHz;
    facts.bitRateKbps = sum.first.bitRateKbps;
    facts.channelMask = sum.channelMask;
    facts.dialnorm = -ac3::Ac3DialnormDb(sum.first.dialnorm);
    facts.langcod = sum.first.langcod;
    facts.frames = sum.frames;
    facts.brokenFrames = sum.brokenFrames;
    facts.durationSec = sum.durationSec;
    facts.layout = ac3::Ac3ChannelSetName(sum.channelMask);
    facts.channels = sum.first.nfchans + sum.first.lfeon;
    facts.gain = sum.gainWords;
    facts.dualMono = sum.first.acmod == 0;
    if (probe->IsTrack()) facts.SetTrack(probe->track);
  }
  FillSummary(facts, version, out);
  return 1;
}

struct RecordSetup {
  RecordSetup() {
    g_record.version = FX_INPUT_VERSION_OWN;
    g_record.description = "Tavorin AC3/VOB audio decoder v.0.95";
    g_record.FileExtensions =
        "AC3\0AC3 Dolby Digital audio stream (*.AC3)\0"
        "VOB\0VOB files containing AC3 audio stream (*.VOB)\0"
        "EAC3;EC3\0E-AC-3 Dolby Digital Plus audio stream (*.EAC3;*.EC3)\0"
        "MKV;MKA;MP4;M4A;MOV;TS;M2TS;MTS\0Matroska, MP4 and MPEG transport stream files with audio tracks "
        "(*.MKV;*.MKA;*.MP4;*.M4A;*.MOV;*.TS;*.M2TS;*.MTS)\0";
    g_record.is_seekable = 1;
    g_record.UsesOutputPlug = 1;
    g_record.Config = Config;
    g_record.Init = Init;
    g_record.Quit = Quit;
    g_record.GetFileInfo = GetFileInfo;
    g_record.InfoBox = InfoBox;
    g_record.IsOurFile = IsOurFile;
    g_record.Play = Play;
    g_record.Pause = Pause;
    g_record.UnPause = UnPause;
    g_record.IsPaused = LastError;
    g_record.Stop = Stop;
    g_record.GetLength = GetLength;
    g_record.GetOutputTime = GetOutputTime;
    g_record.SetOutputTime = SetOutputTime;
    g_record.SetVolume = SetVolume;
    g_record.SetPan = SetPan;
    g_record.EQSet = EQSet;

    g_recordEx.version = FX_INPUT_EX_VERSION;
    g_recordEx.SetParams = SetParams;
    g_recordEx.ResetParams = ResetParams;
    g_recordEx.GetParams = GetParams;
    g_recordEx.reserved = 0;
    g_recordEx.GetInfo = GetInfo;
  }
} g_recordSetup;

}  // namespace
}  // namespace fx::aurin

FX_EXPORT InputModule *TZconvInputModAddr(void) { return &fx::aurin::g_record; }
FX_EXPORT InputModuleEx *TZconvInputModAddrEx(void) { return &fx::aurin::g_recordEx; }
FX_EXPORT void SetHostServices(const FxHostServices *services) { fx::aurin::g_module.host = services; }
FX_EXPORT const FxInputReport *GetInputReport(void) { return fx::aurin::GetInputReport(); }
FX_EXPORT int32_t GetStreamSummary(const char *file, int32_t streamIndex, FxStreamSummary *summary) {
  return fx::aurin::GetStreamSummary(file, streamIndex, summary);
}

// 32-bit output for compress modules that keep the decoder's precision;
// anything else is 16 bits. Taken at the next Play; Init resets it.
FX_EXPORT int32_t FxSetOutputBits(int32_t bits) {
  if (!fx::aurin::g_module.thread.joinable()) fx::aurin::g_module.outputBits = bits == 32 ? 32 : 16;
  return fx::aurin::g_module.outputBits;
}

FX_EXPORT const char *FxDecoderHelpText(void) {
  return "Aurin: AC-3 decoder (raw .ac3, AC-3 in WAV) and the audio tracks of DVD .vob, Matroska (.mkv .mka),\n"
         "MP4 (.mp4 .m4a .mov) and MPEG transport streams (.ts .m2ts .mts) and raw E-AC-3 (.eac3 .ec3):\n"
         "AC-3 through its own decoder, E-AC-3 and every other codec libavcodec knows (DTS, TrueHD, AAC,\n"
         "FLAC, Opus, ...) through libavcodec; layouts beyond 5.1 are folded to 5.1 before the mixer\n"
         "(back channels into the surrounds at -3 dB).\n"
         "Decoder parameters (-DECPARAM), key:value separated by spaces:\n"
         "\n"
         "Standard mode (a fixed stereo downmix per channel layout):\n"
         "  m:<0|1>    1 surround-compatible downmix with surround delay (default), 0 plain downmix\n"
         "  a:<N>      gain in percent (default 100)\n"
         "  f:<N>      front level x 10000 (default 4142 = 0.4142)\n"
         "  s:<N>      surround level x 10000 (default 7071 = 0.7071)\n"
         "  c:<N>      centre level x 10000 (default 10000 = 1.0)\n"
         "  x:<N>      cross level in percent (default 0)\n"
         "  d:<ms>     surround delay in milliseconds (default 40)\n"
         "  l:<0|1>    mix the LFE channel in (default 1)\n"
         "  w:<0|1>    swap left and right (default 0)\n"
         "  v:<N>      AC-3 stream of a VOB: 0 the first (substream 0x80), 1 the second, ... (default 0)\n"
         "  t:<N>      audio track N of the file, 0 the first, in the order -SHOWINFO lists them\n"
         "  t:<lang>   the first audio track with this language tag (eng, ger, fre, ...)\n"
         "             (t: may also stand after e:2; without t: the first track, in a VOB the v: stream)\n"
         "\n"
         "Dynamic range and dialogue level, in both modes (lower case in matrix mode), for AC-3\n"
         "and E-AC-3 (E-AC-3 through libavcodec takes the cut share for boosts too);\n"
         "all 0 by default, which keeps the sound as coded:\n"
         "  r:<percent>  cut: share (0-100) of the cuts the stream's dynrng words ask for\n"
         "  b:<percent>  boost: share (0-100) of their boosts; r:100 b:100 is line mode\n"
         "  h:<0|1>      1 heavy (night) mode: the stream's compr words in full, and dynrng\n"
         "               (scaled by r and b) in frames without one\n"
         "  n:<dB>       dialogue target -31..-1 dBFS: the gain that brings dialogue from\n"
         "               the stream's dialnorm level to this level (0 off)\n"
         "\n"
         "Matrix mode (a custom downmix), started by e:2; keys in upper case:\n"
         "  L:<n>:<w>  weight of input channel n in the left output\n"
         "  R:<n>:<w>  weight of input channel n in the right output\n"
         "             n: 1 left, 2 centre, 3 right, 4 left surround, 5 right surround, 6 LFE;\n"
         "             w a decimal number (0.5 or 0,5); weights not given are 0\n"
         "  D:<n>:<ms> delay in milliseconds: 1 front, 2 surround, 3 LFE\n"
         "  S:<n>:<N>  two values kept for the GUI (no effect on the sound)\n"
         "  A:<0|1>    1 turns the limiter on (no clipping of loud mixes)\n"
         "\n"
         "Examples:\n"
         "  -DECPARAM \"m:0 a:150\"             plain downmix, 150 % gain\n"
         "  -DECPARAM \"c:7071 l:0\"            centre at -3 dB, no LFE\n"
         "  -DECPARAM \"v:1\"                   the second AC-3 stream of a VOB\n"
         "  -DECPARAM \"t:1\"                   the second audio track of an MKV, MP4 or TS file\n"
         "  -DECPARAM \"t:ger m:0\"             the German track, plain downmix\n"
         "  -DECPARAM \"r:100 b:100 n:-27\"     line mode, dialogue at -27 dBFS\n"
         "  -DECPARAM \"h:1\"                   night mode\n"
         "  -DECPARAM \"e:2 L:1:1 L:2:0.7071 L:4:0.7071 R:3:1 R:2:0.7071 R:5:0.7071 A:1\"\n"
         "                                     a custom 5.1 downmix with the limiter\n";
}
