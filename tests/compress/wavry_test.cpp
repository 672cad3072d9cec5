// Wavry.so loaded and driven through its record the way the engine does it:
// hDllInstance and the frequency check written after loading, SetQuiet(0),
// Init, the priority cell, Parse/GetDefault, Open, BlockSize, WriteBlock per
// whole block, WriteLast for the rest, Close, FreeSettings. Files are checked
// with sox and ffprobe as independent readers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ferrox/pcmconv.h"
#include "ferrox/compress.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/test/fake_panel.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"
#include "signal.h"

using namespace fx::compress;
using namespace fx::pcmconv;
using namespace fx::platform;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Set once in SetUpTestSuite from the registration export and cleared in TearDownTestSuite. The
// free functions below reach the module through it because the plugin calls them as plain function
// pointers that carry no context.
CompressModule *g_module = nullptr;

// ---- Engine side -------------------------------------------------------------

struct FreqCall {
  // The source and target rates the module passed to FrequencyCheck, kept in call order so a test
  // can check it was called exactly once with the pair it expects.
  int32_t source = 0, target = 0;
};
// Cleared in SetUp, so each test sees only the calls made during that test.
std::vector<FreqCall> g_freqCalls;
// Convert sets this before Open, so FrequencyCheck can rewrite the same record the module is
// opening. WriteFailuresLeaveNoFile calls Open directly and sets it by hand.
EncoderSettings *g_openSettings = nullptr;  // the record being opened
int32_t g_forceRate = 0;                     // SetRate from the check when nonzero

// Called by the module during Open with the source rate and its own target rate. When g_forceRate
// is nonzero, it calls back into the module's SetRate on the record being opened, so a test can
// move the target mid-Open. For example, 44100 becomes 48000 in FrequencyCheckMayChangeTheRate,
// and 96000 forces the failure in OpenFailures.
void FrequencyCheck(int32_t source, int32_t target) {
  g_freqCalls.push_back({source, target});
  if (g_forceRate != 0) g_module->SetRate(g_openSettings, 1, g_forceRate);
}

// Filled by the throttle hook installed in SetUpTestSuite: each requested sleep in milliseconds,
// so NoBlockSleepsAtAnyPriority can require the list to stay empty.
std::vector<int32_t> g_sleeps;
void RecordSleep(int32_t ms) { g_sleeps.push_back(ms); }

struct Box {
  std::string text, caption;
};
std::vector<Box> g_boxes;
// The message-box service: it stores the text and caption and answers FX_IDOK, as if the user
// confirmed. The flags argument is ignored.
int32_t RecordBox(const char *text, const char *caption, uint32_t) {
  g_boxes.push_back({text, caption});
  return FX_IDOK;
}
// Only the message-box entry is filled. MessagesGoToStandardErrorWithoutHostServices swaps this
// table for null and then back.
const FxHostServices g_services{FX_HOST_SERVICES_VERSION, &RecordBox, nullptr, nullptr, nullptr};

// The module writes through the char* it is handed. The buffer starts as "unset", so a call that
// writes nothing returns that text instead of stack contents.
std::string ParamString(EncoderSettings *s) {
  char buf[FX_PARAM_STRING_BUFFER] = "unset";
  char *p = buf;
  g_module->ToParamString(s, &p);
  return buf;
}

// Same scheme as ParamString with a 256-byte buffer. The empty-record case in
// DefaultsDescriptionsAndRate relies on the preset text surviving.
std::string ShortDescription(EncoderSettings *s) {
  char buf[256] = "unset";
  char *p = buf;
  g_module->ShortDesc(s, &p);
  return buf;
}

// Views the record's payload as a WAVEFORMATEX. This is only meaningful for records that hold a
// format, such as parsed or default ones of size 18, not the empty record from NewSettings.
const WAVEFORMATEX &Format(EncoderSettings *s) {
  return *fx::compress::SettingsData<WAVEFORMATEX>(s);
}

using fx::test::ReadFile;

