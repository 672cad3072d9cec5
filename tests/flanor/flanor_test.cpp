// Flanor loaded as the engine loads it: parameter strings, descriptions,
// presets and the settings panel; FLAC files written through its record and
// checked with `flac -t`, ffprobe and ffmpeg's decoder, sample for sample.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ferrox/test/compress_cases.h"
#include "ferrox/test/compress_module.h"
#include "ferrox/test/fake_panel.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

using namespace fx::test;

namespace {

// Fixture that loads the module named "Flanor" through ModuleTest; the tests below call it through
// `m` and `m.Record()`, and write their files under `dir`, whose contents `Listing()` returns.
class Flanor : public ModuleTest {
 protected:
  Flanor() : ModuleTest("Flanor") {}
};

// ---- Parameter strings ----------------------------------------------------------

const ParseCase kParseCases[] = {
    {"", "l:5 b:16", "FLAC: level 5, 16bit"},
    {"l:0", "l:0 b:16", "FLAC: level 0, 16bit"},
    {"B:24 L:8", "l:8 b:24", "FLAC: level 8, 24bit"},
    {"\"l:2\"  b:16", "l:2 b:16", "FLAC: level 2, 16bit"},
    {"l:9", nullptr, nullptr},
    {"l:-1", nullptr, nullptr},
    {"b:20", nullptr, nullptr},
    {"b:32", nullptr, nullptr},
    {"f:44100", nullptr, nullptr},
    {"c:2", nullptr, nullptr},
    {"l:", nullptr, nullptr},
};

class FlanorParse : public Flanor, public ::testing::WithParamInterface<ParseCase> {};

// Each row gives the input, the string written back and the description; a null pair means the
// input is refused. The table shows that keys may be upper case, a quoted value and extra spaces
// are read, and an empty string gives the defaults. It refuses levels outside 0..8, depths other
// than 16 and 24, the keys f and c, and a key without a value.
TEST_P(FlanorParse, AcceptsOrRefusesAndWritesBack) { ExpectParse(m.Record(), GetParam(), 8); }

INSTANTIATE_TEST_SUITE_P(Table, FlanorParse, ::testing::ValuesIn(kParseCases));

// The defaults written back match the empty-string parse row, and the settings object from
// GetDefault is released through the module's own FreeSettings.
TEST_F(Flanor, DefaultsAndPresets) {
  EncoderSettings *s = nullptr;
  m->GetDefault(&s);
  EXPECT_EQ(ParamStringOf(m.Record(), s), "l:5 b:16");
  m->FreeSettings(&s);
  ExpectPresets(m.Record(), 18, {"l:0 b:16", "level0_16bit"}, {"l:8 b:24", "level8_24bit"});
}

// The panel mirrors the default l:5 b:16: list 1 holds the nine levels, with index equal to level,
// and list 2 holds the two depths. Lists 3 and 4 and the extra control are shown disabled.
TEST_F(Flanor, PanelShowsAndReadsTheSettings) {
  FakePanel panel;
  m->GuiInit(&panel.controls);
  EXPECT_EQ(panel.label(1).text, "Compression level:");
  ASSERT_EQ(panel.list(1).items.size(), 9u);
  EXPECT_EQ(panel.list(1).items[8], "8 - Smallest");
  EXPECT_EQ(panel.list(1).selection, 5);
  EXPECT_EQ(panel.list(2).items, (std::vector<std::string>{"16 bit", "24 bit"}));
  EXPECT_EQ(panel.list(2).selection, 0);
  for (int list : {3, 4}) {
    EXPECT_EQ(panel.list(list).items, std::vector<std::string>{"As the source"});
    EXPECT_EQ(panel.list(list).enabled, 0);
  }
  EXPECT_EQ(panel.extra().enabled, 0);

  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  // GuiSet must turn l:8 b:24 into selections 8 and 1. Selections set by hand are then read back
  // by GuiGet, so index 2 and 0 must give "l:2 b:16".
  ASSERT_EQ(m->Parse("l:8 b:24", &s, &changed), 1);
  m->GuiSet(&panel.controls, s);
  EXPECT_EQ(panel.list(1).selection, 8);
  EXPECT_EQ(panel.list(2).selection, 1);
  m->FreeSettings(&s);
  panel.list(1).selection = 2;
  panel.list(2).selection = 0;
  m->GuiGet(&panel.controls, &s);
  EXPECT_EQ(ParamStringOf(m.Record(), s), "l:2 b:16");
  m->FreeSettings(&s);
}

// ---- Files ---------------------------------------------------------------------------

// 16-bit PCM widened to `bytes` bytes (3 or 4) with a pattern in the low
// bytes, so that rounding to fewer bits goes both ways.
std::vector<uint8_t> Widened(const std::vector<uint8_t> &pcm16, int bytes) {
  // Each little-endian 16-bit sample gets `bytes - 2` pad bytes in front of its own two bytes, so
  // its value lands in the top of the wider sample. With i = 2 and bytes = 4 the pads are 74 and
  // 182. A trailing odd byte is dropped.
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < pcm16.size(); i += 2) {
    for (int b = 2; b < bytes; ++b) out.push_back(static_cast<uint8_t>(i * (b == 2 ? 37 : 91)));
    out.push_back(pcm16[i]);
    out.push_back(pcm16[i + 1]);
  }
  return out;
}

