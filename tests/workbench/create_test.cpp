// Create AC-3: the dialog rules, the source reader and the encoding run
// (silence, lengths, resampling, channel selection, gains, failures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <sys/stat.h>

#include "ferrox/test/files.h"
#include "ferrox/wavfile.h"
#include "ferrox/workbench/create_ac3.h"
#include "wbcreate_util.h"

using namespace fx::workbench;
using namespace fx::workbench::test;
using fx::wavfile::FloatToPcm16;

namespace {

// ---- Rules of the dialog.

TEST(CreateRules, BitRateBoundsOfEachMode) {
  // Each case is a mode, the bit rate asked for and the rate BoundBitRate must return: Stereo 56
  // is raised to 128, Mono 448 is lowered to 224, 3/2 at 56 is raised to 224, and a rate already
  // inside the mode's range stays as it is.
  struct Case {
    Ac3Mode mode;
    int32_t in, out;
  };
  for (const Case &c : {Case{Ac3Mode::kStereo, 56, 128}, Case{Ac3Mode::kMono, 448, 224},
                        Case{Ac3Mode::kMono, 128, 128},  // Stereo at 128, back to Mono: kept
                        Case{Ac3Mode::kMono, 56, 56}, Case{Ac3Mode::kThreeStereo, 160, 192},
                        Case{Ac3Mode::kTwoTwo, 192, 224}, Case{Ac3Mode::kThreeTwo, 56, 224},
                        Case{Ac3Mode::kThreeTwo, 448, 448}})
    EXPECT_EQ(BoundBitRate(c.mode, c.in), c.out) << ModeInfo(c.mode).text << " " << c.in;
  // The second argument is the LFE flag; it adds a channel only in 3/2, so 3/2 gives 5 or 6 while
  // 2/2 stays at 4 with it set.
  EXPECT_EQ(CodedChannelCount(Ac3Mode::kMono, false), 1);
  EXPECT_EQ(CodedChannelCount(Ac3Mode::kThreeTwo, false), 5);
  EXPECT_EQ(CodedChannelCount(Ac3Mode::kThreeTwo, true), 6);
  EXPECT_EQ(CodedChannelCount(Ac3Mode::kTwoTwo, true), 4);  // LFE only in 3/2
  // Six entries hold the largest layout, 3/2 with LFE.
  uint32_t slots[6];
  // Mono codes a single channel, and its source is the L slot.
  ASSERT_EQ(CodedChannelSlots(Ac3Mode::kMono, false, slots), 1);
  EXPECT_EQ(slots[0], kChannelLeft);  // coded as centre, read from L
  // In 3/2 with LFE the slot order puts the centre second and the LFE last of the six.
  ASSERT_EQ(CodedChannelSlots(Ac3Mode::kThreeTwo, true, slots), 6);
  EXPECT_EQ(slots[1], kChannelCenter);
  EXPECT_EQ(slots[5], kChannelLfe);
}

TEST(CreateRules, DurationDiskSpaceNameAndStart) {
  CreateSources sources;
  // Builds an entry with only a path and a length in seconds; the path differs per length so each
  // slot holds its own file.
  auto entry = [](int seconds) {
    SourceEntry e;
    e.path = "/x" + std::to_string(seconds) + ".wav";
    e.seconds = seconds;
    return e;
  };
  sources.Set(kChannelLeft, entry(60));
  sources.Set(kChannelRight, entry(50));
  sources.Set(kChannelLfe, entry(90));
  // Stereo counts only L and R, so the longest is 60 s and the 90 s LFE file is ignored.
  EXPECT_EQ(CreateDurationSeconds(sources, Ac3Mode::kStereo, 0, 0), 60);
  // Start and end silence in hundredths are summed and divided as integers: (150 + 99) / 100 = 2,
  // so 60 + 2 = 62 and the remaining 0.49 s is dropped.
  EXPECT_EQ(CreateDurationSeconds(sources, Ac3Mode::kStereo, 150, 99), 62);  // (150 + 99) / 100
  // In 3/2 the LFE slot counts whenever it holds a file.
  EXPECT_EQ(CreateDurationSeconds(sources, Ac3Mode::kThreeTwo, 0, 0), 90);
  // 320 kbit/s for 60 s is 19200 kbit, or 2400 kilobytes, which divided by 1024 gives 2.34375.
  EXPECT_FLOAT_EQ(RequiredMegabytes(320, 60), 2.34375f);
  EXPECT_FLOAT_EQ(RequiredMegabytes(448, 0), 0.0f);

  // ".ac3" is appended unless the name already ends in it, in any case; another extension such as
  // ".mp2" is kept in front of it.
  EXPECT_EQ(Ac3OutputName("/o/film.mp2"), "/o/film.mp2.ac3");
  EXPECT_EQ(Ac3OutputName("/o/film.AC3"), "/o/film.AC3");
  EXPECT_EQ(Ac3OutputName("/o/film"), "/o/film.ac3");

  // The third argument is the LFE tick; the last two flags must both be true or Start is refused.
  EXPECT_TRUE(CreateStartAllowed(sources, Ac3Mode::kStereo, false, true, true));
  EXPECT_FALSE(CreateStartAllowed(sources, Ac3Mode::kStereo, false, false, true));
  EXPECT_FALSE(CreateStartAllowed(sources, Ac3Mode::kStereo, false, true, false));
  // 3/2-Stereo needs a file in the C slot, which is still empty here.
  EXPECT_FALSE(CreateStartAllowed(sources, Ac3Mode::kThreeStereo, false, true, true));  // no C
  // Filling C, Ls and Rs and emptying LFE makes 3/2 complete while LFE is unticked.
  sources.Clear(kChannelLfe);
  sources.Set(kChannelCenter, entry(1));
  sources.Set(kChannelLeftSurround, entry(1));
  sources.Set(kChannelRightSurround, entry(1));
  EXPECT_TRUE(CreateStartAllowed(sources, Ac3Mode::kThreeTwo, false, true, true));
  EXPECT_FALSE(CreateStartAllowed(sources, Ac3Mode::kThreeTwo, true, true, true));  // LFE ticked, empty
  // Back to Stereo the LFE slot no longer blocks Start.
  EXPECT_TRUE(CreateStartAllowed(sources, Ac3Mode::kStereo, true, true, true));
}

TEST(CreateRules, SlotRulesDefaultsAndTags) {
  // Demuxed and PCM Mono slots take mono files only; in PCM Stereo the L slot takes one channel of
  // a stereo file, and the other slots, like every slot of Mixed and the LFE slot of Demuxed, take
  // mono or stereo.
  EXPECT_EQ(RuleForSlot(SourceType::kDemuxed, kChannelLeft), SourceRule::kMonoOnly);
  EXPECT_EQ(RuleForSlot(SourceType::kPcmMono, kChannelRightSurround), SourceRule::kMonoOnly);
  EXPECT_EQ(RuleForSlot(SourceType::kPcmStereo, kChannelLeft), SourceRule::kStereoLeftOrRight);
  EXPECT_EQ(RuleForSlot(SourceType::kPcmStereo, kChannelCenter), SourceRule::kMonoOrStereo);
  EXPECT_EQ(RuleForSlot(SourceType::kMixed, kChannelLeftSurround), SourceRule::kMonoOrStereo);
  EXPECT_EQ(RuleForSlot(SourceType::kDemuxed, kChannelLfe), SourceRule::kMonoOrStereo);
  // Unset slots default to the first channel and R to the second; the LFE slot defaults to the mix
  // of both.
  EXPECT_EQ(DefaultSelection(kChannelLeftSurround), ChannelSelection::kFirst);
  EXPECT_EQ(DefaultSelection(kChannelRight), ChannelSelection::kSecond);
  EXPECT_EQ(DefaultSelection(kChannelLfe), ChannelSelection::kMix);
}

TEST(CreateRules, ControlsByModeAndSourceType) {
  struct Case {
    Ac3Mode mode;
    SourceType type;
    uint32_t slot;
    bool lfeTicked;
    // The three expected flags compare with SlotControls' enabled, browseVisible and browseEnabled
    // in that order.
    bool enabled, visible, browse;
  };
  // In Mono only L is enabled while R still shows its browse button; in PCM Stereo and Demuxed the
  // R, Rs and C slots hide browsing because another slot's file feeds them; the LFE browse button
  // is enabled only when LFE is ticked, and in 2/2 the LFE slot is disabled.
  const Case cases[] = {
      {Ac3Mode::kMono, SourceType::kMixed, kChannelLeft, false, true, true, true},
      {Ac3Mode::kMono, SourceType::kMixed, kChannelRight, false, false, true, false},
      {Ac3Mode::kStereo, SourceType::kPcmStereo, kChannelRight, false, true, false, false},
      {Ac3Mode::kThreeTwo, SourceType::kDemuxed, kChannelCenter, false, true, false, false},
      {Ac3Mode::kThreeTwo, SourceType::kDemuxed, kChannelLeft, false, true, true, true},
      {Ac3Mode::kThreeTwo, SourceType::kPcmStereo, kChannelLeftSurround, false, true, true, true},
      {Ac3Mode::kThreeTwo, SourceType::kPcmStereo, kChannelRightSurround, false, true, false, false},
      {Ac3Mode::kThreeTwo, SourceType::kPcmMono, kChannelLfe, false, true, true, false},
      {Ac3Mode::kThreeTwo, SourceType::kPcmMono, kChannelLfe, true, true, true, true},
      {Ac3Mode::kTwoTwo, SourceType::kPcmMono, kChannelLfe, true, false, true, false},
  };
  for (const Case &c : cases) {
    const SlotControls got = SlotControlsFor(c.mode, c.type, c.slot, c.lfeTicked);
    EXPECT_EQ(got.enabled, c.enabled) << ModeInfo(c.mode).text << " " << DemuxChannelName(c.slot);
    EXPECT_EQ(got.browseVisible, c.visible) << ModeInfo(c.mode).text << " " << DemuxChannelName(c.slot);
    EXPECT_EQ(got.browseEnabled, c.browse) << ModeInfo(c.mode).text << " " << DemuxChannelName(c.slot);
  }
  // The voice slider appears only in modes with a centre, the surround slider in modes with
  // surrounds, and the LFE slider only in 3/2 with LFE.
  EXPECT_FALSE(PreampSlidersFor(Ac3Mode::kStereo, false).voice);
  EXPECT_TRUE(PreampSlidersFor(Ac3Mode::kThreeStereo, false).voice);
  EXPECT_FALSE(PreampSlidersFor(Ac3Mode::kThreeStereo, false).surround);
  EXPECT_TRUE(PreampSlidersFor(Ac3Mode::kTwoTwo, true).surround);
  EXPECT_FALSE(PreampSlidersFor(Ac3Mode::kTwoTwo, true).lfe);
  EXPECT_TRUE(PreampSlidersFor(Ac3Mode::kThreeTwo, true).lfe);
}

// ---- Sources.

class CreateSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder named after itself, so files written by one test never meet
    // another's.
    dir = TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    stereo = dir + "/stereo.wav";
    mono = dir + "/mono.wav";
    // Two 4800-sample tones at 48 kHz, that is 0.1 s, with different pitches and levels so the
    // left and right channels can be told apart when read back.
    left = Tone(440, 48000, 4800, 8000);
    right = Tone(1000, 48000, 4800, 12000);
    WriteWav16(stereo, 48000, 2, Interleave({left, right}));
    WriteWav16(mono, 48000, 1, left);
  }
  // The sample vectors are kept for comparing what the reader and the decoder return.
  std::string dir, stereo, mono;
  std::vector<int16_t> left, right;
};

