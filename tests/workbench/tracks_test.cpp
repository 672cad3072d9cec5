// Demux and level analysis of container tracks (MKV, MP4, TS, M2TS, VOB and
// a 7.1 track) made with ffmpeg: the chosen track's channels against
// ffmpeg's decode, the analysis file's track, the console program's --track,
// and sources that hold no track to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "ac3_test_util.h"
#include "ferrox/test/media.h"
#include "ferrox/workbench/analysis.h"
#include "ferrox/workbench/demux.h"
#include "wbcreate_util.h"

using namespace fx::workbench;
using namespace fx::workbench::test;
namespace fs = std::filesystem;

namespace {

const std::string &Dir() {
  static const std::string dir = TempFolder("tracks");
  return dir;
}

// The test material, made once: the two-track files (E-AC-3 5.1 "eng" and
// AC-3 stereo "ger", AC-3 without dither so two decoders agree to rounding),
// the two-AC-3 VOB and a 7.1 FLAC track in Matroska.
const std::map<std::string, std::string> &Files() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> f;
    for (const char *ext : {"mkv", "mp4", "ts", "m2ts"})
      f[ext] = fx::test::MakeTwoTrackFile(Dir() + "/", ext, 1.0, fx::ac3::test::ClearDither);
    f["vob"] = fx::test::MakeTwoAc3Vob(Dir() + "/", 1.0, fx::ac3::test::ClearDither);
    std::string tones = "aevalsrc=";
    for (int c = 0; c < 8; ++c) tones += (c ? "|" : "") + std::string("0.2*sin(") + std::to_string(150 + 110 * c) + "*2*PI*t)";
    const std::string mka = Dir() + "/seven.mka";
    if (fx::test::Ffmpeg("-f lavfi -i '" + tones + ":s=48000:c=7.1:d=0.5' -c:a flac " + Quote(mka))) f["7.1"] = mka;
    return f;
  }();
  return files;
}

const std::vector<std::string> kSide51 = {"left", "right", "center", "lfe", "left surround", "right surround"};
const std::vector<std::string> kStereo = {"left", "right"};
const std::vector<std::string> kSeven = {"left",          "right",          "center",
                                         "lfe",           "left back surround", "right back surround",
                                         "left surround", "right surround"};

std::string Track(const std::string &file) {
  const auto it = Files().find(file);
  return it == Files().end() ? std::string() : it->second;
}

}  // namespace

// Each track demuxes to one file per channel of that track, named after
// its position, holding ffmpeg's decode of that channel (within one step of
// 16 bits: AC-3 by our decoder, the rest by libavcodec) for the track's
// whole length.
TEST(WorkbenchTracks, DemuxWritesEveryChannelOfTheChosenTrackAsFfmpegDecodesIt) {
  struct Case {
    std::string file;
    int track;
    const std::vector<std::string> *names;  // in ffmpeg's channel order
  } cases[] = {{"mkv", 0, &kSide51}, {"mkv", 1, &kStereo}, {"mp4", 0, &kSide51}, {"mp4", 1, &kStereo},
               {"ts", 0, &kSide51},  {"ts", 1, &kStereo},  {"m2ts", 0, &kSide51}, {"m2ts", 1, &kStereo},
               {"vob", 0, &kSide51}, {"vob", 1, &kStereo}, {"7.1", 0, &kSeven}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file + " track " + std::to_string(c.track));
    const std::string path = Track(c.file);
    ASSERT_FALSE(path.empty());
    DemuxSettings s;
    s.sourcePath = path;
    s.track = c.track;
    s.outputFolder = Dir() + "/demux_" + c.file + std::to_string(c.track);
    s.prefix = "x";
    RecordingObserver obs;
    const DemuxOutcome outcome = RunDemux(s, obs);
    ASSERT_EQ(outcome.result, JobResult::kOk) << obs.LogText();
    EXPECT_EQ(outcome.brokenFrames, 0);

    std::vector<std::string> expected;
    for (const std::string &name : *c.names) expected.push_back("x[" + name + "].wav");
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(ListFiles(s.outputFolder), sorted);

    const fx::test::TrackDecode ref = fx::test::FfmpegDecode(path, c.track);
    ASSERT_EQ(ref.channels.size(), c.names->size());
    for (size_t ch = 0; ch < expected.size(); ++ch) {
      SCOPED_TRACE(expected[ch]);
      int rate = 0;
      const std::vector<int16_t> pcm = ReadWav16(s.outputFolder + "/" + expected[ch], &rate);
      EXPECT_EQ(rate, ref.rate);
      ASSERT_EQ(pcm.size(), ref.Samples());
      int worst = 0;
      for (size_t i = 0; i < pcm.size(); ++i)
        worst = std::max(worst, std::abs(pcm[i] - DemuxSampleToPcm16(0.5f * ref.channels[ch][i])));
      EXPECT_LE(worst, 1);
    }
  }
}

