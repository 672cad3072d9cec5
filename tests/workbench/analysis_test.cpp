// Level analysis: the analyser on synthetic signals, the run's snapshots and
// combined channel, and whole streams against measures taken in the test from
// libavcodec's decoding of the same stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "analysis_test_util.h"
#include "ferrox/workbench/analysis.h"

using namespace fx::workbench;

namespace {

constexpr int kRate = 48000;
// 200 ms at 48 kHz is 9600 samples, the length of one RMS window. The expected window counts below
// divide gated sample counts by it.
constexpr int kWindow = kRate / 5;

// Feeds the signal in chunks of `chunk` samples and only then calls Finish, so a trailing partial
// window is closed too. For example, 1000 samples are fed as 256, 256, 256 and 232.
std::unique_ptr<LevelResult> Measure(const std::vector<float> &x, int rate = kRate, size_t chunk = 256) {
  auto r = std::make_unique<LevelResult>();
  LevelAnalyzer a(r.get(), rate);
  // std::min trims the last chunk, so Feed never reads past the end of `x`.
  for (size_t i = 0; i < x.size(); i += chunk) a.Feed(x.data() + i, std::min(chunk, x.size() - i));
  a.Finish();
  return r;
}

void Append(std::vector<float> *x, float v, size_t n) { x->insert(x->end(), n, v); }

// For peakHist this is the number of samples that were binned; for rmsHist it is the number of
// windows.
double Total(const double (&hist)[kHistogramSize]) { return std::accumulate(hist, hist + kHistogramSize, 0.0); }

// ---- One analyser

TEST(LevelAnalyzer, SilenceGivesZeroLevelsShownAsMinus90Db) {
  const std::vector<float> x(kRate * 3, 0.0f);
  const auto r = Measure(x);
  EXPECT_EQ(r->level, 0.0);
  EXPECT_EQ(r->upperLevel, 0.0);
  EXPECT_EQ(r->done, 1);
  // Zero maps to the -900 floor, which is -90.0 dB in tenths.
  EXPECT_EQ(LevelTenthsDb(r->level), -900);
  EXPECT_EQ(LevelTenthsDb(r->upperLevel), -900);
  // Every zero sample is binned as a peak. None passes the gate, so no RMS window exists and
  // rmsHist stays empty.
  EXPECT_EQ(r->peakHist[0], static_cast<double>(x.size()));
  EXPECT_EQ(Total(r->rmsHist), 0.0);
}

TEST(LevelAnalyzer, SquareWaveOnlyItsPositiveHalfEntersTheWindows) {
  // A half period of 1 alternates sign on every sample, and 100 alternates in runs. The results
  // must not depend on the runs, because the gate looks at each sample on its own.
  for (int halfPeriod : {1, 100}) {
    std::vector<float> x;
    for (int i = 0; i < kRate * 4; ++i) x.push_back((i / halfPeriod) % 2 == 0 ? 0.25f : -0.25f);
    const auto r = Measure(x);
    EXPECT_DOUBLE_EQ(r->level, 0.25) << halfPeriod;
    EXPECT_DOUBLE_EQ(r->upperLevel, 0.25) << halfPeriod;
    // Both halves count as peaks; each window needs 200 ms of gated samples.
    EXPECT_EQ(r->peakHist[250], static_cast<double>(x.size()));
    // 4 s at 48 kHz is 192000 samples. Half of them, 96000, are +0.25, which makes 96000 / 9600 =
    // 10 windows, all in bin 250.
    EXPECT_EQ(r->rmsHist[250], x.size() / 2.0 / kWindow);
  }
}

struct BucketCase {
  const char *name;
  // Each pair becomes n * 9600 copies of the value. All values are positive, so every sample
  // passes the gate and each pair yields exactly n windows.
  std::vector<std::pair<float, int>> windows;  // constant level, number of 200 ms windows
  double level;
  double upper;
};

void PrintTo(const BucketCase &c, std::ostream *os) { *os << c.name; }

class Buckets : public ::testing::TestWithParam<BucketCase> {};

TEST_P(Buckets, TypicalAndUpperLevel) {
  const BucketCase &c = GetParam();
  std::vector<float> x;
  for (const auto &[v, n] : c.windows) Append(&x, v, static_cast<size_t>(n) * kWindow);
  const auto r = Measure(x);
  EXPECT_NEAR(r->level, c.level, 1e-6);
  EXPECT_NEAR(r->upperLevel, c.upper, 1e-6);
}

// Trace of the second case: bucket 30 (50 windows) sets the level to 0.30 and raises the bar to
// 60. Bucket 20 (61 > 60) replaces it, and averaging with the upper 0.30 gives 0.25. With 55
// windows the bar holds and the level stays 0.30.
INSTANTIATE_TEST_SUITE_P(
    LevelAnalyzer, Buckets,
    ::testing::Values(
        // A lower bucket replaces the typical level only with more than 10 windows more.
        BucketCase{"Windows50At30And55At20", {{0.30f, 50}, {0.20f, 55}}, 0.30, 0.30},
        BucketCase{"Windows50At30And61At20", {{0.30f, 50}, {0.20f, 61}}, 0.25, 0.30},
        // Windows below 0.01 (bucket 0) never become the typical level.
        BucketCase{"QuietWindowsIgnored", {{0.008f, 100}, {0.30f, 5}}, 0.30, 0.30},
        BucketCase{"OnlyQuietWindows", {{0.008f, 100}}, 0.0, 0.0},
        // A top bucket whose neighbour holds under 80 % of its windows is
        // skipped for the upper level.
        BucketCase{"UpperSkipsThinBucket", {{0.50f, 10}, {0.495f, 1}}, 0.4975, 0.495}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LevelAnalyzer, PartialWindowIsClosedAtFinish) {
  // kWindow / 3 is 3200 samples. Finish closes this partial window as one window, averaged over
  // its own 3200 samples, so it lands in bin 300.
  const auto r = Measure(std::vector<float>(kWindow / 3, 0.3f));
  EXPECT_NEAR(r->level, 0.3, 1e-6);
  EXPECT_EQ(r->rmsHist[300], 1.0);
}

TEST(LevelAnalyzer, PeaksFrom1001ThousandthsOnAreNotCounted) {
  // Bins are |s| * 1000 truncated. So 1.0 and ±1.0009 fall in bin 1000, 0.0005 in bin 0 and
  // -0.0015 in bin 1. Both ±1.001 and 1.5 lie past the last bin, which leaves 5 of the 8 samples
  // counted.
  const std::vector<float> x = {1.0f, 1.0009f, -1.0009f, 1.001f, -1.001f, 1.5f, 0.0005f, -0.0015f};
  const auto r = Measure(x);
  EXPECT_EQ(r->peakHist[1000], 3.0);
  EXPECT_EQ(r->peakHist[1001], 0.0);
  EXPECT_EQ(r->peakHist[0], 1.0);
  EXPECT_EQ(r->peakHist[1], 1.0);
  EXPECT_EQ(Total(r->peakHist), 5.0);
}

TEST(LevelAnalyzer, LevelBufferGetsThe10MsLevelsOfEachFeed) {
  LevelResult result;
  LevelBuffer buffer;
  LevelAnalyzer a(&result, kRate);
  a.AttachLevelBuffer(&buffer);
  const std::vector<float> block(256, 0.2f);
  int levels = 0;
  // 100 feeds of 256 samples make 25600 samples. The check assumes the buffer holds only the
  // 480-sample slices completed during the latest Feed.
  for (int b = 0; b < 100; ++b) {
    a.Feed(block.data(), block.size());
    for (int i = 0; i < buffer.count; ++i) EXPECT_NEAR(buffer.values[i], 0.2, 1e-7);
    EXPECT_LE(buffer.count, 1);  // 256 samples never complete two 480-sample slices
    levels += buffer.count;
  }
  // 25600 / 480 = 53 whole slices in integer division. The third of a slice left over never
  // produces a level.
  EXPECT_EQ(levels, 100 * 256 / 480);
}

TEST(LevelTenthsDb, MeterValues) {
  // The values show truncation toward zero. For 3.2e-5, 20 * log10 is -89.897 dB, which is -898.97
  // tenths and becomes -898. Levels of 1e-5 (-100 dB), zero, negatives and NaN all clamp to -900.
  const std::pair<double, int> cases[] = {{1.0, 0},       {0.5, -60},   {0.25, -120}, {0.1, -200},
                                          {3.2e-5, -898}, {1e-5, -900}, {0.0, -900},  {-0.3, -900},
                                          {std::nan(""), -900}};
  for (const auto &[v, db] : cases) EXPECT_EQ(LevelTenthsDb(v), db) << v;
}

// ---- One run over blocks

struct Blocks {
  // One block of samples for each decoder slot. The counts below take a block as 256 samples.
  float s[fx::ac3::kAc3Slots][fx::ac3::kAc3BlockSamples] = {};
  void Set(int slot, float v) { std::fill(std::begin(s[slot]), std::end(s[slot]), v); }
};

TEST(AnalysisRun, SilentSourceGivesMinus90DbOnEverySlot) {
  auto data = std::make_unique<AnalysisData>();
  // Mask 0x3F selects all six fixed channel slots, so every level slot, the combined one included,
  // must finish.
  AnalysisRun run(0x3F, kRate, data.get());
  Blocks b;
  for (int i = 0; i < 300; ++i) run.Block(b.s);
  run.Finish();
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    const LevelResult &r = data->results[slot];
    EXPECT_EQ(r.done, 1) << slot;
    EXPECT_EQ(LevelTenthsDb(r.level), -900) << slot;
    EXPECT_EQ(LevelTenthsDb(r.upperLevel), -900) << slot;
    // 300 blocks of 256 zero samples, each binned at peak 0.
    EXPECT_EQ(r.peakHist[0], 300.0 * 256) << slot;
  }
  for (int k = 0; k < kChannelSlots; ++k) {
    EXPECT_EQ(data->peakSnapshot[k], 0.0);
    EXPECT_EQ(data->sumSnapshot[k], 0.0);
  }
}

TEST(AnalysisRun, CombinedChannelIsTheLargestSampleAndNeverNegative) {
  auto data = std::make_unique<AnalysisData>();
  AnalysisRun run(0x03, kRate, data.get());  // L and R
  Blocks b;
  // First 10 blocks: the largest sample of L 0.3 and R -0.5 is 0.3, giving bin 300. Next 10: L
  // -0.2 and R -0.5 give a negative maximum, counted as 0 in bin 0 rather than by its magnitude.
  b.Set(0, 0.3f);
  b.Set(1, -0.5f);
  for (int i = 0; i < 10; ++i) run.Block(b.s);
  b.Set(0, -0.2f);
  for (int i = 0; i < 10; ++i) run.Block(b.s);
  run.Finish();
  const LevelResult &m = data->results[kSlotM];
  EXPECT_EQ(m.peakHist[300], 10.0 * 256);
  EXPECT_EQ(m.peakHist[0], 10.0 * 256);
  EXPECT_EQ(Total(m.peakHist), 20.0 * 256);
  // R's peaks use the absolute value, so -0.5 lands in bin 500 for all 20 blocks.
  EXPECT_EQ(data->results[kSlotR].peakHist[500], 20.0 * 256);
  // Slots outside the mask are never analysed, so their done flag stays 0.
  EXPECT_EQ(data->results[kSlotC].done, 0);
  EXPECT_EQ(data->results[kSlotLfe].done, 0);
}

// 2/2 + LFE: the present channels L, R, Ls, Rs, LFE come in decoder slots 0..4
// and their snapshots land in the fixed slots 0, 2, 3, 4, 5 (C stays 0).
TEST(AnalysisRun, SnapshotsFollowThe10MsLevels) {
  auto data = std::make_unique<AnalysisData>();
  // 0x3B sets the bits of the fixed slots 0, 1, 3, 4 and 5, which leaves C (slot 1 in the fixed
  // order) out.
  AnalysisRun run(0x3B, kRate, data.get());
  // Each segment is 15 blocks = 3840 samples = eight whole 10 ms slices.
  const std::vector<std::vector<float>> segments = {
      {0.10f, 0.10f, 0.10f, 0.10f, 0.10f},  // sets both snapshots (sum 0.5)
      {0.30f, 0.05f, 0.05f, 0.05f, 0.05f},  // below the peak snapshot in R; sum 0.5 only ties
      {0.20f, 0.20f, 0.20f, 0.20f, 0.00f},  // LFE below: peak stays; sum 0.8 wins
      {0.15f, 0.15f, 0.15f, 0.15f, 0.15f},  // all above: new peak snapshot; sum 0.75 loses
  };
  for (const auto &seg : segments) {
    Blocks b;
    for (int k = 0; k < 5; ++k) b.Set(k, seg[k]);
    // Whole 480-sample slices per segment mean no 10 ms level mixes two segments.
    for (int i = 0; i < 15; ++i) run.Block(b.s);
  }
  run.Finish();
  // Decoder slot k maps to fixed[k]. The peak snapshot must come from the last segment (0.15
  // everywhere), and the sum snapshot from the third segment, whose sum is 0.8.
  const int fixed[5] = {kSlotL, kSlotR, kSlotLs, kSlotRs, kSlotLfe};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(data->peakSnapshot[fixed[k]], 0.15, 1e-6) << k;
    EXPECT_NEAR(data->sumSnapshot[fixed[k]], segments[2][k], 1e-6) << k;
  }
  EXPECT_EQ(data->peakSnapshot[kSlotC], 0.0);
  EXPECT_EQ(data->sumSnapshot[kSlotC], 0.0);
}

