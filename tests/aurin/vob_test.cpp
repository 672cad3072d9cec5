// DVD program streams, read through the source layer: AC-3 substreams of
// private stream 1 chosen by v:N (or t:N), the stream list, and the length
// of a VOB.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/input_report.h"
#include "ferrox/test/ac3_frames.h"
#include "harness.h"

using namespace fx::aurin::test;

namespace {

// Collects the text of a null-terminated array of InfoLine pointers reached through the returned
// triple pointer, giving an empty vector when either outer level is null. Each entry is also
// checked to be a text line with a null reserved field; a failed check is recorded but the text is
// still taken, so the final comparison still shows what was listed.
std::vector<std::string> Lines(InfoLine ***list) {
  std::vector<std::string> out;
  if (list == nullptr || *list == nullptr) return out;
  for (InfoLine **l = *list; *l != nullptr; ++l) {
    EXPECT_EQ((*l)->kind, FX_INFOLINE_TEXT);
    EXPECT_EQ((*l)->reserved, nullptr);
    out.emplace_back((*l)->text);
  }
  return out;
}

const char *kStereo = "stereo48_192k.nodither.ac3";
const char *kSurround = "c51_48_syntax.nodither.ac3";  // 3/2 + LFE, sends a language code

// Frames of PCM (stereo samples) two buffers share from their start and from
// their end.
std::pair<size_t, size_t> CommonEnds(const Pcm &a, const Pcm &b) {
  // Counts equal samples from the front and then from the back, then halves both counts to get
  // stereo frames: 3073 matching samples give 1536 frames. The two counts can overlap when most of
  // the buffers agree.
  size_t head = 0, tail = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  while (tail < a.size() && tail < b.size() && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  return {head / 2, tail / 2};
}

// Each substream played from the VOB must match the same fixture decoded on its own. The
// oversized-packet pass only requires the damage to stay local.
TEST(AurinVob, TwoSubstreamsPlayLikeTheRawStreamsAndAreListed) {
  Plugin &p = Plugin::Get();
  const Pcm raw0 = p.PlayAll(Fixture(kStereo));
  const Pcm raw1 = p.PlayAll(Fixture(kSurround));
  ASSERT_GT(raw0.size(), 0u);
  ASSERT_GT(raw1.size(), 0u);
  // The same check runs on a plain layout and on one with an oversized packet, each written to its
  // own file.
  for (bool oversized : {false, true}) {
    SCOPED_TRACE(oversized ? "with an oversized packet" : "plain");
    VobLayout layout;
    layout.oversizedPacket = oversized;
    const std::string vob = TempPath(oversized ? "two_big.vob" : "two.vob");
    // Private stream 1 substreams 0x80 and 0x81, which the selectors v:0 and v:1 address.
    WriteFile(vob, MakeVob({{0x80, ReadFile(Fixture(kStereo))}, {0x81, ReadFile(Fixture(kSurround))}},
                            layout));
    // Both selectors reach 0x80 here: it is substream 0 and also the first stream present.
    for (const char *choice : {"v:0", "t:0"}) {
      const Pcm vob0 = p.PlayAll(vob, choice);
      EXPECT_EQ(p.capture.rate, 48000);
      if (!oversized) {
        EXPECT_EQ(FirstDifference(vob0, raw0), -1) << vob0.size() << " vs " << raw0.size();
        continue;
      }
      // The damaged packet's bytes are read as part of substream 0x80: the
      // frames they break come out as silence, everything before and after
      // as in the raw stream.
      const auto [head, tail] = CommonEnds(vob0, raw0);
      // At least one whole 1536-sample frame before the damage must decode exactly as in the raw
      // stream.
      EXPECT_GE(head, 1536u);
      // Intact frames at the head and tail together must cover all but three frames of the raw
      // stream, counted in stereo frames (raw0.size() / 2).
      EXPECT_GE(head + tail, raw0.size() / 2 - 3 * 1536) << head << " " << tail;
      // Any length difference is a whole number of 1536-sample frames, so damaged frames are
      // replaced whole rather than cut.
      EXPECT_EQ((vob0.size() - raw0.size()) / 2 % 1536, 0u);
      auto report = p.lib.Get<FxGetInputReportFn>(FX_EXPORT_INPUT_REPORT);
      // The input report exported by the library must count the frames the damaged packet broke.
      EXPECT_GT(report()->brokenFrames, 0);
    }
    // 0x81 is both substream 1 and the second stream present, so v:1 and t:1 must give the same
    // PCM.
    for (const char *choice : {"v:1", "t:1"}) {
      const Pcm vob1 = p.PlayAll(vob, choice);
      EXPECT_EQ(FirstDifference(vob1, raw1), -1) << vob1.size() << " vs " << raw1.size();
    }
  }

  // The stream list: one line per substream, with the language name.
  fx::ac3::Ac3StreamInfo info{};
  // Decoding the fixture with the reference decoder confirms that it really carries language code
  // 9, so the expected "English" line rests on the fixture and not on the plugin.
  ReferenceSlots(Fixture(kSurround), &info);
  ASSERT_EQ(info.langcod, 9);  // English
  // GetInfo is called between Init and Quit.
  p.in->Init();
  // Reads back two.vob from the plain pass of the loop above. Lines are numbered by substream, and
  // 0x80, which carries no language code, is listed as unknown.
  const auto lines = Lines(p.ex->GetInfo(TempPath("two.vob").c_str()));
  EXPECT_EQ(lines, (std::vector<std::string>{"[0] unknown (48 kHz, 2 channels)",
                                             "[1] English (48 kHz, 5 channels)"}));
  // A raw AC-3 file lists nothing, and the previous list is replaced.
  InfoLine ***list = p.ex->GetInfo(Fixture(kStereo).c_str());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(*list, nullptr);
  EXPECT_EQ((*list)[0], nullptr);
  p.in->Quit();
}

// With only 0x81 present, v:N selects by substream number (v:1), while t:N counts the streams
// actually present (t:0).
TEST(AurinVob, OnlySubstream81IsListedAsStreamOneAndPlaysWithIndexOne) {
  Plugin &p = Plugin::Get();
  const std::string vob = TempPath("only81.vob");
  WriteFile(vob, MakeVob({{0x81, ReadFile(Fixture(kStereo))}}));
  p.in->Init();
  EXPECT_EQ(Lines(p.ex->GetInfo(vob.c_str())), std::vector<std::string>{"[1] unknown (48 kHz, 2 channels)"});
  const Pcm raw = p.PlayAll(Fixture(kStereo));
  for (const char *choice : {"v:1", "t:0"}) {
    const Pcm played = p.PlayAll(vob, choice);
    EXPECT_EQ(FirstDifference(played, raw), -1) << choice;
  }
}

// ffmpeg's VOB of two AC-3 streams: 0x80 from a 448 kbit/s file of 2.016 s,
// 0x81 from a 192 kbit/s file of 1.984 s (or only the first).
std::string FfmpegVob(const std::string &name, bool second) {
  const std::string vob = TempPath(name);
  std::string cmd = "ffmpeg -nostdin -v error -y -f ac3 -i '" + Fixture("c51_48_448k.nodither.ac3") + "'";
  // Both inputs are mapped so that the second AC-3 file becomes a second stream in the VOB.
  if (second) cmd += " -f ac3 -i '" + Fixture(kStereo) + "' -map 0 -map 1";
  cmd += " -c:a copy -f vob '" + vob + "'";
  // std::system returns 0 only when the command ran and exited with status 0. A failure is
  // recorded, but the path is still returned.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return vob;
}

// SetParams picks v:0, yet GetFileInfo measures 0x81 when that substream is present. The title
// buffer and the pause state must be left as they were.
TEST(AurinVob, FileInfoMeasuresStreamOneWhateverTheIndexAndFallsBackWithoutIt) {
  // The length is the stream's running time, not the file at the audio bit rate.
  Plugin &p = Plugin::Get();
  p.in->Init();
  ASSERT_EQ(p.ex->SetParams("v:0"), 1);
  int32_t length = -1;
  char title[500] = "untouched";
  p.in->GetFileInfo(FfmpegVob("len.vob", true).c_str(), title, &length);
  // 1984 ms is the 1.984 s file. The 32 ms tolerance is one 1536-sample frame at 48 kHz.
  EXPECT_NEAR(length, 1984, 32);
  EXPECT_STREQ(title, "untouched");
  EXPECT_EQ(p.in->IsPaused(), 0);

  // Without substream 0x81 the configured stream is measured.
  p.in->GetFileInfo(FfmpegVob("len80.vob", false).c_str(), title, &length);
  // 2016 ms comes from the 2.016 s file behind 0x80.
  EXPECT_NEAR(length, 2016, 32);
}

// A selector that names an absent substream must fail the open with no PCM. The error detail lists
// the substreams that are present, by index.
TEST(AurinVob, AMissingSubstreamIsAnErrorNamingTheStreamsNotARawScan) {
  Plugin &p = Plugin::Get();
  const std::string two = TempPath("two_tracks.vob"), one = TempPath("one_track.vob");
  WriteFile(two, MakeVob({{0x80, ReadFile(Fixture(kStereo))}, {0x81, ReadFile(Fixture(kSurround))}}));
  WriteFile(one, MakeVob({{0x80, ReadFile(Fixture(kStereo))}}));
  struct Case {
    std::string path;
    const char *params;
    const char *detail;
  } cases[] = {
      {two, "v:2", "no AC-3 stream 2 in this VOB; it holds AC-3 streams 0, 1"},
      {one, "v:1", "no AC-3 stream 1 in this VOB; it holds AC-3 streams 0"},
  };
  auto report = p.lib.Get<FxGetInputReportFn>(FX_EXPORT_INPUT_REPORT);
  ASSERT_NE(report, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params);
    int32_t r = -1;
    const Pcm got = p.PlayAll(c.path, c.params, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(p.in->IsPaused(), 7);  // the engine's "cannot open source file", with the detail
    EXPECT_TRUE(got.empty());
    EXPECT_STREQ(report()->errorDetail, c.detail);
  }
}

TEST(AurinVob, StreamSummaryOfEachStreamAndOfARawFile) {
  Plugin &p = Plugin::Get();
  const std::string two = TempPath("summary.vob");
  WriteFile(two, MakeVob({{0x80, ReadFile(Fixture(kStereo))}, {0x81, ReadFile(Fixture(kSurround))}}));
  auto summary = p.lib.Get<FxGetStreamSummaryFn>(FX_EXPORT_STREAM_SUMMARY);
  ASSERT_NE(summary, nullptr);
  struct Case {
    std::string path;
    int index;
    int32_t rate, kbps, mask, langcod, frames;
    const char *layout;
  } cases[] = {
      {two, 0, 48000, 192, 0x03, 0, 63, "2/0 (2.0)"},
      {two, 1, 48000, 0, 0x3F, 9, 0, "3/2 + LFE (5.1)"},
      {Fixture(kStereo), 5, 48000, 192, 0x03, 0, 63, "2/0 (2.0)"},
  };
  // VOB substreams report their index as the track number. The raw file reports -1, and the index
  // 5 passed with it still succeeds.
  const int32_t tracks[] = {0, 1, -1};
  fx::ac3::Ac3StreamInfo surround{};
  // The number of frames is the first channel's decoded samples divided by 1536 samples per frame.
  const size_t surroundFrames = ReferenceSlots(Fixture(kSurround), &surround)[0].size() / 1536;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Case &c = cases[i];
    SCOPED_TRACE(c.path + " " + std::to_string(c.index));
    // A kbps of 0 marks the surround case, whose bit rate and frame count come from the reference
    // decode instead of the table.
    if (c.kbps == 0) {
      c.kbps = surround.bitRateKbps;
      c.frames = static_cast<int32_t>(surroundFrames);
    }
    FxStreamSummary s{};
    // The caller sets the record version before the call, and the call must leave it unchanged.
    s.version = FX_STREAM_SUMMARY_VERSION;
    ASSERT_EQ(summary(c.path.c_str(), c.index, &s), 1);
    EXPECT_EQ(s.version, FX_STREAM_SUMMARY_VERSION);
    EXPECT_EQ(s.trackNumber, tracks[i]);
    EXPECT_STREQ(s.codec, "AC-3");
    EXPECT_EQ(s.folded, 0);
    EXPECT_EQ(s.sampleRateHz, c.rate);
    EXPECT_EQ(s.bitRateKbps, c.kbps);
    EXPECT_EQ(s.channelMask, c.mask);
    EXPECT_EQ(s.langcod, c.langcod);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.brokenFrames, 0);
    // The duration is frames × 1536 / rate: 63 × 1536 / 48000 = 2.016 s.
    EXPECT_DOUBLE_EQ(s.durationSec, c.frames * 1536.0 / c.rate);
    EXPECT_STREQ(s.layout, c.layout);
    EXPECT_LE(s.dialnormDb, -1);
    EXPECT_GE(s.dialnormDb, -31);
  }
  FxStreamSummary s{};
  // An index with no substream in the VOB, and a file that does not exist, both return 0.
  EXPECT_EQ(summary(two.c_str(), 3, &s), 0);
  EXPECT_EQ(summary(TempPath("missing.vob").c_str(), 0, &s), 0);
}