// The samples a FLAC file of `bits` bits must hold for the source PCM.
std::vector<int32_t> Expected(const std::vector<uint8_t> &pcm, int source_bits, int bits) {
  // The samples are read by width, then scaled to `bits`: shifted up when widening, rounded and
  // clamped when narrowing.
  std::vector<int32_t> out;
  const int bytes = source_bits / 8;
  for (size_t i = 0; i + bytes <= pcm.size(); i += bytes) {
    int64_t v = 0;
    // 8-bit PCM is unsigned around 128, so the byte 200 gives 72.
    if (bytes == 1) v = pcm[i] - 128;
    if (bytes == 2) v = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
    // The three bytes are put in the top of a 32-bit word and shifted back arithmetically to
    // extend the sign: bytes 00 00 80 give -8388608.
    if (bytes == 3) v = static_cast<int32_t>(static_cast<uint32_t>(pcm[i] << 8 | pcm[i + 1] << 16 | pcm[i + 2] << 24)) >> 8;
    if (bytes == 4) v = static_cast<int32_t>(pcm[i] | pcm[i + 1] << 8 | pcm[i + 2] << 16 | static_cast<uint32_t>(pcm[i + 3]) << 24);
    // Widening only multiplies: a 16-bit 1000 in a 24-bit file is 256000, and an 8-bit 72 in a
    // 16-bit file is 18432.
    if (bits >= source_bits) {
      v *= int64_t{1} << (bits - source_bits);
    } else {
      // Half of the dropped range is added before the arithmetic shift, so values round half up,
      // and the clamp keeps the top case in range. For 24 to 16 bits, 8388480 + 128 shifts to
      // 32768 and is clamped to 32767, while -129 + 128 gives -1.
      const int drop = source_bits - bits;
      v = std::clamp<int64_t>((v + (int64_t{1} << (drop - 1))) >> drop, -(1 << (bits - 1)), (1 << (bits - 1)) - 1);
    }
    out.push_back(static_cast<int32_t>(v));
  }
  return out;
}

// The file's samples as ffmpeg decodes them, at their own size.
std::vector<int32_t> DecodedSamples(const std::string &path, int bits) {
  // ffmpeg writes every sample as signed 32-bit little-endian in the top bits, so shifting right
  // by `32 - bits` gives the file's own value: a 16-bit 1000 arrives as 65536000. Trailing bytes
  // short of four are ignored.
  const std::string raw = RunProgram("ffmpeg -v error -i " + ShellQuote(path) + " -f s32le -");
  std::vector<int32_t> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  for (int32_t &v : out) v >>= 32 - bits;
  return out;
}

// One file case: the parameter string, the rate, channels and sample size of the PCM fed in, and
// the depth the file must have.
struct FileCase {
  const char *params;
  int rate, channels, source_bits;
  int bits;  // in the file
};

// Lets gtest print a failing case readably instead of dumping its bytes.
void PrintTo(const FileCase &c, std::ostream *os) {
  *os << '"' << c.params << "\" from " << c.rate << " Hz, " << c.channels << " ch, " << c.source_bits << " bit";
}

