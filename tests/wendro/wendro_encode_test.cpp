// WMA files written by Wendro, driven like the engine drives it: Open with
// the frequency check, blocks of BlockSize bytes, WriteLast, Close and the
// TwoPass loop. ffprobe and libavcodec read the results; the console host
// converts an AC-3 stream when it is built.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ferrox/compress.h"
#include "ferrox/wavfile.h"
#include "ferrox/test/compress_module.h"
#include "ferrox/test/decode.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

extern "C" {
#include <libavformat/avformat.h>

using namespace fx::wavfile;
}

using namespace fx::test;
namespace fs = std::filesystem;

namespace {

// The module is located by the name "Wendro" through CompressModulePath, and every fixture loads
// it from this path.
std::string WendroPath() { return CompressModulePath("Wendro"); }

// The audio stream's fields as ffprobe reports them.
std::map<std::string, std::string> Probe(const std::string &path) {
  // ffprobe is limited to the first audio stream, and nw=1 drops the section wrappers so that each
  // chosen entry prints as a bare key=value line for the loop below to split.
  const std::string out = Ffprobe(
      "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1", path);
  std::map<std::string, std::string> fields;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (size_t eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  return fields;
}

// Presentation time of the file's first audio packet in seconds (-1 when
// there is none).
double FirstPacketTime(const std::string &path) {
  AVFormatContext *fmt = nullptr;
  // avformat_open_input frees the context and nulls it on failure, so there is nothing to close on
  // this path.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return -1;
  double t = -1;
  AVPacket *pkt = av_packet_alloc();
  // Stream info is read first so that time bases are filled in. The first packet read from any
  // stream is used, without filtering by stream type.
  if (avformat_find_stream_info(fmt, nullptr) >= 0 && av_read_frame(fmt, pkt) >= 0) {
    const AVStream *st = fmt->streams[pkt->stream_index];
    // pts ticks are converted to seconds through the stream's time base. For example, pts 1500
    // with a 1/1000 base gives 1.5, and pts 0 gives 0.0.
    t = double(pkt->pts) * st->time_base.num / st->time_base.den;
    av_packet_unref(pkt);
  }
  // The packet and the context are released on every path past a successful open, including when
  // no packet was read.
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return t;
}

// What is left in a folder (names).
std::vector<std::string> Listing(const std::string &dir) {
  std::vector<std::string> names;
  // Only the top level is listed, hidden names included. The names are sorted so tests can compare
  // them against an exact vector, and a leftover hidden file makes those comparisons fail.
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// True when a partial file (a hidden ".part" name) is left in the folder.
bool HoldsPartialFile(const std::string &dir) {
  for (const std::string &name : Listing(dir))
    if (name[0] == '.' && name.find(".part") != std::string::npos) return true;
  return false;
}

// Correlation the decoded audio must reach with the clean test signal. The
// source's own noise limits it: the left channel of the source itself
// correlates 0.91 with the clean signal, ffmpeg's wmav2 at 128 kbit/s 0.88.
constexpr double kMinCorrelation = 0.85;

// Once RecordSleep is installed as the throttle sleep, every sleep length the module requests is
// appended here. OneSecondBlocksAndNoSleeps expects this to stay empty.
std::vector<int32_t> g_sleeps;
void RecordSleep(int32_t ms) { g_sleeps.push_back(ms); }

class WendroFiles : public ::testing::Test {
 protected:
  // Members are built in declaration order: the module is loaded, then the folder is created, then
  // dir is copied from it. dir must therefore stay declared after temp.
  LoadedModule m{WendroPath()};
  TempFolder temp{"wendro"};
  std::string dir = temp.Path();
  void SetUp() override {
    // A load failure stops the test here with the library's error text. The frequency log and rate
    // override are static, shared by every test in the process, so they are reset before each
    // test.
    ASSERT_TRUE(m.Ok()) << m.Lib().Error();
    LoadedModule::frequency_calls.clear();
    LoadedModule::rate_override = 0;
  }
};

// ---- Real files -------------------------------------------------------------------

struct FileCase {
  // params is the module's settings string. The source_ fields describe the PCM fed in, and rate,
  // channels and kbps are what ffprobe and the decoder must report.
  const char *params;
  int source_rate, source_channels, source_bits;
  int rate, channels, kbps;
};

// gtest names each parameter by its settings string instead of dumping the struct's bytes.
void PrintTo(const FileCase &c, std::ostream *os) { *os << '"' << c.params << '"'; }

class WendroFile : public WendroFiles, public ::testing::WithParamInterface<FileCase> {};

TEST_P(WendroFile, ProbesDecodesAndMatchesTheSource) {
  const FileCase &c = GetParam();
  // With the one-second blocks checked below, 3.3 s is three whole blocks plus a 0.3 s tail.
  const double seconds = 3.3;
  const WAVEFORMATEX f = MakePcmFormat(c.source_rate, c.source_channels, c.source_bits);
  const std::string out = dir + "x.wma";
  int32_t block = 0;
  ASSERT_EQ(EncodeWith(m.Record(), c.params, f, MakePcm(f, seconds), out, &block), 0);
  // The block must hold a whole number of seconds of source bytes. For example, 22050 Hz stereo
  // 16-bit has 88200 bytes per second, so the block must be a multiple of 88200.
  EXPECT_EQ(block % static_cast<int32_t>(f.nAvgBytesPerSec), 0);
  EXPECT_GE(block, 8192);
  // A single entry shows that no temporary or partial file is left beside the output.
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"x.wma"});

  auto probe = Probe(out);
  EXPECT_EQ(probe["codec_name"], "wmav2");
  EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate));
  EXPECT_EQ(probe["channels"], std::to_string(c.channels));
  // A missing bit_rate is parsed as 0, so the check fails as a mismatch instead of std::stod
  // throwing. The tolerance is 250 bit/s.
  EXPECT_NEAR(std::stod(probe["bit_rate"].empty() ? "0" : probe["bit_rate"]), c.kbps * 1000.0, 250);

  const Decoded d = Decode(out);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rate, c.rate);
  ASSERT_EQ(d.channels, c.channels);
  // within one block (one second) of the source; in fact within two frames
  EXPECT_NEAR(double(d.Frames()) / c.rate, seconds, 1.0);
  // Two frames of 2048 samples are allowed. At 44100 Hz and 3.3 s, that is 145530 ± 4096 frames.
  EXPECT_NEAR(double(d.Frames()), seconds * c.rate, 2 * 2048);
  EXPECT_NEAR(d.container_seconds, seconds, 1.0);
  // A lag search of up to 4096 samples absorbs the encoder's delay before the correlation is
  // taken.
  const int max_lag = 4096;
  const bool mono_source = c.source_channels == 1;
  if (d.channels == 1) {
    EXPECT_GT(BestCorrelation(d, 0, SignalMono, max_lag), kMinCorrelation);
  } else {
    // A mono source written as stereo is compared with SignalMono on both channels. A stereo
    // source keeps left and right apart.
    EXPECT_GT(BestCorrelation(d, 0, mono_source ? SignalMono : SignalLeft, max_lag), kMinCorrelation);
    EXPECT_GT(BestCorrelation(d, 1, mono_source ? SignalMono : SignalRight, max_lag), kMinCorrelation);
  }
}