// ---- Whole streams

// The measures of one channel, taken from the whole decoded signal at once.
struct Measures {
  double level = 0, upper = 0;
  std::vector<double> peakHist = std::vector<double>(kHistogramSize);
  std::vector<double> rmsHist = std::vector<double>(kHistogramSize);
  // One RMS level per whole 480-sample slice. A trailing partial slice is dropped.
  std::vector<double> slices;  // 10 ms RMS levels
};

// Recomputes the analyser's measures from the whole decoded signal in one pass, so the streamed
// results can be checked against an independent computation.
Measures Reference(const std::vector<float> &x, int rate) {
  Measures m;
  std::vector<double> gated;
  for (float s : x) {
    const double a = std::fabs(static_cast<double>(s));
    if (a * 1000 < 1001) m.peakHist[static_cast<size_t>(a * 1000)] += 1;
    // The gate keeps only samples of 0.005 and above. Negative samples never enter a window,
    // however loud.
    if (static_cast<double>(s) >= 0.005) gated.push_back(static_cast<double>(s) * s);
  }
  const size_t slice = rate / 100;
  for (size_t i = 0; i + slice <= x.size(); i += slice) {
    double q = 0;
    for (size_t j = i; j < i + slice; ++j) q += static_cast<double>(x[j]) * x[j];
    m.slices.push_back(std::sqrt(q / slice));
  }
  std::vector<std::pair<double, int>> buckets(101);
  const size_t window = rate / 5;
  // Windows are cut from the gated samples only, 9600 at a time. The last one may be shorter and
  // is averaged over its own length.
  for (size_t i = 0; i < gated.size(); i += window) {
    const size_t end = std::min(gated.size(), i + window);
    const double v = std::sqrt(std::accumulate(gated.begin() + i, gated.begin() + end, 0.0) / (end - i));
    if (v * 1000 < 1001) m.rmsHist[static_cast<size_t>(v * 1000)] += 1;
    // Buckets are 0.01 wide, indexed by v * 100 truncated. Each holds the sum and the count of the
    // window levels that fall in it.
    if (v * 100 < 101) {
      buckets[static_cast<size_t>(v * 100)].first += v;
      buckets[static_cast<size_t>(v * 100)].second += 1;
    }
  }
  int best = 0;
  // Scans from the loudest bucket down to 1. Bucket 0, below 0.01, can never supply either level.
  for (int b = 100; b >= 1; --b) {
    const auto [sum, count] = buckets[b];
    if (count == 0) continue;
    // The upper level is the first bucket, from the top, whose lower neighbour is empty or holds
    // at least 80 % of its count. For example, 10 windows over 1 fails, because 1 < 8.
    if (m.upper == 0 && (buckets[b - 1].second == 0 || buckets[b - 1].second >= 0.8 * count)) m.upper = sum / count;
    if (count > best) {
      m.level = sum / count;
      // The bar is set 10 above the winner, so a lower bucket takes over only with more than count
      // + 10 windows.
      best = count + 10;
    }
  }
  // If no bucket qualified, the upper level falls back to the typical level. The reported level is
  // then the mean of the two.
  if (m.upper == 0) m.upper = m.level;
  m.level = (m.level + m.upper) / 2;
  return m;
}

