// Aurin: the engine's input module for AC-3 audio — raw AC-3 files (also
// wrapped in RIFF/WAVE) and the AC-3 substreams of DVD .vob files. Decodes on
// a thread of its own, mixes every block to 16-bit stereo and writes it to
// the output module the engine put into the record.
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
#include "languages.h"
#include "mixer.h"
#include "params.h"
#include "vob_reader.h"


namespace fx::aurin {
namespace {


constexpr int32_t kErrCannotOpen = 304;   // the source file cannot be opened
constexpr int32_t kErrNoStream = 305;     // too short, no AC-3 stream, no readable first header
constexpr int32_t kErrNoThread = 307;     // the decode thread cannot be started
constexpr int kSilencePiece = 8192;
constexpr int kInfoHolderSlots = 9;
constexpr int kInfoLineBytes = 100;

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

// One opened source: a raw AC-3 file (read in 2047-byte chunks) or one AC-3
// substream of a program stream.
struct Source {
  FILE *file = nullptr;
  int64_t fileSize = 0;
  bool isVob = false;
  bool vobPrimed = false;     // the payload found by opening is still to be handed out
  int64_t vobBytes = 0;       // byte count of a VOB source: 0 until the reader ran dry
  int64_t dataStart = 0;      // file position once the first header had been read (positions)
  int64_t streamStart = 0;    // raw: offset of the first frame (lengths, seeks); VOB: 0
  Module *owner = nullptr;    // the playing module (seeks, position); null for a probe
  ac3::Ac3RawFileSource raw{};
  VobReader vob;
  ac3::Ac3DecoderState dec{};

  ~Source() { Close(); }
  void Close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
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
  char errorDetail[200] = {};               // why the last open failed (engine thread)
  FxInputReport report{};
  int64_t silencePending = 0;  // decode thread once playing