// Each row gives the settings, the source rate, channels and bits, then the expected rate,
// channels and kbit/s. Rows cover down-mix, an 8-bit mono source written as stereo, resampling,
// and VBR requests that come out at constant bitrates.
const FileCase kFileCases[] = {
    {"b:32 f:22050 c:2", 22050, 2, 16, 22050, 2, 32},
    {"b:32 f:44100 c:1", 44100, 2, 16, 44100, 1, 32},    // down-mixed
    {"b:48 f:32000 c:2", 32000, 1, 8, 32000, 2, 48},     // 8-bit mono source
    {"b:64 f:44100 c:2", 48000, 2, 16, 44100, 2, 64},    // resampled
    {"b:128 f:48000 c:2 d:psc", 48000, 2, 16, 48000, 2, 128},
    {"b:320 f:44100 c:2", 44100, 2, 16, 44100, 2, 320},
    {"v:1 q:75", 44100, 2, 16, 44100, 2, 128},           // quality VBR -> constant 128
    {"v:1 q:25 c:1", 44100, 1, 16, 44100, 1, 32},
    {"v:2 b:96 c:1", 44100, 1, 16, 44100, 1, 96},        // bitrate VBR -> constant 96
};

INSTANTIATE_TEST_SUITE_P(Table, WendroFile, ::testing::ValuesIn(kFileCases));