// Little-endian 32-bit read at a byte offset, with no bounds check, so callers first make sure the
// file is long enough. The top byte is cast to uint32_t before the 24-bit shift so bit 31 never
// lands in a signed int.
uint32_t U32At(const Bytes &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

using fx::test::RunProgram;

// What an independent reader says about a WAV file.
struct Probe {
  int rate = 0, channels = 0, bits = 0;
  // -1 means the reader reported no count, which keeps it apart from a real count of 0.
  long samples = -1;
  std::string encoding;
};

// `sox --i` over several files at once.
std::map<std::string, Probe> SoxInfo(const std::vector<fs::path> &files) {
  // Each path is single-quoted for the shell, so folder names with spaces survive.
  std::string cmd = "sox --i";
  for (const auto &f : files) cmd += " '" + f.string() + "'";
  // stderr is merged into the text. Lines that match none of the keys below are ignored.
  std::istringstream text(RunProgram(cmd + " 2>&1"));
  std::map<std::string, Probe> result;
  std::string line, current;
  // sox prints one block per file. An "Input File" line switches `current`, and the following key
  // lines fill that file's Probe in the map.
  while (std::getline(text, line)) {
    // Returns the text after the colon and one following space, but only when the line starts with
    // `key` (rfind at position 0 is a prefix test). Otherwise it returns empty, and an empty value
    // counts as absent.
    auto value = [&](const char *key) -> std::string {
      if (line.rfind(key, 0) != 0) return {};
      return line.substr(line.find(':') + 2);
    };
    // The reported name is quoted, so the first and last characters are dropped. This makes the
    // key equal f.string(), which the tests use for lookup; for example, 'a.wav' becomes a.wav.
    if (std::string v = value("Input File"); !v.empty()) current = v.substr(1, v.size() - 2);
    if (std::string v = value("Channels"); !v.empty()) result[current].channels = std::stoi(v);
    if (std::string v = value("Sample Rate"); !v.empty()) result[current].rate = std::stoi(v);
    // stoi reads the leading digits and stops at the first non-digit, so "16-bit" gives 16.
    if (std::string v = value("Precision"); !v.empty()) result[current].bits = std::stoi(v);
    if (std::string v = value("Sample Encoding"); !v.empty()) result[current].encoding = v;
    // Only the number after "= " is kept; stol stops at the first character that is not part of
    // it.
    if (std::string v = value("Duration"); !v.empty()) {
      size_t eq = v.find("= ");
      if (eq != std::string::npos) result[current].samples = std::stol(v.substr(eq + 2));
    }
  }
  return result;
}

// Reads one file. The default writer with nw=1 prints bare key=value lines for the requested
// stream entries. duration_ts is compared against frame counts in the tests.
Probe FfProbe(const fs::path &file) {
  std::istringstream text(RunProgram(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
      "-of default=nw=1 '" +
      file.string() + "' 2>&1"));
  Probe p;
  std::string line;
  while (std::getline(text, line)) {
    const size_t eq = line.find('=');
    // Lines without '=', such as merged error text, are skipped.
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), v = line.substr(eq + 1);
    if (key == "codec_name") p.encoding = v;
    if (key == "sample_rate") p.rate = std::stoi(v);
    if (key == "channels") p.channels = std::stoi(v);
    // "N/A" leaves samples at -1.
    if (key == "duration_ts" && v != "N/A") p.samples = std::stol(v);
  }
  return p;
}

// One library load serves the whole suite through g_module and lib_. Each test instance gets its
// own temporary folder.
class Wavry : public testing::Test {
 protected:
  // The order follows the engine: set the record's hDllInstance and FrequencyCheck after
  // registration returns it, install the services and sleep hook, then call SetQuiet(0) and Init.
  // An ASSERT here only returns from this function, so SetUp's check of g_module is what stops
  // each test if loading failed.
  static void SetUpTestSuite() {
    lib_ = new fx::platform::DynLib(std::string(FX_BIN_DIR) + "plugins/out/Wavry.so");
    ASSERT_TRUE(lib_->IsOpen()) << lib_->Error();
    auto reg = lib_->Get<FxRegisterCompressModuleFn>(FX_EXPORT_COMPRESS);
    ASSERT_NE(reg, nullptr);
    g_module = reg();
    ASSERT_NE(g_module, nullptr);
    g_module->hDllInstance = lib_->Handle();
    g_module->FrequencyCheck = &FrequencyCheck;
    auto set_services = lib_->Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
    ASSERT_NE(set_services, nullptr);
    set_services(&g_services);
    auto set_sleep = lib_->Get<FxSetThrottleSleepFn>(FX_EXPORT_THROTTLE_SLEEP);
    ASSERT_NE(set_sleep, nullptr);
    set_sleep(&RecordSleep);
    g_module->SetQuiet(0);
    g_module->Init();
  }
  // Quit runs inside the library, so it comes before the library is deleted.
  static void TearDownTestSuite() {
    if (g_module != nullptr) g_module->Quit();
    delete lib_;
    lib_ = nullptr;
    g_module = nullptr;
  }
  // Resets the state the callbacks share between tests: the module's priority cell (written
  // through the record's pointer), the recorded calls, boxes and sleeps, and the forced rate.
  void SetUp() override {
    ASSERT_NE(g_module, nullptr);
    *g_module->priority = 0;
    g_freqCalls.clear();
    g_forceRate = 0;
    g_sleeps.clear();
    g_boxes.clear();
    // An empty path means the temporary folder could not be made; every output file is written
    // under dir_.
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
  }

  // A null `params` gives the module's defaults; otherwise Parse must return 1 and leave `changed`
  // at 0. The caller owns the returned record and must pass it to FreeSettings. On a failed parse
  // the result is null.
  EncoderSettings *Parsed(const char *params) {
    EncoderSettings *s = nullptr;
    int32_t changed = 0;
    if (params == nullptr) {
      g_module->GetDefault(&s);
    } else {
      EXPECT_EQ(g_module->Parse(params, &s, &changed), 1) << params;
      EXPECT_EQ(changed, 0);
    }
    return s;
  }

  // One conversion as the engine runs it; returns Open's result.
  int32_t Convert(const char *params, const WAVEFORMATEX &source, const Bytes &pcm,
                  const fs::path &out, int32_t *flag_out = nullptr) {
    EncoderSettings *s = Parsed(params);
    g_openSettings = s;
    int32_t flag = 0;
    const int32_t r = g_module->Open(out.c_str(), s, &source, &flag);
    if (flag_out != nullptr) *flag_out = flag;
    // Blocks and Close run only after a successful Open. For 176400 bytes, two 65536-byte
    // WriteBlock calls cover 131072 bytes and WriteLast gets the remaining 45328.
    if (r == 0) {
      const int32_t block = g_module->BlockSize();
      EXPECT_EQ(block, 65536);
      size_t at = 0;
      for (; at + block <= pcm.size(); at += block) EXPECT_EQ(g_module->WriteBlock(pcm.data() + at), 0);
      if (at < pcm.size()) {
        EXPECT_EQ(g_module->WriteLast(pcm.data() + at, static_cast<int32_t>(pcm.size() - at)), 0);
      }
      EXPECT_EQ(g_module->Close(), 0);
    }
    g_module->FreeSettings(&s);
    EXPECT_EQ(s, nullptr);
    return r;
  }

