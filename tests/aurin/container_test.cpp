// Tracks of containers through the plug-in, chosen by t:N, t:LANG or (in a
// VOB) v:N: the decoded slots against ffmpeg's decode of the track (AC-3
// through our decoder, every other codec through libavcodec), the fold of
// 7.1, lengths, seeks, the stream list and summaries, and bad containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ac3_test_util.h"
#include "ferrox/input_report.h"
#include "ferrox/test/media.h"
#include "ferrox/test/process.h"
#include "harness.h"

using namespace fx::aurin::test;
using fx::test::Ffmpeg;
using fx::test::ShellQuote;
using fx::test::TrackDecode;

namespace {

constexpr float k3 = 0.70710678f;  // -3 dB
constexpr int kFrame = 1536;

std::string Folder() { return TempPath(""); }

// Test material, made once: the two-track files ("mkv" ...), the same with
// the AC-3 track's dither flags cleared ("mkv-nodither" ...: with no dither,
// two correct AC-3 decoders agree up to rounding), a VOB of two such AC-3
// tracks, the raw E-AC-3 stream ("eac3"), an MP4 encoded in one go (its
// edit list cuts the AC-3 encoder's priming) and a Matroska file with one
// FLAC 7.1 track.
std::string Material(const std::string &name) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  std::string path;
  const size_t dash = name.find("-nodither");
  if (name == "vob") {
    path = fx::test::MakeTwoAc3Vob(Folder(), 2.0, fx::ac3::test::ClearDither);
  } else if (name == "eac3") {
    path = Material("mkv").empty() ? "" : Folder() + "two_tracks_source.eac3";  // its raw E-AC-3 stream
  } else if (name == "mp4-primed") {
    path = Folder() + "primed.mp4";
    if (!Ffmpeg("-f lavfi -i 'aevalsrc=0.5*sin(523*2*PI*t)|0.4*sin(784*2*PI*t):s=48000:c=stereo:d=2' -c:a ac3 "
                "-b:a 192k " + ShellQuote(path)))
      path.clear();
  } else if (name == "flac71") {
    path = Folder() + "flac71.mkv";
    std::string e = "aevalsrc=";
    for (int c = 0; c < 8; ++c) e += (c ? "|" : "") + std::string("0.2*sin(") + std::to_string(150 + 110 * c) + "*2*PI*t)";
    if (!Ffmpeg("-f lavfi -i '" + e + ":s=44100:c=7.1:d=1' -c:a flac -metadata:s:a:0 language=eng " + ShellQuote(path)))
      path.clear();
  } else if (dash != std::string::npos) {
    path = fx::test::MakeTwoTrackFile(Folder(), name.substr(0, dash), 2.0, fx::ac3::test::ClearDither);
  } else {
    path = fx::test::MakeTwoTrackFile(Folder(), name);
  }
  return made.emplace(name, path).first->second;
}