// ---- Open failures ---------------------------------------------------------------

TEST_F(WendroFiles, NoCodecFormatLeavesNothingAndKeepsAnOldFile) {
  // wmav2 offers no format below 24 kbit/s: result 10
  const WAVEFORMATEX f = MakePcmFormat(8000, 1, 16);
  const std::vector<uint8_t> pcm = MakePcm(f, 1.5);
  // Each string asks for less than 24 kbit/s. Result 10 must leave the folder empty and TwoPass at
  // 0, so no further pass follows a failed Open.
  for (const char *params : {"b:5 f:8000 c:1", "b:12 f:16000 c:1", "b:22 f:22050 c:2 d:psc"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(EncodeWith(m.Record(), params, f, pcm, dir + "x.wma"), 10);
    EXPECT_TRUE(Listing(dir).empty());
    EXPECT_EQ(m->TwoPass(), 0);
  }
  // A file already at the output path must survive a failed Open unchanged: it still holds the 4
  // bytes "keep".
  std::ofstream(dir + "old.wma") << "keep";
  EXPECT_EQ(EncodeWith(m.Record(), "b:5 f:8000 c:1", f, pcm, dir + "old.wma"), 10);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"old.wma"});
  EXPECT_EQ(fs::file_size(dir + "old.wma"), 4u);
}

TEST_F(WendroFiles, WriterFailuresGiveNine) {
  const WAVEFORMATEX f = MakePcmFormat(48000, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(f, 1.2);
  // the output folder does not exist
  EXPECT_EQ(EncodeWith(m.Record(), "b:128 f:48000 c:2", f, pcm, dir + "missing/x.wma"), 9);
  // the frequency check moves quality VBR 75% to 48000 Hz, which has no row
  LoadedModule::rate_override = 48000;
  EXPECT_EQ(EncodeWith(m.Record(), "v:1 q:75", f, pcm, dir + "x.wma"), 9);
  ASSERT_EQ(LoadedModule::frequency_calls.size(), 2u);
  EXPECT_EQ(LoadedModule::frequency_calls[1], std::make_pair(48000, 44100));
  EXPECT_TRUE(Listing(dir).empty());
  // 24-bit input is not taken
  EXPECT_EQ(EncodeWith(m.Record(), "b:128 f:48000 c:2", MakePcmFormat(48000, 2, 24), pcm, dir + "x.wma"), 9);
  EXPECT_TRUE(Listing(dir).empty());
}

TEST_F(WendroFiles, AbandonedOutputLeavesNoFile) {
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(f, 2.0);
  // The module is driven by hand rather than through EncodeWith, so the test can reopen it and
  // call Quit while an output is still open.
  EncoderSettings *s = nullptr;
  int32_t changed = 0, flag = 0;
  ASSERT_EQ(m->Parse("b:64 f:44100 c:2", &s, &changed), 1);
  ASSERT_EQ(m->Open((dir + "a.wma").c_str(), s, &f, &flag), 0);
  ASSERT_EQ(m->WriteBlock(pcm.data()), 0);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.wma"});
  // a new Open without Close abandons the first output
  ASSERT_EQ(m->Open((dir + "b.wma").c_str(), s, &f, &flag), 0);
  ASSERT_EQ(m->WriteBlock(pcm.data()), 0);
  // a.wma is gone once b.wma starts, so only b.wma is listed.
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"b.wma"});
  // unloading without Close abandons it too
  m->Quit();
  EXPECT_TRUE(Listing(dir).empty());
  // Init runs again after Quit, before the settings are freed.
  m->Init();
  m->FreeSettings(&s);
}