  alignas(16) int16_t block[kOutFrames * 2];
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

void VobExhausted(ac3::Ac3DecoderState *st) {
  auto *src = static_cast<Source *>(st->refillContext);
  src->vobBytes = src->vob.FilePosition();
  if (src->vobBytes >= src->fileSize) st->endOfInput = 1;
  if (src->owner != nullptr) src->owner->bytesRead.store(src->vobBytes);
}

void VobRefill(ac3::Ac3DecoderState *st) {
  auto *src = static_cast<Source *>(st->refillContext);
  if (src->vobPrimed) {
    src->vobPrimed = false;
  } else if (!src->vob.NextPayload()) {
    st->endOfInput = 1;
    st->readError = src->vob.ReadError() ? 1 : 0;
    if (st->InputExhausted != nullptr) st->InputExhausted(st);
  }
  st->inPtr = src->vob.Payload();
  st->inEnd = src->vob.Payload() + src->vob.PayloadSize();
}

// Opens the VOB reader on substream 0x80 + k and the decoder on it.
bool OpenVob(Source &s, int k, ac3::Ac3BlockOutput output, ac3::Ac3InputExhausted exhausted) {
  if (k < 0 || k > 7) return false;
  std::rewind(s.file);
  std::memset(&s.dec, 0, sizeof s.dec);
  if (!s.vob.Open(s.file, s.fileSize, 0x80 + k)) return false;
  s.vobPrimed = true;
  s.vobBytes = 0;
  s.dec.refillContext = &s;
  return ac3::OpenAc3DecoderEx(&s.dec, VobRefill, output, exhausted) == 0;
}

// A program stream starts with a pack header.
bool IsProgramStream(FILE *f) {
  uint8_t head[4] = {};
  std::rewind(f);
  const bool pack = std::fread(head, 1, 4, f) == 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 &&
                    head[3] == 0xBA;
  std::rewind(f);
  return pack;
}

// "no AC-3 stream k in this VOB; it holds AC-3 streams 0, 1" (or "none").
void DescribeMissingStream(Source &s, int k, char *text, size_t size) {
  int n = std::snprintf(text, size, "no AC-3 stream %d in this VOB; it holds AC-3 streams", k);
  bool any = false;
  for (int j = 0; j <= 7 && n > 0 && static_cast<size_t>(n) < size; ++j) {
    if (!OpenVob(s, j, nullptr, nullptr)) continue;
    n += std::snprintf(text + n, size - static_cast<size_t>(n), "%s %d", any ? "," : "", j);
    any = true;
  }
  if (!any && n > 0 && static_cast<size_t>(n) < size) std::snprintf(text + n, size - static_cast<size_t>(n), ": none");
}

// Why the start of a file that the decoder could not open holds no AC-3
// stream: no sync word in the first 64 KiB (the decoder's search limit), or
// sync words of E-AC-3 (bitstream id 11..16), else damaged frames.
const char *WhyNoStream(FILE *f) {
  constexpr size_t kSearch = 65536;
  std::vector<uint8_t> head(kSearch + 6);
  std::rewind(f);
  const size_t n = std::fread(head.data(), 1, head.size(), f);
  bool sync = false;
  for (size_t i = 0; i + 1 < n && i < kSearch; ++i) {
    if (head[i] != 0x0B || head[i + 1] != 0x77) continue;
    sync = true;
    if (i + 5 < n && (head[i + 5] >> 3) > 10 && (head[i + 5] >> 3) <= 16)
      return "E-AC-3 (Dolby Digital Plus) is not supported";
  }
  return sync ? "not an AC-3 stream (no valid frame in the first 64 KiB)"
              : "invalid data: not an AC-3 stream (no sync word in the first 64 KiB)";
}

// Opens `path` for decoding: a VOB (recognised by its pack header) on each
// substream index of `indices` in turn, any other file as raw AC-3. 0 open;
// 5 cannot open; 6 too short or no stream; 13 no stream and the VOB reader
// saw a read error. A failure leaves its cause in `detail`.
int OpenSource(Source &s, const char *path, std::initializer_list<int> indices,
               ac3::Ac3BlockOutput output, Module *owner, char *detail = nullptr, size_t detailSize = 0) {
  s.Close();
  s.owner = owner;
  s.isVob = false;
  auto explain = [&](const char *text) {
    if (detail != nullptr) std::snprintf(detail, detailSize, "%s", text);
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
  // A VOB never falls back to raw scanning: its packs would interleave the
  // frames of every substream.
  if (IsProgramStream(s.file)) {
    bool readError = false;
    int last = 0;
    for (int k : indices) {
      if (OpenVob(s, k, output, VobExhausted)) {
        s.isVob = true;
        s.dataStart = s.vob.FilePosition();
        s.streamStart = 0;  // the length of a VOB is that of the whole file
        return 0;
      }
      readError = readError || s.vob.ReadError();
      last = k;
    }
    if (detail != nullptr) DescribeMissingStream(s, last, detail, detailSize);
    s.Close();
    return readError ? 13 : 6;
  }
  std::rewind(s.file);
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
  explain(WhyNoStream(s.file));
  s.Close();
  return 6;
}

// ---- Writer and decode thread --------------------------------------------

int32_t PositionMs() {
  if (g_module.fileSize.load() <= 0) return 0;
  const int64_t ms = ac3::Ac3BytesToMs(g_module.bytesRead.load() - g_module.dataStart.load(), g_module.bitRate.load());
  // A VOB source counts no bytes until its reader ran dry: report 0 until then.
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

int32_t Attenuation(float gain) {
  if (gain == 1.0f) return 0;
  if (!(gain > 0.0f)) return -200;
  return static_cast<int32_t>(200.0 * std::log10(static_cast<double>(gain)));
}

void Writer(const int16_t *buffer, int32_t length, const ac3::Ac3DecoderState *st) {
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
    FxDecodedBlock rec{buffer, st, Attenuation(g_module.mixer.RunningGain())};
    vis(&rec, 0, 0, PositionMs());
  }
  out->Write(reinterpret_cast<const char *>(buffer), length);
}

void BlockOutput(ac3::Ac3DecoderState *st) {
  g_module.mixer.MixBlock(*st, g_module.block);
  Writer(g_module.block, kOutBytes, st);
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
// whenever SetParams changed them (a live change while playing).
void ApplyGainControl(ac3::Ac3DecoderState &dec) {
  g_module.params.gainChanged.store(0);
  const DecoderParams d = g_module.params.Parsed();
  ac3::SetAc3GainControl(&dec, ac3::Ac3GainControl{d.cutPercent, d.boostPercent, d.heavy, d.dialogueTarget});
}

void DecodeThread() {
  Source &s = *g_module.source;
  for (;;) {
    if (g_module.stop.load() != 0) {
      g_module.out->Flush(0);
      Drain();
      return;
    }
    if (g_module.params.gainChanged.load() != 0) ApplyGainControl(s.dec);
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
      std::fseek(s.file, 0, SEEK_END);
      break;
    }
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
  g_module.params.Reset();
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
  if (OpenSource(*probe, file, {1, configured}, nullptr, nullptr, g_module.errorDetail,
                 sizeof g_module.errorDetail) != 0)
    return;
  const int64_t ms = ac3::Ac3BytesToMs(probe->fileSize - probe->streamStart, probe->dec.info.bitRateKbps);
  if (lengthMs != nullptr)
    *lengthMs = static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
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
  g_module.silencePending = 0;
  g_module.source = std::make_unique<Source>();
  int32_t index;
  {
    std::lock_guard<std::mutex> lock(g_module.params.mutex);
    index = g_module.params.streamIndex;
  }
  const int r = OpenSource(*g_module.source, file, {index}, BlockOutput, &g_module, g_module.errorDetail,
                           sizeof g_module.errorDetail);
  if (r != 0) {
    g_module.errorCode.store(r == 5 ? kErrCannotOpen : kErrNoStream);
    g_module.source.reset();
    g_module.mixer.Close();
    return 1;
  }
  Source &s = *g_module.source;
  const ac3::Ac3StreamInfo &info = s.dec.info;
  g_module.fileSize.store(s.fileSize);
  g_module.bytesRead.store(s.isVob ? 0 : s.raw.bytesRead);
  g_module.dataStart.store(s.dataStart);
  g_module.streamStart.store(s.streamStart);
  g_module.bitRate.store(info.bitRateKbps);
  g_module.mixer.Open(g_module.params.Parsed(), info);
  ApplyGainControl(s.dec);

  // AC-3 inside a WAV file: the stream time before the first frame becomes
  // leading silence.
  const long position = std::ftell(s.file);
  const int64_t wavData = ac3::FindWavDataOffset(s.file);
  if (wavData >= 0)
    g_module.silencePending = ac3::Ac3SilenceBytes(position, wavData, info.sampleRateHz, info.bitRateKbps);

  g_module.out = g_record.outMod;
  if (g_module.out == nullptr || g_module.out->Open(info.sampleRateHz, 2, 16, 0, 0) < 0) {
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
  const int64_t ms = ac3::Ac3BytesToMs(g_module.fileSize.load() - g_module.streamStart.load(), g_module.bitRate.load());
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

int32_t GetOutputTime() { return PositionMs(); }

// t in hundredths of a second; the raw refill serves it before its next read.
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

// The stream list of a VOB: one line per AC-3 substream that opens, listed
// only when substream 0x80 exists.
InfoLine ***GetInfo(const char *file) {
  InfoList &list = g_module.list;
  list.Clear();
  auto probe = std::make_unique<Source>();
  if (file == nullptr || (probe->file = std::fopen(file, "rb")) == nullptr) return list.Head();
  probe->fileSize = FileSizeOf(probe->file);
  if (OpenVob(*probe, 0, nullptr, nullptr)) {
    for (int k = 0; k <= 7 && !list.Full(); ++k) {
      if (!OpenVob(*probe, k, nullptr, nullptr)) continue;
      const ac3::Ac3StreamInfo &in = probe->dec.info;
      std::snprintf(list.AddLine(), kInfoLineBytes, "[%d] %s (%d KHz, %d channels)", k,
                    LanguageName(in.langcod), in.sampleRateHz / 1000, in.nfchans);
    }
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

int32_t GetStreamSummary(const char *file, int32_t streamIndex, FxStreamSummary *out) {
  if (out == nullptr) return 0;
  auto probe = std::make_unique<Source>();
  if (OpenSource(*probe, file, {streamIndex}, nullptr, nullptr) != 0) return 0;
  ac3::Ac3StreamSummary sum{};
  ac3::ScanAc3Stream(&probe->dec, &sum);
  *out = FxStreamSummary{};
  out->version = FX_STREAM_SUMMARY_VERSION;
  out->sampleRateHz = sum.first.sampleRateHz;
  out->bitRateKbps = sum.first.bitRateKbps;
  out->channelMask = sum.channelMask;
  out->dialnormDb = ac3::Ac3DialnormDb(sum.first.dialnorm);
  out->langcod = sum.first.langcod;
  out->frames = sum.frames;
  out->brokenFrames = sum.brokenFrames;
  out->durationSec = sum.durationSec;
  std::snprintf(out->layout, sizeof out->layout, "%s", ac3::Ac3ChannelSetName(sum.channelMask));
  return 1;
}

struct RecordSetup {
  RecordSetup() {
    g_record.version = FX_INPUT_VERSION_OWN;
    g_record.description = "Tavorin AC3/VOB audio decoder v.0.95";
    g_record.FileExtensions =
        "AC3\0AC3 Dolby Digital audio stream (*.AC3)\0"
        "VOB\0VOB files containing AC3 audio stream (*.VOB)\0";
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

FX_EXPORT const char *FxDecoderHelpText(void) {
  return "Aurin: AC-3 decoder (raw .ac3, AC-3 in WAV, DVD .vob)\n"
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
         "  v:<N>      audio stream of a VOB: 0 the first, 1 the second, ... (default 0)\n"
         "\n"
         "Dynamic range and dialogue level, in both modes (lower case in matrix mode);\n"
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
         "  -DECPARAM \"v:1\"                   the second audio stream of a VOB\n"
         "  -DECPARAM \"r:100 b:100 n:-27\"     line mode, dialogue at -27 dBFS\n"
         "  -DECPARAM \"h:1\"                   night mode\n"
         "  -DECPARAM \"e:2 L:1:1 L:2:0.7071 L:4:0.7071 R:3:1 R:2:0.7071 R:5:0.7071 A:1\"\n"
         "                                     a custom 5.1 downmix with the limiter\n";
}
