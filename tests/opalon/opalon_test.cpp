// Opalon loaded as the engine loads it: parameter strings, descriptions,
// presets and the settings panel; Ogg Opus files written through its record
// and checked with opusinfo, ffprobe and libavcodec's decoder: 48 kHz, the
// source's length within one 20 ms frame (the pre-skip and end trim are
// right), the signal in place and the bit rate asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ferrox/test/compress_cases.h"
#include "ferrox/test/compress_module.h"
#include "ferrox/test/decode.h"
#include "ferrox/test/fake_panel.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

using namespace fx::test;
namespace fs = std::filesystem;

namespace {

constexpr int kFrame = 960;  // one 20 ms Opus frame at 48 kHz

class Opalon : public ModuleTest {
 protected:
  Opalon() : ModuleTest("Opalon") {}
};

// ---- Parameter strings ----------------------------------------------------------

const ParseCase kParseCases[] = {
    {"", "b:128 v:0", "Opus VBR: 128 kbit/s, 48000 Hz"},
    {"b:32", "b:32 v:0", "Opus VBR: 32 kbit/s, 48000 Hz"},
    {"V:1 B:100", "b:100 v:1", "Opus constrained VBR: 100 kbit/s, 48000 Hz"},
    {"\"b:512\" v:2", "b:512 v:2", "Opus CBR: 512 kbit/s, 48000 Hz"},
    {"b:31", nullptr, nullptr},
    {"b:513", nullptr, nullptr},
    {"v:3", nullptr, nullptr},
    {"v:-1", nullptr, nullptr},
    {"f:48000", nullptr, nullptr},
    {"c:1", nullptr, nullptr},
    {"b:", nullptr, nullptr},
};

// The table shows the accepted range: b from 32 to 512 and v from 0 to 2, keys in either case,
// quotes around a pair dropped, and b and v written back in that order in every accepted row; an
// empty string gives the defaults, while f, c and an empty value are refused.
class OpalonParse : public Opalon, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(OpalonParse, AcceptsOrRefusesAndWritesBack) { ExpectParse(m.Record(), GetParam(), 8); }

INSTANTIATE_TEST_SUITE_P(Table, OpalonParse, ::testing::ValuesIn(kParseCases));

TEST_F(Opalon, DefaultsAndPresets) {
  EncoderSettings *s = nullptr;
  // GetDefault allocates settings that the caller hands back to FreeSettings; the defaults match
  // what the empty parameter string gives.
  m->GetDefault(&s);
  EXPECT_EQ(ParamStringOf(m.Record(), s), "b:128 v:0");
  m->FreeSettings(&s);
  // The two pairs checked are the 32 kbit/s VBR and 512 kbit/s CBR presets, the two ends of the
  // accepted bit-rate range.
  ExpectPresets(m.Record(), 45, {"b:32 v:0", "32Kbit_VBR"}, {"b:512 v:2", "512Kbit_CBR"});
}

TEST_F(Opalon, PanelShowsAndReadsTheSettings) {
  FakePanel panel;
  m->GuiInit(&panel.controls);
  EXPECT_EQ(panel.label(1).text, "Compression:");
  EXPECT_EQ(panel.list(1).items.size(), 3u);
  EXPECT_EQ(panel.list(1).selection, 0);
  EXPECT_EQ(panel.label(2).text, "Bitrate:");
  ASSERT_EQ(panel.list(2).items.size(), 15u);
  EXPECT_EQ(panel.list(2).items[panel.list(2).selection], "128 kbit/s");
  // The sample-rate and channel lists each hold one entry and are disabled, since every
  // description says 48000 Hz and the output keeps the source's channels.
  EXPECT_EQ(panel.list(3).items, std::vector<std::string>{"48000 Hz"});
  EXPECT_EQ(panel.list(3).enabled, 0);
  EXPECT_EQ(panel.list(4).items, std::vector<std::string>{"As the source"});
  EXPECT_EQ(panel.list(4).enabled, 0);

  // A bit rate the list lacks shows no selection and survives GuiGet.
  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  ASSERT_EQ(m->Parse("b:100 v:2", &s, &changed), 1);
  m->GuiSet(&panel.controls, s);
  m->FreeSettings(&s);
  // v:2 selects the third compression entry, so the list index is the v value; 100 kbit/s is not
  // among the 15 bit rates, so that list shows no selection.
  EXPECT_EQ(panel.list(1).selection, 2);
  EXPECT_EQ(panel.list(2).selection, -1);
  m->GuiGet(&panel.controls, &s);
  EXPECT_EQ(ParamStringOf(m.Record(), s), "b:100 v:2");
  m->FreeSettings(&s);
  // Index 1 of the compression list and index 0 of the bit-rate list read back as v:1 and b:32, so
  // the bit-rate list starts at the lowest accepted rate.
  panel.list(1).selection = 1;
  panel.list(2).selection = 0;
  m->GuiGet(&panel.controls, &s);
  EXPECT_EQ(ParamStringOf(m.Record(), s), "b:32 v:1");
  m->FreeSettings(&s);
}

// ---- Files ---------------------------------------------------------------------------

// The pre-skip of the file's OpusHead packet.
int PreSkip(const std::string &path) {
  const Bytes bytes = ReadFile(path);
  // Finds the first OpusHead magic; the end pointer at +8 leaves out the literal's terminating
  // zero.
  const auto at = std::search(bytes.begin(), bytes.end(), "OpusHead", "OpusHead" + 8);
  // Gives -1 when the magic is missing or the file ends before the 16-bit pre-skip field.
  if (at == bytes.end() || bytes.end() - at < 12) return -1;
  // In the OpusHead layout byte 8 is the version, byte 9 the channel count and bytes 10 and 11 the
  // little-endian pre-skip, so 0x38 then 0x01 gives 312.
  return at[10] | at[11] << 8;
}

// One file row: the parameter string, the PCM format fed to the encoder, and the CBR rate to
// check.
struct FileCase {
  const char *params;
  int rate, channels, bits;
  int cbr_kbps;  // the bit rate a CBR file must have, 0 for VBR
};

// Lets gtest name a failing row by its parameters and source format instead of its raw bytes.
void PrintTo(const FileCase &c, std::ostream *os) {
  *os << '"' << c.params << "\" from " << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bit";
}

class OpalonFile : public Opalon, public ::testing::WithParamInterface<FileCase> {};

TEST_P(OpalonFile, PlaysTheSourceAt48kHz) {
  const FileCase &c = GetParam();
  const double seconds = 3.1;
  const WAVEFORMATEX f = MakePcmFormat(c.rate, c.channels, c.bits);
  const std::string out = dir + "x.opus";
  // EncodeWith must return 0, and the run must leave only x.opus in the output folder.
  ASSERT_EQ(EncodeWith(m.Record(), c.params, f, MakePcm(f, seconds), out), 0);
  EXPECT_EQ(Listing(), std::vector<std::string>{"x.opus"});
  ASSERT_FALSE(LoadedModule::frequency_calls.empty());
  // The last recorded frequency call converts from the source rate to 48000, even for sources
  // already at 48 kHz.
  EXPECT_EQ(LoadedModule::frequency_calls.back(), std::make_pair(c.rate, 48000));

  int status = -1;
  // opusinfo's exit status checks the stream's structure; its output is printed on failure.
  const std::string info = RunProgram("opusinfo " + ShellQuote(out) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_EQ(Ffprobe("-show_entries stream=codec_name,sample_rate,channels -of csv=p=0", out),
            "opus,48000," + std::to_string(c.channels) + "\n");
  EXPECT_GE(PreSkip(out), 312);  // the encoder's look-ahead at least

  const Decoded d = Decode(out);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.channels, c.channels);
  // Source sample frames are the PCM bytes over nBlockAlign, scaled to 48 kHz: 3.1 s at 44100 Hz
  // is 136710 frames, which becomes 148800.
  const double source_frames = double(MakePcm(f, seconds).size() / f.nBlockAlign) * 48000 / c.rate;
  EXPECT_NEAR(double(d.Frames()), source_frames, kFrame);
  int lag = -1;
  // Channel 0 of the decode is matched against the mono or left source signal; both the best
  // correlation and its lag are checked.
  EXPECT_GT(BestCorrelation(d, 0, c.channels == 1 ? SignalMono : SignalLeft, kFrame, &lag), 0.9);
  EXPECT_LE(lag, 48);  // in place within a millisecond
  if (c.cbr_kbps != 0) {
    // The bit rate comes from the whole file size, so Ogg pages and headers count too and must fit
    // in the 10 % margin: at 64 kbit/s, 3.1 s is about 24800 bytes and anything from 57.6 to 70.4
    // kbit/s passes.
    const double kbps = double(fs::file_size(out)) * 8 / seconds / 1000;
    EXPECT_NEAR(kbps, c.cbr_kbps, c.cbr_kbps * 0.1);
  }
}

// Rows cover a native 48 kHz source, resampled 44100, 22050 and 32000 Hz sources, 8-bit mono, all
// three v modes and both ends of the bit-rate range; a string without v encodes VBR.
const FileCase kFileCases[] = {
    {"b:128 v:0", 48000, 2, 16, 0},
    {"b:64 v:2", 44100, 2, 16, 64},  // resampled
    {"b:32 v:1", 22050, 1, 8, 0},    // 8-bit mono, resampled
    {"b:512 v:2", 48000, 2, 16, 512},
    {"b:96", 32000, 2, 16, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, OpalonFile, ::testing::ValuesIn(kFileCases));

// ---- Failures ------------------------------------------------------------------------

TEST_F(Opalon, FailuresLeaveNothing) {
  const WAVEFORMATEX f = MakePcmFormat(48000, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(f, 1.0);
  // An output in a folder that does not exist and a three-channel source fail with different
  // nonzero codes, and neither leaves a file behind.
  EXPECT_EQ(EncodeWith(m.Record(), "b:96", f, pcm, dir + "missing/x.opus"), 8);
  EXPECT_EQ(EncodeWith(m.Record(), "b:96", MakePcmFormat(48000, 3, 16), pcm, dir + "x.opus"), 10);
  EXPECT_TRUE(Listing().empty());

  ExpectAbandonedOutputsRemoved("b:96", f, "a.opus", "b.opus");
}

}  // namespace
