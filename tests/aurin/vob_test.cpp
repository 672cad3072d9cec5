// DVD program streams: AC-3 substreams of private stream 1, the stream list,
// and the length of a VOB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ferrox/input_report.h"
#include "harness.h"

using namespace fx::aurin::test;

namespace {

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

TEST(AurinVob, TwoSubstreamsPlayLikeTheRawStreamsAndAreListed) {
  Plugin &p = Plugin::Get();
  for (bool oversized : {false, true}) {
    SCOPED_TRACE(oversized ? "with an oversized packet" : "plain");
    VobLayout layout;
    layout.oversizedPacket = oversized;
    const std::string vob = TempPath(oversized ? "two_big.vob" : "two.vob");
    WriteFile(vob, MakeVob({{0x80, ReadFile(Fixture(kStereo))}, {0x81, ReadFile(Fixture(kSurround))}},
                            layout));

    const Pcm raw0 = p.PlayAll(Fixture(kStereo));
    const Pcm raw1 = p.PlayAll(Fixture(kSurround));
    const Pcm vob0 = p.PlayAll(vob, "v:0");
    EXPECT_EQ(p.capture.rate, 48000);
    const Pcm vob1 = p.PlayAll(vob, "v:1");
    ASSERT_GT(raw0.size(), 0u);
    ASSERT_GT(raw1.size(), 0u);
    EXPECT_EQ(FirstDifference(vob0, raw0), -1) << vob0.size() << " vs " << raw0.size();
    EXPECT_EQ(FirstDifference(vob1, raw1), -1) << vob1.size() << " vs " << raw1.size();
  }

  // The stream list: one line per substream, with the language name.
  fx::ac3::Ac3StreamInfo info{};
  ReferenceSlots(Fixture(kSurround), &info);
  ASSERT_EQ(info.langcod, 9);  // English
  p.in->Init();
  const auto lines = Lines(p.ex->GetInfo(TempPath("two.vob").c_str()));
  EXPECT_EQ(lines, (std::vector<std::string>{"[0] unknown (48 KHz, 2 channels)",
                                             "[1] English (48 KHz, 5 channels)"}));
  // A raw AC-3 file lists nothing, and the previous list is replaced.
  InfoLine ***list = p.ex->GetInfo(Fixture(kStereo).c_str());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(*list, nullptr);
  EXPECT_EQ((*list)[0], nullptr);
  p.in->Quit();
}

TEST(AurinVob, OnlySubstream81IsNotListedButPlaysWithIndexOne) {
  Plugin &p = Plugin::Get();
  const std::string vob = TempPath("only81.vob");
  WriteFile(vob, MakeVob({{0x81, ReadFile(Fixture(kStereo))}}));
  p.in->Init();
  EXPECT_TRUE(Lines(p.ex->GetInfo(vob.c_str())).empty());
  const Pcm raw = p.PlayAll(Fixture(kStereo));
  const Pcm played = p.PlayAll(vob, "v:1");
  EXPECT_EQ(FirstDifference(played, raw), -1);
}

TEST(AurinVob, FileInfoMeasuresStreamOneWhateverTheIndexAndFallsBackWithoutIt) {
  Plugin &p = Plugin::Get();
  // 0x80 at 192 kbit/s, 0x81 at 448 kbit/s: the length follows 0x81.
  const std::string two = TempPath("len.vob");
  WriteFile(two, MakeVob({{0x80, ReadFile(Fixture(kStereo))},
                           {0x81, ReadFile(Fixture("c51_48_448k.nodither.ac3"))}}));
  const int64_t size = static_cast<int64_t>(ReadFile(two).size());
  p.in->Init();
  ASSERT_EQ(p.ex->SetParams("v:0"), 1);
  int32_t length = -1;
  char title[500] = "untouched";
  p.in->GetFileInfo(two.c_str(), title, &length);
  EXPECT_EQ(length, static_cast<int32_t>(static_cast<double>(size) / 56000 * 1000));
  EXPECT_STREQ(title, "untouched");
  EXPECT_EQ(p.in->IsPaused(), 0);

  // Without substream 0x81 the configured stream is measured.
  const std::string one = TempPath("len80.vob");
  WriteFile(one, MakeVob({{0x80, ReadFile(Fixture(kStereo))}}, {.leadingVideoPacks = 40}));
  const int64_t size80 = static_cast<int64_t>(ReadFile(one).size());
  p.in->GetFileInfo(one.c_str(), title, &length);
  EXPECT_EQ(length, static_cast<int32_t>(static_cast<double>(size80) / 24000 * 1000));
}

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
    EXPECT_EQ(p.in->IsPaused(), 305);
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
      {two, 0, 48000, 192, 0x03, 0, 63, "Stereo"},
      {two, 1, 48000, 0, 0x3F, 9, 0, "5.1 + LFE"},
      {Fixture(kStereo), 5, 48000, 192, 0x03, 0, 63, "Stereo"},
  };
  fx::ac3::Ac3StreamInfo surround{};
  const size_t surroundFrames = ReferenceSlots(Fixture(kSurround), &surround)[0].size() / 1536;
  for (Case &c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.index));
    if (c.kbps == 0) {
      c.kbps = surround.bitRateKbps;
      c.frames = static_cast<int32_t>(surroundFrames);
    }
    FxStreamSummary s{};
    ASSERT_EQ(summary(c.path.c_str(), c.index, &s), 1);
    EXPECT_EQ(s.version, FX_STREAM_SUMMARY_VERSION);
    EXPECT_EQ(s.sampleRateHz, c.rate);
    EXPECT_EQ(s.bitRateKbps, c.kbps);
    EXPECT_EQ(s.channelMask, c.mask);
    EXPECT_EQ(s.langcod, c.langcod);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.brokenFrames, 0);
    EXPECT_DOUBLE_EQ(s.durationSec, c.frames * 1536.0 / c.rate);
    EXPECT_STREQ(s.layout, c.layout);
    EXPECT_LE(s.dialnormDb, -1);
    EXPECT_GE(s.dialnormDb, -31);
  }
  FxStreamSummary s{};
  EXPECT_EQ(summary(two.c_str(), 3, &s), 0);
  EXPECT_EQ(summary(TempPath("missing.vob").c_str(), 0, &s), 0);
}

TEST(AurinVob, AudioBeyondFiftyPacksIsNotFound) {
  Plugin &p = Plugin::Get();
  const std::string vob = TempPath("late.vob");
  WriteFile(vob, MakeVob({{0x80, ReadFile(Fixture(kStereo))}}, {.leadingVideoPacks = 60}));
  int32_t r = -1;
  const Pcm got = p.PlayAll(vob, "v:0", &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(p.in->IsPaused(), 305);
  EXPECT_TRUE(got.empty());

  WriteFile(vob, MakeVob({{0x80, ReadFile(Fixture(kStereo))}}, {.leadingVideoPacks = 45}));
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
  EXPECT_EQ(Lines(p.ex->GetInfo(vob.c_str())), std::vector<std::string>{"[0] unknown (48 KHz, 5 channels)"});
}

}  // namespace