TEST_F(CreateSourcesTest, ValidationMessagesByRule) {
  SourceEntry e;
  JobMessage err;
  // The two flags ask for mono only and stereo only; with neither, the stereo file passes, and its
  // 0.1 s is truncated to 0 whole seconds.
  EXPECT_TRUE(ValidateWavSource(stereo, e, err, false, false));
  EXPECT_EQ(e.channels, 2);
  EXPECT_EQ(e.frames, 4800);
  EXPECT_EQ(e.seconds, 0);
  EXPECT_EQ(e.sampleRate, 48000);
  EXPECT_FALSE(ValidateWavSource(stereo, e, err, true, false));
  EXPECT_EQ(FormatMessage(err), "Only mono WAV files allowed!");
  EXPECT_FALSE(ValidateWavSource(mono, e, err, false, true));
  EXPECT_EQ(FormatMessage(err), "Only stereo WAV files allowed!");
  // A missing file and a 100-byte file with no RIFF header each fail with a message of their own.
  EXPECT_FALSE(ValidateWavSource(dir + "/none.wav", e, err, false, false));
  EXPECT_EQ(FormatMessage(err), "Can't open " + dir + "/none.wav file for reading!");
  fx::ac3::test::WriteFile(dir + "/bad.wav", Bytes(100, 'x'));
  EXPECT_FALSE(ValidateWavSource(dir + "/bad.wav", e, err, false, false));
  EXPECT_EQ(FormatMessage(err), "Can't read WAV header for file " + dir + "/bad.wav!");

  // Rates the resampler cannot take sensibly are refused, by the check and
  // by the reader.
  for (int rate : {1, 999, 768001, 2000000000}) {
    WriteWav16(dir + "/odd.wav", rate, 1, std::vector<int16_t>(10, 0));
    EXPECT_FALSE(ValidateWavSource(dir + "/odd.wav", e, err, false, false)) << rate;
    EXPECT_EQ(FormatMessage(err), "Error while opening file!") << rate;
    RecordingObserver log;
    SourceChannelReader reader;
    ReaderSetup setup;
    setup.path = dir + "/odd.wav";
    EXPECT_FALSE(reader.Open(setup, log)) << rate;
    EXPECT_TRUE(log.Logged("Error while initializing the resample engine!")) << rate;
  }

  CreateSources s;
  // A stereo file under the mono-only rule is refused and the slot stays invalid.
  EXPECT_FALSE(ChooseSource(s, kChannelLeft, SourceRule::kMonoOnly, stereo, ChannelSelection::kFirst, err));
  EXPECT_FALSE(s.IsValid(kChannelLeft));
  // Mixing both channels of a stereo file is shown with the " [Mx]" tag after the path.
  EXPECT_TRUE(ChooseSource(s, kChannelCenter, SourceRule::kMonoOrStereo, stereo, ChannelSelection::kMix, err));
  EXPECT_EQ(SlotDisplayText(s[kChannelCenter]), stereo + " [Mx]");
  // A mono file asked for with Mix is stored as the first channel and shown without a tag.
  EXPECT_TRUE(ChooseSource(s, kChannelLfe, SourceRule::kMonoOrStereo, mono, ChannelSelection::kMix, err));
  EXPECT_EQ(SlotDisplayText(s[kChannelLfe]), mono);  // a mono file has no tag
  EXPECT_EQ(s[kChannelLfe].selection, ChannelSelection::kFirst);
}