  // Static so the single load in SetUpTestSuite is shared by every test; it is defined out of line
  // just below.
  static fx::platform::DynLib *lib_;
  fx::test::TempFolder folder_{"wavry_test"};
  fs::path dir_;
};
fx::platform::DynLib *Wavry::lib_ = nullptr;

// ---- Record and settings ---------------------------------------------------------

// The record's fixed values are checked with the other modules' in
// tests/compress/descriptor_test.cpp.
TEST_F(Wavry, AdvancedHasNoDialog) { EXPECT_EQ(g_module->Advanced(nullptr), 0); }

// `tag` defaults to 1, so only the float rows give 3; invalid rows are all zeros. The expected
// align is channels*bits/8 and bytes_per_sec is rate*align, so 12000 Hz stereo 16-bit gives align
// 4 and 48000.
TEST_F(Wavry, ParseTable) {
  const struct {
    const char *text;
    int32_t valid, rate, channels, bits, align, bytes_per_sec, tag = 1;
  } cases[] = {
      {"f:22050 c:1 b:8", 1, 22050, 1, 8, 1, 22050},
      {"f:22050", 1, 22050, 2, 16, 4, 88200},
      {"f:12000 b:16 c:2", 1, 12000, 2, 16, 4, 48000},
      {"F:8000 B:8 C:2", 1, 8000, 2, 8, 2, 16000},
      {"\"f:11025\" c:1", 1, 11025, 1, 16, 2, 22050},
      {"", 1, 44100, 2, 16, 4, 176400},
      {"b:24 f:44100 c:2", 1, 44100, 2, 24, 6, 264600},
      {"f:48000 b:32f c:1", 1, 48000, 1, 32, 4, 192000, 3},
      {"B:32F", 1, 44100, 2, 32, 8, 352800, 3},
      {"f:96000 b:16 c:2", 0, 0, 0, 0, 0, 0}, {"b:32", 0, 0, 0, 0, 0, 0},
      {"b:12", 0, 0, 0, 0, 0, 0},             {"b:f32", 0, 0, 0, 0, 0, 0},
      {"c:3", 0, 0, 0, 0, 0, 0},              {"x:1", 0, 0, 0, 0, 0, 0},
      {"f:", 0, 0, 0, 0, 0, 0},               {"f:44100 c", 0, 0, 0, 0, 0, 0},
      {"c:0", 0, 0, 0, 0, 0, 0},              {"f:-8000", 0, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EncoderSettings *s = nullptr;
    // Preloaded with 7 so any write by Parse shows up.
    int32_t changed = 7;
    ASSERT_EQ(g_module->Parse(c.text, &s, &changed), c.valid);
    EXPECT_EQ(changed, 7);  // never written
    if (!c.valid) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    // The payload size matches the 18 bytes that HeaderSizesFor176400Bytes reads as the fmt chunk
    // size; cbSize is 0.
    EXPECT_EQ(s->size, 18);
    const WAVEFORMATEX &f = Format(s);
    EXPECT_EQ(f.wFormatTag, c.tag);
    EXPECT_EQ(static_cast<int32_t>(f.nSamplesPerSec), c.rate);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nBlockAlign, c.align);
    EXPECT_EQ(static_cast<int32_t>(f.nAvgBytesPerSec), c.bytes_per_sec);
    EXPECT_EQ(f.cbSize, 0);
    g_module->FreeSettings(&s);
  }
}

// SetRate must also recompute the byte rate: 22050 Hz times an align of 4 gives 88200.
TEST_F(Wavry, DefaultsDescriptionsAndRate) {
  EncoderSettings *s = nullptr;
  g_module->GetDefault(&s);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ShortDescription(s), "RAW PCM: 44100Hz, 16bit, Stereo");
  EXPECT_EQ(ParamString(s), "f:44100 b:16 c:2");
  g_module->SetRate(s, 1, 22050);
  EXPECT_EQ(Format(s).nAvgBytesPerSec, 88200u);
  EXPECT_EQ(ParamString(s), "f:22050 b:16 c:2");
  g_module->FreeSettings(&s);

  EncoderSettings *mono = Parsed("f:8000 b:8 c:1");
  EXPECT_EQ(ShortDescription(mono), "RAW PCM: 8000Hz, 8bit, Mono");
  g_module->FreeSettings(&mono);
  for (const auto &[params, desc, back] :
       {std::tuple{"f:48000 b:24 c:2", "RAW PCM: 48000Hz, 24bit, Stereo", "f:48000 b:24 c:2"},
        std::tuple{"b:32F c:1", "RAW PCM: 44100Hz, 32bit float, Mono", "f:44100 b:32f c:1"}}) {
    EncoderSettings *wide = Parsed(params);
    EXPECT_EQ(ShortDescription(wide), desc);
    EXPECT_EQ(ParamString(wide), back);
    g_module->FreeSettings(&wide);
  }

  // A record with no payload (size 0). The second FreeSettings gets the pointer the first one
  // nulled, and must accept it.
  EncoderSettings *empty = g_module->NewSettings();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0);
  EXPECT_EQ(ShortDescription(empty), "unset");  // no data: nothing written
  g_module->FreeSettings(&empty);
  g_module->FreeSettings(&empty);
}

