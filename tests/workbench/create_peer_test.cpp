// Create AC-3 output against peers: ffprobe, libavcodec's decoder, our own
// decoder, the ffmpeg program's ac3_fixed encoding, and a demux -> create ->
// demux round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ferrox/workbench/create_ac3.h"
#include "ferrox/workbench/demux.h"
#include "wbcreate_util.h"

using namespace fx::workbench;
using namespace fx::workbench::test;

namespace {

// The BSI of one syncframe, read bit by bit (independent of the core).
struct Bsi {
  // The three mix and surround fields default to -1, so a field the mode does not code stays apart
  // from a coded 0.
  int bsid, bsmod, acmod, cmixlev = -1, surmixlev = -1, dsurmod = -1, lfeon, dialnorm, compre,
      langcode, audprodie, copyrightb, origbs, timecod1e, timecod2e, addbsie;
};

// Reading starts at bit 40, after the 16-bit syncword, the 16-bit crc1, fscod and frmsizecod. Bits
// are taken most significant first, and frame.at throws if the frame is too short.
Bsi ParseBsi(const Bytes &frame) {
  size_t bit = 5 * 8;
  auto get = [&](int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((frame.at(bit / 8) >> (7 - bit % 8)) & 1);
    return v;
  };
  Bsi b{};
  b.bsid = get(5);
  b.bsmod = get(3);
  b.acmod = get(3);
  // cmixlev is coded only with three front channels (acmod 3, 5, 7), surmixlev only with surrounds
  // (acmod 4 to 7), and dsurmod only for 2/0.
  if ((b.acmod & 1) && b.acmod != 1) b.cmixlev = get(2);
  if (b.acmod & 4) b.surmixlev = get(2);
  if (b.acmod == 2) b.dsurmod = get(2);
  b.lfeon = get(1);
  b.dialnorm = get(5);
  // When a flag is set, the optional fields after it are read and dropped: compr (8 bits), langcod
  // (8), mixlevel and roomtyp (7), and each timecode (14).
  if ((b.compre = get(1))) get(8);
  if ((b.langcode = get(1))) get(8);
  if ((b.audprodie = get(1))) get(7);
  b.copyrightb = get(1);
  b.origbs = get(1);
  if ((b.timecod1e = get(1))) get(14);
  if ((b.timecod2e = get(1))) get(14);
  b.addbsie = get(1);
  return b;
}

struct ModeCase {
  const char *name;
  Ac3Mode mode;
  bool lfe;
  int rate;
  int kbps;
  const char *layout;  // as ffprobe names it
};

class CreatePeers : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CreatePeers, PeersAndOurDecoderReadEveryMode) {
  const ModeCase &c = GetParam();
  const std::string dir = TempFolder(std::string("peers_") + c.name);
  const std::string src = dir + "/src.wav";
  // The source is a 0.5 s stereo tone pair at 48 kHz, used for every channel. Cases at 32000 or
  // 44100 Hz therefore also exercise conversion to the output rate.
  WriteWav16(src, 48000, 2, Interleave({Tone(440, 48000, 24000, 9000), Tone(880, 48000, 24000, 9000)}));
  CreateSettings s;
  s.outputPath = dir + "/out.ac3";
  s.mode = c.mode;
  s.lfe = c.lfe;
  s.sampleRate = c.rate;
  s.bitRateKbps = c.kbps;
  JobMessage err;
  for (uint32_t bit : kChannelOrder)
    ASSERT_TRUE(ChooseSource(s.sources, bit, SourceRule::kMonoOrStereo, src, DefaultSelection(bit), err));
  RecordingObserver obs;
  const CreateOutcome out = RunCreateAc3(s, obs);
  ASSERT_EQ(out.result, JobResult::kOk) << obs.LogText();
  const Bytes stream = fx::ac3::test::ReadFile(s.outputPath);