// PCM Stereo: one file feeds L and R; choosing its right channel for L swaps
// the pair. Re-validating as PCM Mono drops the stereo files.
TEST_F(CreateSourcesTest, StereoPairAndSwap) {
  // Each case gives the channel chosen for L and the selections and tags L and R must have after
  // revalidation.
  struct Case {
    ChannelSelection chosen;
    ChannelSelection left, right;
    const char *leftTag, *rightTag;
  };
  for (const Case &c : {Case{ChannelSelection::kFirst, ChannelSelection::kFirst,
                             ChannelSelection::kSecond, " [Lc]", " [Rc]"},
                        Case{ChannelSelection::kSecond, ChannelSelection::kSecond,
                             ChannelSelection::kFirst, " [Rc]", " [Lc]"}}) {
    CreateSources s;
    JobMessage err;
    ASSERT_TRUE(ChooseSource(s, kChannelLeft, SourceRule::kStereoLeftOrRight, stereo, c.chosen, err));
    // The same stereo file also goes to Ls, so revalidation must fill Rs from it as well.
    ASSERT_TRUE(ChooseSource(s, kChannelLeftSurround, SourceRule::kStereoLeftOrRight, stereo,
                             ChannelSelection::kFirst, err));
    // Revalidating as PCM Stereo fills R from L's file with the other channel.
    RevalidateSources(SourceType::kPcmStereo, s);
    EXPECT_EQ(s[kChannelLeft].selection, c.left);
    EXPECT_EQ(s[kChannelRight].selection, c.right);
    EXPECT_EQ(SlotDisplayText(s[kChannelLeft]), stereo + c.leftTag);
    EXPECT_EQ(SlotDisplayText(s[kChannelRight]), stereo + c.rightTag);
    EXPECT_TRUE(s.IsValid(kChannelRightSurround));
    RevalidateSources(SourceType::kPcmMono, s);
    EXPECT_FALSE(s.IsValid(kChannelLeft));
    EXPECT_FALSE(s.IsValid(kChannelRight));
  }
  // A mono file in the L slot of PCM Stereo clears the pair.
  CreateSources s;
  JobMessage err;
  ASSERT_TRUE(ChooseSource(s, kChannelLeft, SourceRule::kMonoOrStereo, mono, ChannelSelection::kFirst, err));
  // Copying the mono entry into R makes the pair look filled before revalidation clears it.
  s.Set(kChannelRight, s[kChannelLeft]);
  RevalidateSources(SourceType::kPcmStereo, s);
  EXPECT_FALSE(s.IsValid(kChannelLeft));
  EXPECT_FALSE(s.IsValid(kChannelRight));
}

// Reads in chunks until the reader reports it is finished, keeping only the count each Read
// returns; the limit of 2^22 samples stops the loop if the reader never finishes.
std::vector<int16_t> ReadAll(SourceChannelReader &r, size_t chunk, size_t limit = 1 << 22) {
  std::vector<int16_t> out;
  std::vector<int16_t> buf(chunk);
  while (!r.Finished() && out.size() < limit) {
    const size_t got = r.Read(buf.data(), chunk);
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(got));
  }
  return out;
}