// Sum of absolute bin differences, so one sample that moves between neighbouring bins adds 2.
double Distance(const double (&ours)[kHistogramSize], const std::vector<double> &ref) {
  double d = 0;
  for (int i = 0; i < kHistogramSize; ++i) d += std::fabs(ours[i] - ref[i]);
  return d;
}

// Index of the 10 ms slice whose levels match `snapshot` (slots 0..5), or -1.
int MatchingSlice(const std::vector<Measures> &ch, const double *snapshot) {
  // Returns the first slice where every channel's 10 ms level is within 1e-4 of the snapshot. `ch`
  // must be in the fixed slot order.
  for (size_t j = 0; j < ch[0].slices.size(); ++j) {
    bool all = true;
    for (size_t k = 0; k < ch.size() && all; ++k) all = std::fabs(ch[k].slices[j] - snapshot[k]) < 1e-4;
    if (all) return static_cast<int>(j);
  }
  return -1;
}

class Streams : public fx::workbench::test::ScratchFolder {};

TEST_F(Streams, FiveOneStreamMatchesMeasuresOfLibavcodecsDecoding) {
  fx::ac3::test::EncodeRequest req;
  req.acmod = 7;
  req.lfeon = 1;
  req.bitRateKbps = 448;
  req.seconds = 6;
  const std::string path = WriteStream("five-one.ac3", req);
  auto data = std::make_unique<AnalysisData>();
  ASSERT_EQ(AnalyzeSource(path, data.get(), nullptr), JobResult::kOk);

  const fx::ac3::test::Bytes bytes = fx::ac3::test::ReadFile(path);
  fx::ac3::test::RefOutput ref = fx::ac3::test::DecodeLibav(bytes, 7, 1);
  ASSERT_EQ(ref.slots.size(), 6u);  // L C R Ls Rs LFE: the fixed slot order
  EXPECT_EQ(data->frames, ref.frames);
  EXPECT_EQ(data->brokenFrames, 0);
  EXPECT_EQ(data->sourcePath, path);
  EXPECT_EQ(data->sourceSize, bytes.size());

  // The mix starts at zero, so like the combined channel it is the largest sample and never
  // negative.
  std::vector<float> mix(ref.slots[0].size(), 0.0f);
  std::vector<Measures> channels;
  for (auto &slot : ref.slots) {
    for (float &s : slot) s *= 0.5f;  // the core's full scale is 0.5
    for (size_t i = 0; i < mix.size(); ++i) mix[i] = std::max(mix[i], slot[i]);
    channels.push_back(Reference(slot, kRate));
  }
  std::vector<Measures> all = channels;
  // all[6] is the mix. The loop relies on the results array holding the six channel slots followed
  // by the combined slot.
  all.push_back(Reference(mix, kRate));
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    SCOPED_TRACE(LevelSlotLabel(slot));
    const LevelResult &r = data->results[slot];
    const Measures &m = all[slot];
    EXPECT_EQ(r.done, 1);
    EXPECT_NEAR(r.level, m.level, 2e-4);
    EXPECT_NEAR(r.upperLevel, m.upper, 2e-4);
    // Totals must match exactly: both sides bin the same samples, only perhaps in different bins.
    EXPECT_EQ(Total(r.peakHist), std::accumulate(m.peakHist.begin(), m.peakHist.end(), 0.0));
    // Two decoders differ by far less than a step, but samples near a step's
    // edge may land on either side.
    EXPECT_LE(Distance(r.peakHist, m.peakHist), 3e-3 * mix.size());
    // The RMS histograms may differ by a few windows, for the same edge reason.
    EXPECT_LE(Distance(r.rmsHist, m.rmsHist), 4.0);
  }
  // The LFE's 45 Hz tone and the other channels are well above the gate.
  EXPECT_GT(data->results[kSlotLfe].level, 0.05);

  // Both snapshots are the levels of one 10 ms moment; the sum snapshot is the loudest.
  EXPECT_GE(MatchingSlice(channels, data->peakSnapshot), 0);
  EXPECT_GE(MatchingSlice(channels, data->sumSnapshot), 0);
  double maxSum = 0;
  for (size_t j = 0; j < channels[0].slices.size(); ++j) {
    double sum = 0;
    for (const Measures &c : channels) sum += c.slices[j];
    maxSum = std::max(maxSum, sum);
  }
  // The six values of the sum snapshot must add up to the largest per-slice sum over the whole
  // stream.
  EXPECT_NEAR(std::accumulate(data->sumSnapshot, data->sumSnapshot + 6, 0.0), maxSum, 1e-4);
}