// ffmpeg's planes of a track, halved (the core's full scale) and put in the
// slot order of the layout's acmod (L C R Ls Rs, then the LFE). 7.1 folds
// its back channels into the surrounds at -3 dB.
std::vector<std::vector<float>> ExpectedSlots(const TrackDecode &d) {
  const auto &ch = d.channels;
  std::vector<std::vector<float>> slots;
  auto half = [](std::vector<float> v) {
    for (float &x : v) x *= 0.5f;
    return v;
  };
  auto mix = [&](size_t a, size_t b) {
    std::vector<float> v(ch[a].size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.5f * ch[a][i] + 0.5f * k3 * ch[b][i];
    return v;
  };
  if (d.layout == "stereo") return {half(ch[0]), half(ch[1])};
  if (d.layout == "5.1(side)" || d.layout == "5.1")  // FL FR FC LFE SL SR
    return {half(ch[0]), half(ch[2]), half(ch[1]), half(ch[4]), half(ch[5]), half(ch[3])};
  if (d.layout == "7.1")  // FL FR FC LFE BL BR SL SR
    return {half(ch[0]), half(ch[2]), half(ch[1]), mix(6, 4), mix(7, 5), half(ch[3])};
  ADD_FAILURE() << "no slot order for " << d.layout;
  return slots;
}

struct Played {
  Pcm pcm;
  std::vector<std::vector<float>> slots;  // the written samples of each used slot
  fx::ac3::Ac3StreamInfo info{};
};

Played Play(const std::string &path, const char *params) {
  Plugin &p = Plugin::Get();
  p.keepSlots = true;
  Played out;
  out.pcm = p.PlayAll(path, params);
  p.keepSlots = false;
  out.info = p.info;
  const size_t used = static_cast<size_t>(p.info.nfchans + p.info.lfeon);
  for (size_t c = 0; c < used && c < p.slots.size(); ++c) {
    out.slots.push_back(p.slots[c]);
    out.slots.back().resize(out.pcm.size() / 2);  // the last block is written only as far as it goes
  }
  return out;
}

struct TrackCase {
  std::string file;
  const char *params;
  int track;
  bool ac3;  // through our decoder (SNR), else libavcodec (equal within float rounding)
};

TEST(AurinContainer, EachTrackDecodesAsFfmpegDoesWithItsLength) {
  std::vector<TrackCase> cases;
  for (const std::string ext : {"mkv", "mp4", "ts", "m2ts"}) {
    cases.push_back({ext, "t:0", 0, false});
    cases.push_back({ext + "-nodither", "t:1", 1, true});
  }
  cases.push_back({"mkv", "t:eng", 0, false});
  cases.push_back({"mkv-nodither", "m:0 t:GER", 1, true});
  cases.push_back({"mkv-nodither", "e:2 L:1:1 R:3:1 t:1", 1, true});  // t: after the matrix tokens
  cases.push_back({"vob", "v:0", 0, true});
  cases.push_back({"vob", "v:1", 1, true});
  cases.push_back({"vob", "t:1", 1, true});
  cases.push_back({"eac3", nullptr, 0, false});
  // AC-3 with dither, and with the priming an MP4 edit list cuts.
  cases.push_back({"mkv", "t:1", 1, true});
  cases.push_back({"mp4-primed", nullptr, 0, true});
  Plugin &p = Plugin::Get();
  std::map<std::string, TrackDecode> refs;
  for (const TrackCase &c : cases) {
    const std::string path = Material(c.file);
    ASSERT_FALSE(path.empty()) << c.file;
    SCOPED_TRACE(c.file + " " + (c.params != nullptr ? c.params : ""));
    const std::string key = c.file + std::to_string(c.track);
    if (refs.count(key) == 0) refs[key] = fx::test::FfmpegDecode(path, c.track);
    const TrackDecode &ref = refs[key];
    ASSERT_GT(ref.Samples(), 0u);
    const Played got = Play(path, c.params);
    ASSERT_FALSE(got.pcm.empty());
    EXPECT_EQ(p.capture.rate, ref.rate);
    const auto want = ExpectedSlots(ref);
    ASSERT_EQ(got.slots.size(), want.size());
    // Every sample ffmpeg decodes, no more.
    EXPECT_EQ(got.pcm.size() / 2, ref.Samples());
    for (size_t s = 0; s < want.size(); ++s) {
      if (c.ac3) {
        const double snr = fx::ac3::test::SnrDb(got.slots[s], want[s], 1.0);
        std::printf("%s %s slot %zu: %.1f dB\n", c.file.c_str(), c.params != nullptr ? c.params : "", s, snr);
        EXPECT_GE(snr, 90.0) << "slot " << s;
        continue;
      }
      float worst = 0;
      for (size_t i = 0; i < want[s].size(); ++i) worst = std::max(worst, std::fabs(got.slots[s][i] - want[s][i]));
      std::printf("%s %s slot %zu: %.1f dB, largest difference %.2g\n", c.file.c_str(), c.params != nullptr ? c.params : "",
                  s, fx::ac3::test::SnrDb(got.slots[s], want[s], 1.0), static_cast<double>(worst));
      EXPECT_LE(worst, 1e-6f) << "slot " << s;
    }
    // The length is the track's, within one frame.
    int32_t length = 0;
    p.in->Init();
    if (c.params != nullptr) {
      ASSERT_EQ(p.ex->SetParams(c.params), 1);
    }
    p.in->GetFileInfo(path.c_str(), nullptr, &length);
    EXPECT_NEAR(length, ref.Samples() * 1000.0 / ref.rate, kFrame * 1000.0 / ref.rate);
  }
}

TEST(AurinContainer, DialogueTargetActsAlikeOnAc3AndEac3Tracks) {
  // dialnorm -31 dBFS brought to -20: +11 dB, from our decoder (AC-3) and
  // from libavcodec's (E-AC-3) alike.
  const std::string path = Material("mkv");
  for (const char *track : {"t:0", "t:1"}) {
    SCOPED_TRACE(track);
    const Played plain = Play(path, track);
    const Played raised = Play(path, (std::string(track) + " n:-20").c_str());
    ASSERT_FALSE(plain.slots.empty());
    ASSERT_EQ(raised.slots[0].size(), plain.slots[0].size());
    double a = 0, b = 0;
    for (size_t i = 0; i < plain.slots[0].size(); ++i) {
      a += double(plain.slots[0][i]) * plain.slots[0][i];
      b += double(raised.slots[0][i]) * raised.slots[0][i];
    }
    EXPECT_NEAR(10 * std::log10(b / a), 11.0, 0.1);
  }
}

TEST(AurinContainer, SevenPointOneFoldsToFivePointOneAndSaysSo) {
  Plugin &p = Plugin::Get();
  const std::string path = Material("flac71");
  ASSERT_FALSE(path.empty());
  const TrackDecode ref = fx::test::FfmpegDecode(path, 0);
  ASSERT_EQ(ref.layout, "7.1");
  const Played got = Play(path, nullptr);
  EXPECT_EQ(got.info.acmod, 7);
  EXPECT_EQ(got.info.lfeon, 1);
  EXPECT_EQ(p.capture.rate, 44100);
  const auto want = ExpectedSlots(ref);
  ASSERT_EQ(got.slots.size(), want.size());
  for (size_t s = 0; s < want.size(); ++s) {
    ASSERT_EQ(got.slots[s].size(), want[s].size());
    float worst = 0;
    for (size_t i = 0; i < want[s].size(); ++i) worst = std::max(worst, std::fabs(got.slots[s][i] - want[s][i]));
    EXPECT_LE(worst, 1e-6f) << "slot " << s;
  }
  // The stream information says it.
  p.in->Init();
  InfoLine ***lines = p.ex->GetInfo(path.c_str());
  ASSERT_NE(lines, nullptr);
  ASSERT_NE((*lines)[0], nullptr);
  EXPECT_STREQ((*lines)[0]->text, "[0] eng FLAC 7.1 folded to 3/2 + LFE (5.1) (44.1 kHz, 8 channels)");
  auto summary = p.lib.Get<FxGetStreamSummaryFn>(FX_EXPORT_STREAM_SUMMARY);
  FxStreamSummary s{};
  s.version = FX_STREAM_SUMMARY_VERSION;
  ASSERT_EQ(summary(path.c_str(), 0, &s), 1);
  EXPECT_STREQ(s.layout, "7.1 folded to 3/2 + LFE (5.1)");
  EXPECT_EQ(s.folded, 1);
  EXPECT_EQ(s.channels, 8);
  EXPECT_EQ(s.channelMask, 0x3F);
  EXPECT_STREQ(s.codec, "FLAC");
  EXPECT_STREQ(s.sourceLayout, "7.1");
  EXPECT_EQ(s.dialnormDb, 0);
}

TEST(AurinContainer, StreamListAndSummariesOfEveryTrack) {
  Plugin &p = Plugin::Get();
  p.in->Init();
  struct ListCase {
    const char *file;
    std::vector<std::string> lines;
  } lists[] = {
      {"mkv",
       {"[0] eng E-AC-3 5.1(side) (48 kHz, 6 channels) \"Main\"", "[1] ger AC-3 stereo (48 kHz, 2 channels) \"Kommentar\""}},
      {"ts", {"[0] eng E-AC-3 5.1(side) (48 kHz, 6 channels)", "[1] ger AC-3 stereo (48 kHz, 2 channels)"}},
      {"vob", {"[0] unknown (48 kHz, 5 channels)", "[1] unknown (48 kHz, 2 channels)"}},
  };
  for (const ListCase &l : lists) {
    SCOPED_TRACE(l.file);
    std::vector<std::string> got;
    InfoLine ***list = p.ex->GetInfo(Material(l.file).c_str());
    for (InfoLine **line = *list; *line != nullptr; ++line) got.emplace_back((*line)->text);
    EXPECT_EQ(got, l.lines);
  }

  auto summary = p.lib.Get<FxGetStreamSummaryFn>(FX_EXPORT_STREAM_SUMMARY);
  const std::string mkv = Material("mkv");
  struct SummaryCase {
    int track;
    int32_t kbps, mask, dialnorm, frames;
    const char *layout, *codec, *language, *title, *sourceLayout;
    int32_t channels;
  } cases[] = {
      {0, 384, 0x3F, -31, 63, "3/2 + LFE (5.1)", "E-AC-3", "eng", "Main", "5.1(side)", 6},
      {1, 192, 0x03, -31, 63, "2/0 (2.0)", "AC-3", "ger", "Kommentar", "stereo", 2},
  };
  for (const SummaryCase &c : cases) {
    SCOPED_TRACE(c.track);
    FxStreamSummary s{};
    s.version = FX_STREAM_SUMMARY_VERSION;
    ASSERT_EQ(summary(mkv.c_str(), c.track, &s), 1);
    EXPECT_EQ(s.version, FX_STREAM_SUMMARY_VERSION);
    EXPECT_EQ(s.gainFrames, 0);  // a container track's words are not read
    EXPECT_EQ(s.sampleRateHz, 48000);
    EXPECT_EQ(s.bitRateKbps, c.kbps);
    EXPECT_EQ(s.channelMask, c.mask);
    EXPECT_EQ(s.dialnormDb, c.dialnorm);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_NEAR(s.durationSec, 63 * 1536 / 48000.0, 0.001);
    EXPECT_STREQ(s.layout, c.layout);
    EXPECT_EQ(s.trackNumber, c.track);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.folded, 0);
    EXPECT_STREQ(s.codec, c.codec);
    EXPECT_STREQ(s.language, c.language);
    EXPECT_STREQ(s.title, c.title);
    EXPECT_STREQ(s.sourceLayout, c.sourceLayout);
  }
  FxStreamSummary s{};
  s.version = FX_STREAM_SUMMARY_VERSION;
  EXPECT_EQ(summary(mkv.c_str(), 2, &s), 0);
  // A version 1 caller's shorter record is filled only as far as it goes.
  std::vector<unsigned char> record(sizeof(FxStreamSummary), 0xAB);
  auto *v1 = reinterpret_cast<FxStreamSummary *>(record.data());
  v1->version = 1;
  ASSERT_EQ(summary(mkv.c_str(), 0, v1), 1);
  EXPECT_EQ(v1->version, 1);
  EXPECT_STREQ(v1->layout, "3/2 + LFE (5.1)");
  for (size_t i = offsetof(FxStreamSummary, trackNumber); i < record.size(); ++i) ASSERT_EQ(record[i], 0xAB) << i;
}

