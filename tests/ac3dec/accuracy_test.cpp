// The core's output against libavcodec's AC-3 decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "ac3_test_util.h"

using namespace fx::ac3;
using namespace fx::ac3::test;

namespace {

// The name is appended to FX_FIXTURES_DIR with no separator added, so that directory must end in
// one.
std::string Fixture(const std::string &name) { return std::string(FX_FIXTURES_DIR) + "ac3/" + name; }

// Per-slot SNR of the core against libavcodec's output halved.
std::vector<double> CompareWithLibav(const Bytes &stream, int *ourFrames, int *refFrames) {
  CoreOutput ours = DecodeCore(stream);
  EXPECT_EQ(ours.openResult, 0);
  EXPECT_EQ(ours.broken, 0);
  // The core's first-frame acmod and lfeon make libavcodec's channels land in the core's slot
  // order.
  RefOutput ref = DecodeLibav(stream, ours.info.acmod, ours.info.lfeon);
  *ourFrames = ours.frames;
  *refFrames = ref.frames;
  std::vector<double> snr;
  for (size_t c = 0; c < ours.slots.size(); ++c) {
    // A size mismatch is reported, but SnrDb still compares the common length.
    EXPECT_EQ(ours.slots[c].size(), ref.slots[c].size()) << "slot " << c;
    // SnrDb compares the core's samples against libavcodec's multiplied by 0.5, the same halving
    // the gain tests apply when they double the core's output to libavcodec's full scale.
    snr.push_back(SnrDb(ours.slots[c], ref.slots[c], 0.5));
  }
  return snr;
}

std::string Row(const std::string &name, const std::vector<double> &snr) {
  std::string s = name + ":";
  char buf[32];
  // The minimum starts at 1e9, so an empty list prints min 1e9.
  double worst = 1e9;
  for (double v : snr) {
    std::snprintf(buf, sizeof buf, " %.1f", v);
    s += buf;
    worst = std::min(worst, v);
  }
  std::snprintf(buf, sizeof buf, "  (min %.1f dB)", worst);
  return s + buf;
}

class NoDitherFixture : public ::testing::TestWithParam<const char *> {};

TEST_P(NoDitherFixture, MatchesLibavcodecTo80Db) {
  const Bytes stream = ReadFile(Fixture(GetParam()));
  int ours = 0, ref = 0;
  const std::vector<double> snr = CompareWithLibav(stream, &ours, &ref);
  std::printf("SNR %s\n", Row(GetParam(), snr).c_str());
  // Equal frame counts show that neither decoder skipped or added frames.
  EXPECT_EQ(ours, ref);
  for (size_t c = 0; c < snr.size(); ++c) EXPECT_GE(snr[c], 80.0) << "slot " << c;
}

// The third argument turns each file name into a test name by replacing every non-alphanumeric
// character, e.g. "mono48_96k.nodither.ac3" becomes "mono48_96k_nodither_ac3".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, NoDitherFixture,
    ::testing::Values("mono48_96k.nodither.ac3", "stereo48_192k.nodither.ac3",
                      "stereo44_128k.nodither.ac3", "stereo32_64k.nodither.ac3",
                      "stereo48_96k_cpl.nodither.ac3", "stereo48_nomat.nodither.ac3",
                      "c21_48_192k.nodither.ac3", "c30_48_256k.nodither.ac3",
                      "c30b_48_192k.nodither.ac3", "c31_48_256k.nodither.ac3",
                      "c40_48_256k.nodither.ac3", "c41_48_384k.nodither.ac3",
                      "quad_44_192k_cpl.nodither.ac3", "c50_48_384k.nodither.ac3",
                      "c51_48_448k.nodither.ac3", "c51_44_384k.nodither.ac3",
                      "c51_32_320k.nodither.ac3", "c51_48_192k_cpl.nodither.ac3",
                      "c51_48_448k_xbsi.nodither.ac3", "dualmono48.nodither.ac3",
                      "stereo48_syntax.nodither.ac3", "c51_48_syntax.nodither.ac3",
                      "stereo48_192k.blksw.nodither.ac3", "c30_48_256k.blksw.nodither.ac3",
                      "quad_44_192k_cpl.blksw.nodither.ac3", "c51_48_192k_cpl.blksw.nodither.ac3",
                      "c51_48_448k.blksw.nodither.ac3"),
    [](const ::testing::TestParamInfo<const char *> &info) {
      std::string n = info.param;
      for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Streams made by libavcodec's encoder for every layout it writes (all but
// 2/2 + LFE, which it does not offer), the three
// sample rates, coupling and rematrixing on and off, low and high bit rates;
// their dither flags are cleared so the two decoders must agree.
struct MadeCase {
  const char *name;
  EncodeRequest req;
};


TEST(MadeStreams, MatchLibavcodecTo80Db) {
  // Request's defaults give 0.25 s per stream, coupling at the encoder's choice (-1) unless a
  // fifth argument is given, and rematrixing on unless a sixth is.
  const MadeCase cases[] = {
      {"1/0 48k 96k", Request(1, 0, 48000, 96)},
      {"1/0+LFE 44.1k 128k", Request(1, 1, 44100, 128)},
      {"1/0 32k 32k low", Request(1, 0, 32000, 32)},
      {"2/0 48k 192k", Request(2, 0, 48000, 192)},
      {"2/0 48k 96k coupling", Request(2, 0, 48000, 96, 1)},
      {"2/0 48k 320k no coupling no remat", Request(2, 0, 48000, 320, 0, 0)},
      {"2/0 44.1k 128k no remat", Request(2, 0, 44100, 128, 0, 0)},
      {"2/0+LFE 32k 96k coupling", Request(2, 1, 32000, 96, 1)},
      {"2/0+LFE 48k 640k", Request(2, 1, 48000, 640, 0)},
      {"3/0 48k 256k", Request(3, 0, 48000, 256)},
      {"3/0+LFE 44.1k 224k coupling", Request(3, 1, 44100, 224, 1)},
      {"2/1 48k 192k", Request(4, 0, 48000, 192)},
      {"2/1+LFE 32k 160k", Request(4, 1, 32000, 160)},
      {"3/1 48k 256k coupling", Request(5, 0, 48000, 256, 1)},
      {"3/1+LFE 44.1k 320k", Request(5, 1, 44100, 320, 0)},
      {"2/2 48k 256k", Request(6, 0, 48000, 256, 0)},
      {"2/2 44.1k 192k coupling", Request(6, 0, 44100, 192, 1)},  // no 2/2 + LFE in the encoder
      {"3/2 44.1k 384k", Request(7, 0, 44100, 384, 0)},
      {"3/2+LFE 48k 448k", Request(7, 1, 48000, 448, 0)},
      {"3/2+LFE 32k 192k coupling", Request(7, 1, 32000, 192, 1)},
      {"3/2+LFE 48k 640k", Request(7, 1, 48000, 640)},
  };
  for (const MadeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Dither is cleared because dithered blocks get noise from each decoder's own sequence, which
    // would keep the SNR far below 80 dB.
    const Bytes stream = ClearDither(Encode(c.req));
    int ours = 0, ref = 0;
    const std::vector<double> snr = CompareWithLibav(stream, &ours, &ref);
    std::printf("SNR %s\n", Row(c.name, snr).c_str());
    EXPECT_EQ(ours, ref);
    // The slot count must follow the layout, e.g. acmod 7 with LFE is 5 + 1 = 6 slots.
    EXPECT_EQ(snr.size(), static_cast<size_t>(c.req.nfchans() + c.req.lfeon));
    for (size_t ch = 0; ch < snr.size(); ++ch) EXPECT_GE(snr[ch], 80.0) << "slot " << ch;
  }
}

// Ordinary (dithered) streams: the frame counts match, and the difference to
// libavcodec is no larger than two independent dither sequences make it.
class DitheredFixture : public ::testing::TestWithParam<const char *> {};

TEST_P(DitheredFixture, DiffersOnlyByDitherNoise) {
  const Bytes stream = ReadFile(Fixture(GetParam()));
  const CoreOutput ours = DecodeCore(stream);
  ASSERT_EQ(ours.openResult, 0);
  EXPECT_EQ(ours.broken, 0);
  // The same stream with dither cleared, decoded by the core, so that ours minus this isolates the
  // dither the core adds.
  const CoreOutput undithered = DecodeCore(ClearDither(stream));
  const RefOutput ref = DecodeLibav(stream, ours.info.acmod, ours.info.lfeon);
  EXPECT_EQ(ours.frames, ref.frames);
  for (size_t c = 0; c < ours.slots.size(); ++c) {
    double diff = 0, dither = 0, signal = 0;
    ASSERT_EQ(ours.slots[c].size(), ref.slots[c].size());
    for (size_t n = 0; n < ours.slots[c].size(); ++n) {
      // The core's output against libavcodec's halved to the same scale.
      const double d = ours.slots[c][n] - 0.5 * ref.slots[c][n];
      const double e = ours.slots[c][n] - undithered.slots[c][n];
      diff += d * d;
      dither += e * e;
      signal += static_cast<double>(ours.slots[c][n]) * ours.slots[c][n];
    }
    // Two independent dither sequences of energy E differ by about 2E, so 4 x the core's dither
    // energy leaves margin, and 1e-8 x signal allows an error 80 dB below the signal where dither
    // is nearly absent.
    EXPECT_LE(diff, 4.0 * dither + 1e-8 * signal) << "slot " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DitheredFixture,
                         ::testing::Values("mono48_96k.ac3", "stereo48_96k_cpl.ac3",
                                           "c21_48_192k.ac3", "quad_44_192k_cpl.ac3",
                                           "c51_48_192k_cpl.ac3", "c51_32_320k.ac3"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // The same naming as for the undithered fixtures: each non-alphanumeric
                           // character becomes '_'.
                           std::string n = info.param;
                           for (char &ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