// A version 3 caller gets the gain words of a raw stream and of a VOB
// substream, those of dual mono's second channel apart; a version 2 caller's
// shorter record is not written past its end.
TEST(AurinVob, StreamSummaryGivesTheGainWordsToAVersion3Caller) {
  Plugin &p = Plugin::Get();
  auto summary = p.lib.Get<FxGetStreamSummaryFn>(FX_EXPORT_STREAM_SUMMARY);
  // Builds the gain words for frame i. Odd and even frames alternate dynrng and dialnorm values,
  // and every third frame carries compr words, so the minimum and maximum differ as the asserts
  // below require.
  const auto words = [](int i) {
    fx::test::Ac3GainWords w;
    w.dynrng[0] = i % 2 ? 0xE0 : 0x20;
    w.dynrng2[3] = 0x40;
    if (i % 3 == 0) w.compr = 0xC0, w.compr2 = 0x10;
    w.dialnorm = i % 2 ? 20 : 27;
    w.dialnorm2 = 12;
    return w;
  };
  for (const char *fixture : {kStereo, "dualmono48.nodither.ac3"}) {
    SCOPED_TRACE(fixture);
    const std::string raw = TempPath("gain.ac3"), vob = TempPath("gain.vob");
    const Bytes stream = fx::test::InsertAc3GainWords(ReadFile(Fixture(fixture)), words);
    WriteFile(raw, stream);
    WriteFile(vob, MakeVob({{0x80, stream}}));
    fx::ac3::Ac3StreamSummary ref{};
    // The reference summary of the raw file, with a return of 0 as success, supplies every
    // expected gain value.
    ASSERT_EQ(fx::ac3::SummarizeAc3Source(raw.c_str(), &ref, true), 0);
    const fx::ac3::Ac3GainWordSummary &g = ref.gainWords;
    const bool dual = ref.first.acmod == 0;
    ASSERT_GT(g.dynrng[0].count, 0);
    ASSERT_GT(g.compr[0].count, 0);
    ASSERT_NE(g.dialnormMinDb[0], g.dialnormMaxDb[0]);
    for (const std::string &path : {raw, vob}) {
      FxStreamSummary s{};
      s.version = 3;
      ASSERT_EQ(summary(path.c_str(), 0, &s), 1) << path;
      EXPECT_EQ(s.version, 3);
      EXPECT_EQ(s.gainFrames, g.frames);
      // Each AC-3 frame carries six audio blocks.
      EXPECT_EQ(s.gainBlocks, g.frames * 6);
      EXPECT_EQ(s.dualMono, dual ? 1 : 0);
      // Only dual mono has a second channel's gain words to compare.
      for (int k = 0; k < (dual ? 2 : 1); ++k) {
        EXPECT_EQ(s.dialnormMinDb[k], g.dialnormMinDb[k]) << k;
        EXPECT_EQ(s.dialnormMaxDb[k], g.dialnormMaxDb[k]) << k;
        EXPECT_EQ(s.dynrngBlocks[k], g.dynrng[k].count) << k;
        EXPECT_EQ(s.dynrngMinDb[k], g.dynrng[k].minDb) << k;
        EXPECT_EQ(s.dynrngMaxDb[k], g.dynrng[k].maxDb) << k;
        EXPECT_EQ(s.comprFrames[k], g.compr[k].count) << k;
        EXPECT_EQ(s.comprMinDb[k], g.compr[k].minDb) << k;
        EXPECT_EQ(s.comprMaxDb[k], g.compr[k].maxDb) << k;
      }
      if (dual) EXPECT_NEAR(s.dynrngMaxDb[1], 12.04, 0.01);  // dynrng2, not dynrng
    }
    // The record is filled with the marker byte 0xAB. A version 2 caller's record must keep that
    // marker in every byte from gainFrames on.
    std::vector<unsigned char> record(sizeof(FxStreamSummary), 0xAB);
    auto *v2 = reinterpret_cast<FxStreamSummary *>(record.data());
    v2->version = 2;
    ASSERT_EQ(summary(raw.c_str(), 0, v2), 1);
    EXPECT_EQ(v2->version, 2);
    for (size_t i = offsetof(FxStreamSummary, gainFrames); i < record.size(); ++i) ASSERT_EQ(record[i], 0xAB) << i;
  }
}

