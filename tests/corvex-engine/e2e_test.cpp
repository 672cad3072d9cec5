// End to end with the shipped modules: Aurin decodes an AC-3 file, Wavry
// writes the WAV, and the WAV holds exactly the PCM that Aurin produces.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine_fixture.h"

using namespace fxtest;

namespace {

const std::string kAurin = std::string(FX_BIN_DIR) + "plugins/in/Aurin.so";
const std::string kWavry = std::string(FX_BIN_DIR) + "plugins/out/Wavry.so";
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
  fx::DynLib lib(kAurin);
  auto get = lib.Get<FxGetInModuleFn>(FX_EXPORT_INPUT);
  if (get == nullptr) return false;
  InputModule *in = get();
  fx::EngineWindow window;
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
  ASSERT_EQ(Run("-I |" + Work("x.ac3") + "| -O |" + Work("out/") + "| -ENC |Wavry| -FIXFREQ |3|"), 0);
  EXPECT_EQ(host_->lastResult, 97);
  std::string wav = Work("out/x.WAV");
  ASSERT_TRUE(fs::exists(wav));

  FILE *f = std::fopen(wav.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  WavSourceInfo info;
  uint32_t frames = ReadWavHeader(f, &info);
  ASSERT_NE(frames, kWavReadFailed);
  std::vector<char> data(static_cast<size_t>(frames) * info.channels * info.bitsPerSample / 8);
  EXPECT_EQ(std::fread(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);

  ASSERT_TRUE(DecodeWithAurin(Work("x.ac3")));
  EXPECT_EQ(info.sampleRate, static_cast<uint32_t>(g_capture.rate));
  EXPECT_EQ(info.channels, static_cast<uint32_t>(g_capture.channels));
  EXPECT_EQ(info.bitsPerSample, g_capture.bits);
  EXPECT_GT(data.size(), 0u);
  EXPECT_TRUE(data == g_capture.pcm) << data.size() << " vs " << g_capture.pcm.size();
}

TEST_F(EndToEndTest, ListDecodersAndShowInfoWithAurin) {
  EXPECT_EQ(Run("-LISTDEC"), 0);
  EXPECT_TRUE(Rec().Has(false, 67, "Aurin"));
  fs::copy_file(kSample, Work("x.ac3"));
  EXPECT_EQ(Run("-I |" + Work("x.ac3") + "| -SHOWINFO"), 0);
  // Aurin lists streams for VOB sources only: nothing between 206 and 97.
  EXPECT_EQ(Rec().Ids(), (std::vector<int32_t>{201, 206, 97}));
}
