// The core's output against libavcodec's AC-3 decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "ac3_test_util.h"

using namespace ac3test;

namespace {

std::string Fixture(const std::string &name) { return std::string(FX_FIXTURES_DIR) + "ac3/" + name; }

// Per-slot SNR of the core against libavcodec's output halved.
std::vector<double> CompareWithLibav(const Bytes &stream, int *ourFrames, int *refFrames) {
  CoreOutput ours = DecodeCore(stream);
  EXPECT_EQ(ours.openResult, 0);
  EXPECT_EQ(ours.broken, 0);
  RefOutput ref = DecodeLibav(stream, ours.info.acmod, ours.info.lfeon);
  *ourFrames = ours.frames;
  *refFrames = ref.frames;
  std::vector<double> snr;
  for (size_t c = 0; c < ours.slots.size(); ++c) {
    EXPECT_EQ(ours.slots[c].size(), ref.slots[c].size()) << "slot " << c;
    snr.push_back(SnrDb(ours.slots[c], ref.slots[c], 0.5));
  }
  return snr;
}

std::string Row(const std::string &name, const std::vector<double> &snr) {
  std::string s = name + ":";
  char buf[32];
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
  EXPECT_EQ(ours, ref);
  for (size_t c = 0; c < snr.size(); ++c) EXPECT_GE(snr[c], 80.0) << "slot " << c;
}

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

}  // namespace