// Indices follow the listed order: 9 rates per channel count and 18 per bit depth, across 4
// depths, giving 72 presets (0 to 71). So 35 = 18 + 17 is the last 16-bit stereo rate, and 72 is
// out of range.
TEST_F(Wavry, TestPresets) {
  TestPreset p{};
  // 8, 16, 24 bits and float; mono then stereo; the nine rates.
  const struct {
    int32_t index;
    const char *params, *name;
  } cases[] = {
      {0, "b:8 f:8000 c:1", "8000_8bit_mono"},          {9, "b:8 f:8000 c:2", "8000_8bit_stereo"},
      {18, "b:16 f:8000 c:1", "8000_16bit_mono"},       {35, "b:16 f:48000 c:2", "48000_16bit_stereo"},
      {36, "b:24 f:8000 c:1", "8000_24bit_mono"},       {71, "b:32f f:48000 c:2", "48000_32bit_float_stereo"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(g_module->GetTestPreset(&p, c.index), 1) << c.index;
    EXPECT_STREQ(p.params, c.params);
    EXPECT_STREQ(p.name, c.name);
  }
  EXPECT_EQ(g_module->GetTestPreset(&p, 72), 0);
  // Every preset parses.
  for (int32_t i = 0; g_module->GetTestPreset(&p, i) == 1; ++i) {
    EncoderSettings *s = Parsed(p.params);
    g_module->FreeSettings(&s);
  }
}

// ---- Settings panel ---------------------------------------------------------------

TEST_F(Wavry, PanelShowsAndReadsSettings) {
  // Controls are addressed by number. The compression list holds one item, disabled, and the extra
  // control is disabled too.
  fx::test::FakePanel p;
  g_module->GuiInit(&p.controls);
  EXPECT_EQ(p.label(1).text, "Compression:");
  EXPECT_EQ(p.label(2).text, "Bits per sample:");
  EXPECT_EQ(p.label(3).text, "Sample rate:");
  EXPECT_EQ(p.label(4).text, "Channels:");
  EXPECT_EQ(p.list(1).items, std::vector<std::string>{"RAW PCM (uncompressed WAV)"});
  EXPECT_EQ(p.list(1).selection, 0);
  EXPECT_EQ(p.list(1).enabled, 0);
  EXPECT_EQ(p.list(2).items, (std::vector<std::string>{"16 bit", "8 bit", "24 bit", "32 bit float"}));
  EXPECT_EQ(p.list(3).items, (std::vector<std::string>{"8000 Hz", "11025 Hz", "16000 Hz",
                                                       "22050 Hz", "32000 Hz", "44100 Hz",
                                                       "48000 Hz"}));
  EXPECT_EQ(p.list(4).items,
            (std::vector<std::string>{"Stereo (2 channels)", "Mono (1 channel)"}));
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(p.list(i).enabled, 1);
  EXPECT_EQ(p.extra().enabled, 0);
  // The defaults are shown.
  EXPECT_EQ(p.list(2).selection, 0);
  // Index 5 of the seven-rate list is 44100, matching the default f:44100.
  EXPECT_EQ(p.list(3).selection, 5);
  EXPECT_EQ(p.list(4).selection, 0);

  // GuiSet selects, GuiGet reads back.
  EncoderSettings *s = Parsed("f:22050 b:8 c:1");
  // 8 bit is index 1 of the bits list, 22050 is index 3 of the rates, and mono is index 1 of the
  // channels.
  g_module->GuiSet(&p.controls, s);
  EXPECT_EQ(p.list(2).selection, 1);
  EXPECT_EQ(p.list(3).selection, 3);
  EXPECT_EQ(p.list(4).selection, 1);
  g_module->FreeSettings(&s);
  // The selection is changed directly, as if by the user. GuiNotify for control 2 must return 0,
  // and GuiGet then builds a new record from all three lists: 48000 Hz, 8-bit mono, so 48000 bytes
  // per second.
  p.list(3).selection = 6;  // the user picks 48000 Hz
  EXPECT_EQ(g_module->GuiNotify(&p.controls, 2), 0);
  g_module->GuiGet(&p.controls, &s);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ParamString(s), "f:48000 b:8 c:1");
  EXPECT_EQ(Format(s).nAvgBytesPerSec, 48000u);
  g_module->FreeSettings(&s);

  // 24 bits and float are shown and read back.
  s = Parsed("f:44100 b:24 c:2");
  g_module->GuiSet(&p.controls, s);
  EXPECT_EQ(p.list(2).selection, 2);
  g_module->FreeSettings(&s);
  // Index 3 is 32 bit float, so the format tag is 3 and the align is 2 channels × 4 bytes = 8.
  p.list(2).selection = 3;
  g_module->GuiGet(&p.controls, &s);
  EXPECT_EQ(ParamString(s), "f:44100 b:32f c:2");
  EXPECT_EQ(Format(s).wFormatTag, 3);
  EXPECT_EQ(Format(s).nBlockAlign, 8);
  g_module->FreeSettings(&s);

  // A rate the list lacks shows no selection and is kept by GuiGet.
  s = Parsed("f:12000 b:16 c:2");
  g_module->GuiSet(&p.controls, s);
  EXPECT_EQ(p.list(3).selection, -1);
  g_module->FreeSettings(&s);
  g_module->GuiGet(&p.controls, &s);
  EXPECT_EQ(ParamString(s), "f:12000 b:16 c:2");
  g_module->FreeSettings(&s);
  // A second GuiInit must leave the seven rates, not fourteen.
  g_module->GuiInit(&p.controls);  // filling again does not add items twice
  EXPECT_EQ(p.list(3).items.size(), 7u);
}