TEST_F(WendroFiles, HostIsWarnedOfWhatThePlatformLacksUnlessQuiet) {
  // The notes reach the host as warnings (raw texts), never standard output.
  auto set_host = m.Lib().Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
  ASSERT_NE(set_host, nullptr);
  // The lambda captures nothing so it can convert to a plain function pointer; the static string
  // is how it passes the text back.
  static std::string warned;
  // Only the last callback is set. It gathers texts sent with id 0 and ignores other ids.
  FxHostServices services{FX_HOST_SERVICES_VERSION, nullptr, nullptr, nullptr,
                          [](int32_t id, const char *text) {
                            if (id == 0 && text) warned += text;
                          }};
  set_host(&services);
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(f, 0.5);
  struct {
    const char *params, *note;
  } cases[] = {
      {"b:64 d:psc", "Windows Media DRM is not available on this platform: the file is written without "
                     "protection (rights psc kept in the settings only)."},
      {"v:1 q:50", "Quality-based VBR is not available in this encoder: 50% quality is written at a constant "
                   "80 kbit/s."},
      {"v:2 b:160", "The WMA encoder has no preprocessing pass: the two-pass encoding runs as one pass."},
      {"b:16 f:16000 c:2", "The WMA encoder offers no format for 16 kbit/s, 16000 Hz, Stereo "
                           "(NS_E_AUDIO_CODEC_NOT_INSTALLED, 0xC00D0BC2)."},
  };
  for (const auto &c : cases) {
    // Each case runs loud, then quiet. Nothing may reach stdout either way. With quiet set, no
    // warning may arrive; otherwise the exact note followed by a newline must appear.
    for (int32_t quiet : {0, 1}) {
      m->SetQuiet(quiet);
      warned.clear();
      ::testing::internal::CaptureStdout();
      // The return code is ignored: the 16 kbit/s case fails Open but must still warn.
      EncodeWith(m.Record(), c.params, f, pcm, dir + "x.wma");
      std::fflush(stdout);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
      if (quiet)
        EXPECT_EQ(warned, "") << c.params;
      else
        EXPECT_NE(warned.find(std::string(c.note) + "\n"), std::string::npos) << warned;
    }
  }
  // Quiet mode is reset and the host services cleared, so the module holds no callback into this
  // test once it ends.
  m->SetQuiet(0);
  set_host(nullptr);
}

// ---- Blocks, throttle, passes ------------------------------------------------------

TEST_F(WendroFiles, OneSecondBlocksAndNoSleeps) {
  struct {
    int rate, channels, bits, block;
  } cases[] = {{44100, 2, 16, 176400}, {8000, 1, 8, 16000}, {11025, 1, 16, 22050}, {48000, 1, 16, 96000}};
  EncoderSettings *s = nullptr;
  int32_t changed = 0, flag = 0;
  ASSERT_EQ(m->Parse("b:32 f:44100 c:2", &s, &changed), 1);
  for (const auto &c : cases) {
    const WAVEFORMATEX f = MakePcmFormat(c.rate, c.channels, c.bits);
    ASSERT_EQ(m->Open((dir + "x.wma").c_str(), s, &f, &flag), 0);
    EXPECT_EQ(m->BlockSize(), c.block) << c.rate;
    m->Close();
  }
  auto set_sleep = m.Lib().Get<FxSetThrottleSleepFn>(FX_EXPORT_THROTTLE_SLEEP);
  ASSERT_NE(set_sleep, nullptr);
  // From here every throttle sleep is recorded, and none may occur at priority 0, 3 or 5.
  set_sleep(&RecordSleep);
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(f, 2.5);
  for (int32_t priority : {0, 3, 5}) {
    g_sleeps.clear();
    ASSERT_EQ(m->Open((dir + "x.wma").c_str(), s, &f, &flag), 0);
    *m->priority = priority;
    ASSERT_EQ(m->WriteBlock(pcm.data()), 0);
    ASSERT_EQ(m->WriteBlock(pcm.data() + 176400), 0);
    // 2.5 s of 44100 Hz stereo is two full 176400-byte blocks plus an 88200-byte tail through
    // WriteLast.
    ASSERT_EQ(m->WriteLast(pcm.data() + 2 * 176400, static_cast<int32_t>(pcm.size() - 2 * 176400)), 0);
    EXPECT_EQ(m->Close(), 0);
    EXPECT_TRUE(g_sleeps.empty()) << priority;
  }
  *m->priority = 0;
  set_sleep(nullptr);
  m->FreeSettings(&s);
}