TEST_F(Streams, ReportListHasTheAnalysedSlotsOnly) {
  struct Case {
    int acmod, lfeon;
    std::vector<std::string> slots;  // after the three fixed entries, M first
  };
  // acmod and lfeon select the layout. Each case lists the analysed slots, combined M first, each
  // of which adds a Levels and an RMS entry.
  const Case cases[] = {{2, 0, {"M", "L", "R"}}, {1, 0, {"M", "L"}},                         {7, 0, {"M", "L", "C", "R", "Ls", "Rs"}},
                        {3, 1, {"M", "L", "C", "R", "LFE"}}};
  for (const Case &c : cases) {
    fx::ac3::test::EncodeRequest req;
    req.acmod = c.acmod;
    req.lfeon = c.lfeon;
    req.seconds = 0.3;
    const std::string path = WriteStream("layout.ac3", req);
    auto data = std::make_unique<AnalysisData>();
    ASSERT_EQ(AnalyzeSource(path, data.get(), nullptr), JobResult::kOk);
    std::vector<std::string> expect = {"RMS by Channels", "Levels at max peak", "Levels at max peak sum"};
    for (const std::string &s : c.slots) {
      expect.push_back("Levels [" + s + "]");
      expect.push_back("RMS [" + s + "]");
    }
    std::vector<std::string> got;
    for (const ReportEntry &e : ReportEntries(*data)) {
      got.push_back(e.text);
      if (e.kind == ReportKind::kLevels || e.kind == ReportKind::kRms) {
        // The bracketed label must name the entry's own slot.
        EXPECT_EQ(e.text.substr(e.text.find('[')), "[" + std::string(LevelSlotLabel(e.slot)) + "]");
      }
    }
    EXPECT_EQ(got, expect) << "acmod " << c.acmod;
  }
}