// ---- Conversions --------------------------------------------------------------------

TEST_F(Wavry, HeaderSizesFor176400Bytes) {
  // 44100 frames × 2 channels × 2 bytes = 176400 data bytes. With the 46-byte header the file is
  // 176446 bytes, the RIFF size is 176446 − 8 = 176438, the fmt size at byte 16 is 18, the data
  // tag is at 38 with its size at 42, and samples start at 46. The flag starts at 5 so that Open's
  // 0 is seen.
  const WAVEFORMATEX cd = MakePcmFormat(44100, 2, 16);
  const Bytes pcm = fx::compress::test::Make(cd, 44100);
  ASSERT_EQ(pcm.size(), 176400u);
  const fs::path out = dir_ / "one_second.wav";
  int32_t flag = 5;
  ASSERT_EQ(Convert(nullptr, cd, pcm, out, &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(g_freqCalls.size(), 1u);
  EXPECT_EQ(g_freqCalls[0].source, 44100);
  EXPECT_EQ(g_freqCalls[0].target, 44100);
  const Bytes file = ReadFile(out);
  ASSERT_EQ(file.size(), 176446u);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32At(file, 4), 176438u);
  EXPECT_EQ(U32At(file, 16), 18u);
  EXPECT_EQ(std::memcmp(file.data() + 38, "data", 4), 0);
  EXPECT_EQ(U32At(file, 42), 176400u);
  // Source and target formats match, so the data must be byte-identical.
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 46));  // same format: copied

  const Probe sox = SoxInfo({out})[out.string()];
  EXPECT_EQ(sox.rate, 44100);
  EXPECT_EQ(sox.channels, 2);
  EXPECT_EQ(sox.bits, 16);
  EXPECT_EQ(sox.samples, 44100);
  const Probe ff = FfProbe(out);
  EXPECT_EQ(ff.encoding, "pcm_s16le");
  EXPECT_EQ(ff.rate, 44100);
  EXPECT_EQ(ff.channels, 2);
  EXPECT_EQ(ff.samples, 44100);
}

