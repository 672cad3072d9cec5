/*
 * Test support for the plug-in loaded from its shared library. A singleton Plugin wires a
 * capturing output module and a visualisation hook into the plug-in's record, runs Init, SetParams
 * and Play, and waits for the end-of-stream message on the engine window. The plug-in's decode
 * thread and the test thread share the Capture state, so its buffers sit under a mutex and its
 * counters are atomics. ReferenceMix and ReferenceSlots decode the same file directly through the
 * core, with RefBlock or SlotBlock as the per-block callback, so tests can compare samples
 * exactly. MakeVob and WithGainWords build synthetic inputs.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "ferrox/test/ac3_frames.h"

namespace fx::aurin::test {

std::string Fixture(const std::string &name) { return std::string(FX_FIXTURES_DIR) + "ac3/" + name; }

// The test files' folder, removed when the test program ends.
std::string TempPath(const std::string &name) {
  // The folder is created on the first call and shared by every later one; an empty path means
  // creation failed, and every call then throws.
  static const fx::test::TempFolder folder("aurin_test");
  if (folder.Path().empty()) throw std::runtime_error("cannot create a temporary folder");
  return folder / name;
}

std::string WithGainWords(const std::string &name) {
  const std::string path = TempPath("words_" + name);
  // Built once per fixture per run and reused afterwards, so the word pattern below must stay
  // fixed within a run.
  if (!std::filesystem::exists(path)) {
    // The lambda gets the frame index i. For i = 0 it gives dynrng 11, dynrng2 200 and compr 7.
    // For i = 1 it gives dynrng 48, dynrng2 35 (291 & 0xFF) and a block-3 dynrng of 13, with no
    // compr because 1 is odd.
    const Bytes words = fx::test::InsertAc3GainWords(ReadFile(Fixture(name)), [](int i) {
      fx::test::Ac3GainWords w;
      w.dynrng[0] = (i * 37 + 11) & 0xFF;
      w.dynrng2[0] = (i * 91 + 200) & 0xFF;
      if (i % 3 == 1) w.dynrng[3] = (i * 13) & 0xFF;
      if (i % 2 == 0) w.compr = w.compr2 = (i * 53 + 7) & 0xFF;
      return w;
    });
    if (!WriteFile(path, words)) throw std::runtime_error("cannot write " + path);
  }
  return path;
}

// A count of zero or less yields an empty stream.
Bytes Repeat(const Bytes &stream, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

long FirstDifference(const Pcm &a, const Pcm &b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  // Equal prefixes of unequal length report the shorter length: sizes 4 and 6 with the same first
  // 4 samples give 4.
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// ---- Capturing output module ----------------------------------------------

void Capture::Reset() {
  // Restores the defaults: 1 << 20 bytes of space and no write budget (-1). Pause, volume and pan
  // get sentinel values, so a test can see whether the plug-in ever called those entries.
  std::lock_guard<std::mutex> lock(mutex);
  pcm.clear();
  flushAt.clear();
  space = 1 << 20;
  budget = -1;
  playing = 0;
  canWriteCalls = writes = flushes = opens = closes = overLimit = 0;
  lastCanWrite = 0;
  rate = channels = bits = 0;
  pauseState = -1;
  volume = -1;
  pan = -1000;
}

Pcm Capture::Take() {
  std::lock_guard<std::mutex> lock(mutex);
  // Returns a copy taken under the lock, so the decode thread may keep appending while the test
  // reads.
  return pcm;
}

namespace {

Capture &Cap() { return Plugin::Get().capture; }

int32_t SinkOpen(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
  Capture &c = Cap();
  c.rate = rate;
  c.channels = channels;
  c.bits = bits;
  ++c.opens;
  return 0;
}
void SinkClose() { ++Cap().closes; }
int32_t SinkWrite(const char *buf, int32_t len) {
  Capture &c = Cap();
  // Counts writes whose byte length exceeds the last CanWrite grant; PlayAll expects none.
  if (len > c.lastCanWrite) ++c.overLimit;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto *s = reinterpret_cast<const int16_t *>(buf);
    // len is in bytes, so len / 2 int16 values are appended; with 32-bit output each sample lands
    // as two int16 halves.
    c.pcm.insert(c.pcm.end(), s, s + len / 2);
  }
  ++c.writes;
  // A budget of -1 never counts down; once a positive budget reaches 0, CanWrite reports 0.
  if (c.budget > 0) --c.budget;
  return 0;
}
int32_t SinkCanWrite() {
  Capture &c = Cap();
  ++c.canWriteCalls;
  // Stores the grant so the next Write can be checked against it.
  c.lastCanWrite = c.budget == 0 ? 0 : c.space.load();
  return c.lastCanWrite;
}
int32_t SinkIsPlaying() { return Cap().playing.load(); }
int32_t SinkPause(int32_t on) {
  Cap().pauseState = on;
  return 0;
}
void SinkSetVolume(int32_t v) { Cap().volume = v; }
void SinkSetPan(int32_t p) { Cap().pan = p; }
void SinkFlush(int32_t) {
  Capture &c = Cap();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Records how many samples had been captured when the flush came, marking the flush point within
  // pcm.
  c.flushAt.push_back(c.pcm.size());
  ++c.flushes;
}
int32_t SinkTime() { return 0; }

void Visualise(void *data, int32_t, int32_t, int32_t timestamp) {
  // data is read as a decoded block holding 512 int16 values (256 stereo frames) and a pointer to
  // the core's decoder state.
  const auto *r = static_cast<const FxDecodedBlock *>(data);
  Plugin &p = Plugin::Get();
  std::lock_guard<std::mutex> lock(p.visMutex);
  const auto *decoder = static_cast<const ac3::Ac3DecoderState *>(r->decoder);
  p.vis.push_back(
      {std::vector<int16_t>(r->pcm, r->pcm + 512), r->attenuation, timestamp, decoder->samples[0][0]});
  // With keepSlots, all six slots are appended whatever the layout, 256 samples each per block,
  // and info keeps the last block's stream data.
  if (p.keepSlots) {
    p.slots.resize(6);
    for (int c = 0; c < 6; ++c) p.slots[c].insert(p.slots[c].end(), decoder->samples[c], decoder->samples[c] + 256);
    p.info = decoder->info;
  }
}

}  // namespace

Plugin &Plugin::Get() {
  // Built once on first use and never freed. If the lambda throws, the static stays uninitialised
  // and the next Get tries again.
  static Plugin *plugin = [] {
    auto *p = new Plugin;
    const std::string path = std::string(FX_BIN_DIR) + "plugins/in/Aurin.so";
    if (!p->lib.Open(path)) throw std::runtime_error("cannot load " + path + ": " + p->lib.Error());
    auto getIn = p->lib.Get<FxGetInModuleFn>(FX_EXPORT_INPUT);
    auto getEx = p->lib.Get<FxGetInModuleExFn>(FX_EXPORT_INPUT_EX);
    // Both export entry points are required.
    if (getIn == nullptr || getEx == nullptr) throw std::runtime_error("exports missing");
    p->in = getIn();
    p->ex = getEx();
    // Each sink entry forwards to the singleton's Capture through the free Sink functions.
    OutputModule &s = p->sink;
    s.version = 0x10;
    s.description = "capture";
    s.id = FX_OUTPUT_ENGINE_ID;
    s.Open = SinkOpen;
    s.Close = SinkClose;
    s.Write = SinkWrite;
    s.CanWrite = SinkCanWrite;
    s.IsPlaying = SinkIsPlaying;
    s.Pause = SinkPause;
    s.SetVolume = SinkSetVolume;
    s.SetPan = SinkSetPan;
    s.Flush = SinkFlush;
    s.GetOutputTime = SinkTime;
    s.GetWrittenTime = SinkTime;
    // What the engine writes into the record after loading.
    p->in->hMainWindow = p->window.Handle();
    p->in->hDllInstance = p->lib.Handle();
    p->in->outMod = &p->sink;
    return p;
  }();
  return *plugin;
}

int32_t Plugin::Start(const std::string &path, const char *params, bool resetCapture) {
  if (resetCapture) capture.Reset();
  {
    std::lock_guard<std::mutex> lock(visMutex);
    vis.clear();
    slots.clear();
    info = ac3::Ac3StreamInfo{};
  }
  // Drains messages left by an earlier run, so a stale end-of-stream cannot end WaitEnd early.
  while (window.TryGet()) {
  }
  // Reinstalled before every Init, so each run writes to the capture sink and reports blocks to
  // Visualise.
  in->outMod = &sink;
  in->SAAddPCMData = Visualise;
  in->Init();
  // The bit depth is requested only after Init and only when it is not 16, so a 16-bit run makes
  // no call.
  if (outputBits != 16) {
    auto set = lib.Get<FxSetOutputBitsFn>(FX_EXPORT_OUTPUT_BITS);
    EXPECT_NE(set, nullptr);
    if (set != nullptr) {
      EXPECT_EQ(set(outputBits), outputBits);
    }
  }
  if (params != nullptr) {
    // A rejected parameter string fails the test with the string in the message, but Play still
    // runs.
    EXPECT_EQ(ex->SetParams(params), 1) << params;
  }
  return in->Play(path.c_str());
}

bool Plugin::WaitEnd(int ms) {
  // Polls in 50 ms slices until the deadline; messages other than end-of-stream are dropped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    auto msg = window.WaitGet(std::chrono::milliseconds(50));
    if (msg && msg->message == FX_WM_END_OF_STREAM) {
      EXPECT_EQ(msg->wparam, 0u);
      EXPECT_EQ(msg->lparam, 0);
      return true;
    }
  }
  return false;
}

Pcm Plugin::PlayAll(const std::string &path, const char *params, int32_t *playResult) {
  const int32_t r = Start(path, params);
  if (playResult != nullptr) *playResult = r;
  // A nonzero Play result skips the wait and Stop and gives empty PCM.
  if (r != 0) return {};
  EXPECT_TRUE(WaitEnd()) << path;
  in->Stop();
  // One run must open and close the sink exactly once and never write past a CanWrite grant.
  EXPECT_EQ(capture.opens.load(), 1);
  EXPECT_EQ(capture.closes.load(), 1);
  EXPECT_EQ(capture.overLimit.load(), 0);
  return capture.Take();
}

std::string Plugin::Params() {
  char buf[FX_PARAMS_BUFFER];
  // Pre-filled with 'x', so bytes the plug-in leaves unwritten show up in the result instead of
  // reading as zeros.
  std::memset(buf, 'x', sizeof buf);
  ex->GetParams(buf);
  return buf;
}

// ---- Reference mix from the core's slots ------------------------------------

namespace {

// RefBlock indexes these by cmixlev & 3 and surmixlev & 3; for example, cmixlev 0 selects 0.2928.
constexpr float kCl[4] = {0.2928f, 0.2468f, 0.2071f, 0.2468f};
constexpr float kSl[4] = {0.2928f, 0.2071f, 0.0f, 0.2071f};

// A delay of n samples as a queue primed with n zeros.
struct Fifo {
  std::deque<float> q;
  // With n <= 0 the queue stays empty and Push passes values straight through. With n zeros, each
  // value comes out n pushes later, and the first n outputs are 0.
  void Prime(long n) { q.assign(n > 0 ? static_cast<size_t>(n) : 0, 0.0f); }
  float Push(float v) {
    if (q.empty()) return v;
    q.push_back(v);
    const float out = q.front();
    q.pop_front();
    return out;
  }
};

int16_t Pcm16(float v) {
  // NaN compares unequal to itself and maps to 0. Other values are clamped and truncated toward
  // zero, so 32767.5 becomes 32767 and -8191.875 becomes -8191.
  if (!(v == v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

struct RefState {
  MixConfig cfg;
  RefResult *out;
  bool started = false;
  // sur and level delay the standard mode's surround slots and mix level; slot delays each decoded
  // slot in matrix mode.
  Fifo sur[2], level, slot[6];
  bool surroundDelay = false;
};

// Runs on the first block, since the delays depend on the stream's sample rate and layout.
void Start(RefState &r, const ac3::Ac3StreamInfo &in) {
  r.started = true;
  r.out->info = in;
  if (r.cfg.matrixMode) {
    // Milliseconds become samples by truncation: D 3 at 48000 Hz is 144, primed as 145.
    const auto len = [&](int ms) { return static_cast<long>(ms * 0.001 * in.sampleRateHz); };
    // For each acmod, the slot indices of the surround channels, with -1 where there is none;
    // acmod 7 has them in slots 3 and 4.
    static constexpr int kSurround[8][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                                            {2, -1},  {3, -1},  {2, 3},   {3, 4}};
    for (int s = 0; s < in.nfchans; ++s) {
      const bool sur = s == kSurround[in.acmod][0] || s == kSurround[in.acmod][1];
      const long n = len(sur ? r.cfg.D[1] : r.cfg.D[0]);
      // Surround slots take D[1] and the other full-bandwidth slots D[0]; the LFE slot after them
      // takes D[2]. A zero delay adds no sample.
      r.slot[s].Prime(n > 0 ? n + 1 : 0);
    }
    if (in.lfeon) {
      const long n = len(r.cfg.D[2]);
      r.slot[in.nfchans].Prime(n > 0 ? n + 1 : 0);
    }
    // The matrix is copied into the result because the limiter scales these copies, and the test
    // reports their final values.
    std::copy(r.cfg.L, r.cfg.L + 6, r.out->L);
    std::copy(r.cfg.R, r.cfg.R + 6, r.out->R);
  } else {
    // trunc(rate x ms / 1000) + 1 samples
    const long n = static_cast<long>(in.sampleRateHz) * r.cfg.delayMs / 1000;
    // The delay applies only in matrix 1 with a positive delay; the queues are primed even when
    // unused.
    r.surroundDelay = r.cfg.matrix == 1 && n > 0;
    for (auto &f : r.sur) f.Prime(n + 1);
    r.level.Prime(n + 1);
  }
}

void RefBlock(ac3::Ac3DecoderState *st) {
  auto &r = *static_cast<RefState *>(st->outputContext);
  const ac3::Ac3StreamInfo &in = st->info;
  if (!r.started) Start(r, in);
  const MixConfig &c = r.cfg;
  const int acmod = in.acmod;
  // & 3 keeps the codes inside the four-entry tables.
  const float cl = kCl[in.cmixlev & 3], slv = kSl[in.surmixlev & 3];
  Pcm &pcm = r.out->pcm;
  for (int i = 0; i < 256; ++i) {
    float s[6];
    for (int k = 0; k < 6; ++k) s[k] = st->samples[k][i];
    int16_t outL, outR;
    if (c.matrixMode) {
      // Every slot passes through its queue, used or not, so each keeps its delay in step across
      // blocks.
      for (int k = 0; k < 6; ++k) s[k] = r.slot[k].Push(s[k]);
      float *L = r.out->L, *R = r.out->R;
      float lo, ro;
      int k;
      switch (acmod) {
        // Mono and dual mono use slot 0 only, and the right output is the left negated.
        case 0: case 1: lo = L[0] * s[0]; ro = -lo; k = 1; break;
        case 2: lo = L[0] * s[0] + L[2] * s[1]; ro = R[0] * s[0] + R[2] * s[1]; k = 2; break;
        case 3:
          lo = L[0] * s[0] + L[1] * s[1] + L[2] * s[2];
          ro = R[0] * s[0] + R[1] * s[1] + R[2] * s[2];
          k = 3;
          break;
        case 4:
          lo = L[0] * s[0] + L[2] * s[1] + L[3] * s[2];
          ro = R[0] * s[0] + R[2] * s[1] + R[3] * s[2];
          k = 3;
          break;
        case 5:
          lo = L[0] * s[0] + L[1] * s[1] + L[2] * s[2] + L[3] * s[3];
          ro = R[0] * s[0] + R[1] * s[1] + R[2] * s[2] + R[3] * s[3];
          k = 4;
          break;
        case 6:
          lo = L[0] * s[0] + L[2] * s[1] + L[3] * s[2] + L[4] * s[3];
          ro = R[0] * s[0] + R[2] * s[1] + R[3] * s[2] + R[4] * s[3];
          k = 4;
          break;
        default:
          lo = L[0] * s[0] + L[1] * s[1] + L[2] * s[2] + L[3] * s[3] + L[4] * s[4];
          ro = R[0] * s[0] + R[1] * s[1] + R[2] * s[2] + R[3] * s[3] + R[4] * s[4];
          k = 5;
          break;
      }
      if (in.lfeon) {
        lo += L[5] * s[in.nfchans];
        ro += R[5] * s[in.nfchans];
        ++k;
      }
      // Divides by the number of inputs counted, LFE included. 5.1 gives k = 6, so a weight of 6
      // on the left slot reproduces that slot.
      if (k > 1) {
        lo *= 1.0f / static_cast<float>(k);
        ro *= 1.0f / static_cast<float>(k);
      }
      // The limiter scales the matrix and the running gain for later samples only; the current
      // sample is just clamped below. A peak of 0.8 gives f = 0.625.
      if (c.A) {
        const float peak = std::max(std::fabs(lo), std::fabs(ro));
        if (peak > 0.5f) {
          const float f = 0.5f / peak;
          for (int j = 0; j < 6; ++j) L[j] *= f, R[j] *= f;
          r.out->gain *= f;
        }
      }
      // Matrix output spans ±0.5 times 65535, so 0.5 becomes 32767.5 and truncates to 32767.
      outL = Pcm16(std::clamp(lo, -0.5f, 0.5f) * 65535.0f);
      outR = Pcm16(std::clamp(ro, -0.5f, 0.5f) * 65535.0f);
    } else if (acmod <= 1) {
      // 1/0 and 1+1 put slot 0 times 32768 on both sides, so -0.5 gives -16384.
      outL = outR = Pcm16(s[0] * 32768.0f);
    } else {
      float sl = slv;
      // Only layouts with a surround (acmod 4 and up) are delayed. Because the level is delayed
      // too, its primed zeros silence the surround for the first n + 1 samples.
      const bool delayed = r.surroundDelay && acmod >= 4;
      if (delayed) {
        static constexpr int kSlots[8][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                                             {2, -1},  {3, -1},  {2, 3},   {3, 4}};
        for (int j = 0; j < 2; ++j)
          if (kSlots[acmod][j] >= 0) s[kSlots[acmod][j]] = r.sur[j].Push(s[kSlots[acmod][j]]);
        sl = r.level.Push(slv);
      }
      const float g = c.gain, f = c.front, sv = c.surround, x = c.cross, cc = c.centre;
      const bool m = c.matrix == 1;
      float lo = 0, ro = 0;
      switch (acmod) {
        case 2: lo = s[0]; ro = s[1]; break;
        case 3: lo = f * s[0] + cc * cl * s[1]; ro = f * s[2] + cc * cl * s[1]; break;
        case 4:
          if (m) lo = 0.4142f * s[0] + sl * s[2], ro = 0.4142f * s[1] - sl * s[2];
          else lo = f * s[0] + sv * sl * s[2], ro = f * s[1] + sv * sl * s[2];
          break;
        case 5:
          if (m) lo = 0.4142f * s[0] + cl * s[1] + sl * s[3], ro = 0.4142f * s[2] + cl * s[1] - sl * s[3];
          else
            lo = f * s[0] + cc * cl * s[1] + sv * sl * s[3], ro = f * s[2] + cc * cl * s[1] + sv * sl * s[3];
          break;
        case 6:
          if (m) lo = 0.4142f * s[0] + sl * (s[2] + s[3]), ro = 0.4142f * s[1] - sl * (s[2] + s[3]);
          else lo = f * s[0] + sl * (sv * s[2] + x * s[3]), ro = f * s[1] + sl * (x * s[2] + sv * s[3]);
          break;
        default: {
          const float Ls = s[3], Rs = s[4], lfe = in.lfeon ? s[in.nfchans] : 0.0f;
          if (m) {
            // With the lfe key set, the surround-and-LFE term is divided by g, which the final
            // multiply by g cancels, though the term still passes the clamp.
            const float T = c.lfe ? (sl * (Ls + Rs) + 0.707f * lfe) / g : sl * (Ls + Rs);
            const float U = c.lfe ? (0.707f * lfe - sl * (Ls + Rs)) / g : -(sl * (Ls + Rs));
            lo = 0.4142f * s[0] + cl * s[1] + 0.3f * sl * Ls + T;
            ro = 0.4142f * s[2] + cl * s[1] - 0.3f * sl * Rs + U;
          } else {
            lo = f * s[0] + cc * cl * s[1] + sl * (sv * Ls + x * Rs);
            ro = f * s[2] + cc * cl * s[1] + sl * (x * Ls + sv * Rs);
          }
          break;
        }
      }
      // Clamping to 0.5 / g bounds lo * K * g: with gain 2, 0.3 clamps to 0.25 and gives 32767.5.
      const float lim = std::fabs(0.5f / g);
      lo = std::clamp(lo, -lim, lim);
      ro = std::clamp(ro, -lim, lim);
      if (c.swap) std::swap(lo, ro);
      // Stereo and matrix-coded 3/1 scale by 65535; the other layouts use 65355, which the
      // hand-computed cases rely on.
      const float K = (acmod == 2 || (acmod == 5 && m)) ? 65535.0f : 65355.0f;
      outL = Pcm16(lo * K * g);
      outR = Pcm16(ro * K * g);
    }
    pcm.push_back(outL);
    pcm.push_back(outR);
  }
}

struct SlotState {
  std::vector<std::vector<float>> slots;
};

void SlotBlock(ac3::Ac3DecoderState *st) {
  auto &s = *static_cast<SlotState *>(st->outputContext);
  // Slots grow to nfchans + lfeon, and each block appends 256 samples per slot, giving slot-major
  // output.
  const size_t n = static_cast<size_t>(st->info.nfchans + st->info.lfeon);
  if (s.slots.size() < n) s.slots.resize(n);
  for (size_t c = 0; c < n; ++c) s.slots[c].insert(s.slots[c].end(), st->samples[c], st->samples[c] + 256);
}

// Decodes a file into `output`; the gain control is set before frame
// `gainFrom` (counted from 0).
void DecodeWith(const std::string &path, ac3::Ac3BlockOutput output, void *context, ac3::Ac3StreamInfo *info,
                const ac3::Ac3GainControl &gain = {}, int gainFrom = 0) {
  auto src = std::make_unique<ac3::Ac3Source>();
  if (ac3::OpenAc3Source(src.get(), path.c_str(), output) != 0) throw std::runtime_error("cannot decode " + path);
  src->decoder.outputContext = context;
  if (info != nullptr) *info = src->decoder.info;
  for (int frame = 0;; ++frame) {
    // The control is set before that frame decodes, so earlier frames use the decoder's default.
    if (frame == gainFrom) ac3::SetAc3GainControl(&src->decoder, gain);
    const int r = ac3::DecodeAc3Frame(&src->decoder);
    // Stops at end of input or when the source is drained, whichever comes first.
    if (r == ac3::kAc3EndOfInput || ac3::Ac3InputDrained(&src->decoder)) break;
  }
  ac3::CloseAc3Source(src.get());
}

}  // namespace

RefResult ReferenceMix(const std::string &path, const MixConfig &config) {
  RefResult result;
  RefState state;
  state.cfg = config;
  state.out = &result;
  // result must outlive the decode because RefState only holds a pointer to it.
  DecodeWith(path, RefBlock, &state, nullptr, config.gainControl, config.gainFromFrame);
  return result;
}

std::vector<std::vector<float>> ReferenceSlots(const std::string &path, ac3::Ac3StreamInfo *info) {
  SlotState s;
  DecodeWith(path, SlotBlock, &s, info);
  return s.slots;
}

// ---- Program stream writer ---------------------------------------------------

namespace {

// Big-endian: 0x1234 gives the bytes 0x12, 0x34.
void Put16(Bytes &b, int v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void PackHeader(Bytes &b, int stuffing) {
  const uint8_t h[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3};
  b.insert(b.end(), h, h + sizeof h);
  b.push_back(static_cast<uint8_t>(0xF8 | stuffing));
  b.insert(b.end(), static_cast<size_t>(stuffing), 0xFF);
}

// total includes the 6-byte start code and length, so the length field is total - 6 and the body
// is filled with `fill`.
void Packet(Bytes &b, int id, size_t total, uint8_t fill) {
  const uint8_t h[] = {0x00, 0x00, 0x01, static_cast<uint8_t>(id)};
  b.insert(b.end(), h, h + 4);
  Put16(b, static_cast<int>(total - 6));
  b.insert(b.end(), total - 6, fill);
}

void AudioPacket(Bytes &b, int substream, const uint8_t *data, size_t n) {
  const uint8_t h[] = {0x00, 0x00, 0x01, 0xBD};
  b.insert(b.end(), h, h + 4);
  // The length covers the 8 header bytes, the 4 substream bytes and the payload; with the 6 bytes
  // before it, that overhead is kAudioHeader = 18.
  Put16(b, static_cast<int>(3 + 5 + 4 + n));
  const uint8_t pes[] = {0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
  b.insert(b.end(), pes, pes + sizeof pes);
  const uint8_t sub[] = {static_cast<uint8_t>(substream), 0x01, 0x00, 0x01};
  b.insert(b.end(), sub, sub + 4);
  b.insert(b.end(), data, data + n);
}

}  // namespace

Bytes MakeVob(const std::vector<VobStream> &streams, const VobLayout &layout) {
  constexpr size_t kPack = 2048, kAudioHeader = 18;
  Bytes out;
  std::vector<size_t> pos(streams.size(), 0);
  size_t next = 0;
  for (int index = 0;; ++index) {
    bool remaining = false;
    // Packs continue while any stream has bytes left.
    for (size_t s = 0; s < streams.size(); ++s) remaining = remaining || pos[s] < streams[s].data.size();
    if (!remaining) break;
    Bytes pack;
    // Stuffing cycles through 0 to 3 bytes with the pack index.
    PackHeader(pack, index % 4);
    if (index == 0) {
      const uint8_t sys[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x01, 0x89, 0x04,
                             0xE1, 0xFF, 0xB9, 0xE0, 0xE8, 0xBD, 0xE0, 0x20};
      pack.insert(pack.end(), sys, sys + sizeof sys);
    }
    const size_t space = kPack - pack.size();
    // Video packets fill the whole remaining space, so after the leading packs audio lands only
    // where the index mod 3 is not 2.
    if (index < layout.leadingVideoPacks || index % 3 == 2) {
      Packet(pack, 0xE0, space, 0x55);
    } else {
      while (pos[next % streams.size()] >= streams[next % streams.size()].data.size()) ++next;
      const VobStream &st = streams[next % streams.size()];
      size_t &p = pos[next % streams.size()];
      ++next;
      size_t n = std::min(st.data.size() - p, space - kAudioHeader);
      size_t left = space - kAudioHeader - n;
      // A gap of 1 to 5 bytes cannot hold a padding packet, whose header alone is 6 bytes, so the
      // payload gives up bytes to widen the gap to 6. A gap of 3 shrinks n by 3.
      if (left > 0 && left < 6) n -= 6 - left, left = 6;
      AudioPacket(pack, st.substream, st.data.data() + p, n);
      p += n;
      // Pads the pack to exactly 2048 bytes.
      if (left >= 6) Packet(pack, 0xBE, left, 0xFF);
    }
    out.insert(out.end(), pack.begin(), pack.end());
    // Inserted right after pack 2, between regular packs.
    if (layout.oversizedPacket && index == 2) {
      // A pack with one private-stream packet too large for the look-ahead
      // buffer, full of false sync words.
      Bytes big;
      PackHeader(big, 0);
      Bytes junk(3000 - kAudioHeader);
      for (size_t i = 0; i < junk.size(); ++i) junk[i] = i % 2 == 0 ? 0x0B : 0x77;
      AudioPacket(big, streams.front().substream, junk.data(), junk.size());
      out.insert(out.end(), big.begin(), big.end());
    }
  }
  // Appended after the last pack.
  const uint8_t end[] = {0x00, 0x00, 0x01, 0xB9};
  out.insert(out.end(), end, end + 4);
  return out;
}

}  // namespace fx::aurin::test
