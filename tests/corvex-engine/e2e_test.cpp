// End to end with the shipped modules: Aurin decodes an AC-3 file, Wavry
// writes the WAV, and the WAV holds exactly the PCM that Aurin produces.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "ac3_test_util.h"
#include "engine_fixture.h"
#include "ferrox/messages.h"
#include "ferrox/test/process.h"

using namespace fx::engine::test;
using namespace fx::wavfile;

namespace {

const std::string kAurin = std::string(FX_BIN_DIR) + "plugins/in/Aurin.so";
const std::string kWavry = std::string(FX_BIN_DIR) + "plugins/out/Wavry.so";
const std::string kFlanor = std::string(FX_BIN_DIR) + "plugins/out/Flanor.so";
const std::string kSample = std::string(FX_SOURCE_DIR) + "samples/sample-5.1.ac3";

// A sink that keeps everything the input module writes.
struct Capture {
  std::vector<char> pcm;
  int32_t rate = 0, channels = 0, bits = 0;
};
Capture g_capture;

OutputModule MakeCaptureSink() {
  OutputModule o{};
  o.version = FX_OUTPUT_MIN_VERSION;
  o.Open = [](int32_t r, int32_t c, int32_t b, int32_t, int32_t) {
    g_capture = Capture{};
    g_capture.rate = r;
    g_capture.channels = c;
    g_capture.bits = b;
    return 0;
  };
  o.Write = [](const char *buf, int32_t n) {
    g_capture.pcm.insert(g_capture.pcm.end(), buf, buf + n);
    return 0;
  };
  o.CanWrite = [] { return 8192; };
  o.IsPlaying = [] { return 0; };
  o.Close = [] {};
  o.Pause = [](int32_t) { return 0; };
  o.SetVolume = [](int32_t) {};
  o.SetPan = [](int32_t) {};
  o.Flush = [](int32_t) {};
  return o;
}

// Decodes a file with Aurin directly into the capture sink.
bool DecodeWithAurin(const std::string &file) {
  fx::platform::DynLib lib(kAurin);
  auto get = lib.Get<FxGetInModuleFn>(FX_EXPORT_INPUT);
  if (get == nullptr) return false;
  InputModule *in = get();
  fx::platform::EngineWindow window;
  OutputModule sink = MakeCaptureSink();
  in->hMainWindow = window.Handle();
  in->hDllInstance = lib.Handle();
  in->SAVSAInit = [](int32_t, int32_t) {};
  in->SAVSADeInit = [] {};
  in->SAAddPCMData = [](void *, int32_t, int32_t, int32_t) {};
  in->SAGetMode = [] { return 2; };
  in->SAAdd = [](void *, int32_t, int32_t) {};
  in->VSAAddPCMData = [](void *, int32_t, int32_t, int32_t) {};
  in->VSAGetMode = [](int32_t *, int32_t *) { return 2; };
  in->VSAAdd = [](void *, int32_t) {};
  in->VSASetInfo = [](int32_t, int32_t) {};
  in->dsp_isactive = [] { return 0; };
  in->dsp_dosamples = [](int16_t *, int32_t n, int32_t, int32_t, int32_t) { return n; };
  in->SetInfo = [](int32_t, int32_t, int32_t, int32_t) {};
  in->outMod = &sink;
  in->Init();
  char title[512] = {};
  int32_t length = 0;
  in->GetFileInfo(file.c_str(), title, &length);
  if (in->Play(file.c_str()) != 0) return false;
  bool ended = false;
  for (int i = 0; i < 3000 && !ended; ++i) {
    auto m = window.WaitGet(std::chrono::milliseconds(10));
    ended = m && (m->message == FX_WM_END_OF_STREAM || m->message == FX_WM_END_OF_STREAM2);
  }
  in->Stop();
  in->Quit();
  return ended;
}

class EndToEndTest : public EngineTest {
 protected:
  bool StartEngine() override { return false; }
  void SetUp() override {
    if (!fs::exists(kAurin) || !fs::exists(kWavry)) GTEST_SKIP() << "Aurin.so or Wavry.so not built";
    EngineTest::SetUp();
    fs::create_symlink(kAurin, dir_ + "plugins/in/Aurin.so");
    fs::create_symlink(kWavry, dir_ + "plugins/out/Wavry.so");
    ASSERT_EQ(InitCorvex_DLL(), 1);
  }
};

}  // namespace

