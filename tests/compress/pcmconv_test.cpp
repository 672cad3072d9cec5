#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ferrox/pcmconv.h"
#include "signal.h"

using namespace fx::pcmconv;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a whole stream through a prepared converter in pieces of `piece`
// bytes, then flushes.
Bytes RunStream(AcmConverter &c, const Bytes &in, size_t piece) {
  Bytes out;
  std::vector<uint8_t> buf(static_cast<size_t>(c.MaxOutputBytes(static_cast<int32_t>(piece))));
  for (size_t at = 0; at < in.size(); at += piece) {
    const int32_t n = static_cast<int32_t>(std::min(piece, in.size() - at));
    const int32_t got = c.Convert(in.data() + at, n, buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_GE(got, 0);
    if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  const int32_t got = c.Flush(buf.data(), static_cast<int32_t>(buf.size()));
  EXPECT_GE(got, 0);
  if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got);
  return out;
}

std::vector<WAVEFORMATEX> AllFormats() {
  std::vector<WAVEFORMATEX> all;
  for (int32_t rate : kAcmRates)
    for (int bits : {8, 16})
      for (int channels : {1, 2}) all.push_back(MakePcmFormat(rate, channels, bits));
  return all;
}

// Every pair of offered formats (9 rates x 2 sizes x 2 channel counts on
// each side): the output is the source signal at the target's rate, size and
// channel count, and its length is the source's duration.
TEST(AcmConverter, EveryFormatPairMatchesTheAnalyticSignal) {
  const auto formats = AllFormats();
  double worst_ratio = 0;
  for (const WAVEFORMATEX &src : formats) {
    const int32_t frames = static_cast<int32_t>(src.nSamplesPerSec / 5);  // 0.2 s
    const Bytes in = fx::compress::test::Make(src, frames);
    for (const WAVEFORMATEX &dst : formats) {
      SCOPED_TRACE(fx::compress::test::Name(src) + " -> " + fx::compress::test::Name(dst));
      AcmConverter c;
      ASSERT_TRUE(c.Prepare(src, dst));
      const Bytes out = RunStream(c, in, 8192);
      ASSERT_EQ(out.size() % dst.nBlockAlign, 0u);
      const double expected_frames =
          static_cast<double>(frames) * dst.nSamplesPerSec / src.nSamplesPerSec;
      const double got_frames = static_cast<double>(out.size() / dst.nBlockAlign);
      EXPECT_LE(std::fabs(got_frames - expected_frames), 1.0);
      const double err = fx::compress::test::MaxError(out, dst, src.nChannels, 64);
      const double tol = fx::compress::test::Tolerance(src, dst);
      EXPECT_LE(err, tol);
      worst_ratio = std::max(worst_ratio, err / tol);
    }
  }
  RecordProperty("worst_error_to_tolerance", std::to_string(worst_ratio));
}

// Pieces of any size give the same bytes as one piece: nothing is lost or
// repeated where pieces meet, partial frames are held back.
TEST(AcmConverter, PieceBoundariesDoNotChangeTheOutput) {
  const struct {
    WAVEFORMATEX src, dst;
  } cases[] = {
      {MakePcmFormat(48000, 2, 16), MakePcmFormat(44100, 2, 16)},
      {MakePcmFormat(44100, 2, 16), MakePcmFormat(22050, 1, 8)},
      {MakePcmFormat(8000, 1, 8), MakePcmFormat(48000, 2, 16)},
      {MakePcmFormat(11025, 2, 8), MakePcmFormat(32000, 1, 16)},
      {MakePcmFormat(44100, 2, 16), MakePcmFormat(44100, 2, 16)},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(fx::compress::test::Name(k.src) + " -> " + fx::compress::test::Name(k.dst));
    const Bytes in = fx::compress::test::Make(k.src, static_cast<int32_t>(k.src.nSamplesPerSec) / 3);
    AcmConverter whole, pieces, odd;
    ASSERT_TRUE(whole.Prepare(k.src, k.dst));
    ASSERT_TRUE(pieces.Prepare(k.src, k.dst));
    ASSERT_TRUE(odd.Prepare(k.src, k.dst));
    const Bytes a = RunStream(whole, in, in.size());
    EXPECT_EQ(RunStream(pieces, in, 8192), a);
    EXPECT_EQ(RunStream(odd, in, 1001), a);
  }
}

TEST(AcmConverter, SameFormatIsACopy) {
  const WAVEFORMATEX f = MakePcmFormat(22050, 1, 16);
  AcmConverter c;
  ASSERT_TRUE(c.Prepare(f, f));
  EXPECT_TRUE(c.IsPassThrough());
  const Bytes in = fx::compress::test::Make(f, 5000);
  EXPECT_EQ(RunStream(c, in, 777), in);
}

// 32-bit sources (what the decoder hands over for wide outputs) to 24-bit
// and float targets keep their precision: at equal rates the error stays
// within a step of the target; with resampling within the filter's ripple.
// Pieces that split the 8-byte frames change nothing.
TEST(AcmConverter, WideFormatsKeepTheirPrecision) {
  const WAVEFORMATEX s32 = MakePcmFormat(48000, 2, 32), f32 = MakePcmFormat(48000, 2, 32, 3);
  const struct {
    WAVEFORMATEX src, dst;
  } cases[] = {
      {s32, MakePcmFormat(48000, 2, 24)},                 // packed, no resampler
      {s32, f32},                                         // converted
      {f32, MakePcmFormat(48000, 2, 24)},
      {MakePcmFormat(44100, 2, 32), MakePcmFormat(48000, 1, 24)},
      {MakePcmFormat(44100, 2, 16), MakePcmFormat(48000, 2, 32, 3)},
      {s32, MakePcmFormat(48000, 2, 16)},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(fx::compress::test::Name(k.src) + " -> " + fx::compress::test::Name(k.dst));
    const int32_t frames = static_cast<int32_t>(k.src.nSamplesPerSec) / 4;
    const Bytes in = fx::compress::test::Make(k.src, frames);
    AcmConverter whole, odd;
    ASSERT_TRUE(whole.Prepare(k.src, k.dst));
    ASSERT_TRUE(odd.Prepare(k.src, k.dst));
    EXPECT_FALSE(whole.IsPassThrough());
    const Bytes out = RunStream(whole, in, 8192);
    EXPECT_EQ(RunStream(odd, in, 1001), out);
    ASSERT_EQ(out.size() % k.dst.nBlockAlign, 0u);
    EXPECT_NEAR(static_cast<double>(out.size() / k.dst.nBlockAlign),
                static_cast<double>(frames) * k.dst.nSamplesPerSec / k.src.nSamplesPerSec, 1.0);
    EXPECT_LE(fx::compress::test::MaxError(out, k.dst, k.src.nChannels, 64),
              fx::compress::test::Tolerance(k.src, k.dst));
  }
}

// Prepare accepts only integer PCM with 8/16/32 bits or 32-bit float (and
// 24 bits as a target), 1/2 channels and the offered rates; the conversion
// check says the same.
TEST(AcmConverter, PrepareRejectsFormatsTheDriverDoesNotOffer) {
  const WAVEFORMATEX good = MakePcmFormat(44100, 2, 16);
  auto with = [](WAVEFORMATEX f, auto change) {
    change(f);
    return f;
  };
  const struct {
    const char *what;
    WAVEFORMATEX f;
  } bad[] = {
      {"64 bit", MakePcmFormat(44100, 2, 64)},
      {"64-bit float", MakePcmFormat(44100, 2, 64, 3)},
      {"3 channels", MakePcmFormat(44100, 3, 16)},
      {"0 channels", MakePcmFormat(44100, 0, 16)},
      {"96000 Hz", MakePcmFormat(96000, 2, 16)},
      {"44000 Hz", MakePcmFormat(44000, 2, 16)},
      {"0 Hz", MakePcmFormat(0, 2, 16)},
      {"float", with(MakePcmFormat(44100, 2, 16), [](WAVEFORMATEX &f) { f.wFormatTag = 3; })},
      {"extensible", with(good, [](WAVEFORMATEX &f) { f.wFormatTag = 0xFFFE; })},
      {"byte rate", with(good, [](WAVEFORMATEX &f) { f.nAvgBytesPerSec = 1000; })},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.what);
    AcmConverter c;
    EXPECT_FALSE(c.Prepare(b.f, good));
    EXPECT_FALSE(c.Prepare(good, b.f));
    EXPECT_FALSE(c.IsOpen());
    EXPECT_FALSE(CanConvertPcm(b.f, good));
    EXPECT_FALSE(CanConvertPcm(good, b.f));
    EXPECT_FALSE(IsAcmPcmFormat(b.f));
  }
  EXPECT_TRUE(CanConvertPcm(good, MakePcmFormat(8000, 1, 8)));
  // 24-bit PCM is written but not taken: swresample has no packed 24-bit
  // samples, and the decoder hands over 32 bits.
  const WAVEFORMATEX s24 = MakePcmFormat(44100, 2, 24);
  EXPECT_TRUE(CanConvertPcm(good, s24));
  EXPECT_FALSE(CanConvertPcm(s24, good));
  // A source must be self-consistent; a target is looked up by tag, rate,
  // channels and byte rate and replaced by the found format.
  WAVEFORMATEX odd_align = good;
  odd_align.nBlockAlign = 3;
  EXPECT_FALSE(CanConvertPcm(odd_align, good));
  AcmConverter c;
  ASSERT_TRUE(c.Prepare(good, odd_align));
  EXPECT_EQ(c.TargetFormat().nBlockAlign, 4);
  EXPECT_EQ(c.TargetFormat().wBitsPerSample, 16);
}