// The engine's conversion with its TwoPass loop: Open, blocks, WriteLast,
// Close, then another pass while TwoPass says so.
std::vector<std::string> EngineConversion(CompressModule *m, const char *params, const WAVEFORMATEX &f,
                                          const std::vector<uint8_t> &pcm, const std::string &out) {
  std::vector<std::string> calls;
  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  if (!m->Parse(params, &s, &changed)) return {"Parse failed"};
  // The parsed settings are published for the length of the passes and cleared before
  // FreeSettings, so the pointer never refers to freed settings.
  LoadedModule::settings_for_check = s;
  // A cap of three passes stops a TwoPass that keeps answering non-zero from looping without end.
  for (int pass = 0; pass < 3; ++pass) {
    int32_t flag = 0;
    const int32_t rc = m->Open(out.c_str(), s, &f, &flag);
    calls.push_back("Open " + std::to_string(rc));
    if (rc != 0) break;
    const size_t bs = static_cast<size_t>(m->BlockSize());
    size_t pos = 0, blocks = 0;
    // Only whole blocks go through WriteBlock, and a failure is logged without stopping the loop.
    // A remainder shorter than bs goes to WriteLast; an exact multiple skips WriteLast.
    for (; pcm.size() - pos >= bs; pos += bs, ++blocks)
      if (m->WriteBlock(pcm.data() + pos) != 0) calls.push_back("WriteBlock failed");
    calls.push_back(std::to_string(blocks) + " blocks");
    if (pos < pcm.size()) calls.push_back("WriteLast " + std::to_string(m->WriteLast(pcm.data() + pos, int32_t(pcm.size() - pos))));
    calls.push_back("Close " + std::to_string(m->Close()));
    const int32_t again = m->TwoPass();
    calls.push_back("TwoPass " + std::to_string(again));
    if (again == 0) break;
  }
  LoadedModule::settings_for_check = nullptr;
  m->FreeSettings(&s);
  return calls;
}

TEST_F(WendroFiles, TwoPassRequestsRunAsOnePass) {
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  const double seconds = 2.5;
  const std::vector<uint8_t> pcm = MakePcm(f, seconds);
  // A single pass means one Open, two blocks from 2.5 s, the tail, Close, then TwoPass 0. The v:2
  // and v:3 requests must give the same list as plain constant bitrate.
  const std::vector<std::string> one_pass = {"Open 0", "2 blocks", "WriteLast 0", "Close 0", "TwoPass 0"};
  for (const char *params : {"v:2 b:128 f:44100 c:2", "v:3 b:128 f:44100 c:2", "b:128 f:44100 c:2"}) {
    SCOPED_TRACE(params);
    LoadedModule::frequency_calls.clear();
    const std::string out = dir + "x.wma";
    EXPECT_EQ(EngineConversion(m.Record(), params, f, pcm, out), one_pass);
    // The frequency check runs exactly once, with 44100 on both sides, which shows that no second
    // Open took place.
    EXPECT_EQ(LoadedModule::frequency_calls, (std::vector<std::pair<int32_t, int32_t>>{{44100, 44100}}));
    // the file holds the audio once, from time 0
    EXPECT_EQ(FirstPacketTime(out), 0.0);
    const Decoded d = Decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_NEAR(double(d.Frames()), seconds * 44100, 2 * 2048);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"x.wma"});
  }
}

// ---- Through the console host ------------------------------------------------------

struct EngineCase {
  const char *encparam;
  int source_rate;
  int rate, channels, kbps;
};

void PrintTo(const EngineCase &c, std::ostream *os) { *os << '"' << c.encparam << '"'; }

std::string Corvex() { return std::string(FX_BIN_DIR) + "corvex"; }
bool HaveConsoleHost() {
  // Engine tests are skipped unless both the corvex binary and the Aurin input plugin exist under
  // FX_BIN_DIR.
  return fs::exists(Corvex()) && fs::exists(std::string(FX_BIN_DIR) + "plugins/in/Aurin.so");
}

