// Aurin: the engine's input module for AC-3 audio — raw AC-3 files (also
// wrapped in RIFF/WAVE) and the AC-3 substreams of DVD .vob files. Decodes on
// a thread of its own, mixes every block to 16-bit stereo and writes it to
// the output module the engine put into the record.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "ferrox/ac3dec.h"
#include "ferrox/plugin_abi.h"
#include "languages.h"
#include "mixer.h"
#include "params.h"
#include "vob_reader.h"

namespace {

using namespace aurin;

constexpr int32_t kErrCannotOpen = 304;   // the source file cannot be opened
constexpr int32_t kErrNoStream = 305;     // too short, no AC-3 stream, no readable first header
constexpr int32_t kErrNoThread = 307;     // the decode thread cannot be started
constexpr int kSilencePiece = 8192;
constexpr int kInfoHolderSlots = 9;
constexpr int kInfoLineBytes = 100;

struct Module;

// One opened source: a raw AC-3 file (read in 2047-byte chunks) or one AC-3
// substream of a program stream.
struct Source {
  FILE *file = nullptr;
  int64_t fileSize = 0;
  bool isVob = false;
  bool vobPrimed = false;     // the payload found by opening is still to be handed out
  int64_t vobBytes = 0;       // byte count of a VOB source: 0 until the reader ran dry
  int64_t dataStart = 0;      // file position once the first header had been read
  Module *owner = nullptr;    // the playing module (seeks, position); null for a probe
  Ac3RawFileSource raw{};
  VobReader vob;
  Ac3DecoderState dec{};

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
  std::atomic<int32_t> bitRate{0};
  std::atomic<int32_t> frames{0};
  std::atomic<int32_t> brokenFrames{0};
  int64_t silencePending = 0;  // decode thread once playing

  alignas(16) int16_t block[kOutFrames * 2];
  InfoLine **list = nullptr;
  const FxHostServices *host = nullptr;