// The analysis measures the chosen track (a 7.1 track folded onto the six
// slots), and its file records the track: an analysis of one track is
// never loaded for another; a file written before tracks were recorded
// still loads as a raw stream's, never as a container's (a VOB was then read
// as a raw stream).
TEST(WorkbenchTracks, AnalysisMeasuresTheChosenTrackAndItsFileRecordsIt) {
  struct Case {
    std::string file;
    int track;
    int32_t slots;  // analysed slots: bit k = LevelSlot k (M always)
  } cases[] = {{"mkv", 0, 0x7F}, {"mkv", 1, 0x45}, {"vob", 1, 0x45}, {"7.1", 0, 0x7F}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file + " track " + std::to_string(c.track));
    const std::string path = Track(c.file);
    auto data = std::make_unique<AnalysisData>();
    ASSERT_EQ(AnalyzeSource(path, data.get(), nullptr, nullptr, c.track), JobResult::kOk);
    int32_t done = 0;
    for (int slot = 0; slot < kLevelSlots; ++slot) done |= data->results[slot].done << slot;
    EXPECT_EQ(done, c.slots);
    EXPECT_EQ(data->track, c.track);
    EXPECT_GT(data->frames, 0);
    // The left channel's largest sample is the one ffmpeg decodes.
    const fx::test::TrackDecode ref = fx::test::FfmpegDecode(path, c.track);
    float peak = 0;
    for (float v : ref.channels[0]) peak = std::max(peak, std::fabs(0.5f * v));
    int top = 1000;
    while (top > 0 && data->results[kSlotL].peakHist[top] == 0) --top;
    if (c.file != "7.1") {  // a fold adds the other channels in
      EXPECT_NEAR(top / 1000.0, peak, 0.0011);
    }
  }

  const std::string source = Track("mkv");
  auto first = std::make_unique<AnalysisData>(), second = std::make_unique<AnalysisData>();
  ASSERT_EQ(AnalyzeSource(source, second.get(), nullptr, nullptr, 1), JobResult::kOk);
  ASSERT_TRUE(SaveAnalysis(*second));
  EXPECT_EQ(fs::file_size(AnalysisFilePath(source)), kStatFileSize);
  auto loaded = std::make_unique<AnalysisData>();
  EXPECT_FALSE(LoadAnalysis(source, loaded.get(), 0));
  ASSERT_TRUE(LoadAnalysis(source, loaded.get(), 1));
  EXPECT_EQ(loaded->track, 1);
  EXPECT_EQ(SerializeAnalysis(*loaded), SerializeAnalysis(*second));

  const std::string raw = Dir() + "/raw.ac3";
  fx::ac3::test::WriteFile(raw, MakeAc3(7, 1, 48000, 448, 0.3));
  for (const std::string &path : {raw, source}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(AnalyzeSource(path, first.get(), nullptr), JobResult::kOk);
    std::vector<uint8_t> old = SerializeAnalysis(*first);
    // A file as older versions wrote it (no identity, no track: a VOB was
    // then read as a raw stream) is measured again, for every track.
    old.resize(kStatRecordSize);
    std::ofstream(AnalysisFilePath(path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(old.data()), static_cast<std::streamsize>(old.size()));
    EXPECT_FALSE(LoadAnalysis(path, loaded.get(), 1));
    EXPECT_FALSE(LoadAnalysis(path, loaded.get(), 0));
    // The same analysis with both records loads for its own track only.
    ASSERT_TRUE(SaveAnalysis(*first));
    EXPECT_FALSE(LoadAnalysis(path, loaded.get(), 1));
    ASSERT_TRUE(LoadAnalysis(path, loaded.get(), 0));
    EXPECT_EQ(SerializeAnalysis(*loaded), SerializeAnalysis(*first));
    fs::remove(AnalysisFilePath(path));
  }
}

