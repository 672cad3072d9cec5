// Play, Stop, seeking, error codes, WAV-wrapped sources and the record itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ferrox/input_report.h"
#include "harness.h"

using namespace fx::aurin::test;
using namespace std::chrono_literals;

namespace {

bool WaitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(AurinPlay, RecordAndConfig) {
  Plugin &p = Plugin::Get();
  EXPECT_EQ(p.in->version, FX_INPUT_VERSION_OWN);
  EXPECT_STREQ(p.in->description, "Tavorin AC3/VOB audio decoder v.0.95");
  const char *ext = p.in->FileExtensions;
  std::vector<std::string> parts;
  for (; *ext != '\0'; ext += std::strlen(ext) + 1) parts.emplace_back(ext);
  EXPECT_EQ(parts, (std::vector<std::string>{
                       "AC3", "AC3 Dolby Digital audio stream (*.AC3)", "VOB",
                       "VOB files containing AC3 audio stream (*.VOB)", "EAC3;EC3",
                       "E-AC-3 Dolby Digital Plus audio stream (*.EAC3;*.EC3)", "MKV;MKA;MP4;M4A;MOV;TS;M2TS;MTS",
                       "Matroska, MP4 and MPEG transport stream files with audio tracks "
                       "(*.MKV;*.MKA;*.MP4;*.M4A;*.MOV;*.TS;*.M2TS;*.MTS)"}));
  EXPECT_EQ(p.in->is_seekable, 1);
  EXPECT_EQ(p.in->UsesOutputPlug, 1);
  EXPECT_EQ(p.ex->version, FX_INPUT_EX_VERSION);

  // Config shows its message box through the host services, when there are any.
  static std::string shown;
  p.in->Config(nullptr);
  auto set = p.lib.Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
  ASSERT_NE(set, nullptr);
  static FxHostServices services{};
  services.version = FX_HOST_SERVICES_VERSION;
  services.message_box = [](const char *text, const char *caption, uint32_t flags) -> int32_t {
    shown = std::string(text) + "|" + caption + "|" + std::to_string(flags);
    return FX_IDOK;
  };
  set(&services);
  p.in->Config(nullptr);
  EXPECT_EQ(shown, "No configuration.|Configuration|0");
  set(nullptr);
}

TEST(AurinPlay, PlayFailuresSetTheErrorCode) {
  Plugin &p = Plugin::Get();
  const std::string shortFile = TempPath("short.ac3");
  Bytes stereo = ReadFile(Fixture("stereo48_192k.nodither.ac3"));
  WriteFile(shortFile, Bytes(stereo.begin(), stereo.begin() + 2046));
  const std::string noise = TempPath("noise.ac3");
  Bytes junk(70000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>((i * 7919) >> 3);
  WriteFile(noise, junk);
  struct {
    std::string path;
    int32_t code;
  } cases[] = {{TempPath("missing.ac3"), 304}, {shortFile, 305}, {noise, 305}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    int32_t r = -1;
    p.PlayAll(c.path, nullptr, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(p.in->IsPaused(), c.code);
    EXPECT_EQ(p.capture.opens.load(), 0);
    int32_t length = -1;
    p.in->GetFileInfo(c.path.c_str(), nullptr, &length);
    EXPECT_EQ(length, 0);
    p.in->Stop();
    EXPECT_EQ(p.in->IsPaused(), 0);
    EXPECT_EQ(p.capture.closes.load(), 0);
  }
}

// The module's report of its last Play (optional export).
const FxInputReport &Report() {
  static const FxInputReport kNone{};
  auto fn = Plugin::Get().lib.Get<FxGetInputReportFn>(FX_EXPORT_INPUT_REPORT);
  const FxInputReport *r = fn != nullptr ? fn() : nullptr;
  return r != nullptr ? *r : kNone;
}

TEST(AurinPlay, EveryCompleteFrameIsDecodedUpToTheEndOfTheFile) {
  // 3000 bytes of a 192 kbit/s stream: three whole frames of 768 bytes, all
  // of them within the last 2047 bytes of the file after opening read the
  // first chunk, and the start of a fourth. The three come out, the cut one
  // as silence.
  Plugin &p = Plugin::Get();
  const Bytes stream = ReadFile(Fixture("stereo48_192k.nodither.ac3"));
  const std::string path = TempPath("three_frames.ac3");
  WriteFile(path, Bytes(stream.begin(), stream.begin() + 3000));
  const Pcm got = p.PlayAll(path);
  EXPECT_EQ(got.size(), 4u * 1536 * 2);
  EXPECT_EQ(Report().frames, 4);
  EXPECT_EQ(Report().brokenFrames, 1);
  const Pcm whole = p.PlayAll(Fixture("stereo48_192k.nodither.ac3"));
  const size_t decoded = 3 * 1536 * 2;
  EXPECT_EQ(FirstDifference(Pcm(got.begin(), got.begin() + decoded), Pcm(whole.begin(), whole.begin() + decoded)),
            -1);
  for (size_t i = decoded + 256 * 2; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
}

TEST(AurinPlay, BrokenFramesAndFramesAtAnotherRateAreCountedSilence) {
  Plugin &p = Plugin::Get();
  const Bytes clean = ReadFile(Fixture("stereo48_192k.nodither.ac3"));
  const Bytes other = ReadFile(Fixture("stereo44_128k.nodither.ac3"));  // 58 frames at 44.1 kHz
  Bytes damaged = clean;
  damaged[5 * 768 + 300] ^= 0x10;  // a body byte
  damaged[20 * 768 + 1] ^= 0x01;   // a sync word
  Bytes mixed = clean;
  mixed.insert(mixed.end(), other.begin(), other.end());
  struct Case {
    const char *name;
    Bytes file;
    int frames, broken, otherRate;
  } cases[] = {
      {"clean", clean, 63, 0, 0},
      {"two damaged frames", damaged, 63, 2, 0},
      {"48 kHz, then 44.1 kHz", mixed, 63 + 58, 58, 58},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("broken.ac3");
    WriteFile(path, c.file);
    const Pcm got = p.PlayAll(path);
    EXPECT_EQ(p.capture.rate, 48000);
    EXPECT_EQ(got.size(), static_cast<size_t>(c.frames) * 1536 * 2);
    const FxInputReport &r = Report();  // still there after Stop
    EXPECT_EQ(r.version, FX_INPUT_REPORT_VERSION);
    EXPECT_EQ(r.frames, c.frames);
    EXPECT_EQ(r.brokenFrames, c.broken);
    EXPECT_EQ(r.otherRateFrames, c.otherRate);
    EXPECT_STREQ(r.errorDetail, "");
  }
}

TEST(AurinPlay, WavWrappedSourceStartsWithTheComputedSilence) {
  Plugin &p = Plugin::Get();
  const Bytes stream = ReadFile(Fixture("stereo48_192k.nodither.ac3"));
  const Bytes header = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
               0, 0x20, 2, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  const size_t dataOffset = header.size();
  Bytes wav(header.size() + stream.size());
  std::copy(header.begin(), header.end(), wav.begin());
  std::copy(stream.begin(), stream.end(), wav.begin() + static_cast<long>(dataOffset));
  const std::string path = TempPath("wrapped.wav");
  WriteFile(path, wav);

  const Pcm raw = p.PlayAll(Fixture("stereo48_192k.nodither.ac3"));
  const Pcm got = p.PlayAll(path);
  // P = 2047 (the first chunk held the first header), D = 44, 192 kbit/s.
  const size_t silenceBytes = 4 * static_cast<size_t>((2047.0 - dataOffset) * 48000 / 24000);
  ASSERT_EQ(silenceBytes, 16024u);
  ASSERT_EQ(got.size(), silenceBytes / 2 + raw.size());
  for (size_t i = 0; i < silenceBytes / 2; ++i) ASSERT_EQ(got[i], 0) << i;
  EXPECT_EQ(FirstDifference(Pcm(got.begin() + silenceBytes / 2, got.end()), raw), -1);
}

// A raw 448 kbit/s stream of about 12 s (the 2 s fixture six times).
std::string LongStream() {
  const std::string path = TempPath("long448.ac3");
  WriteFile(path, Repeat(ReadFile(Fixture("c51_48_448k.nodither.ac3")), 6));
  return path;
}

TEST(AurinPlay, LengthAndSeekUseTheTrueByteRate) {
  Plugin &p = Plugin::Get();
  const std::string path = LongStream();  // 378 frames of 1792 bytes: 12.096 s
  const Pcm whole = p.PlayAll(path);
  ASSERT_EQ(whole.size(), 378u * 1536 * 2);
  int32_t length = 0;
  p.in->GetFileInfo(path.c_str(), nullptr, &length);
  EXPECT_EQ(length, 12096);

  // Hold the decode thread in the writer at the first block.
  p.capture.Reset();
  p.capture.space = 0;
  ASSERT_EQ(p.Start(path, nullptr, false), 0);
  ASSERT_TRUE(WaitFor([&] { return p.capture.canWriteCalls.load() > 0; }));
  EXPECT_EQ(p.in->GetOutputTime(), 0);
  EXPECT_EQ(p.in->GetLength(), 12096);

  p.in->SetOutputTime(1000);  // 10.00 s
  EXPECT_EQ(p.capture.flushes.load(), 1);
  p.capture.space = 1 << 20;
  ASSERT_TRUE(p.WaitEnd());
  // Positions count from where the first header had been read (one chunk).
  EXPECT_EQ(p.in->GetOutputTime(), static_cast<int32_t>((378.0 * 1792 - 2047) / 56000 * 1000));
  p.in->Stop();
  // After the rest of the frame that was playing, the audio goes on at the
  // frame that holds 10 s (frame 312, 9.984 s) or the one after it (the
  // seek cut the frame whose body was being read). The fourth frame out is
  // compared: by then the 40 ms surround delay holds audio from after the seek.
  const Pcm got = p.capture.Take();
  const size_t frameSamples = 1536 * 2;
  ASSERT_GT(got.size(), 4 * frameSamples);
  const Pcm probe(got.begin() + 3 * frameSamples, got.begin() + 4 * frameSamples);
  long landed = -1;
  for (size_t k = 300; k < 300 + 63 && landed < 0; ++k)  // the stream repeats every 63 frames
    if (std::equal(probe.begin(), probe.end(), whole.begin() + static_cast<long>((k + 2) * frameSamples)))
      landed = static_cast<long>(k);
  EXPECT_TRUE(landed == 312 || landed == 313) << landed;
  EXPECT_EQ(got.size(), (1 + 378 - static_cast<size_t>(landed)) * frameSamples);
}

TEST(AurinPlay, SeekToZeroOnlyFlushes) {
  Plugin &p = Plugin::Get();
  const std::string path = Fixture("c51_48_448k.nodither.ac3");
  const Pcm whole = p.PlayAll(path);
  p.capture.Reset();
  p.capture.budget = 3;
  ASSERT_EQ(p.Start(path, nullptr, false), 0);
  ASSERT_TRUE(WaitFor([&] { return p.capture.budget.load() == 0; }));
  p.in->SetOutputTime(0);
  p.capture.budget = -1;
  ASSERT_TRUE(p.WaitEnd());
  p.in->Stop();
  EXPECT_EQ(p.capture.flushes.load(), 1);
  EXPECT_EQ(FirstDifference(p.capture.Take(), whole), -1);
}

TEST(AurinPlay, StopWhileTheSinkIsFullAndPlayAgainWithoutInit) {
  Plugin &p = Plugin::Get();
  const std::string path = Fixture("stereo48_192k.nodither.ac3");
  p.capture.Reset();
  p.capture.space = 0;
  ASSERT_EQ(p.Start(path, nullptr, false), 0);
  ASSERT_TRUE(WaitFor([&] { return p.capture.canWriteCalls.load() > 3; }));
  const auto t0 = std::chrono::steady_clock::now();
  p.in->Stop();
  // A stop that waited for the full sink would never return; the bound only
  // keeps a failing run short and leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
  EXPECT_GE(p.capture.flushes.load(), 1);
  EXPECT_EQ(p.capture.writes.load(), 0);
  EXPECT_EQ(p.capture.closes.load(), 1);
  const int calls = p.capture.canWriteCalls.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.capture.canWriteCalls.load(), calls);  // the thread is gone

  // The stop request stays set until Init: a second Play ends at once.
  while (p.window.TryGet()) {
  }
  p.capture.space = 1 << 20;
  ASSERT_EQ(p.in->Play(path.c_str()), 0);
  EXPECT_TRUE(p.WaitEnd(2000));
  p.in->Stop();
  EXPECT_EQ(p.capture.writes.load(), 0);
  EXPECT_EQ(p.capture.opens.load(), 2);
  EXPECT_EQ(p.capture.closes.load(), 2);

  // After Init it plays again.
  EXPECT_FALSE(p.PlayAll(path).empty());
}

TEST(AurinPlay, PauseVolumeAndPanReachTheOutput) {
  Plugin &p = Plugin::Get();
  p.capture.Reset();
  p.capture.space = 0;
  ASSERT_EQ(p.Start(Fixture("mono48_96k.nodither.ac3"), nullptr, false), 0);
  p.in->Pause();
  EXPECT_EQ(p.capture.pauseState.load(), 1);
  p.in->UnPause();
  EXPECT_EQ(p.capture.pauseState.load(), 0);
  p.in->SetVolume(200);
  p.in->SetPan(-64);
  EXPECT_EQ(p.capture.volume.load(), 200);
  EXPECT_EQ(p.capture.pan.load(), -64);
  EXPECT_EQ(p.in->IsPaused(), 0);  // the last-error entry, not the paused flag
  p.in->Stop();
  EXPECT_EQ(p.capture.closes.load(), 1);
}

TEST(AurinPlay, DrainWaitsForTheOutputToFinishPlaying) {
  Plugin &p = Plugin::Get();
  p.capture.Reset();
  p.capture.playing = 1;
  ASSERT_EQ(p.Start(Fixture("mono48_96k.nodither.ac3"), nullptr, false), 0);
  EXPECT_FALSE(p.WaitEnd(300));  // all written, but the output still plays
  EXPECT_GT(p.capture.writes.load(), 0);
  p.capture.playing = 0;
  EXPECT_TRUE(p.WaitEnd(2000));
  p.in->Stop();
}

}  // namespace

namespace {

TEST(AurinPlay, MatrixChangesWhilePlayingTakeEffectWithoutStoppingTheStream) {
  Plugin &p = Plugin::Get();
  const std::string path = Fixture("stereo48_192k.nodither.ac3");
  const Pcm whole = p.PlayAll(path, "e:2 L:1:1 R:3:1");
  p.capture.Reset();
  p.capture.budget = 20;  // the thread waits in the writer after 20 blocks
  ASSERT_EQ(p.Start(path, "e:2 L:1:1 R:3:1", false), 0);
  ASSERT_TRUE(WaitFor([&] { return p.capture.budget.load() == 0; }));
  const char *later = "e:2 L:1:0.5 R:3:0.5 D:1:2 A:1";
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(p.ex->SetParams(later), 1);
    EXPECT_EQ(p.Params().substr(0, 16), "e:2 L:1:0.500000");
    std::this_thread::sleep_for(1ms);
  }
  p.capture.budget = -1;
  ASSERT_TRUE(p.WaitEnd());
  p.in->Stop();
  const Pcm got = p.capture.Take();
  ASSERT_EQ(got.size(), whole.size());
  // From block 21 on the stream is mixed with the new matrix: half the
  // level, delayed by trunc(48000 x 0.002) + 1 = 97 samples.
  for (size_t i = 0; i < 20 * 256; ++i) ASSERT_EQ(got[2 * i], whole[2 * i]) << i;
  const size_t frames = got.size() / 2, d = 97;
  int compared = 0;
  for (size_t i = frames - 2000; i < frames; ++i) {
    const int expect = whole[2 * (i - d)] / 2;
    ASSERT_NEAR(got[2 * i], expect, 1) << i;
    compared += std::abs(expect) > 100;
  }
  EXPECT_GT(compared, 100);
}

// The gain keys act from the next frame while the stream plays (the
// preview's live parameter changes), in standard and in matrix mode.
TEST(AurinPlay, GainKeysChangeWhilePlaying) {
  Plugin &p = Plugin::Get();
  const std::string path = WithGainWords("stereo48_192k.nodither.ac3");
  for (const char *mode : {"m:0", "e:2 L:1:1 R:3:1"}) {
    SCOPED_TRACE(mode);
    const bool matrix = mode[0] == 'e';
    p.capture.Reset();
    p.capture.budget = 20;  // the thread waits in the writer with block 20 (frame 3)
    ASSERT_EQ(p.Start(path, mode, false), 0);
    ASSERT_TRUE(WaitFor([&] { return p.capture.budget.load() == 0; }));
    ASSERT_EQ(p.ex->SetParams((std::string(mode) + " r:100 b:60 h:1 n:-20").c_str()), 1);
    p.capture.budget = -1;
    ASSERT_TRUE(p.WaitEnd());
    p.in->Stop();
    const Pcm got = p.capture.Take();
    MixConfig config;
    if (matrix) {
      config.matrixMode = true;
      config.L[0] = config.R[2] = 1.0f;
    } else {
      config.matrix = 0;
    }
    config.gainControl = {100, 60, 1, -20};
    config.gainFromFrame = 4;
    const RefResult ref = ReferenceMix(path, config);
    EXPECT_EQ(FirstDifference(got, ref.pcm), -1) << got.size() << " vs " << ref.pcm.size();
  }
}

}  // namespace