TEST_F(CreateSourcesTest, ReaderSelectionGainDelayAndLimits) {
  JobObserver quiet;
  struct Case {
    ChannelSelection selection;
    float group, master;
    int64_t delay;
  };
  // Covers each selection, a combined group and master gain of -6 and +3 dB, and a delay of 441
  // samples.
  for (const Case &c : {Case{ChannelSelection::kFirst, 0, 0, 0}, Case{ChannelSelection::kSecond, 0, 0, 0},
                        Case{ChannelSelection::kMix, 0, 0, 0}, Case{ChannelSelection::kFirst, -6, 3, 0},
                        Case{ChannelSelection::kSecond, 0, 0, 441}}) {
    SourceChannelReader r;
    ReaderSetup setup;
    setup.path = stereo;
    setup.selection = c.selection;
    setup.groupGainDb = c.group;
    setup.masterGainDb = c.master;
    setup.delaySamples = c.delay;
    setup.outputRate = 48000;
    // Output at 48 kHz, the source's own rate, means samples pass through without resampling and
    // can be compared exactly.
    ASSERT_TRUE(r.Open(setup, quiet));
    const std::vector<int16_t> got = ReadAll(r, 1000);
    // The delay adds exactly that many samples, all zero, before the 4800 of the source.
    ASSERT_EQ(got.size(), 4800u + static_cast<size_t>(c.delay));
    for (int64_t i = 0; i < c.delay; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], 0);
    for (size_t i = 0; i < 4800; ++i) {
      // The expected value is built in float like the reader's: one channel or half the sum, then
      // each gain as 10^(dB/20), so -6 and +3 give about 0.708, and finally the same 16-bit
      // conversion.
      const float l = left[i] / 32768.0f, rr = right[i] / 32768.0f;
      float v = c.selection == ChannelSelection::kFirst    ? l
                : c.selection == ChannelSelection::kSecond ? rr
                                                           : (l + rr) * 0.5f;
      if (c.group != 0 || c.master != 0)
        v = v * std::pow(10.0f, c.group * 0.05f) * std::pow(10.0f, c.master * 0.05f);
      ASSERT_EQ(got[static_cast<size_t>(c.delay) + i], FloatToPcm16(v)) << i;
    }
  }
  // Full scale meets the encoder input's limit: 32767 becomes 32765.
  WriteWav16(dir + "/loud.wav", 48000, 1, {32767, -32768, 100});
  SourceChannelReader r;
  ReaderSetup setup;
  setup.path = dir + "/loud.wav";
  ASSERT_TRUE(r.Open(setup, quiet));
  EXPECT_EQ(ReadAll(r, 10), (std::vector<int16_t>{32765, -32765, 100}));
  // 10 ms at 44100 Hz is 441 samples.
  EXPECT_EQ(static_cast<int64_t>(10.0f * 0.001f * 44100.0f), 441);
}