// Sources without a track to read: demux and analysis fail with the file
// and the cause and write nothing; a VOB is never read as a raw stream.
TEST(WorkbenchTracks, SourcesWithoutAReadableTrackAreRefusedAndNothingIsWritten) {
  const std::string mkv = Track("mkv");
  const Bytes whole = fx::ac3::test::ReadFile(mkv);
  const std::string cut = Dir() + "/cut.mkv", text = Dir() + "/notes.txt", video = Dir() + "/video.mkv";
  fx::ac3::test::WriteFile(cut, Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  fx::ac3::test::WriteFile(text, Bytes(4096, 'a'));
  ASSERT_TRUE(fx::test::Ffmpeg("-f lavfi -i testsrc2=d=0.2:s=32x32 -c:v ffv1 " + Quote(video)));
  struct Case {
    std::string path;
    int track;
    std::string cause;
  } cases[] = {
      {mkv, 2, "track 2 out of range: the file holds 2 audio tracks (0..1)"},
      {video, 0, "no audio track (the container holds 1 other stream)"},
      {cut, 0, "truncated container"},
      {text, 0, "neither an AC-3 stream nor a container with an audio track"},
      {Track("ts"), 5, "track 5 out of range"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " track " + std::to_string(c.track));
    DemuxSettings s;
    s.sourcePath = c.path;
    s.track = c.track;
    s.outputFolder = Dir() + "/refused";
    RecordingObserver obs;
    EXPECT_EQ(RunDemux(s, obs).result, JobResult::kFailed);
    EXPECT_NE(obs.LogText().find("Can't read the audio track of " + c.path + ": " + c.cause), std::string::npos)
        << obs.LogText();
    EXPECT_TRUE(ListFiles(s.outputFolder).empty());

    auto data = std::make_unique<AnalysisData>();
    AnalysisError error = AnalysisError::kNone;
    std::string cause;
    EXPECT_EQ(AnalyzeSource(c.path, data.get(), nullptr, &error, c.track, &cause), JobResult::kFailed);
    if (c.path != text) {
      EXPECT_EQ(error, AnalysisError::kNoTrack);
      EXPECT_EQ(cause.rfind(c.cause, 0), 0u) << cause;
    }
  }
  // The raw-stream readers refuse a program stream outright.
  fx::ac3::Ac3SourceSummary summary{};
  EXPECT_EQ(fx::ac3::ProbeAc3Source(Track("vob").c_str(), &summary), 0);
}

// The console program: --track by number or language for demux and
// analyze, and the refusals (a text that is no track: usage, exit 2; a
// track the file lacks: exit 1, nothing written); ac3dec refuses a VOB.
TEST(WorkbenchTracks, ConsoleProgramChoosesTheTrackAndRefusesBadChoices) {
  const std::string mkv = Track("mkv"), vob = Track("vob");
  const std::string out = Dir() + "/cli";
  std::string so, se;
  ASSERT_EQ(RunShell(Quote(WorkbenchProgram()) + " demux " + Quote(mkv) + " --track lang:GER -o " + Quote(out) +
                         " --prefix g",
                     &so, &se),
            0)
      << se;
  EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"g[left].wav", "g[right].wav"}));
  ASSERT_EQ(RunShell(Quote(WorkbenchProgram()) + " demux " + Quote(vob) + " --track 1 -o " + Quote(out) +
                         " --prefix v --channels R",
                     &so, &se),
            0)
      << se;
  EXPECT_TRUE(FileExists(out + "/v[right].wav"));
  ASSERT_EQ(RunShell(Quote(WorkbenchProgram()) + " analyze --track 1 " + Quote(vob), &so, &se), 0) << se;
  EXPECT_NE(so.find("Track: 1\n"), std::string::npos) << so;
  auto data = std::make_unique<AnalysisData>();
  EXPECT_TRUE(LoadAnalysis(vob, data.get(), 1));
  EXPECT_FALSE(LoadAnalysis(vob, data.get(), 0));

  struct Bad {
    std::string args;
    int status;
    std::string err;
  } bad[] = {
      {"demux " + Quote(mkv) + " --track x:y -o " + Quote(out + "/bad"), 2, "--track takes a track number"},
      {"demux " + Quote(mkv) + " --track 2 -o " + Quote(out + "/bad"), 1, "track 2 out of range"},
      {"demux " + Quote(mkv) + " --track lang:fre -o " + Quote(out + "/bad"), 1, "no track in language fre"},
      {"analyze --track 3 " + Quote(mkv), 1, "track 3 out of range"},
      {"analyze --track lang: " + Quote(mkv), 2, "--track takes a track number"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.args);
    fs::remove(AnalysisFilePath(mkv));
    EXPECT_EQ(RunShell(Quote(WorkbenchProgram()) + " " + b.args, &so, &se), b.status);
    EXPECT_NE(se.find(b.err), std::string::npos) << se;
    EXPECT_FALSE(fs::exists(out + "/bad"));
    EXPECT_FALSE(fs::exists(AnalysisFilePath(mkv)));
  }
  const std::string ac3dec = fs::path(WorkbenchProgram()).parent_path().string() + "/ac3dec";
  EXPECT_EQ(RunShell(Quote(ac3dec) + " --info " + Quote(vob), &so, &se), 1);
  EXPECT_NE(se.find("is an MPEG program stream (DVD VOB), not a raw AC-3 stream"), std::string::npos) << se;
}