class FlanorFile : public Flanor, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FlanorFile, DecodesToTheSourceSamples) {
  const FileCase &c = GetParam();
  // MakePcm makes only 8- or 16-bit data. Wider sources are widened afterwards, and the block
  // align and byte rate are recomputed to match: 24-bit stereo at 48000 Hz gives 6 and 288000.
  WAVEFORMATEX f = MakePcmFormat(c.rate, c.channels, c.source_bits == 8 ? 8 : 16);
  std::vector<uint8_t> pcm = MakePcm(f, 2.5);
  if (c.source_bits > 16) {
    pcm = Widened(pcm, c.source_bits / 8);
    f.wBitsPerSample = static_cast<uint16_t>(c.source_bits);
    f.nBlockAlign = static_cast<uint16_t>(c.source_bits / 8 * c.channels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  }
  const std::string out = dir + "x.flac";
  int32_t block = 0;
  // The reported block is 16384 frames of the source: 65536 bytes for 16-bit stereo.
  ASSERT_EQ(EncodeWith(m.Record(), c.params, f, pcm, out, &block), 0);
  EXPECT_EQ(block, 16384 * f.nBlockAlign);
  // Only the requested file may be left in the folder.
  EXPECT_EQ(Listing(), std::vector<std::string>{"x.flac"});
  ASSERT_FALSE(LoadedModule::frequency_calls.empty());
  // The last frequency call the module made must pair the source rate with itself.
  EXPECT_EQ(LoadedModule::frequency_calls.back(), std::make_pair(c.rate, c.rate));

  int status = -1;
  // `flac -t` checks the whole stream; its output is shown only when the status is not 0.
  const std::string test = RunProgram("flac -t -s " + ShellQuote(out) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << test;
  EXPECT_EQ(Ffprobe("-show_entries stream=codec_name,sample_rate,channels,bits_per_raw_sample -of csv=p=0", out),
            "flac," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "," + std::to_string(c.bits) + "\n");
  // The comparison uses the PCM that was actually fed in, widened when the case asks for it, so
  // its pad bytes decide how samples round.
  const std::vector<int32_t> expected = Expected(pcm, c.source_bits, c.bits);
  const std::vector<int32_t> decoded = DecodedSamples(out, c.bits);
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);
}

// The rows cover: 16 bits kept, 16 into 24 by shifting, 8 into 16, 24 kept, 24 rounded to 16, and
// 32 rounded to 24.
const FileCase kFileCases[] = {
    {"l:5 b:16", 48000, 2, 16, 16},
    {"l:0 b:16", 44100, 1, 16, 16},
    {"l:8 b:24", 32000, 2, 16, 24},  // 16-bit input in a 24-bit file
    {"l:5 b:16", 22050, 1, 8, 16},   // 8-bit input
    {"l:5 b:24", 48000, 2, 24, 24},  // 24-bit input kept
    {"l:1 b:16", 48000, 2, 24, 16},  // 24-bit input rounded to 16 bits
    {"l:5 b:24", 48000, 2, 32, 24},  // the decoder's 32-bit samples rounded to 24 bits
};

INSTANTIATE_TEST_SUITE_P(Table, FlanorFile, ::testing::ValuesIn(kFileCases));

// ---- Failures and notes ------------------------------------------------------------

std::string g_warned;

// Host services are installed through the module's export, with a warning callback that appends to
// g_warned and reads null text as empty. Each case runs loud and quiet: quiet must warn nothing,
// and loud must warn with a text that starts with the note.
TEST_F(Flanor, FailuresLeaveNothingAndAreExplained) {
  auto set_host = m.Lib().Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES);
  ASSERT_NE(set_host, nullptr);
  FxHostServices services{FX_HOST_SERVICES_VERSION, nullptr, nullptr, nullptr,
                          [](int32_t, const char *text) { g_warned += text ? text : ""; }};
  set_host(&services);
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(f, 1.0);
  struct {
    const char *params, *out;
    WAVEFORMATEX source;
    int32_t result;
    const char *note;
  } cases[] = {
      {"b:16", "missing/x.flac", f, 8, "FLAC encoder: cannot create the file: No such file or directory\n"},
      {"b:16", "x.flac", MakePcmFormat(44100, 2, 12), 10, "FLAC encoder: the input is not 8-, 16-, 24- or 32-bit"},
      {"b:24", "x.flac", f, 0,
       "The input has 16-bit samples: the 24-bit FLAC file holds them unchanged, without further precision.\n"},
  };
  for (const auto &c : cases) {
    for (int32_t quiet : {0, 1}) {
      SCOPED_TRACE(c.out + std::string(quiet ? " quiet" : ""));
      // The file left by a case that succeeded is removed, so that Listing counts only this run.
      std::remove((dir + "x.flac").c_str());
      m->SetQuiet(quiet);
      g_warned.clear();
      EXPECT_EQ(EncodeWith(m.Record(), c.params, c.source, pcm, dir + c.out), c.result);
      // A file remains only when the encode returns 0: a failure leaves nothing behind. The third
      // case still succeeds while it warns.
      EXPECT_EQ(Listing().size(), c.result == 0 ? 1u : 0u);
      // `rfind(note, 0) == 0` is a prefix test: text may follow the note.
      if (quiet)
        EXPECT_EQ(g_warned, "");
      else
        EXPECT_EQ(g_warned.rfind(c.note, 0), 0u) << g_warned;
    }
  }
  // Quiet is reset, and the host pointer is cleared before the local `services` goes out of scope.
  m->SetQuiet(0);
  set_host(nullptr);
}

TEST_F(Flanor, AbandonedOutputLeavesNoFile) {
  ExpectAbandonedOutputsRemoved("l:5", MakePcmFormat(48000, 2, 16), "a.flac", "b.flac");
}

}  // namespace