TEST_F(EndToEndTest, AurinToWavryWritesExactlyTheDecodedPcm) {
  fs::copy_file(kSample, Work("x.ac3"));
  // Aurin's own output, decoded in a child process so that both decodes start
  // from the state of a process that has not decoded yet.
  std::string captured = Work("aurin.pcm");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = DecodeWithAurin(Work("x.ac3"));
    FILE *out = std::fopen(captured.c_str(), "wb");
    if (out) {
      std::fprintf(out, "%d %d %d\n", g_capture.rate, g_capture.channels, g_capture.bits);
      std::fwrite(g_capture.pcm.data(), 1, g_capture.pcm.size(), out);
      std::fclose(out);
    }
    _exit(ok && out ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(Run("-I |" + Work("x.ac3") + "| -O |" + Work("out/") + "| -ENC |Wavry| -FIXFREQ |3|"), 0);
  EXPECT_EQ(host_->lastResult, 97);
  std::string wav = Work("out/x.wav");
  ASSERT_TRUE(fs::exists(wav));
  FILE *f = std::fopen(wav.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  WavSourceInfo info;
  uint32_t frames = ReadWavHeader(f, &info);
  ASSERT_NE(frames, kWavReadFailed);
  std::vector<char> data(static_cast<size_t>(frames) * info.channels * info.bitsPerSample / 8);
  EXPECT_EQ(std::fread(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);

  std::string text = ReadText(captured);
  size_t eol = text.find('\n');
  ASSERT_NE(eol, std::string::npos);
  int rate = 0, channels = 0, bits = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %d", &rate, &channels, &bits), 3);
  std::vector<char> pcm(text.begin() + static_cast<ptrdiff_t>(eol) + 1, text.end());
  EXPECT_EQ(info.sampleRate, static_cast<uint32_t>(rate));
  EXPECT_EQ(info.channels, static_cast<uint32_t>(channels));
  EXPECT_EQ(info.bitsPerSample, bits);
  EXPECT_GT(data.size(), 0u);
  ASSERT_EQ(data.size(), pcm.size());
  auto diff = std::mismatch(data.begin(), data.end(), pcm.begin());
  EXPECT_TRUE(diff.first == data.end()) << "first difference at byte " << (diff.first - data.begin());
}

TEST_F(EndToEndTest, ListDecodersAndShowInfoWithAurin) {
  EXPECT_EQ(Run("-LISTDEC"), 0);
  EXPECT_TRUE(Rec().Has(false, 67, "Aurin"));
  // -HELPENC of an input module gives its decoder parameter help.
  EXPECT_EQ(Run("-HELPENC |Aurin|"), 0);
  ASSERT_FALSE(Rec().Reports().empty());
  const std::string help = Rec().Reports()[0].text;
  for (const char *part : {"-DECPARAM", "m:<0|1>", "v:<N>", "e:2", "L:<n>:<w>", "A:<0|1>", "r:<percent>",
                           "b:<percent>", "h:<0|1>", "n:<dB>"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  fs::copy_file(kSample, Work("x.ac3"));
  EXPECT_EQ(Run("-I |" + Work("x.ac3") + "| -SHOWINFO"), 0);
  // Aurin lists streams for VOB sources only: nothing between 206 and the
  // blank line (0) before 97.
  EXPECT_EQ(Rec().Ids(), (std::vector<int32_t>{201, 206, 0, 97}));
  // A console host asks for the stream summary: for a raw stream one line and
  // the gain words it carries (none here).
  SetConsoleOptions_DLL(FX_CONSOLE_STREAM_SUMMARY);
  EXPECT_EQ(Run("-I |" + Work("x.ac3") + "| -SHOWINFO"), 0);
  SetConsoleOptions_DLL(0);
  EXPECT_EQ(Rec().Ids(), (std::vector<int32_t>{201, 206, FX_MSG_STREAM_SUMMARY, FX_MSG_STREAM_NO_DYNRNG,
                                               FX_MSG_STREAM_NO_COMPR, 0, 97}));
  ASSERT_GT(Rec().Reports().size(), 2u);
  EXPECT_EQ(fx::engine::FormatMessage(FX_MSG_STREAM_SUMMARY, Rec().Reports()[2].text.c_str()),
            "Stream: 48000 Hz, 448 kbit/s, 3/2 + LFE (5.1), dialogue normalisation -31 dB, 2.016 s (63 frames)");
}

// AC-3 inside a WAV file: the input search takes it when the WAV says so
// (format tag 0x2000), when its data starts with an AC-3 sync word, or when
// the command names the decoder; a PCM WAV is still not Aurin's.
TEST_F(EndToEndTest, Ac3InsideAWavFileIsFoundAndConverts) {
  const auto ac3 = ReadFile(kSample);
  auto wrap = [&](const std::string &name, uint16_t tag) {
    std::vector<uint8_t> f;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    u32(static_cast<uint32_t>(36 + ac3.size()));
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(tag), u16(2), u32(48000), u32(192000), u16(4), u16(16);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    u32(static_cast<uint32_t>(ac3.size()));
    f.insert(f.end(), ac3.begin(), ac3.end());
    std::ofstream(Work(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(f.data()), static_cast<std::streamsize>(f.size()));
  };
  wrap("tagged.wav", 0x2000);
  wrap("synced.wav", 1);
  std::ofstream(Work("raw.wav"), std::ios::binary)
      .write(reinterpret_cast<const char *>(ac3.data()), static_cast<std::streamsize>(ac3.size()));
  WriteWav(Work("pcm.wav"), 48000, 2, 200000);
  struct Case {
    std::string input, decoder;
    bool converts;
  };
  const Case cases[] = {
      {"tagged.wav", "", true},
      {"synced.wav", "", true},
      {"raw.wav", " -DEC Aurin", true},
      {"pcm.wav", "", false},
  };
  auto frames = [&](const std::string &wav, WavSourceInfo *info) {
    FILE *f = std::fopen(wav.c_str(), "rb");
    if (f == nullptr) return kWavReadFailed;
    const uint32_t n = ReadWavHeader(f, info);
    std::fclose(f);
    return n;
  };
  // What the raw stream gives.
  fs::copy_file(kSample, Work("x.ac3"));
  ASSERT_EQ(DoCommand_DLL(("-I " + Work("x.ac3") + " -O " + Work("raw/") + " -ENC Wavry").c_str()), 1);
  WavSourceInfo raw;
  const uint32_t rawFrames = frames(Work("raw/x.wav"), &raw);
  ASSERT_NE(rawFrames, kWavReadFailed);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    fs::remove_all(Work("out"));
    fx::engine::AbortFlag(*host_).store(0);
    Rec().Clear();
    const std::string command = "-I " + Work(c.input) + " -O " + Work("out/") + " -ENC Wavry" + c.decoder;
    EXPECT_EQ(DoCommand_DLL(command.c_str()), c.converts ? 1 : 0);
    if (!c.converts) {
      EXPECT_FALSE(fs::exists(Work("out")));
      continue;
    }
    EXPECT_EQ(host_->lastResult, 97);
    EXPECT_TRUE(Rec().Has(false, 206, c.decoder.empty() ? "default" : "Aurin"));
    const std::string stem = c.input.substr(0, c.input.size() - 4);
    WavSourceInfo info;
    // The whole stream (Aurin leads a WAV-wrapped stream with a little silence
    // for the header's bytes).
    const uint32_t n = frames(Work("out/" + stem + ".wav"), &info);
    EXPECT_GE(n, rawFrames);
    EXPECT_LT(n, rawFrames + raw.sampleRate / 10);
    EXPECT_EQ(info.sampleRate, raw.sampleRate);
    EXPECT_EQ(info.channels, raw.channels);
  }
}

// 24-bit and float WAV and 24-bit FLAC keep the decoder's precision: the
// engine asks Aurin for 32-bit samples when Wavry or Flanor writes them.
// Against libavcodec's float decode of the same stream (level matched), 16
// bits stop near 90 dB while the wide outputs come out above 100 dB.
TEST_F(EndToEndTest, WideOutputsKeepTheDecodersPrecision) {
  const std::string source = std::string(FX_FIXTURES_DIR) + "ac3/stereo48_192k.nodither.ac3";
  const fx::ac3::test::RefOutput ref = fx::ac3::test::DecodeLibav(ReadFile(source), 2, 0);
  ASSERT_EQ(ref.slots.size(), 2u);
  fs::copy_file(source, Work("x.ac3"));
  ASSERT_TRUE(fs::exists(kFlanor));
  fs::create_symlink(kFlanor, dir_ + "plugins/out/Flanor.so");
  struct Case {
    const char *module, *params, *name;
    uint16_t tag, storedBits;  // WAV header (FLAC: the file's bits)
    double minDb, maxDb;
  } cases[] = {{"Wavry", "f:48000 b:16 c:2", "b16.wav", 1, 16, 70, 96},
               {"Wavry", "f:48000 b:24 c:2", "b24.wav", 1, 24, 100, 200},
               {"Wavry", "f:48000 b:32f c:2", "b32f.wav", 3, 32, 100, 200},
               {"Flanor", "l:5 b:24", "b24.flac", 1, 24, 100, 200}};
  double snr16 = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Work(c.name);
    ASSERT_EQ(Run("-I |" + Work("x.ac3") + "| -O |" + out + "| -ENC |" + c.module + "| -ENCPARAM |" + c.params + "|"),
              0);
    ASSERT_EQ(host_->lastResult, 97);
    std::vector<float> pcm;
    if (std::string(c.module) == "Flanor") {
      EXPECT_EQ(fx::test::RunProgram("ffprobe -v error -show_entries stream=bits_per_raw_sample -of csv=p=0 " +
                                     fx::test::ShellQuote(out)),
                std::to_string(c.storedBits) + "\n");
      const std::string raw =
          fx::test::RunProgram("ffmpeg -v error -i " + fx::test::ShellQuote(out) + " -f f32le -");
      pcm.resize(raw.size() / 4);
      std::memcpy(pcm.data(), raw.data(), pcm.size() * 4);
    } else {
      FILE *f = std::fopen(out.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      WavSourceInfo info;
      const uint32_t frames = ReadWavHeader(f, &info);
      ASSERT_NE(frames, kWavReadFailed) << info.error;
      EXPECT_EQ(info.formatTag, c.tag);
      EXPECT_EQ(info.bitsPerSample, c.storedBits);
      std::vector<uint8_t> raw(static_cast<size_t>(frames) * info.channels * info.bitsPerSample / 8);
      ASSERT_EQ(std::fread(raw.data(), 1, raw.size(), f), raw.size());
      std::fclose(f);
      pcm.resize(static_cast<size_t>(frames) * 2);
      SelectWavToFloat(info.formatTag, info.bitsPerSample)(raw.data(), pcm.data(), pcm.size());
    }
    const size_t frames = pcm.size() / 2;
    double snr = 1000;
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<float> ours(frames);
      for (size_t i = 0; i < frames; ++i) ours[i] = pcm[2 * i + ch];
      const std::vector<float> &r = ref.slots[static_cast<size_t>(ch)];
      ASSERT_NEAR(static_cast<double>(ours.size()), static_cast<double>(r.size()), 1536.0);
      double xy = 0, yy = 0;
      for (size_t i = 0; i < std::min(ours.size(), r.size()); ++i) {
        xy += static_cast<double>(ours[i]) * r[i];
        yy += static_cast<double>(r[i]) * r[i];
      }
      snr = std::min(snr, fx::ac3::test::SnrDb(ours, r, xy / yy));
    }
    std::printf("[ SNR      ] %s %s against libavcodec's float decode: %.1f dB\n", c.module, c.params, snr);
    EXPECT_GE(snr, c.minDb);
    EXPECT_LE(snr, c.maxDb);
    if (c.storedBits == 16) {
      snr16 = snr;
    } else {
      EXPECT_GT(snr, snr16 + 15);
    }
  }
}

// A preview seek in Aurin's hundredths of a second: afterwards the sink's
// clock (output and written time) continues from the seek target, not from
// a tenth of it.
TEST_F(EndToEndTest, PlaySeekRestartsOutputTimeAtTheSeekTarget) {
  // AC-3 syncframes stand alone: 150 copies of the 2 s sample make a 300 s
  // stream, so the run still reports progress after the seek to 60 s (the
  // null device plays far faster than real time).
  const auto sample = ReadFile(kSample);
  {
    std::ofstream out(Work("long.ac3"), std::ios::binary);
    for (int i = 0; i < 150; ++i) out.write(reinterpret_cast<const char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
  }
  fx::engine::AbortFlag(*host_).store(0);
  Rec().Clear();
  std::atomic<int32_t> result{-1};
  std::thread player([&] { result = DoStringCommand_DLL(("-I |" + Work("long.ac3") + "| -PLAY -DEC |Aurin|").c_str()); });
  auto waitFor = [](const std::function<bool()> &done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // The engine's wait loop runs (it reports progress) and the sink is open:
  // from here on a seek reaches the decoder and the sink.
  EXPECT_TRUE(waitFor([] {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    return !Rec().positions.empty() && Rec().positions.back() > 0;
  }));
  EXPECT_TRUE(waitFor([] { return CORE_GetWrittenTime() > 0; }));
  size_t reportsBeforeSeek = 0;
  {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    reportsBeforeSeek = Rec().positions.size();
  }
  CORE_Seek(6000);  // 60 s
  // Read at once: the sink's clock restarted at the target (ALSA's null
  // device plays faster than real time, so later readings run on quickly).
  const int32_t writtenAfter = CORE_GetWrittenTime();
  const int32_t outputAfter = CORE_GetOutputTime();
  // The decoder's own position (through the progress callback) reaches the
  // target too; it reads ahead, so only the sink's clock is compared exactly.
  // The furthest report since the seek counts: the null device may play the
  // rest so fast that the run's closing report comes next.
  auto decoderAt = [&] {
    std::lock_guard<std::mutex> lock(Rec().mutex);
    int32_t furthest = 0;
    for (size_t i = reportsBeforeSeek; i < Rec().positions.size(); ++i)
      furthest = std::max(furthest, Rec().positions[i]);
    return furthest;
  };
  EXPECT_TRUE(waitFor([&] { return decoderAt() >= 59000; }));
  AbortCommand_DLL();
  player.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_GE(writtenAfter, 60000);
  EXPECT_LT(writtenAfter, 61000);
  EXPECT_GE(outputAfter, 60000);
  EXPECT_LE(outputAfter, writtenAfter);
}

TEST_F(EndToEndTest, DelSourceKeepsASourceWithBrokenFrames) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "one damaged frame" : "clean");
    const std::string source = Work(damaged ? "broken.ac3" : "clean.ac3");
    fs::copy_file(kSample, source);
    if (damaged) {
      FILE *f = std::fopen(source.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fseek(f, static_cast<long>(fs::file_size(source) / 2), SEEK_SET);
      const int c = std::fgetc(f);
      std::fseek(f, -1, SEEK_CUR);
      std::fputc(c ^ 0x5A, f);
      std::fclose(f);
    }
    ASSERT_EQ(Run("-I |" + source + "| -O |" + Work("del/") + "| -ENC |Wavry| -DELSOURCE"), 0);
    EXPECT_EQ(host_->lastResult, 97);
    EXPECT_EQ(fs::exists(source), damaged);
  }
}