  std::string probe;
  ASSERT_EQ(RunShell("ffprobe -v error -show_entries stream=channel_layout,sample_rate,bit_rate,channels "
                "-of default=nw=1 " + Quote(s.outputPath), &probe), 0);
  EXPECT_NE(probe.find("channel_layout=" + std::string(c.layout) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.rate) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("bit_rate=" + std::to_string(c.kbps * 1000) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=" + std::to_string(CodedChannelCount(c.mode, c.lfe)) + "\n"),
            std::string::npos) << probe;

  const int acmod = ModeInfo(c.mode).acmod;
  const fx::ac3::test::RefOutput ref = fx::ac3::test::DecodeLibav(stream, acmod, c.lfe ? 1 : 0);
  EXPECT_EQ(ref.errors, 0);
  EXPECT_EQ(ref.frames, out.frames);
  const fx::ac3::test::CoreOutput core = fx::ac3::test::DecodeCore(stream);
  ASSERT_EQ(core.openResult, 0);
  EXPECT_EQ(core.frames, out.frames);
  EXPECT_EQ(core.broken, 0);
  EXPECT_EQ(core.info.acmod, acmod);
  EXPECT_EQ(core.info.lfeon, c.lfe ? 1 : 0);
  EXPECT_EQ(core.info.sampleRateHz, c.rate);
  EXPECT_EQ(core.info.bitRateKbps, c.kbps);
  // Our decoder (full scale 0.5) agrees with libavcodec's (full scale 1.0).
  for (size_t slot = 0; slot < core.slots.size(); ++slot)
    EXPECT_GT(fx::ac3::test::SnrDb(core.slots[slot], ref.slots[slot], 0.5), 40.0) << "slot " << slot;

  // The documented bit-stream information in every frame.
  const auto frames = SplitFrames(stream);
  // Splitting the file gives exactly as many syncframes as the job reported.
  ASSERT_EQ(static_cast<int64_t>(frames.size()), out.frames);
  for (const Bytes &f : frames) {
    const Bsi b = ParseBsi(f);
    ASSERT_EQ(b.bsid, 8);
    ASSERT_EQ(b.bsmod, 0);
    ASSERT_EQ(b.acmod, acmod);
    ASSERT_EQ(b.cmixlev, (acmod & 1) && acmod != 1 ? 1 : -1);  // -4.5 dB
    ASSERT_EQ(b.surmixlev, (acmod & 4) ? 1 : -1);               // -6 dB
    ASSERT_EQ(b.dsurmod, acmod == 2 ? 0 : -1);
    ASSERT_EQ(b.lfeon, c.lfe ? 1 : 0);
    // dialnorm is the largest 5-bit value, 31.
    ASSERT_EQ(b.dialnorm, 31);
    ASSERT_EQ(b.compre, 0);
    ASSERT_EQ(b.langcode, 0);
    ASSERT_EQ(b.audprodie, 0);
    ASSERT_EQ(b.copyrightb, 0);
    ASSERT_EQ(b.origbs, 1);
    ASSERT_EQ(b.timecod1e, 0);
    ASSERT_EQ(b.timecod2e, 0);
    ASSERT_EQ(b.addbsie, 0);
  }
  // The core's view of the same fields.
  EXPECT_EQ(core.info.bsmod, 0);
  EXPECT_EQ(core.info.dialnorm, 31);
  EXPECT_EQ(core.info.copyrightb, 0);
  EXPECT_EQ(core.info.origbs, 1);
  EXPECT_EQ(core.info.langcod, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CreatePeers,
    ::testing::Values(ModeCase{"mono", Ac3Mode::kMono, false, 48000, 56, "mono"},
                      ModeCase{"stereo", Ac3Mode::kStereo, false, 44100, 128, "stereo"},
                      ModeCase{"three_stereo", Ac3Mode::kThreeStereo, false, 32000, 192, "3.0"},
                      ModeCase{"two_two", Ac3Mode::kTwoTwo, false, 48000, 224, "quad(side)"},
                      ModeCase{"five_oh", Ac3Mode::kThreeTwo, false, 44100, 448, "5.0(side)"},
                      ModeCase{"five_one", Ac3Mode::kThreeTwo, true, 48000, 448, "5.1(side)"},
                      ModeCase{"five_one_low", Ac3Mode::kThreeTwo, true, 32000, 224, "5.1(side)"}),
    [](const auto &info) { return std::string(info.param.name); });

// A stereo job without gains is the same stream, frame for frame, as the
// ffmpeg program encoding the same WAV with ac3_fixed at the same settings.
TEST(CreatePeersFfmpeg, StereoJobEqualsFfmpegAc3Fixed) {
  struct Case {
    int rate, kbps, samples;
  };
  // The frame count is the sample count rounded up to whole 1536-sample frames. For example, 30000
  // samples give (30000 + 1535) / 1536 = 20 frames, 48000 give 32, and 1536 * 7 give exactly 7.
  for (const Case &c : {Case{48000, 192, 48000}, Case{44100, 448, 30000}, Case{32000, 128, 1536 * 7}}) {
    const std::string dir = TempFolder("ffmpeg_" + std::to_string(c.rate));
    const std::string wav = dir + "/in.wav";
    std::vector<int16_t> l = Tone(523.25, c.rate, c.samples, 12000), r = Tone(97, c.rate, c.samples, 20000);
    // Every third left sample is halved and offset by up to 1800, so the left channel is more than
    // a pure tone.
    for (size_t i = 0; i < l.size(); i += 3) l[i] = static_cast<int16_t>(l[i] / 2 + (i % 7) * 300);
    WriteWav16(wav, c.rate, 2, Interleave({l, r}));
    CreateSettings s;
    s.outputPath = dir + "/ours.ac3";
    s.mode = Ac3Mode::kStereo;
    s.sampleRate = c.rate;
    s.bitRateKbps = c.kbps;
    JobMessage err;
    ASSERT_TRUE(ChooseSource(s.sources, kChannelLeft, SourceRule::kStereoLeftOrRight, wav, ChannelSelection::kFirst, err));
    RevalidateSources(SourceType::kPcmStereo, s.sources);
    RecordingObserver obs;
    ASSERT_EQ(RunCreateAc3(s, obs).result, JobResult::kOk) << obs.LogText();
    ASSERT_EQ(RunShell("ffmpeg -nostdin -v error -y -i " + Quote(wav) + " -c:a ac3_fixed -b:a " +
                  std::to_string(c.kbps) + "k -f ac3 " + Quote(dir + "/peer.ac3")),
              0);
    const auto ours = SplitFrames(fx::ac3::test::ReadFile(s.outputPath));
    const auto peer = SplitFrames(fx::ac3::test::ReadFile(dir + "/peer.ac3"));
    ASSERT_EQ(ours.size(), peer.size()) << c.rate;
    ASSERT_EQ(ours.size(), static_cast<size_t>((c.samples + 1535) / 1536));
    // Each of our frames must equal ffmpeg's byte for byte.
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], peer[i]) << c.rate << " frame " << i;
  }
}