// 24-bit and float output: WAVE_FORMAT_EXTENSIBLE (24 bits) or IEEE float
// with room for a ds64 chunk, the signal within a step of the target format
// (the resampler's ripple aside), read by sox and ffprobe. The module asks
// the decoder for 32-bit samples for them.
TEST_F(Wavry, WideOutputsKeepTheirPrecision) {
  // This export reports how many bits per sample the module wants from the decoder for a record:
  // 32 for 24-bit and float targets, and 16 for the defaults (checked after the loop).
  const auto source_bits = lib_->Get<FxSourceBitsFn>(FX_EXPORT_SOURCE_BITS);
  ASSERT_NE(source_bits, nullptr);
  const WAVEFORMATEX s32 = MakePcmFormat(48000, 2, 32);
  const struct {
    WAVEFORMATEX source;
    const char *params;
    WAVEFORMATEX target;
    const char *codec, *sox;
  } cases[] = {
      {MakePcmFormat(44100, 2, 16), "b:24 f:44100 c:2", MakePcmFormat(44100, 2, 24), "pcm_s24le",
       "24-bit Signed Integer PCM"},
      {s32, "b:24 f:48000 c:2", MakePcmFormat(48000, 2, 24), "pcm_s24le", "24-bit Signed Integer PCM"},
      {s32, "b:32f f:48000 c:2", MakePcmFormat(48000, 2, 32, 3), "pcm_f32le", "32-bit Floating Point PCM"},
      {s32, "b:32f f:44100 c:1", MakePcmFormat(44100, 1, 32, 3), "pcm_f32le", "32-bit Floating Point PCM"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    EncoderSettings *s = Parsed(c.params);
    EXPECT_EQ(source_bits(s), 32);
    g_module->FreeSettings(&s);
    // Two thirds of a second: 44100 gives 29400 frames and 48000 gives 32000.
    const int32_t frames = static_cast<int32_t>(c.source.nSamplesPerSec) * 2 / 3;
    const fs::path out = dir_ / (std::string(c.codec) + std::to_string(c.target.nChannels) + ".wav");
    int32_t flag = 7;
    ASSERT_EQ(Convert(c.params, c.source, fx::compress::test::Make(c.source, frames), out, &flag), 0);
    EXPECT_EQ(flag, 0);
    const Bytes file = ReadFile(out);
    // A 24-bit target built with tag 1 is written as WAVE_FORMAT_EXTENSIBLE with a 104-byte
    // header; float gets 82. In both, "JUNK" sits 44 bytes before the samples and the data size
    // sits 4 bytes before them.
    const bool extensible = c.target.wFormatTag == 1;
    const size_t header = extensible ? 104 : 82;
    ASSERT_GT(file.size(), header);
    // The format tag is read little-endian at byte 20.
    EXPECT_EQ(file[20] | file[21] << 8, extensible ? 0xFFFE : 3);
    EXPECT_EQ(U32At(file, 4), file.size() - 8);
    EXPECT_EQ(std::memcmp(file.data() + header - 44, "JUNK", 4), 0);
    EXPECT_EQ(U32At(file, header - 4), file.size() - header);
    const Bytes data(file.begin() + static_cast<ptrdiff_t>(header), file.end());
    // The frame count scales by target/source rate to within one frame; 32000 frames at 48000 Hz
    // become about 29400 at 44100 Hz.
    EXPECT_NEAR(data.size() / c.target.nBlockAlign,
                frames * static_cast<double>(c.target.nSamplesPerSec) / c.source.nSamplesPerSec, 1.0);
    // 64 frames at each end are skipped because of the filter edge. The bound is the quantisation
    // and ripple budget from Tolerance.
    EXPECT_LE(fx::compress::test::MaxError(data, c.target, c.source.nChannels, 64),
              fx::compress::test::Tolerance(c.source, c.target));
    const Probe sox = SoxInfo({out})[out.string()];
    EXPECT_EQ(sox.encoding, c.sox);
    EXPECT_EQ(sox.samples, static_cast<long>(data.size() / c.target.nBlockAlign));
    const Probe ff = FfProbe(out);
    EXPECT_EQ(ff.encoding, c.codec);
    EXPECT_EQ(ff.channels, c.target.nChannels);
    EXPECT_EQ(ff.samples, static_cast<long>(data.size() / c.target.nBlockAlign));
  }
  // The default record asks for 16-bit source samples.
  EncoderSettings *s = Parsed(nullptr);
  EXPECT_EQ(source_bits(s), 16);
  g_module->FreeSettings(&s);
}

// Past the RIFF size limit (lowered for the test) the file is RF64, with
// the samples moved up for 16 bits and the reserved room used for float;
// sox and ffprobe read every sample.
TEST_F(Wavry, LargeOutputsBecomeRf64) {
  // One second of 16-bit stereo is 176400 data bytes, above the 100000-byte limit set below, so
  // both targets must come out as RF64. The variable is set before any Open and removed after both
  // cases.
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  const Bytes pcm = fx::compress::test::Make(src, 44100);
  setenv("FERROX_TEST_RF64_LIMIT", "100000", 1);
  for (const char *params : {"f:44100 b:16 c:2", "f:44100 b:32f c:2"}) {
    SCOPED_TRACE(params);
    // Each case gets its own name, so the second does not overwrite the first.
    const fs::path out = dir_ / (std::string(params).find("32f") != std::string::npos ? "float.wav" : "s16.wav");
    ASSERT_EQ(Convert(params, src, pcm, out), 0);
    const Bytes file = ReadFile(out);
    ASSERT_GE(file.size(), 82u);
    // The RF64 magic replaces RIFF, and a ds64 chunk starts at byte 12.
    EXPECT_EQ(std::memcmp(file.data(), "RF64", 4), 0);
    EXPECT_EQ(std::memcmp(file.data() + 12, "ds64", 4), 0);
    // Both readers must find all 44100 frames, which they can only do by taking the counts from
    // ds64.
    EXPECT_EQ(SoxInfo({out})[out.string()].samples, 44100);
    const Probe ff = FfProbe(out);
    EXPECT_EQ(ff.samples, 44100);
    EXPECT_EQ(ff.rate, 44100);
  }
  unsetenv("FERROX_TEST_RF64_LIMIT");
}

// The same past a real 4 GiB (about 6.8 hours of 44.1 kHz stereo), run only
// with FERROX_SLOW_TESTS=1: it writes 4.3 GB twice.
TEST_F(Wavry, RealOutputsPast4GiBAreRf64) {
  // Skipped unless the variable is set, because each case writes more than 4 GiB.
  if (getenv("FERROX_SLOW_TESTS") == nullptr) GTEST_SKIP() << "set FERROX_SLOW_TESTS=1 to write 4 GiB files";
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  // One 65536-byte block is 16384 frames of 16-bit stereo. The same block is reused for every
  // write.
  const Bytes block = fx::compress::test::Make(src, 65536 / 4);
  // 2^32 / 65536 + 16 = 65552 blocks, which puts the source data 16 blocks past 4 GiB. The input
  // is whole blocks only, so no WriteLast is called.
  const int64_t blocks = (int64_t{1} << 32) / 65536 + 16;
  for (const char *params : {"f:44100 b:16 c:2", "f:44100 b:32f c:2"}) {
    SCOPED_TRACE(params);
    const fs::path out = dir_ / "large.wav";
    EncoderSettings *s = Parsed(params);
    int32_t flag = 0;
    ASSERT_EQ(g_module->Open(out.c_str(), s, &src, &flag), 0);
    for (int64_t i = 0; i < blocks; ++i) ASSERT_EQ(g_module->WriteBlock(block.data()), 0);
    ASSERT_EQ(g_module->Close(), 0);
    g_module->FreeSettings(&s);
    // 65552 × 16384 = 1074003968 frames, expected from both readers for either target.
    const long frames = static_cast<long>(blocks * 65536 / 4);
    EXPECT_EQ(SoxInfo({out})[out.string()].samples, frames);
    EXPECT_EQ(FfProbe(out).samples, frames);
    // Both cases use the same name, and each file is removed before the next is written.
    fs::remove(out);
  }
}

// Every pair of rates, with the sample sizes and channel counts cycling
// through all 16 combinations: the file holds the source signal in the
// target format, and sox reads what was asked for.
TEST_F(Wavry, EveryRatePairConvertsTheSignal) {
  std::vector<fs::path> files;
  struct Expect {
    WAVEFORMATEX source, target;
    int32_t frames;
  };
  std::map<std::string, Expect> expected;
  // Bits of `combo` choose the formats: 1 gives a 16-bit source, 2 a stereo source, 4 a 16-bit
  // target and 8 a stereo target. It increments per pair, so the four bits cycle through all 16
  // combinations.
  int combo = 0;
  for (int32_t from : kAcmRates)
    for (int32_t to : kAcmRates) {
      const WAVEFORMATEX src = MakePcmFormat(from, combo & 2 ? 2 : 1, combo & 1 ? 16 : 8);
      const WAVEFORMATEX dst = MakePcmFormat(to, combo & 8 ? 2 : 1, combo & 4 ? 16 : 8);
      ++combo;
      const std::string name = fx::compress::test::Name(src) + "-" + fx::compress::test::Name(dst);
      SCOPED_TRACE(name);
      // Integer frames: 11025 × 3 / 2 gives 16537.
      const Bytes pcm = fx::compress::test::Make(src, from * 3 / 2);  // 1.5 s
      char params[64];
      std::snprintf(params, sizeof params, "f:%d b:%d c:%d", to, dst.wBitsPerSample,
                    dst.nChannels);
      const fs::path out = dir_ / (name + ".wav");
      ASSERT_EQ(Convert(params, src, pcm, out), 0);
      const Bytes file = ReadFile(out);
      ASSERT_GE(file.size(), 46u);
      // Targets here are only 8- or 16-bit, so the header is the plain 46 bytes and the data size
      // sits at 42.
      const Bytes data(file.begin() + 46, file.end());
      EXPECT_EQ(U32At(file, 42), data.size());
      EXPECT_EQ(U32At(file, 4), file.size() - 8);
      const int32_t frames = static_cast<int32_t>(data.size() / dst.nBlockAlign);
      EXPECT_NEAR(frames, (from * 3 / 2) * static_cast<double>(to) / from, 1.0);
      EXPECT_LE(fx::compress::test::MaxError(data, dst, src.nChannels, 64), fx::compress::test::Tolerance(src, dst));
      files.push_back(out);
      expected[out.string()] = {src, dst, frames};
    }
  // A single sox call covers every file, and it must report one entry per file.
  const auto info = SoxInfo(files);
  ASSERT_EQ(info.size(), files.size());
  for (const auto &[path, e] : expected) {
    SCOPED_TRACE(path);
    const auto it = info.find(path);
    ASSERT_NE(it, info.end());
    EXPECT_EQ(it->second.rate, static_cast<int>(e.target.nSamplesPerSec));
    EXPECT_EQ(it->second.channels, e.target.nChannels);
    EXPECT_EQ(it->second.bits, e.target.wBitsPerSample);
    EXPECT_EQ(it->second.samples, e.frames);
    // Only 8-bit targets are unsigned; 16-bit targets are signed.
    EXPECT_EQ(it->second.encoding, e.target.wBitsPerSample == 8 ? "8-bit Unsigned Integer PCM"
                                                               : "16-bit Signed Integer PCM");
  }
  // combo 1 clears both target bits, so the second file's target is 8-bit mono and ffprobe must
  // call it pcm_u8.
  const Probe ff = FfProbe(files[1]);  // 8000 Hz 8-bit mono -> 11025 Hz 8-bit mono
  EXPECT_EQ(ff.encoding, "pcm_u8");
  EXPECT_EQ(ff.rate, 11025);
}

// Input of whole blocks gets no WriteLast; Close still delivers the frames
// the resampler holds.
TEST_F(Wavry, WholeBlocksLoseNoFramesAtTheEnd) {
  // Exactly three blocks: 16384 × 3 = 49152 frames, which resampled to 44100 Hz gives about
  // 45158.4 frames of 4 bytes after the 46-byte header. Frames would be lost if Close did not
  // flush the resampler.
  const WAVEFORMATEX src = MakePcmFormat(48000, 2, 16);
  const Bytes pcm = fx::compress::test::Make(src, 65536 / 4 * 3);
  const fs::path out = dir_ / "blocks.wav";
  ASSERT_EQ(Convert("f:44100 b:16 c:2", src, pcm, out), 0);
  const Bytes file = ReadFile(out);
  EXPECT_NEAR((file.size() - 46) / 4.0, 49152 * 44100.0 / 48000, 1.0);
}

TEST_F(Wavry, FrequencyCheckMayChangeTheRate) {
  const WAVEFORMATEX src = MakePcmFormat(48000, 2, 16);
  const fs::path out = dir_ / "kept48k.wav";
  // FrequencyCheck calls SetRate with 48000 during Open. The call is still recorded with the
  // requested target 44100, but the file is written at 48000: the rate at byte 24 is 48000 and the
  // data is 48000 × 4 = 192000 bytes, with no resampling.
  g_forceRate = 48000;  // as the engine's -FIXFREQ 3 does
  ASSERT_EQ(Convert("f:44100 b:16 c:2", src, fx::compress::test::Make(src, 48000), out), 0);
  ASSERT_EQ(g_freqCalls.size(), 1u);
  EXPECT_EQ(g_freqCalls[0].source, 48000);
  EXPECT_EQ(g_freqCalls[0].target, 44100);
  const Bytes file = ReadFile(out);
  EXPECT_EQ(U32At(file, 24), 48000u);
  EXPECT_EQ(U32At(file, 42), 192000u);
}

TEST_F(Wavry, NoBlockSleepsAtAnyPriority) {
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  // Silence of three blocks plus 100 bytes, so both WriteBlock and WriteLast run at each priority
  // written into the cell.
  const Bytes pcm(65536 * 3 + 100, 0);
  for (int32_t priority : {0, 5}) {
    g_sleeps.clear();
    *g_module->priority = priority;
    ASSERT_EQ(Convert(nullptr, src, pcm, dir_ / "t.wav"), 0);
    EXPECT_TRUE(g_sleeps.empty()) << priority;
  }
}

// A source the converter does not take (96 kHz) is accepted only as 44.1 kHz
// 16-bit stereo, and Open says so through its flag.
TEST_F(Wavry, UnconvertibleSourceAsksFor44100Stereo) {
  int32_t flag = 0;
  const fs::path out = dir_ / "hi.wav";
  // Open succeeds and sets the flag to 1 without a message box. The 1000 bytes are less than a
  // block, so only WriteLast runs.
  const WAVEFORMATEX hi = MakePcmFormat(96000, 2, 16);
  EXPECT_EQ(Convert("f:22050 b:16 c:1", hi, Bytes(1000, 0), out, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(g_boxes.empty());
}

// ---- Failures -------------------------------------------------------------------------

TEST_F(Wavry, OpenFailures) {
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  // No conversion to the target (the check moved it to 96 kHz): 10, with a
  // message box captioned with the file name, and no file.
  const fs::path out = dir_ / "never.wav";
  // The forced 96000 target cannot be converted, so Open returns 10. The rate is reset right away
  // so the following Converts are unaffected.
  g_forceRate = 96000;
  EXPECT_EQ(Convert(nullptr, src, {}, out), 10);
  g_forceRate = 0;
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "bOpenACM(settings, (WAVEFORMATEX*)pWfx, bUseConvert)==FALSE");
  EXPECT_EQ(g_boxes[0].caption, out.string());
  EXPECT_FALSE(fs::exists(out));

  // The file cannot be created: 8.
  g_boxes.clear();
  // Nested folders that do not exist make file creation fail with 8, and the box caption is the
  // full path.
  const fs::path missing = dir_ / "no" / "such" / "folder.wav";
  EXPECT_EQ(Convert(nullptr, src, {}, missing), 8);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "File cannot be opened");
  EXPECT_EQ(g_boxes[0].caption, missing.string());

  // Missing settings or source.
  int32_t flag = 0;
  // A null record and a record without a format both give 10 at Open.
  EXPECT_EQ(g_module->Open(out.c_str(), nullptr, &src, &flag), 10);
  EncoderSettings *empty = g_module->NewSettings();
  EXPECT_EQ(g_module->Open(out.c_str(), empty, &src, &flag), 10);
  g_module->FreeSettings(&empty);
  // After failed Opens nothing is open: writes return 1 and Close returns 0.
  EXPECT_EQ(g_module->WriteBlock(Bytes(65536).data()), 1);  // nothing open
  EXPECT_EQ(g_module->WriteLast("x", 1), 1);
  EXPECT_EQ(g_module->Close(), 0);
}

TEST_F(Wavry, MessagesGoToStandardErrorWithoutHostServices) {
  auto set_services = lib_->Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
  // With no services, the message is printed to stderr as "path: text" plus a newline. The table
  // is restored at the end so later tests still record boxes.
  set_services(nullptr);
  testing::internal::CaptureStderr();
  const fs::path missing = dir_ / "no" / "x.wav";
  EXPECT_EQ(Convert(nullptr, MakePcmFormat(44100, 2, 16), {}, missing), 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), missing.string() + ": File cannot be opened\n");
  set_services(&g_services);
}