  ~Module() {
    if (thread.joinable()) {
      stop.store(1);
      thread.join();
    }
    FreeList();
  }
  void FreeList() {
    if (list == nullptr) return;
    for (int i = 0; i < kInfoHolderSlots && list[i] != nullptr; ++i) {
      delete[] const_cast<char *>(list[i]->text);
      delete list[i];
    }
    delete[] list;
    list = nullptr;
  }
};

Module g;
InputModule gRecord;
const char kZeros[16384] = {};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t FileSizeOf(FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::rewind(f);
  return size;
}

// ---- Refills -------------------------------------------------------------

// Serves a pending seek before the raw refill's next read: to data start +
// (byte rate x t / 100) rounded down to whole chunks, t in 1/100 s.
void ServeSeek(Ac3RawFileSource *raw) {
  auto *src = static_cast<Source *>(raw->context);
  Module *m = src != nullptr ? src->owner : nullptr;
  if (m == nullptr) return;
  const int32_t t = m->pendingSeek.exchange(0);
  if (t == 0) return;
  int64_t offset = static_cast<int64_t>(Ac3BytesPerSecond(src->dec.info.bitRateKbps) * 0.01 * t);
  if (offset < 0) offset = 0;
  offset -= offset % kAc3RawChunk;
  const int64_t target = src->dataStart + offset;
  if (std::fseek(raw->file, static_cast<long>(target), SEEK_SET) == 0) raw->bytesRead = target;
}

void RawRefill(Ac3DecoderState *st) {
  Ac3RawFileRefill(st);
  auto *src = static_cast<Source *>(static_cast<Ac3RawFileSource *>(st->refillContext)->context);
  if (src != nullptr && src->owner != nullptr) src->owner->bytesRead.store(src->raw.bytesRead);
}

void VobExhausted(Ac3DecoderState *st) {
  auto *src = static_cast<Source *>(st->refillContext);
  src->vobBytes = src->vob.FilePosition();
  if (src->vobBytes >= src->fileSize) st->endOfInput = 1;
  if (src->owner != nullptr) src->owner->bytesRead.store(src->vobBytes);
}

void VobRefill(Ac3DecoderState *st) {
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
bool OpenVob(Source &s, int k, Ac3BlockOutput output, Ac3InputExhausted exhausted) {
  if (k < 0 || k > 7) return false;
  std::rewind(s.file);
  std::memset(&s.dec, 0, sizeof s.dec);
  if (!s.vob.Open(s.file, s.fileSize, 0x80 + k)) return false;
  s.vobPrimed = true;
  s.vobBytes = 0;
  s.dec.refillContext = &s;
  return OpenAc3DecoderEx(&s.dec, VobRefill, output, exhausted) == 0;
}

// Opens `path` for decoding: each VOB substream index of `indices` in turn,
// then the file as raw AC-3. 0 open; 5 cannot open; 6 too short or no
// stream; 13 no stream and the VOB reader saw a read error.
int OpenSource(Source &s, const char *path, std::initializer_list<int> indices,
               Ac3BlockOutput output, Module *owner) {
  s.Close();
  s.owner = owner;
  s.isVob = false;
  if (path == nullptr || (s.file = std::fopen(path, "rb")) == nullptr) return 5;
  s.fileSize = FileSizeOf(s.file);
  if (s.fileSize < kAc3RawChunk) {
    s.Close();
    return 6;
  }
  bool readError = false;
  for (int k : indices) {
    if (OpenVob(s, k, output, VobExhausted)) {
      s.isVob = true;
      s.dataStart = s.vob.FilePosition();
      return 0;
    }
    readError = readError || s.vob.ReadError();
  }
  std::rewind(s.file);
  std::memset(&s.dec, 0, sizeof s.dec);
  s.raw = Ac3RawFileSource{};
  s.raw.file = s.file;
  s.raw.fileSize = s.fileSize;
  s.raw.beforeRead = ServeSeek;
  s.raw.context = &s;
  s.dec.refillContext = &s.raw;
  if (OpenAc3Decoder(&s.dec, RawRefill, output) == 0) {
    s.dataStart = s.raw.bytesRead;
    return 0;
  }
  s.Close();
  return readError ? 13 : 6;
}

// ---- Writer and decode thread --------------------------------------------

int32_t PositionMs() {
  if (g.fileSize.load() <= 0) return 0;
  const int64_t ms = Ac3BytesToMs(g.bytesRead.load() - g.dataStart.load(), g.bitRate.load());
  // A VOB source counts no bytes until its reader ran dry: report 0 until then.
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

int32_t Attenuation(float gain) {
  if (gain == 1.0f) return 0;
  if (!(gain > 0.0f)) return -200;
  return static_cast<int32_t>(200.0 * std::log10(static_cast<double>(gain)));
}

void Writer(const int16_t *buffer, int32_t length, const Ac3DecoderState *st) {
  if (length <= 0) return;
  OutputModule *out = g.out;
  for (;;) {
    if (g.stop.load() != 0) {
      out->Flush(0);
      return;
    }
    if (g.silencePending > 0) {
      const int n = static_cast<int>(std::min<int64_t>(g.silencePending, kSilencePiece));
      if (out->CanWrite() >= n) {
        out->Write(kZeros, n);
        g.silencePending -= n;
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
  if (auto vis = gRecord.SAAddPCMData; vis != nullptr) {
    FxDecodedBlock rec{buffer, st, Attenuation(g.mixer.RunningGain())};
    vis(&rec, 0, 0, PositionMs());
  }
  out->Write(reinterpret_cast<const char *>(buffer), length);
}

void BlockOutput(Ac3DecoderState *st) {
  g.mixer.MixBlock(*st, g.block);
  Writer(g.block, kOutBytes, st);
}

// Waits until the output has played what it holds, then tells the engine.
void Drain() {
  while (g.out->IsPlaying() != 0) {
    if (g.stop.load() != 0) {
      g.out->Flush(0);
      break;
    }
    g.out->CanWrite();
    Sleep(10);
  }
  FxPostMessage(gRecord.hMainWindow, FX_WM_END_OF_STREAM, 0, 0);
}

void DecodeThread() {
  Source &s = *g.source;
  for (;;) {
    if (g.stop.load() != 0) {
      g.out->Flush(0);
      Drain();
      return;
    }
    // (The core clears the sample slots before every block.)
    const int r = DecodeAc3Frame(&s.dec);
    if (r != kAc3EndOfInput) {
      g.frames.fetch_add(1);
      if (r != kAc3Ok) g.brokenFrames.fetch_add(1);
    }
    g.bitRate.store(s.dec.info.bitRateKbps);
    // Every byte of the source is decoded; the stream ends once the input is
    // used up.
    if (r == kAc3EndOfInput || Ac3InputDrained(&s.dec)) {
      s.dec.endOfInput = 1;
      g.bytesRead.store(s.fileSize);
      std::fseek(s.file, 0, SEEK_END);
      break;
    }
  }
  if (g.stop.load() != 0) g.out->Flush(0);
  Drain();
}

// ---- InputModule entries ---------------------------------------------------

void Config(FxHwnd) {
  if (g.host != nullptr && g.host->message_box != nullptr)
    g.host->message_box("No configuration.", "Configuration", FX_MB_OK);
}

void Init() {
  g.params.Reset();
  g.params.matrixMode.store(0);
  g.stop.store(0);
  g.errorCode.store(0);
  g.paused.store(0);
  g.FreeList();
}

void Stop();

void Quit() {
  if (g.thread.joinable()) Stop();
  g.mixer.Close();
  g.source.reset();
  g.FreeList();
}

void GetFileInfo(const char *file, char *, int32_t *lengthMs) {
  g.errorCode.store(0);
  if (lengthMs != nullptr) *lengthMs = 0;
  auto probe = std::make_unique<Source>();
  // Stream index 1 first; a VOB without it is measured on the configured stream.
  int configured;
  {
    std::lock_guard<std::mutex> lock(g.params.mutex);
    configured = g.params.streamIndex;
  }
  if (OpenSource(*probe, file, {1, configured}, nullptr, nullptr) != 0) return;
  const int64_t ms = Ac3BytesToMs(probe->fileSize, probe->dec.info.bitRateKbps);
  if (lengthMs != nullptr)
    *lengthMs = static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
  if (!g.thread.joinable()) {
    g.fileSize.store(probe->fileSize);
    g.bitRate.store(probe->dec.info.bitRateKbps);
  }
}

int32_t InfoBox(const char *, FxHwnd) { return 0; }
int32_t IsOurFile(const char *) { return 0; }

int32_t Play(const char *file) {
  if (g.thread.joinable()) Stop();
  g.errorCode.store(0);
  g.silencePending = 0;
  g.source = std::make_unique<Source>();
  int32_t index;
  {
    std::lock_guard<std::mutex> lock(g.params.mutex);
    index = g.params.streamIndex;
  }
  const int r = OpenSource(*g.source, file, {index}, BlockOutput, &g);
  if (r != 0) {
    g.errorCode.store(r == 5 ? kErrCannotOpen : kErrNoStream);
    g.source.reset();
    g.mixer.Close();
    return 1;
  }
  Source &s = *g.source;
  const Ac3StreamInfo &info = s.dec.info;
  g.fileSize.store(s.fileSize);
  g.bytesRead.store(s.isVob ? 0 : s.raw.bytesRead);
  g.dataStart.store(s.dataStart);
  g.bitRate.store(info.bitRateKbps);
  g.frames.store(0);
  g.brokenFrames.store(0);
  g.mixer.Open(g.params.Parsed(), info);

  // AC-3 inside a WAV file: the stream time before the first frame becomes
  // leading silence.
  const long position = std::ftell(s.file);
  const int64_t wavData = FindWavDataOffset(s.file);
  if (wavData >= 0)
    g.silencePending = Ac3SilenceBytes(position, wavData, info.sampleRateHz, info.bitRateKbps);

  g.out = gRecord.outMod;
  if (g.out == nullptr || g.out->Open(info.sampleRateHz, 2, 16, 0, 0) < 0) {
    g.source.reset();
    g.mixer.Close();
    return 1;
  }
  g.outputOpen = true;
  try {
    g.thread = std::thread(DecodeThread);
  } catch (const std::system_error &) {
    g.errorCode.store(kErrNoThread);
    return 1;
  }
  return 0;
}

void Pause() {
  g.paused.store(1);
  if (gRecord.outMod != nullptr) gRecord.outMod->Pause(1);
}

void UnPause() {
  g.paused.store(0);
  if (gRecord.outMod != nullptr) gRecord.outMod->Pause(0);
}

int32_t LastError() { return g.errorCode.load(); }

void Stop() {
  g.errorCode.store(0);
  if (g.thread.joinable()) {
    g.stop.store(1);
    g.thread.join();
  }
  if (g.outputOpen && g.out != nullptr) g.out->Close();
  g.outputOpen = false;
  if (g.source) g.source->dec.endOfInput = 1;
  g.source.reset();
  g.frames.store(0);
  g.brokenFrames.store(0);
  g.mixer.Close();
}

int32_t GetLength() {
  const int64_t ms = Ac3BytesToMs(g.fileSize.load(), g.bitRate.load());
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

int32_t GetOutputTime() { return PositionMs(); }

// t in hundredths of a second; the raw refill serves it before its next read.
void SetOutputTime(int32_t t) {
  g.pendingSeek.store(t);
  if (gRecord.outMod != nullptr) gRecord.outMod->Flush(0);
}

void SetVolume(int32_t v) {
  if (gRecord.outMod != nullptr) gRecord.outMod->SetVolume(v);
}

void SetPan(int32_t p) {
  if (gRecord.outMod != nullptr) gRecord.outMod->SetPan(p);
}

void EQSet(int32_t, char *, int32_t) {}

// ---- InputModuleEx entries -------------------------------------------------

int32_t SetParams(const char *text) { return g.params.Set(text); }
void ResetParams() { g.params.Reset(); }
void GetParams(char *buffer) { g.params.Get(buffer); }

// The stream list of a VOB: one line per AC-3 substream that opens, listed
// only when substream 0x80 exists.
InfoLine ***GetInfo(const char *file) {
  g.FreeList();
  g.list = new InfoLine *[kInfoHolderSlots]();
  auto probe = std::make_unique<Source>();
  if (file == nullptr || (probe->file = std::fopen(file, "rb")) == nullptr) return &g.list;
  probe->fileSize = FileSizeOf(probe->file);
  int slot = 0;
  if (OpenVob(*probe, 0, nullptr, nullptr)) {
    for (int k = 0; k <= 7 && slot < kInfoHolderSlots - 1; ++k) {
      if (!OpenVob(*probe, k, nullptr, nullptr)) continue;
      const Ac3StreamInfo &in = probe->dec.info;
      auto *text = new char[kInfoLineBytes];
      std::snprintf(text, kInfoLineBytes, "[%d] %s (%d KHz, %d channels)", k,
                    LanguageName(in.langcod), in.sampleRateHz / 1000, in.nfchans);
      g.list[slot++] = new InfoLine{FX_INFOLINE_TEXT, nullptr, text};
    }
  }
  return &g.list;
}

InputModuleEx gRecordEx;

struct RecordSetup {
  RecordSetup() {
    gRecord.version = FX_INPUT_VERSION_OWN;
    gRecord.description = "Tavorin AC3/VOB audio decoder v.0.95";
    gRecord.FileExtensions =
        "AC3\0AC3 Dolby Digital audio stream (*.AC3)\0"
        "VOB\0VOB files containing AC3 audio stream (*.VOB)\0";
    gRecord.is_seekable = 1;
    gRecord.UsesOutputPlug = 1;
    gRecord.Config = Config;
    gRecord.Init = Init;
    gRecord.Quit = Quit;
    gRecord.GetFileInfo = GetFileInfo;
    gRecord.InfoBox = InfoBox;
    gRecord.IsOurFile = IsOurFile;
    gRecord.Play = Play;
    gRecord.Pause = Pause;
    gRecord.UnPause = UnPause;
    gRecord.IsPaused = LastError;
    gRecord.Stop = Stop;
    gRecord.GetLength = GetLength;
    gRecord.GetOutputTime = GetOutputTime;
    gRecord.SetOutputTime = SetOutputTime;
    gRecord.SetVolume = SetVolume;
    gRecord.SetPan = SetPan;
    gRecord.EQSet = EQSet;

    gRecordEx.version = FX_INPUT_EX_VERSION;
    gRecordEx.SetParams = SetParams;
    gRecordEx.ResetParams = ResetParams;
    gRecordEx.GetParams = GetParams;
    gRecordEx.reserved = 0;
    gRecordEx.GetInfo = GetInfo;
  }
} gRecordSetup;

}  // namespace

FX_EXPORT InputModule *TZconvInputModAddr(void) { return &gRecord; }
FX_EXPORT InputModuleEx *TZconvInputModAddrEx(void) { return &gRecordEx; }
FX_EXPORT void SetHostServices(const FxHostServices *services) { g.host = services; }