TEST(AurinVob, AudioAfterManyVideoPacksIsFound) {
  Plugin &p = Plugin::Get();
  const std::string vob = TempPath("late.vob");
  // Sixty video packs come before any audio, so the reader has to scan past them to find substream
  // 0x80.
  WriteFile(vob, MakeVob({{0x80, ReadFile(Fixture(kStereo))}}, {.leadingVideoPacks = 60}));
  EXPECT_EQ(FirstDifference(p.PlayAll(vob, "v:0"), p.PlayAll(Fixture(kStereo))), -1);
}

TEST(AurinVob, MuxedByFfmpegPlaysLikeTheRawStream) {
  Plugin &p = Plugin::Get();
  const std::string src = Fixture("c51_48_448k.nodither.ac3");
  const std::string vob = TempPath("ffmpeg.vob");
  const std::string cmd = "ffmpeg -nostdin -v error -y -f ac3 -i '" + src + "' -c:a copy -f vob '" + vob + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const Pcm raw = p.PlayAll(src);
  const Pcm played = p.PlayAll(vob, "v:0");
  ASSERT_GT(raw.size(), 0u);
  EXPECT_EQ(FirstDifference(played, raw), -1) << played.size() << " vs " << raw.size();
  p.in->Init();
  // The single stream muxed by ffmpeg is listed as substream 0 with its 5 channels.
  EXPECT_EQ(Lines(p.ex->GetInfo(vob.c_str())), std::vector<std::string>{"[0] unknown (48 kHz, 5 channels)"});
}

}  // namespace