// dir/x.ac3: the stereo test signal at `rate`, encoded by ffmpeg.
void MakeAc3Source(const std::string &dir, int rate, double seconds) {
  ASSERT_TRUE(WriteSignalWav(dir + "x.wav", MakePcmFormat(rate, 2, 16), seconds));
  int status = -1;
  // ffmpeg writes 448 kbit/s AC-3, printing only errors (-v error) and overwriting (-y). stderr is
  // folded into the returned text, so a failure's message appears in the assertion.
  const std::string out = RunProgram("ffmpeg -v error -y -i " + ShellQuote(dir + "x.wav") + " -c:a ac3 -b:a 448k " +
                                         ShellQuote(dir + "x.ac3") + " 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
}

// corvex -I dir/x.ac3 -O dir/x.wma -ENC Wendro -ENCPARAM <encparam>; its output.
std::string ConvertWithCorvex(const std::string &dir, const char *encparam) {
  // encparam is not quoted, so the shell passes its space-separated settings as separate words
  // after -ENCPARAM. stderr is merged into the returned output.
  return RunProgram(ShellQuote(Corvex()) + " -I " + ShellQuote(dir + "x.ac3") + " -O " + ShellQuote(dir + "x.wma") +
                    " -ENC Wendro -ENCPARAM " + encparam + " 2>&1");
}

class WendroEngine : public WendroFiles, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(WendroEngine, ConsoleHostWritesTheWma) {
  if (!HaveConsoleHost()) GTEST_SKIP() << "the console host is not built";
  const EngineCase &c = GetParam();
  const double seconds = 3.0;
  // MakeAc3Source asserts inside a void helper, so ASSERT_NO_FATAL_FAILURE is what stops the test
  // here when the source could not be made.
  ASSERT_NO_FATAL_FAILURE(MakeAc3Source(dir, c.source_rate, seconds));
  const std::string out = ConvertWithCorvex(dir, c.encparam);
  ASSERT_TRUE(fs::exists(dir + "x.wma")) << out;
  // A finished conversion must leave no hidden partial file next to x.wma.
  EXPECT_FALSE(HoldsPartialFile(dir));
  auto probe = Probe(dir + "x.wma");
  EXPECT_EQ(probe["codec_name"], "wmav2");
  EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate));
  EXPECT_EQ(probe["channels"], std::to_string(c.channels));
  EXPECT_NEAR(std::stod(probe["bit_rate"].empty() ? "0" : probe["bit_rate"]), c.kbps * 1000.0, 250);
  const Decoded d = Decode(dir + "x.wma");
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.channels, c.channels);
  // within one block (one second) of the source
  EXPECT_NEAR(double(d.Frames()) / c.rate, seconds, 1.0) << out;
  const int max_lag = 6000;  // AC-3 and WMA delays together
  if (d.channels == 1) {
    EXPECT_GT(BestCorrelation(d, 0, SignalMono, max_lag), kMinCorrelation);
  } else {
    // The AC-3 source is always stereo, so stereo output is compared channel by channel with the
    // left and right signals.
    EXPECT_GT(BestCorrelation(d, 0, SignalLeft, max_lag), kMinCorrelation);
    EXPECT_GT(BestCorrelation(d, 1, SignalRight, max_lag), kMinCorrelation);
  }
}

// Each source rate equals the target rate, so these rows involve no resampling. The v:1 q:90 row
// is expected at a constant 160 kbit/s, and the v:2 row at its 128 kbit/s.
const EngineCase kEngineCases[] = {
    {"b:64 f:44100 c:2", 44100, 44100, 2, 64},
    {"b:32 f:32000 c:2", 32000, 32000, 2, 32},
    {"b:48 f:44100 c:1 d:psc", 44100, 44100, 1, 48},
    {"b:160 f:48000 c:2", 48000, 48000, 2, 160},
    {"v:2 b:128 f:44100 c:2", 44100, 44100, 2, 128},
    {"v:1 q:90", 44100, 44100, 2, 160},
};

INSTANTIATE_TEST_SUITE_P(Corvex, WendroEngine, ::testing::ValuesIn(kEngineCases));

TEST_F(WendroFiles, ConsoleHostReportsAMissingCodecFormat) {
  if (!HaveConsoleHost()) GTEST_SKIP() << "the console host is not built";
  ASSERT_NO_FATAL_FAILURE(MakeAc3Source(dir, 32000, 1.0));
  // No codec format exists for 16 kbit/s stereo at 16000 Hz. The host must print the error name,
  // must not report Completed, and must leave neither the output nor a partial file.
  const std::string out = ConvertWithCorvex(dir, "b:16 f:16000 c:2");
  EXPECT_NE(out.find("NS_E_AUDIO_CODEC_NOT_INSTALLED"), std::string::npos) << out;
  EXPECT_EQ(out.find("Completed"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir + "x.wma"));
  EXPECT_FALSE(HoldsPartialFile(dir));
}

}  // namespace