// 24-bit and float sources convert as the WAV converters say, at any rate,
// through the resampler: a 44.1 kHz tone arrives at 48 kHz with its pitch.
TEST_F(CreateSourcesTest, ResamplesOtherRatesKeepingThePitch) {
  // One second of a 1000 Hz sine at a quarter of full scale, at 44.1 kHz.
  const int n = 44100;
  Bytes data;
  for (int i = 0; i < n; ++i) {
    const float v = 0.25f * std::sin(2 * M_PI * 1000.0 * i / 44100.0);
    uint8_t b[4];
    // Each float's in-memory bytes are appended, which is the little-endian layout WAV uses on a
    // little-endian host.
    std::memcpy(b, &v, 4);
    data.insert(data.end(), b, b + 4);
  }
  // Format tag 3 is IEEE float, with 32 bits per sample and one channel.
  WriteWavRaw(dir + "/f44.wav", 44100, 1, 32, 3, data);
  JobObserver quiet;
  SourceChannelReader r;
  ReaderSetup setup;
  setup.path = dir + "/f44.wav";
  setup.outputRate = 48000;
  ASSERT_TRUE(r.Open(setup, quiet));
  // 44100 source frames scaled by 48000 / 44100 gives 48000 expected output samples.
  EXPECT_EQ(r.ExpectedSamples(), 48000);
  const std::vector<int16_t> got = ReadAll(r, 1536);
  // The count actually read may differ from the expected one by a few samples at the edges of the
  // resampler.
  EXPECT_NEAR(static_cast<double>(got.size()), 48000.0, 64.0);
  std::vector<double> a, b;
  // The edges are skipped, and the middle is compared against a 1000 Hz sine sampled at 48 kHz, so
  // a pitch change would ruin the correlation.
  for (size_t i = 1000; i < 40000; ++i) {
    a.push_back(got[i]);
    b.push_back(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
  }
  EXPECT_GT(BestCorrelation(a, b, 60), 0.999);
}

// ---- Runs.

struct RunResult {
  // The observer lives on the heap, so returning a RunResult moves only the pointer and the object
  // stays at one address.
  CreateOutcome outcome;
  Bytes stream;
  std::unique_ptr<RecordingObserver> log = std::make_unique<RecordingObserver>();
};

// The stream stays empty when the run leaves no file at the output path.
RunResult RunCreate(CreateSettings s) {
  RunResult r;
  r.outcome = RunCreateAc3(s, *r.log);
  if (FileExists(s.outputPath)) r.stream = fx::ac3::test::ReadFile(s.outputPath);
  return r;
}

// A 192 kbit/s stereo job: L takes the file's first channel, and revalidating as PCM Stereo gives
// R its second.
CreateSettings StereoJob(const std::string &out, const std::string &file, int rate = 48000) {
  CreateSettings s;
  s.outputPath = out;
  s.mode = Ac3Mode::kStereo;
  s.bitRateKbps = 192;
  s.sampleRate = rate;
  JobMessage err;
  ChooseSource(s.sources, kChannelLeft, SourceRule::kStereoLeftOrRight, file, ChannelSelection::kFirst, err);
  RevalidateSources(SourceType::kPcmStereo, s.sources);
  return s;
}

TEST_F(CreateSourcesTest, StartSilenceIsWholeFramesAndALead) {
  // 1.00 s at 48000 Hz = 31 silent frames + 384 samples of lead, which is the
  // same as starting the sources 384 samples (8 ms) late.
  CreateSettings silence = StereoJob(dir + "/silence.ac3", stereo);
  // 100 hundredths at 48000 Hz is 48000 samples: 31 frames of 1536 make 47616, and the remaining
  // 384 are the lead.
  silence.times.atStartHundredths = 100;
  CreateSettings delayed = StereoJob(dir + "/delay.ac3", stereo);
  delayed.times.frontDelayMs = 8;
  const RunResult a = RunCreate(silence), b = RunCreate(delayed);
  ASSERT_EQ(a.outcome.result, JobResult::kOk) << a.log->LogText();
  ASSERT_EQ(b.outcome.result, JobResult::kOk);
  const auto fa = SplitFrames(a.stream), fb = SplitFrames(b.stream);
  // The delayed run codes 384 + 4800 = 5184 samples, and 5184 / 1536 = 3.375 rounds up to 4
  // frames.
  ASSERT_EQ(fb.size(), 4u);  // ceil((384 + 4800) / 1536)
  ASSERT_EQ(fa.size(), 31u + fb.size());
  EXPECT_EQ(a.outcome.frames, 35);
  // After the 31 silent frames the two streams must match byte for byte.
  for (size_t i = 0; i < fb.size(); ++i) EXPECT_EQ(fa[31 + i], fb[i]) << "frame " << i;
  const fx::ac3::test::CoreOutput dec = fx::ac3::test::DecodeCore(a.stream);
  // Every sample of the 31 silent frames must decode to below 1e-6.
  for (size_t i = 0; i < 31 * 1536; ++i) ASSERT_LT(std::fabs(dec.slots[0][i]), 1e-6f) << i;  // below -120 dB
}

TEST_F(CreateSourcesTest, EndSilenceRoundsUpToWholeFrames) {
  // 0.01 s at 32000 Hz = 320 samples: one whole frame.
  CreateSettings plain = StereoJob(dir + "/plain.ac3", stereo, 32000);
  CreateSettings tail = plain;
  tail.outputPath = dir + "/tail.ac3";
  tail.times.afterEndHundredths = 1;
  const RunResult a = RunCreate(plain), b = RunCreate(tail);
  ASSERT_EQ(a.outcome.result, JobResult::kOk);
  ASSERT_EQ(b.outcome.result, JobResult::kOk);
  // At 32 kHz the 0.1 s source becomes about 3200 samples, or 3 frames; 320 more samples would
  // still fit in those 3, so the extra frame shows the end silence is rounded up to whole frames
  // of its own.
  EXPECT_EQ(SplitFrames(b.stream).size(), SplitFrames(a.stream).size() + 1);
}

TEST_F(CreateSourcesTest, SilenceProductsDoNotOverflow) {
  // 700.00 s x 32000 Hz: the product of hundredths and rate exceeds 31 bits;
  // the count of silent frames must still come out right. Aborting at the
  // first source frame stops the run after the start silence.
  CreateSettings s;
  s.outputPath = dir + "/long.ac3";
  s.mode = Ac3Mode::kMono;
  s.bitRateKbps = 56;
  s.sampleRate = 32000;
  JobMessage err;
  ASSERT_TRUE(ChooseSource(s.sources, kChannelLeft, SourceRule::kMonoOnly, mono, ChannelSelection::kFirst, err));
  // 70000 hundredths is 700 s; 70000 × 32000 = 2,240,000,000, which is above 2^31 − 1.
  s.times.atStartHundredths = 70000;
  RecordingObserver obs;
  obs.RequestAbort();
  const CreateOutcome out = RunCreateAc3(s, obs);
  EXPECT_EQ(out.result, JobResult::kAborted) << obs.LogText();
  // 22,400,000 samples of silence.
  const int64_t samples = 70000LL * 32000 / 100;
  // (22,400,000 − 1) / 1536 = 14583 whole frames; the −1 leaves a full lead rather than an empty
  // one when the silence is an exact multiple of 1536.
  EXPECT_EQ(out.frames, (samples - 1) / 1536);  // whole silent frames before the lead
  // No output file is left after an abort.
  EXPECT_FALSE(FileExists(s.outputPath));        // an aborted run keeps nothing
}

TEST_F(CreateSourcesTest, SourcesOfDifferentLengthEndTogether) {
  // 3000 and 7000 samples, so the run must last as long as the longer source.
  const std::vector<int16_t> shortTone = Tone(500, 48000, 3000, 10000);
  const std::vector<int16_t> longTone = Tone(700, 48000, 7000, 10000);
  WriteWav16(dir + "/short.wav", 48000, 1, shortTone);
  WriteWav16(dir + "/long.wav", 48000, 1, longTone);
  CreateSettings s;
  s.outputPath = dir + "/two.ac3";
  s.mode = Ac3Mode::kStereo;
  s.bitRateKbps = 192;
  JobMessage err;
  ChooseSource(s.sources, kChannelLeft, SourceRule::kMonoOrStereo, dir + "/short.wav", ChannelSelection::kFirst, err);
  ChooseSource(s.sources, kChannelRight, SourceRule::kMonoOrStereo, dir + "/long.wav", ChannelSelection::kFirst, err);
  const RunResult r = RunCreate(s);
  ASSERT_EQ(r.outcome.result, JobResult::kOk) << r.log->LogText();
  EXPECT_EQ(SplitFrames(r.stream).size(), 5u);  // ceil(7000 / 1536)
  const fx::ac3::test::RefOutput dec = fx::ac3::test::DecodeLibav(r.stream, 2, 0);
  // Five frames decode to 5 × 1536 = 7680 samples per channel.
  ASSERT_EQ(dec.slots[0].size(), 5u * 1536);
  // The short channel is silent from its end on (after the codec's transient).
  EXPECT_GT(Rms(dec.slots[0], 500, 2500), 0.1);
  // From 3600 on, clear of the short tone's end at 3000, the short channel is near silence while
  // the long one still sounds up to 6800.
  EXPECT_LT(Rms(dec.slots[0], 3600, 7680), 0.002);
  EXPECT_GT(Rms(dec.slots[1], 3600, 6800), 0.1);
}

TEST_F(CreateSourcesTest, OtherRateSourcesInA48kJob) {
  // One second of stereo at 44.1 kHz, with 1000 Hz on the left and 3000 Hz on the right, in a job
  // at the default 48 kHz.
  WriteWav16(dir + "/s44.wav", 44100, 2, Interleave({Tone(1000, 44100, 44100, 8000), Tone(3000, 44100, 44100, 8000)}));
  const RunResult r = RunCreate(StereoJob(dir + "/r48.ac3", dir + "/s44.wav"));
  ASSERT_EQ(r.outcome.result, JobResult::kOk) << r.log->LogText();
  // 48000 samples / 1536 = 31.25, rounded up to 32.
  EXPECT_EQ(SplitFrames(r.stream).size(), 32u);  // ceil(48000 / 1536)
  const fx::ac3::test::RefOutput dec = fx::ac3::test::DecodeLibav(r.stream, 2, 0);
  // Each decoded channel must follow its own tone at 48 kHz, so the channels are neither swapped
  // nor shifted in pitch.
  for (int c = 0; c < 2; ++c) {
    std::vector<double> a, b;
    for (size_t i = 2000; i < 40000; ++i) {
      a.push_back(dec.slots[c][i]);
      b.push_back(std::sin(2 * M_PI * (c == 0 ? 1000.0 : 3000.0) * static_cast<double>(i) / 48000.0));
    }
    EXPECT_GT(BestCorrelation(a, b, 400), 0.99) << "channel " << c;
  }
}

// Decoded level of the L channel (C in mono) of a run against the source.
double GainDb(const std::string &dir, Ac3Mode mode, bool lfe, const PreampGains &gains) {
  const std::string tone = dir + "/gain_tone.wav";
  // Half a second of a 1000 Hz tone with a peak of 6000, placed in every slot of the job.
  WriteWav16(tone, 48000, 1, Tone(1000, 48000, 24000, 6000));
  CreateSettings s;
  s.outputPath = dir + "/gain.ac3";
  s.replace = true;  // one file for every mode
  s.mode = mode;
  s.lfe = lfe;
  s.bitRateKbps = 448;
  // Mono is limited to 224 kbit/s, and 448 would be lowered to it.
  if (mode == Ac3Mode::kMono) s.bitRateKbps = 224;
  s.gains = gains;
  JobMessage err;
  // Slots the mode does not code also get the file; only the coded ones are encoded.
  for (uint32_t bit : kChannelOrder) ChooseSource(s.sources, bit, SourceRule::kMonoOrStereo, tone, ChannelSelection::kFirst, err);
  RunResult r = RunCreate(s);
  EXPECT_EQ(r.outcome.result, JobResult::kOk) << r.log->LogText();
  const fx::ac3::test::RefOutput dec =
      fx::ac3::test::DecodeLibav(r.stream, ModeInfo(mode).acmod, lfe ? 1 : 0);
  // The RMS is taken well inside the tone, clear of the codec's start and end.
  const double level = Rms(dec.slots.at(0), 3000, 20000);
  // The reference is the source sine's RMS, 6000 / 32768 / √2 ≈ 0.129, so a decoded level equal to
  // it gives 0 dB.
  return 20.0 * std::log10(level / (6000.0 / 32768.0 / std::sqrt(2.0)));
}

TEST_F(CreateSourcesTest, ThreeDecibelsMoreForModesWithCentreOrSurround) {
  struct Case {
    Ac3Mode mode;
    bool lfe;
    double db;
  };
  // Mono and Stereo come out at the source level, while 3/2-Stereo, 2/2 and 3/2 with LFE come out
  // 3 dB higher.
  for (const Case &c : {Case{Ac3Mode::kMono, false, 0.0}, Case{Ac3Mode::kStereo, false, 0.0},
                        Case{Ac3Mode::kThreeStereo, false, 3.0}, Case{Ac3Mode::kTwoTwo, false, 3.0},
                        Case{Ac3Mode::kThreeTwo, true, 3.0}})
    EXPECT_NEAR(GainDb(dir, c.mode, c.lfe, {}), c.db, 0.15) << ModeInfo(c.mode).text;
  // Master and voice gains add up to that.
  EXPECT_NEAR(GainDb(dir, Ac3Mode::kThreeStereo, false, {-20, -30, 0, 0}), -2.0, 0.15);
}

TEST_F(CreateSourcesTest, MuxChannelsFeedsTheAverage) {
  CreateSettings s;
  s.outputPath = dir + "/mux.ac3";
  s.mode = Ac3Mode::kMono;
  s.bitRateKbps = 224;
  JobMessage err;
  // A Mono job fed by the mix of both channels of the stereo file.
  ASSERT_TRUE(ChooseSource(s.sources, kChannelLeft, SourceRule::kMonoOrStereo, stereo, ChannelSelection::kMix, err));
  EXPECT_EQ(SlotDisplayText(s.sources[kChannelLeft]), stereo + " [Mx]");
  const RunResult r = RunCreate(s);
  ASSERT_EQ(r.outcome.result, JobResult::kOk);
  const fx::ac3::test::RefOutput dec = fx::ac3::test::DecodeLibav(r.stream, 1, 0);
  std::vector<double> a, b;
  for (size_t i = 500; i < 4500; ++i) {
    a.push_back(dec.slots[0][i]);
    // The expected signal is the average of the two source channels, sample by sample.
    b.push_back((left[i] + right[i]) * 0.5);
  }
  EXPECT_GT(BestCorrelation(a, b, 300), 0.99);
}

// The file with one little-endian 32-bit field replaced.
void PatchU32(const std::string &path, size_t at, uint32_t value) {
  Bytes b = fx::ac3::test::ReadFile(path);
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  fx::ac3::test::WriteFile(path, b);
}

// Offset of the "data" chunk's size field.
size_t DataSizeField(const std::string &path) {
  const Bytes b = fx::ac3::test::ReadFile(path);
  for (size_t i = 12; i + 8 <= b.size(); i += 8 + (b[i + 4] | b[i + 5] << 8 | b[i + 6] << 16)) {
    if (std::memcmp(b.data() + i, "data", 4) == 0) return i + 4;
  }
  return 0;
}

// Sources as ffmpeg and recorders write them: float in
// WAVE_FORMAT_EXTENSIBLE (pcm_f32le), 64-bit float, A-law (plain and
// extensible), and sizes left open (0, 0xFFFFFFFF) all read the left channel
// of the 16-bit original; a GUID the reader does not know is refused by name.
TEST_F(CreateSourcesTest, SourceFormatsAndOpenSizes) {
  // Converts the stereo source with the ffmpeg command into the given codec; a nonzero exit fails
  // the test.
  auto convert = [&](const char *codec, const std::string &out) {
    ASSERT_EQ(RunShell("ffmpeg -v error -y -i " + Quote(stereo) + " -c:a " + codec + " " + Quote(out)), 0);
  };
  convert("pcm_f32le", dir + "/f32.wav");
  convert("pcm_f64le", dir + "/f64.wav");
  convert("pcm_alaw", dir + "/alaw.wav");
  // Byte 20 is the low byte of the format tag, just after the 12-byte RIFF header and the fmt
  // chunk's 8-byte header; 0xFE is the low byte of 0xFFFE.
  ASSERT_EQ(fx::ac3::test::ReadFile(dir + "/f32.wav")[20], 0xFE);  // ffmpeg's float is extensible
  // The A-law file made extensible: tag 0xFFFE and the A-law GUID after a
  // 40-byte fmt chunk.
  {
    // The RIFF header and the fmt chunk header are copied, the chunk size is set to 40, the 16
    // plain fmt bytes follow with the tag changed to 0xFFFE, and 24 more bytes complete the 40.
    Bytes a = fx::ac3::test::ReadFile(dir + "/alaw.wav");
    const size_t fmt = 12;
    const uint32_t fmtSize = a[fmt + 4] | a[fmt + 5] << 8;
    Bytes ext(a.begin(), a.begin() + fmt + 8);
    ext[fmt + 4] = 40;
    ext[fmt + 5] = 0;
    ext.insert(ext.end(), a.begin() + fmt + 8, a.begin() + fmt + 8 + 16);
    ext[fmt + 8] = 0xFE;
    ext[fmt + 9] = 0xFF;
    const uint8_t tail[24] = {22, 0, 8, 0, 3, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    ext.insert(ext.end(), tail, tail + sizeof tail);
    // The rest of the original file, from the end of its own fmt chunk, follows unchanged.
    ext.insert(ext.end(), a.begin() + fmt + 8 + fmtSize, a.end());
    fx::ac3::test::WriteFile(dir + "/alaw-ext.wav", ext);
  }
  // Two copies of the stereo source whose data size says 0 and 0xFFFFFFFF, for sizes left open.
  for (const char *name : {"open0.wav", "openFF.wav"}) std::filesystem::copy_file(stereo, dir + "/" + name);
  PatchU32(dir + "/open0.wav", DataSizeField(stereo), 0);
  PatchU32(dir + "/openFF.wav", DataSizeField(stereo), 0xFFFFFFFFu);

  JobObserver quiet;
  struct Case {
    const char *file;
    // The tolerance is the largest sample difference accepted; 260 for A-law.
    int tolerance;  // A-law keeps 13 bits
  } cases[] = {{"f32.wav", 0}, {"f64.wav", 0}, {"alaw.wav", 260}, {"alaw-ext.wav", 260},
               {"open0.wav", 0}, {"openFF.wav", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    SourceEntry e;
    JobMessage err;
    // Each file is validated as a stereo-only source, and its 4800 frames must be found despite
    // the open sizes.
    ASSERT_TRUE(ValidateWavSource(dir + "/" + c.file, e, err, false, true)) << FormatMessage(err);
    EXPECT_EQ(e.frames, 4800);
    SourceChannelReader r;
    ReaderSetup setup;
    setup.path = dir + "/" + c.file;
    ASSERT_TRUE(r.Open(setup, quiet));
    const std::vector<int16_t> got = ReadAll(r, 1536);
    ASSERT_EQ(got.size(), 4800u);
    int worst = 0;
    // The left channel is compared with the 16-bit original passed through the same float
    // conversion.
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - FloatToPcm16(left[i] / 32768.0f)));
    EXPECT_LE(worst, c.tolerance);
  }

  // A sub-format GUID the reader does not know (here ADPCM) is refused, and
  // the message names it.
  Bytes unknown = fx::ac3::test::ReadFile(dir + "/alaw-ext.wav");
  // Byte 44 is 24 bytes into the fmt data, the first byte of the sub-format GUID; setting it to 2
  // changes the GUID's first field to 00000002.
  unknown[44] = 2;
  fx::ac3::test::WriteFile(dir + "/unknown.wav", unknown);
  SourceEntry e;
  JobMessage err;
  EXPECT_FALSE(ValidateWavSource(dir + "/unknown.wav", e, err, false, false));
  // The failure carries its own message id, and the formatted text adds the GUID on a second line.
  EXPECT_EQ(err.id, MessageId::kWavHeaderUnsupportedSubFormat);
  EXPECT_EQ(FormatMessage(err), "Can't read WAV header for file " + dir +
                                    "/unknown.wav!\nUnsupported WAVE_FORMAT_EXTENSIBLE sub-format "
                                    "{00000002-0000-0010-8000-00AA00389B71}");
  // The reader logs the same reason as a message of its own, its GUID an argument.
  RecordingObserver log;
  SourceChannelReader r;
  ReaderSetup setup;
  setup.path = dir + "/unknown.wav";
  EXPECT_FALSE(r.Open(setup, log));
  // The reader logs two lines: the header error with the path, then the reason.
  EXPECT_EQ(log.log, (std::vector<std::string>{
                         "Can't read wav header from source file:\n " + setup.path,
                         "Unsupported WAVE_FORMAT_EXTENSIBLE sub-format {00000002-0000-0010-8000-00AA00389B71}"}));
}

// A header that declares more samples than the file holds (a recording cut
// off): the job encodes what is there and warns once, naming the shortfall.
TEST_F(CreateSourcesTest, ShortFileIsEncodedWithAWarning) {
  const std::string cut = dir + "/cut.wav";
  std::filesystem::copy_file(stereo, cut);
  // At 4 bytes per stereo 16-bit frame, 4 × 48000 bytes declares one second; 4800 frames, 0.1 s,
  // are there, so 0.900 s are missing.
  PatchU32(cut, DataSizeField(stereo), 4 * 48000);  // one second declared, 0.1 s there
  RunResult r = RunCreate(StereoJob(dir + "/out.ac3", cut));
  ASSERT_EQ(r.outcome.result, JobResult::kOk) << r.log->LogText();
  EXPECT_EQ(r.outcome.frames, 4);  // ceil(4800 / 1536)
  EXPECT_TRUE(r.log->Logged("Warning: the WAV file holds less than its header declares: " + cut))
      << r.log->LogText();
  EXPECT_TRUE(r.log->Logged("Missing at its end, not encoded: 0.900 s")) << r.log->LogText();
  // Exactly one log line begins with "Warning:".
  EXPECT_EQ(std::count_if(r.log->log.begin(), r.log->log.end(),
                          [](const std::string &l) { return l.rfind("Warning:", 0) == 0; }),
            1);
}

TEST_F(CreateSourcesTest, VanishedSourceFailsWithItsLogLineAndNoOutput) {
  const std::string gone = dir + "/gone.wav";
  WriteWav16(gone, 48000, 2, Interleave({left, right}));
  // The settings are built while the file exists, and it is removed before the run.
  CreateSettings s = StereoJob(dir + "/out.ac3", gone);
  std::filesystem::remove(gone);
  RunResult r = RunCreate(s);
  EXPECT_EQ(r.outcome.result, JobResult::kFailed);
  EXPECT_TRUE(r.log->Logged("Can't open " + gone + " file for reading!")) << r.log->LogText();
  // Only the two setup files remain: no output and no partial file.
  EXPECT_EQ(ListFiles(dir), (std::vector<std::string>{"mono.wav", "stereo.wav"}));

  // An existing file at the output path is left as it was by a failed run.
  fx::ac3::test::WriteFile(s.outputPath, Bytes{1, 2, 3});
  r = RunCreate(s);
  EXPECT_EQ(r.outcome.result, JobResult::kFailed);
  EXPECT_EQ(fx::ac3::test::ReadFile(s.outputPath), (Bytes{1, 2, 3}));
}

TEST_F(CreateSourcesTest, RefusedSettingsLeaveNothing) {
  struct Case {
    const char *name;
    std::function<void(CreateSettings &)> change;
    // An empty string skips the text check, leaving only the failure and a non-empty log to check.
    std::string log;  // "" for no check
  };
  // Covers 96 kbit/s below Stereo's lowest rate, 448 above Mono's highest, 200 which is not a
  // listed rate, a 22050 Hz sample rate, an output path equal to the source, and a missing output
  // folder.
  const std::vector<Case> cases = {
      {"no output", [](CreateSettings &s) { s.outputPath.clear(); }, "No output file selected."},
      {"rate below the mode", [](CreateSettings &s) { s.bitRateKbps = 96; }, ""},
      {"rate above mono", [](CreateSettings &s) { s.mode = Ac3Mode::kMono; s.bitRateKbps = 448; }, ""},
      {"rate not in the list", [](CreateSettings &s) { s.bitRateKbps = 200; }, ""},
      {"sample rate", [](CreateSettings &s) { s.sampleRate = 22050; }, ""},
      {"output is a source", [this](CreateSettings &s) { s.outputPath = stereo; }, ""},
      {"output folder missing", [this](CreateSettings &s) { s.outputPath = dir + "/no/out.ac3"; },
       "Can't create " + dir + "/no/out.ac3: No such file or directory"},
  };
  const Bytes before = fx::ac3::test::ReadFile(stereo);
  for (const Case &c : cases) {
    CreateSettings s = StereoJob(dir + "/out.ac3", stereo);
    c.change(s);
    RunResult r = RunCreate(s);
    EXPECT_EQ(r.outcome.result, JobResult::kFailed) << c.name;
    EXPECT_FALSE(r.log->log.empty()) << c.name;
    if (!c.log.empty()) {
      EXPECT_TRUE(r.log->Logged(c.log)) << c.name << ": " << r.log->LogText();
    }
    // After each refused case the folder holds only the two setup files.
    EXPECT_EQ(ListFiles(dir), (std::vector<std::string>{"mono.wav", "stereo.wav"})) << c.name;
  }
  // The source is byte-identical at the end, also in the case whose output path is the source
  // itself.
  EXPECT_EQ(fx::ac3::test::ReadFile(stereo), before);
}

// What stands at the output's name before the run, or appears there while it
// runs: without `replace` nothing is replaced, with it an older file or link
// is, and a FIFO never. A failed run leaves the folder exactly as it was.
TEST_F(CreateSourcesTest, OutputNameRules) {
  const std::string out = dir + "/out.ac3";
  // Writes the given text as the whole output file.
  auto write = [&](const char *text) { fx::ac3::test::WriteFile(out, Bytes(text, text + std::strlen(text))); };
  struct Case {
    const char *name;
    bool replace;
    // before prepares the output path before the run; during, when set, acts while the run is
    // under way.
    std::function<void()> before, during;
    bool ok;
    std::string logged;
  };
  const std::string kept = out + " exists and is kept (replacing it was not asked for)";
  const std::vector<Case> cases = {
      {"older file replaced", true, [&] { write("old"); }, nullptr, true, ""},
      {"dangling link replaced", true, [&] { std::filesystem::create_symlink(dir + "/nowhere", out); }, nullptr,
       true, ""},
      {"older file kept", false, [&] { write("old"); }, nullptr, false, kept},
      {"unreadable older file kept", false,
       [&] {
         write("old");
         // Mode 0 makes the older file unreadable; it must still be kept.
         chmod(out.c_str(), 0);
       },
       nullptr, false, kept},
      {"dangling link kept", false, [&] { std::filesystem::create_symlink(dir + "/nowhere", out); }, nullptr,
       false, kept},
      {"FIFO, replacing", true, [&] { mkfifo(out.c_str(), 0600); }, nullptr, false,
       out + " is a FIFO or a device, not a regular file: nothing written"},
      {"a file appears meanwhile", false, [] {}, [&] { write("theirs"); }, false, kept},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    c.before();
    // The snapshot taken before the run is what a failed run must leave; the hook retakes it if
    // something appears during the run.
    std::map<std::string, std::string> was = fx::test::FolderSnapshot(dir);
    CreateSettings s = StereoJob(out, stereo);
    s.replace = c.replace;
    s.times.afterEndHundredths = 100;  // a few more frames, so the hook runs mid-way
    HookObserver obs;
    // Performs the case's action, then snapshots the folder without names starting with '.', which
    // here is the run's partial file, so a failure must leave exactly what stood there mid-run.
    obs.during = [&] {
      if (c.during) c.during();
      was = fx::test::FolderSnapshot(dir);
      for (auto it = was.begin(); it != was.end();)  // the run's own partial file
        it = it->first[0] == '.' ? was.erase(it) : std::next(it);
    };
    const CreateOutcome outcome = RunCreateAc3(s, obs);
    EXPECT_EQ(outcome.result, c.ok ? JobResult::kOk : JobResult::kFailed) << obs.LogText();
    if (c.ok) {
      // symlink_status does not follow links, so a replaced link must now be a regular file.
      EXPECT_EQ(std::filesystem::symlink_status(out).type(), std::filesystem::file_type::regular);
      EXPECT_FALSE(SplitFrames(fx::ac3::test::ReadFile(out)).empty());
      EXPECT_EQ(ListFiles(dir), (std::vector<std::string>{"mono.wav", "out.ac3", "stereo.wav"}));
    } else {
      EXPECT_TRUE(obs.Logged(c.logged)) << obs.LogText();
      // A failed run leaves the folder exactly as in the last snapshot.
      EXPECT_EQ(fx::test::FolderSnapshot(dir), was);
    }
  }
}

// An aborted run is no result: with or without an older file at the name,
// the folder holds afterwards what it held before (no partial file).
TEST_F(CreateSourcesTest, AbortKeepsTheOlderFileAndLeavesNoPartialFile) {
  // Ten seconds of stereo, so the run is long enough to abort part way.
  WriteWav16(dir + "/long.wav", 48000, 2, Interleave({Tone(440, 48000, 480000, 8000), Tone(660, 48000, 480000, 8000)}));
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older file" : "no older file");
    CreateSettings s = StereoJob(dir + "/abort.ac3", dir + "/long.wav");
    s.replace = true;
    if (older) fx::ac3::test::WriteFile(s.outputPath, Bytes{1, 2, 3});
    const std::vector<std::string> before = ListFiles(dir);
    RecordingObserver obs;
    obs.abortAfter = 2;  // after about 20 frames
    const CreateOutcome out = RunCreateAc3(s, obs);
    EXPECT_EQ(out.result, JobResult::kAborted);
    EXPECT_GT(out.frames, 0);
    // The folder lists the same files as before the run, with no partial file and no new output.
    EXPECT_EQ(ListFiles(dir), before);
    if (older) {
      EXPECT_EQ(fx::ac3::test::ReadFile(s.outputPath), (Bytes{1, 2, 3}));
    }
  }
}

}  // namespace