TEST_F(Streams, BrokenFrameIsCountedAndTheRestAnalysed) {
  fx::ac3::test::EncodeRequest req;
  req.seconds = 1;
  fx::ac3::test::Bytes bytes = fx::ac3::test::ClearDither(fx::ac3::test::Encode(req));
  const size_t frame = fx::test::Ac3FrameLength(bytes.data());
  // The frame count assumes every frame has the length of the first.
  const size_t frames = bytes.size() / frame;
  // XOR with 0x5A changes bits in the middle of frame 10 only.
  bytes[10 * frame + frame / 2] ^= 0x5A;  // breaks the CRC of frame 10
  fx::ac3::test::WriteFile(Path("broken.ac3"), bytes);
  auto data = std::make_unique<AnalysisData>();
  ASSERT_EQ(AnalyzeSource(Path("broken.ac3"), data.get(), nullptr), JobResult::kOk);
  // The broken frame still counts among the frames, and the later frames are analysed.
  EXPECT_EQ(data->frames, static_cast<int32_t>(frames));
  EXPECT_EQ(data->brokenFrames, 1);
}

// AC-3 inside a RIFF/WAVE file: the sync search runs over the header.
TEST_F(Streams, WavWrappedStreamIsAnalysedLikeTheRawOne) {
  fx::ac3::test::EncodeRequest req;
  req.seconds = 1;
  const std::string raw = WriteStream("raw.ac3", req);
  const fx::ac3::test::Bytes stream = fx::ac3::test::ReadFile(raw);
  auto le32 = [](fx::ac3::test::Bytes *b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  fx::ac3::test::Bytes wav = {'R', 'I', 'F', 'F'};
  // The RIFF size covers "WAVE" (4), the fmt chunk with its header (8 + 16) and the data chunk
  // header (8), making 36 plus the stream.
  le32(&wav, static_cast<uint32_t>(36 + stream.size()));
  for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
  le32(&wav, 16);
  const uint8_t format[16] = {0x00, 0x20, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0};
  wav.insert(wav.end(), format, format + 16);
  for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
  le32(&wav, static_cast<uint32_t>(stream.size()));
  wav.insert(wav.end(), stream.begin(), stream.end());
  fx::ac3::test::WriteFile(Path("wrapped.wav"), wav);

  auto a = std::make_unique<AnalysisData>(), b = std::make_unique<AnalysisData>();
  ASSERT_EQ(AnalyzeSource(raw, a.get(), nullptr), JobResult::kOk);
  ASSERT_EQ(AnalyzeSource(Path("wrapped.wav"), b.get(), nullptr), JobResult::kOk);
  // The 44-byte header must not lose or add frames.
  EXPECT_EQ(b->frames, a->frames);
  EXPECT_EQ(b->brokenFrames, 0);
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    EXPECT_EQ(b->results[slot].level, a->results[slot].level) << slot;
    EXPECT_EQ(Total(b->results[slot].peakHist), Total(a->results[slot].peakHist)) << slot;
  }
}