// Writes that fail (file size limit) give 9 at Open or 1 at WriteBlock, and
// no file is left behind looking complete.
TEST_F(Wavry, WriteFailuresLeaveNoFile) {
  // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the test
  // process. The old action is restored after the second case.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit is lowered; the hard limit stays as saved, so the saved limit can be set
  // again. An ASSERT here returns only from the lambda.
  auto limit = [&](rlim_t bytes) {
    rlimit l = saved;
    l.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &l), 0);
  };
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  EncoderSettings *s = Parsed(nullptr);
  g_openSettings = s;
  int32_t flag = 0;

  const fs::path header = dir_ / "header.wav";
  // 20 bytes is less than the 46-byte header, so Open's header write fails: 9, and no file is
  // left.
  limit(20);
  const int32_t open_result = g_module->Open(header.c_str(), s, &src, &flag);
  // Restored at once so nothing else written during the test hits the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(open_result, 9);
  EXPECT_FALSE(fs::exists(header));

  const fs::path body = dir_ / "body.wav";
  const Bytes block(65536, 1);
  // 100000 bytes fit the header and the first 65536-byte block but not the second, so the first
  // failure must come at index 1 or later. The loop stops at the first nonzero result.
  limit(100000);
  ASSERT_EQ(g_module->Open(body.c_str(), s, &src, &flag), 0);
  int32_t first_failure = -1;
  for (int i = 0; i < 4 && first_failure < 0; ++i)
    if (g_module->WriteBlock(block.data()) != 0) first_failure = i;
  // After a failed block, WriteLast and Close must both report 1 and the partial file must be
  // removed.
  const int32_t last = g_module->WriteLast(block.data(), 10);
  const int32_t closed = g_module->Close();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_GE(first_failure, 1);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(fs::exists(body));
  g_module->FreeSettings(&s);
}

}  // namespace