// demux -> create -> demux keeps every channel's content.
TEST(CreatePeersRoundTrip, DemuxCreateDemuxKeepsEachChannel) {
  const std::string dir = TempFolder("roundtrip");
  fx::ac3::test::WriteFile(dir + "/film.ac3", MakeAc3(7, 1, 48000, 448, 1.0));
  DemuxSettings d;
  d.sourcePath = dir + "/film.ac3";
  d.outputFolder = dir + "/a";
  d.prefix = "ch";
  RecordingObserver o1, o2, o3;
  ASSERT_EQ(RunDemux(d, o1).result, JobResult::kOk) << o1.LogText();

  CreateSettings s;
  s.outputPath = dir + "/re.ac3";
  s.mode = Ac3Mode::kThreeTwo;
  s.lfe = true;
  s.bitRateKbps = 448;
  JobMessage err;
  // Only the left demux output is chosen here; RevalidateSources is then called with the demuxed
  // source type.
  ASSERT_TRUE(ChooseSource(s.sources, kChannelLeft, SourceRule::kMonoOnly,
                           DemuxOutputPath(d.outputFolder, "ch", kChannelLeft), ChannelSelection::kFirst, err));
  RevalidateSources(SourceType::kDemuxed, s.sources);
  // CreateStartAllowed must accept the sources for 3/2 with LFE before the job is run.
  ASSERT_TRUE(CreateStartAllowed(s.sources, s.mode, s.lfe, true, true));
  ASSERT_EQ(RunCreateAc3(s, o2).result, JobResult::kOk) << o2.LogText();

  DemuxSettings d2 = d;
  d2.sourcePath = s.outputPath;
  d2.outputFolder = dir + "/b";
  ASSERT_EQ(RunDemux(d2, o3).result, JobResult::kOk) << o3.LogText();
  for (uint32_t bit : kChannelOrder) {
    const auto a = ReadWav16(DemuxOutputPath(d.outputFolder, "ch", bit));
    const auto b = ReadWav16(DemuxOutputPath(d2.outputFolder, "ch", bit));
    // The second demux must be at least as long as the first.
    ASSERT_GE(b.size(), a.size());
    std::vector<double> x(a.begin(), a.end()), y(b.begin(), b.end());
    // The correlation search covers shifts of up to 320 samples, which is more than the codec
    // delay. Each channel must still correlate above 0.99 with its original.
    EXPECT_GT(BestCorrelation(x, y, 320), 0.99) << DemuxChannelName(bit);  // codec delay 256
  }
}

}  // namespace