// Records what the job reports and calls RequestAbort once progress reaches abortAt. A negative
// abortAt never aborts.
class Recorder : public JobObserver {
 public:
  void OnRange(int64_t total) override { range = total; }
  void OnProgress(int64_t done) override {
    progress.push_back(done);
    if (abortAt >= 0 && done >= abortAt) RequestAbort();
  }
  void OnMessage(const JobMessage &message) override { log.push_back(FormatMessage(message)); }
  int64_t range = 0;
  int64_t abortAt = -1;
  std::vector<int64_t> progress;
  std::vector<std::string> log;
};

TEST_F(Streams, ProgressRunsToTheEndAndAbortStopsEarly) {
  fx::ac3::test::EncodeRequest req;
  req.seconds = 4;
  const std::string path = WriteStream("progress.ac3", req);

  Recorder whole;
  auto data = std::make_unique<AnalysisData>();
  ASSERT_EQ(AnalyzeSource(path, data.get(), &whole), JobResult::kOk);
  EXPECT_EQ(whole.range, kProgressRange);
  ASSERT_GT(whole.progress.size(), 10u);
  EXPECT_TRUE(std::is_sorted(whole.progress.begin(), whole.progress.end()));
  EXPECT_EQ(whole.progress.back(), kProgressRange);
  const int32_t allFrames = data->frames;

  Recorder stopper;
  stopper.abortAt = kProgressRange / 4;
  // The same AnalysisData is reused, so the aborted run overwrites the full run's results.
  ASSERT_EQ(AnalyzeSource(path, data.get(), &stopper), JobResult::kAborted);
  EXPECT_LT(data->frames, allFrames / 2);
  // The partial results are finished all the same.
  EXPECT_EQ(data->results[kSlotL].done, 1);
  EXPECT_EQ(data->results[kSlotM].done, 1);
  // An abort logs no message.
  EXPECT_TRUE(stopper.log.empty());
}