TEST(AcmConverter, OpenFallsBackTo44100StereoSource) {
  const WAVEFORMATEX target = MakePcmFormat(22050, 1, 8);
  int32_t flag = 0;
  auto c = bOpenACM(target, MakePcmFormat(44100, 1, 16), &flag);
  ASSERT_TRUE(c);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(c->SourceFormat().nChannels, 1);

  c = bOpenACM(target, MakePcmFormat(96000, 2, 24), &flag);
  ASSERT_TRUE(c);
  EXPECT_EQ(flag, 1);
  const WAVEFORMATEX cd = MakePcmFormat(44100, 2, 16);
  EXPECT_EQ(std::memcmp(&c->SourceFormat(), &cd, sizeof cd), 0);

  flag = 0;
  EXPECT_FALSE(bOpenACM(MakePcmFormat(96000, 2, 16), cd, &flag));
  EXPECT_EQ(flag, 1);
}

TEST(AcmConverter, MisuseFailsCleanly) {
  const WAVEFORMATEX src = MakePcmFormat(48000, 2, 16), dst = MakePcmFormat(8000, 1, 16);
  uint8_t out[64 * 1024];
  const Bytes in = fx::compress::test::Make(src, 2048);
  AcmConverter c;
  EXPECT_EQ(c.Convert(in.data(), 100, out, sizeof out), -1);  // not prepared
  EXPECT_EQ(c.Flush(out, sizeof out), -1);
  ASSERT_TRUE(c.Prepare(src, dst));
  EXPECT_EQ(c.Convert(nullptr, 100, out, sizeof out), -1);
  EXPECT_EQ(c.Convert(in.data(), -1, out, sizeof out), -1);
  EXPECT_EQ(c.Convert(in.data(), static_cast<int32_t>(in.size()), out, 8), -1);  // too little room
  EXPECT_EQ(c.Convert(in.data(), 0, out, sizeof out), 0);
  EXPECT_EQ(c.Convert(in.data(), 3, out, sizeof out), 0);  // part of a frame is held back
  EXPECT_EQ(c.Convert(nullptr, 0, out, sizeof out), 0);
  EXPECT_GE(c.Convert(in.data() + 3, 1, out, sizeof out), 0);
  EXPECT_GE(c.Convert(in.data(), 4096, out, sizeof out), 0);
  EXPECT_GE(c.Flush(out, sizeof out), 0);
  EXPECT_EQ(c.Flush(out, sizeof out), 0);  // only the first flush yields
  EXPECT_EQ(c.Convert(in.data(), 4096, out, sizeof out), -1);  // stream ended
  c.Close();
  c.Close();
  EXPECT_FALSE(c.IsOpen());
}

}  // namespace