// Plays and waits for the end; true when the module reported a read error first.
bool PlayReportsReadError(const std::string &path, Pcm *out) {
  Plugin &p = Plugin::Get();
  EXPECT_EQ(p.Start(path, nullptr), 0);
  bool readError = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto msg = p.window.WaitGet(std::chrono::milliseconds(50));
    if (!msg) continue;
    if (msg->message == FX_WM_READ_ERROR) readError = true;
    if (msg->message == FX_WM_END_OF_STREAM) break;
  }
  p.in->Stop();
  *out = p.capture.Take();
  return readError;
}

TEST(AurinContainer, BadContainersAndChoicesFailWithTheirCause) {
  Plugin &p = Plugin::Get();
  const std::string mkv = Material("mkv");
  const Bytes mkvBytes = ReadFile(mkv);
  const Bytes mp4Bytes = ReadFile(Material("mp4"));
  const std::string video = Folder() + "video_only.mkv";
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=d=0.2:s=32x32 -c:v ffv1 " + ShellQuote(video)));
  Bytes unknown = mkvBytes;  // the E-AC-3 track's codec id renamed
  const char *id = "A_EAC3";
  auto at = std::search(unknown.begin(), unknown.end(), id, id + 6);
  ASSERT_NE(at, unknown.end());
  std::memcpy(&*at, "A_QQQQ", 6);
  WriteFile(TempPath("unknown.mkv"), unknown);
  WriteFile(TempPath("cut.mp4"), Bytes(mp4Bytes.begin(), mp4Bytes.begin() + mp4Bytes.size() / 2));
  auto report = p.lib.Get<FxGetInputReportFn>(FX_EXPORT_INPUT_REPORT);
  // A track that is not there: the engine's "cannot open source file" (7),
  // which it reports with the file and the cause; else "wrong file format".
  struct Case {
    std::string path;
    const char *params;
    int32_t error;
    const char *detail;
  } cases[] = {
      {mkv, "t:2", 7, "track 2 out of range: the file holds 2 audio tracks (0..1)"},
      {mkv, "t:fre", 7, "no track in language fre: the file holds 2 audio tracks in eng, ger"},
      {video, nullptr, 305, "no audio track (the container holds 1 other stream)"},
      {TempPath("unknown.mkv"), nullptr, 7, "track 0: unknown codec"},
      {TempPath("cut.mp4"), nullptr, 305,
       "not a container that can be read (Invalid data found when processing input)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.detail);
    int32_t r = -1;
    const Pcm got = p.PlayAll(c.path, c.params, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(p.in->IsPaused(), c.error);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(p.capture.opens.load(), 0);
    EXPECT_STREQ(report()->errorDetail, c.detail);
  }
  // The engine measures a file before it hands over the parameters: a first
  // track that does not decode leaves the length to the next, and t:1 plays.
  int32_t length = 0;
  p.in->Init();
  p.in->GetFileInfo(TempPath("unknown.mkv").c_str(), nullptr, &length);
  EXPECT_EQ(length, 2016);
  EXPECT_EQ(p.in->IsPaused(), 0);
  EXPECT_EQ(p.PlayAll(TempPath("unknown.mkv"), "t:1").size(), 63u * kFrame * 2);

  // A Matroska file cut in half opens, plays what it holds and then tells
  // the engine that reading failed, with the cause.
  WriteFile(TempPath("cut.mkv"), Bytes(mkvBytes.begin(), mkvBytes.begin() + mkvBytes.size() / 2));
  Pcm got;
  EXPECT_TRUE(PlayReportsReadError(TempPath("cut.mkv"), &got));
  EXPECT_GT(got.size(), 0u);
  EXPECT_EQ(std::string(report()->errorDetail).rfind("truncated container: the track ends at ", 0), 0u)
      << report()->errorDetail;
  // A whole file reports none.
  EXPECT_FALSE(PlayReportsReadError(mkv, &got));
}

TEST(AurinContainer, SeekMovesToTheFrameThatHoldsTheTime) {
  // The plain matrix L/R keeps no delay: after the seek the output is the
  // track's from the frame that holds 1.00 s (frame 31, 0.992 s) on.
  Plugin &p = Plugin::Get();
  const std::string path = Material("mkv");
  for (const char *track : {"t:0", "t:1"}) {
    SCOPED_TRACE(track);
    const std::string params = std::string("e:2 L:1:1 R:3:1 ") + track;
    const Pcm whole = p.PlayAll(path, params.c_str());
    ASSERT_EQ(whole.size(), 63u * kFrame * 2);
    p.capture.Reset();
    p.capture.space = 0;
    ASSERT_EQ(p.Start(path, params.c_str(), false), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.capture.canWriteCalls.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(p.in->GetLength(), 2016);
    p.in->SetOutputTime(100);
    p.capture.space = 1 << 20;
    ASSERT_TRUE(p.WaitEnd());
    EXPECT_NEAR(p.in->GetOutputTime(), 2016, 32);
    p.in->Stop();
    const Pcm got = p.capture.Take();
    // What was decoded before the seek (one block, or the AC-3 frame being
    // decoded), then frames 31 to 62; from frame 32 on (the transform's
    // overlap holds audio from after the seek again) as in the whole track,
    // up to the dither noise of zero-bit mantissas, drawn afresh after the
    // jump (below -60 dB).
    const size_t after = (63 - 31) * kFrame * 2;
    ASSERT_GT(got.size(), after);
    const size_t before = got.size() - after;
    EXPECT_TRUE(before == 256 * 2 || before == kFrame * 2) << before << " of " << got.size();
    const size_t settled = after - kFrame * 2;
    int worst = 0;
    for (size_t i = 0; i < settled; ++i)
      worst = std::max(worst, std::abs(got[got.size() - settled + i] - whole[whole.size() - settled + i]));
    EXPECT_LE(worst, 32);
  }
}

}  // namespace