TEST_F(Streams, SourcesThatCannotBeAnalysed) {
  fx::ac3::test::WriteFile(Path("zeros.ac3"), fx::ac3::test::Bytes(3000, 0));
  fx::ac3::test::WriteFile(Path("short.ac3"), fx::ac3::test::Bytes(2000, 0x0B));
  // 1+1 (acmod 0) is refused by the probe.
  fx::ac3::test::WriteFile(Path("dual.ac3"), fx::ac3::test::ReadFile(std::string(FX_FIXTURES_DIR) + "ac3/dualmono48.nodither.ac3"));
  const std::pair<std::string, AnalysisError> cases[] = {
      {"", AnalysisError::kNoPath},
      {Path("missing.ac3"), AnalysisError::kCannotRead},
      {Path("zeros.ac3"), AnalysisError::kNoHeader},
      {Path("short.ac3"), AnalysisError::kNoHeader},
      {Path("dual.ac3"), AnalysisError::kNoHeader},
  };
  for (const auto &[path, expected] : cases) {
    Recorder rec;
    auto data = std::make_unique<AnalysisData>();
    // Failure must leave the target untouched, so this marker value must survive every case.
    data->frames = 77;  // earlier results stay as they were
    AnalysisError error = AnalysisError::kNone;
    EXPECT_EQ(AnalyzeSource(path, data.get(), &rec, &error), JobResult::kFailed) << path;
    EXPECT_EQ(error, expected) << path;
    EXPECT_EQ(data->frames, 77) << path;
    // An empty path fails without a message. Every other failure logs exactly its error text once.
    if (expected == AnalysisError::kNoPath) {
      EXPECT_TRUE(rec.log.empty());
    } else {
      EXPECT_EQ(rec.log, std::vector<std::string>{AnalysisErrorText(expected)}) << path;
    }
  }
  EXPECT_STREQ(AnalysisErrorText(AnalysisError::kCannotRead), "Can't find source file!");
  EXPECT_STREQ(AnalysisErrorText(AnalysisError::kNoHeader), "Can't get header from source file!");
  EXPECT_STREQ(AnalysisErrorText(AnalysisError::kNotAc3), "Source file is not AC3 or this file broken!");
  EXPECT_STREQ(AnalysisErrorText(AnalysisError::kCannotOpen), "Can't open source file!");
}

