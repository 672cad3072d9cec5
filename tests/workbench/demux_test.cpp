// The demux job: channel slots, names and folders, WAV-wrapped sources,
// sample conversion, cleanup on abort and failure, and reading the output
// back through the Create AC-3 source rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include "ferrox/test/files.h"
#include "ferrox/workbench/create_ac3.h"
#include "ferrox/workbench/demux.h"
#include "ferrox/workbench/source_reader.h"
#include "wbcreate_util.h"

using namespace fx::workbench;
using namespace fx::workbench::test;

namespace {

// One stream layout to demux: acmod and lfeon build the AC-3 stream, asked is the channel mask
// handed to the job, and expected maps each channel bit that must get a file to the index of the
// reference decoder slot its samples come from.
struct SlotCase {
  const char *name;
  int acmod;
  int lfeon;
  // A channel can be asked for and still be absent from the stream; it then gets no file. For
  // example, mono_only_left asks for kAllChannels and gets only the left file.
  uint32_t asked;
  std::map<uint32_t, int> expected;  // written channel -> decoder slot
};

// Carries no state of its own; each instantiation supplies one SlotCase.
class DemuxSlots : public ::testing::TestWithParam<SlotCase> {};

// Demuxes the stream and then compares each written WAV, sample by sample, with the reference core
// decode of the same bytes. This proves that every channel name landed on the right decoder slot,
// not just that some audio was written.
TEST_P(DemuxSlots, EachFileHoldsItsDecoderSlot) {
  const SlotCase &c = GetParam();
  // Each case gets its own folder, so the files of one layout cannot satisfy the listing check of
  // another.
  const std::string dir = TempFolder(std::string("slots_") + c.name);
  const Bytes stream = MakeAc3(c.acmod, c.lfeon, 48000, 384, 0.3);
  const std::string source = dir + "/in.ac3";
  fx::ac3::test::WriteFile(source, stream);
  // The reference decode supplies the frame count and the per-slot float samples that the written
  // files are checked against.
  const fx::ac3::test::CoreOutput ref = fx::ac3::test::DecodeCore(stream);
  ASSERT_EQ(ref.openResult, 0);

  DemuxSettings s;
  s.sourcePath = source;
  s.outputFolder = dir + "/out";
  s.prefix = "x";
  s.channelMask = c.asked;
  RecordingObserver obs;
  const DemuxOutcome outcome = RunDemux(s, obs);
  ASSERT_EQ(outcome.result, JobResult::kOk) << obs.LogText();
  // Every frame the reference decoder saw must be counted by the job, and none may be reported
  // broken.
  EXPECT_EQ(outcome.totalFrames, ref.frames);
  EXPECT_EQ(outcome.brokenFrames, 0);
  EXPECT_TRUE(obs.Logged("Done"));
  EXPECT_TRUE(obs.Logged("Total frames: " + std::to_string(ref.frames)));

  // The expected names are built from the channel names and then sorted. The map is ordered by bit
  // value, not by name, so without the sort the comparison with the listing would depend on bit
  // order.
  std::vector<std::string> expectedFiles;
  for (const auto &[bit, slot] : c.expected)
    expectedFiles.push_back("x[" + std::string(DemuxChannelName(bit)) + "].wav");
  std::sort(expectedFiles.begin(), expectedFiles.end());
  // Nothing beyond the expected files may exist. Channels that were not asked for, or that the
  // stream lacks, must not leave even an empty WAV.
  EXPECT_EQ(ListFiles(dir + "/out"), expectedFiles);

  for (const auto &[bit, slot] : c.expected) {
    int rate = 0, channels = 0;
    const std::vector<int16_t> got =
        ReadWav16(DemuxOutputPath(s.outputFolder, "x", bit), &rate, &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 1);
    // at() makes a slot index beyond the reference decode fail loudly instead of reading past the
    // slot table.
    const std::vector<float> &want = ref.slots.at(static_cast<size_t>(slot));
    ASSERT_EQ(got.size(), want.size()) << DemuxChannelName(bit);
    size_t diffs = 0;
    // The comparison is exact: the reference floats go through the same DemuxSampleToPcm16
    // conversion, so any difference means a wrong slot or a wrong conversion.
    for (size_t i = 0; i < got.size(); ++i) diffs += got[i] != DemuxSampleToPcm16(want[i]);
    EXPECT_EQ(diffs, 0u) << DemuxChannelName(bit) << " is not slot " << slot;
  }
}

// The expected slots show that the decoder packs the present channels in order and puts the LFE
// after them. For example, LFE is slot 5 in 3/2 (acmod 7) but slot 2 in 2/0 (acmod 2). The lone
// surround of 2/1 (acmod 4) is written as left surround from slot 2.
INSTANTIATE_TEST_SUITE_P(
    Streams, DemuxSlots,
    ::testing::Values(
        SlotCase{"centre_lfe_of_5_1", 7, 1, kChannelCenter | kChannelLfe,
                 {{kChannelCenter, 1}, {kChannelLfe, 5}}},
        SlotCase{"stereo_lfe", 2, 1, kAllChannels,
                 {{kChannelLeft, 0}, {kChannelRight, 1}, {kChannelLfe, 2}}},
        SlotCase{"mono_only_left", 1, 0, kAllChannels, {{kChannelLeft, 0}}},
        SlotCase{"single_surround", 4, 0, kAllChannels,
                 {{kChannelLeft, 0}, {kChannelRight, 1}, {kChannelLeftSurround, 2}}},
        SlotCase{"right_surround_of_2_2", 6, 0, kChannelRightSurround, {{kChannelRightSurround, 3}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Pure string rules, with no files touched.
TEST(DemuxNames, PrefixFolderAndFileNameRules) {
  // The source's stem becomes a folder in front of the prefix, and an empty prefix falls back to
  // "channel".
  EXPECT_EQ(PrefixForSource("/music/film.ac3", "channel"), "film/channel");
  EXPECT_EQ(PrefixForSource("/music/film.ac3", ""), "film/channel");
  // A prefix that already contains a folder part is returned unchanged, even for a source with a
  // different stem, so a second source does not nest folders.
  EXPECT_EQ(PrefixForSource("/music/film.ac3", "film/channel"), "film/channel");  // second source
  EXPECT_EQ(PrefixForSource("/music/other.ac3", "film/channel"), "film/channel");
  // A source without an extension uses its whole name as the folder.
  EXPECT_EQ(PrefixForSource("/music/noext", "p"), "noext/p");
  // A trailing slash on the output folder is not doubled. Channel names may contain spaces, as in
  // "left surround".
  EXPECT_EQ(DemuxOutputPath("/out/", "film/channel", kChannelLeft), "/out/film/channel[left].wav");
  EXPECT_EQ(DemuxOutputPath("/out", "c", kChannelLeftSurround), "/out/c[left surround].wav");
  EXPECT_EQ(DemuxOutputPath("/out", "c", kChannelLfe), "/out/c[lfe].wav");
  // DemuxSampleName gives the left channel's file name, which is the one file that names a whole
  // run.
  EXPECT_EQ(DemuxSampleName("film/channel"), "film/channel[left].wav");
  // The characters % ' * " + ? > < : are dropped, while the slash (a folder separator) and spaces
  // are kept.
  EXPECT_EQ(FilterDemuxPrefix("a%b'c*d\"e+f?g>h<i:j/k l"), "abcdefghij/k l");
  // Both the short form and the full name map to a channel, regardless of letter case. An unknown
  // name such as "S" gives 0, not some default channel.
  EXPECT_EQ(DemuxChannelFromName("Ls"), kChannelLeftSurround);
  EXPECT_EQ(DemuxChannelFromName("LEFT SURROUND"), kChannelLeftSurround);
  EXPECT_EQ(DemuxChannelFromName("lfe"), kChannelLfe);
  EXPECT_EQ(DemuxChannelFromName("S"), 0u);
}

// A prefix with a folder part makes the job create that folder below the output folder.
TEST(DemuxNames, FoldersOfThePrefixAreCreatedAndExistingFilesFound) {
  const std::string dir = TempFolder("folders");
  fx::ac3::test::WriteFile(dir + "/film.ac3", MakeAc3(2, 0, 48000, 192, 0.1));
  DemuxSettings s;
  s.sourcePath = dir + "/film.ac3";
  s.outputFolder = dir + "/out/";
  s.prefix = PrefixForSource(s.sourcePath, "channel");
  RecordingObserver obs;
  ASSERT_EQ(RunDemux(s, obs).result, JobResult::kOk) << obs.LogText();
  EXPECT_EQ(ListFiles(dir + "/out"),
            (std::vector<std::string>{"film/channel[left].wav", "film/channel[right].wav"}));
  // Without a mask, every channel of the run that has a file counts.
  EXPECT_EQ(ExistingDemuxOutputs(s.outputFolder, s.prefix).size(), 2u);
  // Only the channels asked about count.
  EXPECT_EQ(ExistingDemuxOutputs(s.outputFolder, s.prefix, kChannelRight | kChannelCenter),
            std::vector<std::string>{dir + "/out/film/channel[right].wav"});
  // A prefix with no files yields an empty list, not an error.
  EXPECT_TRUE(ExistingDemuxOutputs(s.outputFolder, "other").empty());
  // A folder that does not exist yet still yields a positive free-space figure.
  const std::optional<double> free = FreeMegabytes(dir + "/not/yet/made");
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0.0);
}

// The scale is 65536, so ±0.5 already reaches the 16-bit limits and anything beyond is clamped.
// For example, 0.25 × 65536 = 16384, 0.75 × 65536 = 49152 clamps to 32767, and -0.9 clamps to
// -32768.
TEST(DemuxSamples, HalfScaleIsTheLargestPositiveValue) {
  EXPECT_EQ(DemuxSampleToPcm16(0.5f), 32767);
  EXPECT_EQ(DemuxSampleToPcm16(0.75f), 32767);
  EXPECT_EQ(DemuxSampleToPcm16(-0.5f), -32768);
  EXPECT_EQ(DemuxSampleToPcm16(-0.9f), -32768);
  EXPECT_EQ(DemuxSampleToPcm16(0.25f), 16384);
  // -0.00001 × 65536 = -0.66, which truncates to 0. Likewise, 0.00002 × 65536 = 1.31 gives 1.
  EXPECT_EQ(DemuxSampleToPcm16(-0.00001f), 0);  // truncated toward zero
  EXPECT_EQ(DemuxSampleToPcm16(0.00002f), 1);
}

// AC-3 inside a WAV file whose data chunk starts at 44 and holds 2100 bytes
// before the first syncframe: the first header is complete once the second
// 2047-byte chunk was read (position 4094), so 4050 bytes of stream time lie
// before it: trunc(4050 / 57344 x 48000 / 256) = 13 silent blocks.
TEST(DemuxWavWrapped, EveryOutputStartsWithTheSilenceCorrection) {
  const std::string dir = TempFolder("wrapped");
  // A stream with lfeon set on 2/0, so the run writes left, right and LFE files.
  const Bytes stream = MakeAc3(2, 1, 48000, 448, 0.2);
  // The canonical 44-byte header (16-byte fmt chunk); the format is not looked at.
  Bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
               0x00, 0x20, 2, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  // Guards the literal header: the padding and the 4050-byte figure assume a data chunk starting
  // at byte 44.
  ASSERT_EQ(wav.size(), 44u);
  // 2100 zero bytes inside the data chunk come before the first syncframe.
  wav.resize(44 + 2100, 0);
  wav.insert(wav.end(), stream.begin(), stream.end());
  fx::ac3::test::WriteFile(dir + "/in.wav", wav);
  // The same stream without the wrapper, so the two outputs can be compared to see what the
  // correction added.
  fx::ac3::test::WriteFile(dir + "/raw.ac3", stream);

  // Both runs write into the same folder under different prefixes, so their files cannot collide.
  auto demux = [&](const std::string &source, const std::string &prefix, RecordingObserver &obs) {
    DemuxSettings s;
    s.sourcePath = source;
    s.outputFolder = dir;
    s.prefix = prefix;
    return RunDemux(s, obs);
  };
  RecordingObserver wrapped, raw;
  ASSERT_EQ(demux(dir + "/in.wav", "w", wrapped).result, JobResult::kOk) << wrapped.LogText();
  ASSERT_EQ(demux(dir + "/raw.ac3", "r", raw).result, JobResult::kOk);
  // The offset 4050 is the header position 4094 minus the 44-byte WAV header.
  EXPECT_TRUE(wrapped.Logged("AC3 file has a WAV header... correcting offset 4050"))
      << wrapped.LogText();
  for (uint32_t bit : {kChannelLeft, kChannelRight, kChannelLfe}) {
    const auto w = ReadWav16(DemuxOutputPath(dir, "w", bit));
    const auto r = ReadWav16(DemuxOutputPath(dir, "r", bit));
    // The wrapped output must be longer by exactly 13 blocks of 256 samples, which is 3328
    // samples. It must not be longer by a rounded-up 14 blocks.
    ASSERT_EQ(w.size(), r.size() + 13 * 256) << DemuxChannelName(bit);
    EXPECT_TRUE(std::all_of(w.begin(), w.begin() + 13 * 256, [](int16_t v) { return v == 0; }));
    // After the silence, the wrapped output holds the raw output unchanged, so the correction only
    // prepends and never shifts or drops decoded audio.
    EXPECT_TRUE(std::equal(r.begin(), r.end(), w.begin() + 13 * 256)) << DemuxChannelName(bit);
  }
}

TEST(DemuxCleanup, AbortDeletesEveryFileOfTheRun) {
  const std::string dir = TempFolder("abort");
  // A longer stream, so the abort arrives while the run is still writing.
  fx::ac3::test::WriteFile(dir + "/in.ac3", MakeAc3(7, 1, 48000, 448, 1.0));
  DemuxSettings s;
  s.sourcePath = dir + "/in.ac3";
  // No prefix is set, so the default prefix applies; its left file is "channel[left].wav", as the
  // listing below shows.
  s.outputFolder = dir + "/out";
  // A file of an earlier run stays as it was: the run writes under
  // temporary names until it completes.
  std::filesystem::create_directories(s.outputFolder);
  // An older left file with recognisable content, placed before the run.
  fx::ac3::test::WriteFile(DemuxOutputPath(s.outputFolder, s.prefix, kChannelLeft), Bytes{1, 2, 3});
  // Replacement is allowed, but an aborted run must still keep the older file, because replacing
  // only happens on completion.
  s.replace = true;
  RecordingObserver obs;
  obs.abortAfter = 3;  // the files hold data by then
  const DemuxOutcome outcome = RunDemux(s, obs);
  EXPECT_EQ(outcome.result, JobResult::kAborted);
  EXPECT_TRUE(obs.Logged("Aborted"));
  EXPECT_FALSE(obs.Logged("Done"));
  // Only the older file is left: none of the run's files, temporary or final, survive the abort.
  EXPECT_EQ(ListFiles(s.outputFolder), std::vector<std::string>{"channel[left].wav"});
  // Byte-for-byte equality shows the older file was neither truncated nor overwritten.
  EXPECT_EQ(fx::ac3::test::ReadFile(DemuxOutputPath(s.outputFolder, s.prefix, kChannelLeft)), (Bytes{1, 2, 3}));
  // Cleanup must never touch the source.
  EXPECT_TRUE(FileExists(dir + "/in.ac3"));
}

TEST(DemuxCleanup, AnOutputThatCannotBeCreatedRemovesTheOthers) {
  const std::string dir = TempFolder("create_fails");
  fx::ac3::test::WriteFile(dir + "/in.ac3", MakeAc3(7, 0, 48000, 448, 0.2));
  // A folder in the place of the right channel's file.
  std::filesystem::create_directories(dir + "/out/c[right].wav");
  DemuxSettings s;
  s.sourcePath = dir + "/in.ac3";
  s.outputFolder = dir + "/out";
  s.prefix = "c";
  RecordingObserver obs;
  // A folder standing at one output name makes creating that output fail, and the whole job fails.
  EXPECT_EQ(RunDemux(s, obs).result, JobResult::kFailed);
  EXPECT_TRUE(obs.Logged("Can't create output files"));
  // ListFiles lists files only, so the blocking folder is not counted. The check shows that every
  // channel file created before the failure was removed.
  EXPECT_TRUE(ListFiles(dir + "/out").empty());
}

TEST(DemuxCleanup, FailuresBeforeWritingLeaveNothing) {
  const std::string dir = TempFolder("refused");
  RecordingObserver missing;
  DemuxSettings s;
  s.sourcePath = dir + "/missing.ac3";
  s.outputFolder = dir + "/out";
  // A missing source fails before any output, and the log names the path.
  EXPECT_EQ(RunDemux(s, missing).result, JobResult::kFailed);
  EXPECT_TRUE(missing.Logged("Can't open file: " + s.sourcePath));

  // Too short (2046 bytes) to be a source.
  Bytes shortStream = MakeAc3(2, 0, 48000, 192, 0.2);
  // One byte shorter than the 2047-byte read chunk that the WAV test relies on.
  shortStream.resize(2046);
  fx::ac3::test::WriteFile(dir + "/short.ac3", shortStream);
  s.sourcePath = dir + "/short.ac3";
  RecordingObserver tooShort;
  EXPECT_EQ(RunDemux(s, tooShort).result, JobResult::kFailed);

  // A relative output folder is refused.
  fx::ac3::test::WriteFile(dir + "/in.ac3", MakeAc3(2, 0, 48000, 192, 0.2));
  s.sourcePath = dir + "/in.ac3";
  // A relative output folder is refused before anything is created. The checks below confirm that
  // nothing appears relative to the working directory or in the absolute folder.
  s.outputFolder = "relative/out";
  RecordingObserver relative;
  EXPECT_EQ(RunDemux(s, relative).result, JobResult::kFailed);
  EXPECT_FALSE(FileExists("relative"));
  EXPECT_TRUE(ListFiles(dir + "/out").empty());
}

// What stands at the output names before the run (looked at, never opened:
// a FIFO would block, an unreadable file would hide) or appears there while
// it runs. Whenever the run fails, the folder is afterwards exactly as it was
// (every older file kept, no file of the run left); `replace` alone lets
// older files go, and never a FIFO.
TEST(DemuxPublishing, AFailedRunLeavesEveryOlderFileAsItWas) {
  const std::string dir = TempFolder("publish");
  fx::ac3::test::WriteFile(dir + "/in.ac3", MakeAc3(2, 0, 48000, 192, 1.0));
  // The folder is given with a trailing slash, and the log lines below expect paths built from it
  // unchanged.
  const std::string out = dir + "/out/", left = out + "c[left].wav", right = out + "c[right].wav";
  auto write = [](const std::string &path, const char *text) {
    fx::ac3::test::WriteFile(path, Bytes(text, text + std::strlen(text)));
  };
  auto older = [&] {
    write(left, "old left");
    write(right, "old right");
  };
  // One scenario of the publishing test. before prepares the folder ahead of the run, and during
  // meddles with it from inside the run through the HookObserver. ok is the expected outcome, and
  // logged is a line that must appear in the log.
  struct Case {
    const char *name;
    bool replace;
    std::function<void()> before, during;
    bool ok;
    std::string logged;
  };
  const std::string notAsked = " exists and is kept (replacing it was not asked for)";
  const std::vector<Case> cases = {
      {"fresh names", false, [] {}, nullptr, true, "Done"},
      {"older files replaced", true, older, nullptr, true, "Done"},
      {"an older file, not replacing", false, [&] { write(right, "old right"); }, nullptr, false, right + notAsked},
      {"an unreadable older file", false,
       [&] {
         write(left, "old left");
         // Mode 0 makes the file unreadable. It must still be found by its name alone, because the
         // job never opens older files.
         chmod(left.c_str(), 0);
       },
       nullptr, false, left + notAsked},
      {"a dangling link", false, [&] { std::filesystem::create_symlink(out + "nowhere", right); }, nullptr, false,
       right + notAsked},
      {"a FIFO, replacing", true, [&] { mkfifo(right.c_str(), 0600); }, nullptr, false,
       right + " is a FIFO or a device, not a regular file: nothing written"},
      {"a file appears meanwhile", false, [] {}, [&] { write(right, "theirs"); }, false,
       "Can't give the output its name " + right + ": File exists"},
      {"the left name taken meanwhile", false, [] {}, [&] { write(left, "theirs"); }, false,
       "Can't give the output its name " + left + ": File exists"},
      {"a folder in the way of the right file, replacing", true, older,
       [&] {
         std::filesystem::remove(right);
         std::filesystem::create_directories(right + "/inside");
       },
       false, "Can't give the output its name " + right + ": Is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so leftovers of one case cannot decide the next.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    c.before();
    HookObserver obs;
    std::map<std::string, std::string> was = fx::test::FolderSnapshot(out);
    // The after-failure expectation is re-taken after the meddling, because a file that someone
    // else put there during the run must stay as well.
    obs.during = [&] {
      if (c.during) c.during();
      was = fx::test::FolderSnapshot(out);
      for (auto it = was.begin(); it != was.end();)  // the run's own partial files
        it = it->first[0] == '.' ? was.erase(it) : std::next(it);
    };
    DemuxSettings s;
    s.sourcePath = dir + "/in.ac3";
    s.outputFolder = out;
    s.prefix = "c";
    s.replace = c.replace;
    const DemuxOutcome outcome = RunDemux(s, obs);
    // Every non-ok case must fail outright, never half-succeed.
    EXPECT_EQ(outcome.result, c.ok ? JobResult::kOk : JobResult::kFailed);
    EXPECT_TRUE(obs.Logged(c.logged)) << obs.LogText();
    if (c.ok) {
      EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"c[left].wav", "c[right].wav"}));
      // Both outputs must hold the same, non-zero number of samples.
      EXPECT_EQ(ReadWav16(left).size(), ReadWav16(right).size());
      EXPECT_FALSE(ReadWav16(left).empty());
    } else {
      // A failed run leaves the folder exactly as snapshotted: older files kept and none of the
      // run's files, dot-named or final.
      EXPECT_EQ(fx::test::FolderSnapshot(out), was);
    }
  }
}

// A WAV-wrapped AC-3 source named like the left output would be truncated by
// its own demux: the job refuses and leaves it as it was.
TEST(DemuxCleanup, TheSourceIsNeverAnOutput) {
  const std::string dir = TempFolder("self");
  // The source is AC-3 wrapped in a WAV, stored under the name the left output would get.
  WriteWavRaw(dir + "/c[left].wav", 48000, 2, 16, 0x2000, MakeAc3(2, 0, 48000, 192, 0.2));
  const Bytes before = fx::ac3::test::ReadFile(dir + "/c[left].wav");
  DemuxSettings s;
  s.sourcePath = dir + "/c[left].wav";
  s.outputFolder = dir;
  s.prefix = "c";
  RecordingObserver obs;
  // The job refuses outright instead of demuxing the file into itself.
  EXPECT_EQ(RunDemux(s, obs).result, JobResult::kFailed);
  EXPECT_EQ(fx::ac3::test::ReadFile(dir + "/c[left].wav"), before);
  // No other output is created either.
  EXPECT_EQ(ListFiles(dir), std::vector<std::string>{"c[left].wav"});
}

// The demux output is what the "Demuxed files" source type expects: the other
// channels are found from the left file, in the letter case of its marker.
TEST(DemuxReadBack, DemuxedSourceTypeFindsTheRunAndReadsItExactly) {
  const std::string dir = TempFolder("readback");
  fx::ac3::test::WriteFile(dir + "/film.ac3", MakeAc3(7, 1, 48000, 448, 0.3));
  DemuxSettings s;
  s.sourcePath = dir + "/film.ac3";
  // Mixed-case folder and prefix check that the lookup keeps the letter case of the names.
  s.outputFolder = dir + "/Out";
  s.prefix = "Film/Channel";
  RecordingObserver obs;
  ASSERT_EQ(RunDemux(s, obs).result, JobResult::kOk);

  CreateSources sources;
  JobMessage errors;
  const std::string left = dir + "/Out/Film/Channel[left].wav";
  // Only the left file is chosen, under the mono-only rule.
  ASSERT_TRUE(ChooseSource(sources, kChannelLeft, SourceRule::kMonoOnly, left,
                           ChannelSelection::kFirst, errors))
      << FormatMessage(errors);
  // Revalidating as demuxed sources fills every other channel from the left file's name.
  RevalidateSources(SourceType::kDemuxed, sources);
  for (uint32_t bit : kChannelOrder) {
    ASSERT_TRUE(sources.IsValid(bit)) << DemuxChannelName(bit);
    // The derived paths must equal the job's own naming, so the two sides cannot drift apart.
    EXPECT_EQ(sources[bit].path, DemuxOutputPath(s.outputFolder, s.prefix, bit));
    // Each filled channel takes over the left entry's channel selection.
    EXPECT_EQ(sources[bit].selection, ChannelSelection::kFirst);
  }

  // Read back through the reader at the same rate without gain: every
  // sample returns unchanged (none reaches the encoder input's +-32765 limit).
  for (uint32_t bit : {kChannelCenter, kChannelLfe}) {
    const std::vector<int16_t> file = ReadWav16(sources[bit].path);
    SourceChannelReader reader;
    ReaderSetup setup;
    setup.path = sources[bit].path;
    setup.outputRate = 48000;
    // The reader runs at the file's own rate, so no resampling can change samples.
    ASSERT_TRUE(reader.Open(setup, obs));
    // The buffer is 100 samples longer than the file, so the read must stop at the file's end and
    // report it finished.
    std::vector<int16_t> read(file.size() + 100, 7);
    const size_t got = reader.Read(read.data(), read.size());
    EXPECT_TRUE(reader.Finished());
    ASSERT_EQ(got, file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), read.begin())) << DemuxChannelName(bit);
  }

  // The same run renamed to upper-case markers is found through "[LEFT].WAV".
  for (uint32_t bit : kChannelOrder) {
    std::string name(DemuxChannelName(bit));
    for (char &ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The extension is upper-cased too: .WAV instead of .wav.
    std::filesystem::rename(DemuxOutputPath(s.outputFolder, s.prefix, bit),
                            dir + "/Out/Film/Channel[" + name + "].WAV");
  }
  CreateSources upper;
  ASSERT_TRUE(ChooseSource(upper, kChannelLeft, SourceRule::kMonoOnly,
                           dir + "/Out/Film/Channel[LEFT].WAV", ChannelSelection::kFirst, errors));
  RevalidateSources(SourceType::kDemuxed, upper);
  // The derived name keeps the upper case, including the space inside the marker.
  EXPECT_EQ(upper[kChannelRightSurround].path, dir + "/Out/Film/Channel[RIGHT SURROUND].WAV");
  for (uint32_t bit : kChannelOrder) EXPECT_TRUE(upper.IsValid(bit)) << DemuxChannelName(bit);

  // A left file without the marker clears every slot.
  CreateSources plain;
  WriteWav16(dir + "/plain.wav", 48000, 1, std::vector<int16_t>(100, 0));
  ASSERT_TRUE(ChooseSource(plain, kChannelLeft, SourceRule::kMonoOnly, dir + "/plain.wav",
                           ChannelSelection::kFirst, errors));
  // The centre is filled by hand, so the check below shows that revalidation clears filled slots
  // and does not merely leave empty ones empty.
  plain.Set(kChannelCenter, plain[kChannelLeft]);
  RevalidateSources(SourceType::kDemuxed, plain);
  // Without a marker, even the left slot itself is cleared.
  for (uint32_t bit : kChannelOrder) EXPECT_FALSE(plain.IsValid(bit)) << DemuxChannelName(bit);
}

}  // namespace