TEST(MeterValues, PerReportEntry) {
  auto data = std::make_unique<AnalysisData>();
  // Only L, R and M are marked done. C is not, and must not be shown.
  for (int slot : {kSlotL, kSlotR, kSlotM}) data->results[slot].done = 1;
  data->results[kSlotL].level = 0.1;
  data->results[kSlotL].upperLevel = 0.25;
  data->peakSnapshot[kSlotL] = 0.5;
  data->sumSnapshot[kSlotR] = 1.0;
  struct Row {
    ReportKind kind;
    int slot;
    MeterValue expect;
  };
  // For example, level 0.1 gives -200 and upper 0.25 gives -120. The snapshot 0.5 gives -60 and
  // 1.0 gives 0. A done slot with zero values shows -900.
  const Row rows[] = {
      {ReportKind::kRmsByChannels, kSlotL, {true, -200, -120, true}},
      {ReportKind::kRmsByChannels, kSlotR, {true, -900, -900, true}},  // silent
      {ReportKind::kRmsByChannels, kSlotC, {false, -900, -900, true}},
      {ReportKind::kPeakAtTime, kSlotL, {true, -60, 0, false}},
      {ReportKind::kPeakAtTime, kSlotM, {true, 0, 0, false}},
      {ReportKind::kPeakSumAtTime, kSlotR, {true, 0, 0, false}},
      {ReportKind::kPeakSumAtTime, kSlotL, {true, -900, 0, false}},
      {ReportKind::kLevels, kSlotL, {false, 0, 0, false}},
  };
  for (const Row &row : rows) {
    const MeterValue m = MeterValues(*data, row.kind)[row.slot];
    // Combines kind and slot into one number to tag the failing row.
    SCOPED_TRACE(static_cast<int>(row.kind) * 10 + row.slot);
    EXPECT_EQ(m.shown, row.expect.shown);
    EXPECT_EQ(m.first, row.expect.first);
    EXPECT_EQ(m.hasSecond, row.expect.hasSecond);
    // `second` is compared only when the row expects one.
    if (row.expect.hasSecond) {
      EXPECT_EQ(m.second, row.expect.second);
    }
  }
}

TEST(HistogramGraph, ThousandPointsInDecibels) {
  auto r = std::make_unique<LevelResult>();
  // Bin i holds 2i, so y can be checked against the bin index.
  for (int i = 0; i < kHistogramSize; ++i) r->peakHist[i] = i * 2.0;
  const std::vector<GraphPoint> g = HistogramGraph(r->peakHist);
  // One point for each bin 0..999. Bin 999 gives y 1998, and x = 20 * log10(i / 1000), for example
  // -60 dB at bin 1 and -6.0206 at bin 500. Bin 0 is placed at 0.
  ASSERT_EQ(g.size(), 1000u);
  EXPECT_EQ(g[0].x, 0.0);
  EXPECT_EQ(g[0].y, 0.0);
  EXPECT_NEAR(g[1].x, -60.0, 1e-9);
  EXPECT_NEAR(g[500].x, -6.0206, 1e-4);
  EXPECT_LT(g[999].x, 0.0);
  EXPECT_EQ(g[999].y, 1998.0);
}

}  // namespace
