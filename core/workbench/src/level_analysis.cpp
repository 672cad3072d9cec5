// Level analysis: the per-channel analyser, the run over decoded blocks with
// its snapshots, the decoding loop, and the display helpers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "ferrox/workbench/analysis.h"
#include "track_reader.h"

namespace fx::workbench {

using ac3::Ac3DecoderState;
using ac3::Ac3RawFileSource;
using ac3::Ac3Source;
using ac3::Ac3SourceSummary;
using ac3::Ac3StreamInfo;
using ac3::kAc3BlockSamples;

namespace {

constexpr const char *kSlotLabels[kLevelSlots] = {"L", "C", "R", "Ls", "Rs", "LFE", "M"};
constexpr int32_t kMixSlotBit = 0x80;  // M, the combined slot: no channel of the stream
constexpr int32_t kSlotBits[kLevelSlots] = {
    ac3::kAc3ChannelLeft,          ac3::kAc3ChannelCenter,        ac3::kAc3ChannelRight,
    ac3::kAc3ChannelLeftSurround,  ac3::kAc3ChannelRightSurround, ac3::kAc3ChannelLfe,
    kMixSlotBit};

}  // namespace

const char *LevelSlotLabel(int slot) {
  return slot >= 0 && slot < kLevelSlots ? kSlotLabels[slot] : "";
}

int32_t LevelSlotChannelBit(int slot) {
  return slot >= 0 && slot < kLevelSlots ? kSlotBits[slot] : 0;
}

void AnalysisData::Clear() {
  sourcePath.clear();
  std::fill(std::begin(peakSnapshot), std::end(peakSnapshot), 0.0);
  std::fill(std::begin(sumSnapshot), std::end(sumSnapshot), 0.0);
  for (LevelResult &r : results) {
    r.level = r.upperLevel = 0.0;
    std::fill(std::begin(r.peakHist), std::end(r.peakHist), 0.0);
    std::fill(std::begin(r.rmsHist), std::end(r.rmsHist), 0.0);
    r.done = 0;
  }
  frames = brokenFrames = 0;
  sourceSize = 0;
  track = 0;
  sourceMtimeNs = 0;
  sourceHeadHash = sourceTailHash = 0;
  for (LoudnessResult &l : loudness) l = LoudnessResult{};
}

// ---- LevelAnalyzer

LevelAnalyzer::LevelAnalyzer(LevelResult *result, int sampleRateHz, double gate)
    : result_(result),
      gate_(gate),
      // At least one sample, so a nonsense rate cannot stall the windows.
      windowLength_(std::max(1, sampleRateHz / 5)),
      sliceLength_(std::max(1, sampleRateHz / 100)) {}

namespace {

// Sum of n values with four independent partial sums (vectorisable, and no
// chain of dependent additions).
double Sum(const double *q, size_t n) {
  double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a0 += q[i];
    a1 += q[i + 1];
    a2 += q[i + 2];
    a3 += q[i + 3];
  }
  for (; i < n; ++i) a0 += q[i];
  return (a0 + a1) + (a2 + a3);
}

}  // namespace

void LevelAnalyzer::Feed(const float *samples, size_t count) {
  if (buffer_ != nullptr) buffer_->count = 0;
  for (size_t pos = 0; pos < count; pos += kChunk)
    FeedChunk(samples + pos, std::min(kChunk, count - pos));
}

void LevelAnalyzer::FeedChunk(const float *x, size_t n) {
  double q[kChunk];
  double gatedQ[kChunk];  // q of the samples at or above the gate, else 0
  double gatedOne[kChunk];  // 1 for those samples, else 0
  int32_t bin[kChunk];
  for (size_t i = 0; i < n; ++i) {
    const double v = x[i];
    const double sq = v * v;
    q[i] = sq;
    // The gate is signed: negative half-waves never enter the windows.
    const bool on = v >= gate_;
    gatedQ[i] = on ? sq : 0.0;
    gatedOne[i] = on ? 1.0 : 0.0;
    // trunc(|x| * 1000); |x| >= 1.001 and NaN go to the spare bin.
    const double t = std::fabs(v) * 1000.0;
    bin[i] = t < 1001.0 ? static_cast<int32_t>(t) : kSpareBin;
  }
  // Four interleaved tables, so runs of equal samples do not wait on each other.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++peakCount_[0][bin[i]];
    ++peakCount_[1][bin[i + 1]];
    ++peakCount_[2][bin[i + 2]];
    ++peakCount_[3][bin[i + 3]];
  }
  for (; i < n; ++i) ++peakCount_[0][bin[i]];

  // 10 ms slices.
  if (buffer_ != nullptr) {
    for (size_t at = 0; at < n;) {
      const size_t m = std::min(n - at, static_cast<size_t>(sliceLength_ - sliceCount_));
      sliceSum_ += Sum(q + at, m);
      sliceCount_ += static_cast<int64_t>(m);
      at += m;
      if (sliceCount_ == sliceLength_) {
        if (buffer_->count < kLevelBufferSize)
          buffer_->values[buffer_->count++] = std::sqrt(sliceSum_ / static_cast<double>(sliceLength_));
        sliceSum_ = 0.0;
        sliceCount_ = 0;
      }
    }
  }

  // 200 ms windows of gated samples; a chunk that completes a window goes
  // sample by sample.
  const auto gated = static_cast<int64_t>(Sum(gatedOne, n));
  if (winCount_ + gated < windowLength_) {
    winCount_ += gated;
    winSum_ += Sum(gatedQ, n);
    return;
  }
  for (size_t k = 0; k < n; ++k) {
    if (!(x[k] >= gate_)) continue;
    winSum_ += q[k];
    if (++winCount_ == windowLength_) CloseWindow();
  }
}

void LevelAnalyzer::CloseWindow() {
  const double v = std::sqrt(winSum_ / static_cast<double>(winCount_));
  if (v > 0.0) {
    const double b = v * 100.0;
    if (b < 101.0) {
      bucketSum_[static_cast<int>(b)] += v;
      bucketCount_[static_cast<int>(b)] += 1;
    }
    const double r = v * 1000.0;
    if (r < 1001.0) result_->rmsHist[static_cast<int>(r)] += 1.0;
  }
  winSum_ = 0.0;
  winCount_ = 0;
}

void LevelAnalyzer::Finish() {
  if (winCount_ > 0) CloseWindow();
  for (int b = 0; b <= 1000; ++b) {
    uint64_t &c0 = peakCount_[0][b], &c1 = peakCount_[1][b], &c2 = peakCount_[2][b], &c3 = peakCount_[3][b];
    result_->peakHist[b] += static_cast<double>(c0 + c1 + c2 + c3);
    c0 = c1 = c2 = c3 = 0;
  }
  // B: the average of the highest bucket that is not an outlier (its lower
  // neighbour is empty or holds at least 80 % as many windows). A: the
  // average of the fullest bucket, a lower one winning only with more than
  // 10 windows more.
  double a = 0.0, b = 0.0;
  int64_t bestCount = 0;
  for (int k = 100; k >= 1; --k) {
    const int64_t c = bucketCount_[k];
    if (c == 0) continue;
    const double avg = bucketSum_[k] / static_cast<double>(c);
    const int64_t below = bucketCount_[k - 1];
    if (b == 0.0 && (below == 0 || static_cast<double>(below) / static_cast<double>(c) >= 0.8)) b = avg;
    if (c > bestCount) {
      a = avg;
      bestCount = c + 10;
    }
  }
  if (b == 0.0) b = a;
  if (a != b) a += (b - a) * 0.5;
  result_->level = a;
  result_->upperLevel = b;
  result_->done = 1;
}

// ---- AnalysisRun

AnalysisRun::AnalysisRun(int32_t channelMask, int sampleRateHz, AnalysisData *data) : data_(data) {
  data_->Clear();
  analyzers_.reserve(kLevelSlots);
  // Present channels in the order L, C, R, Ls, Rs, LFE: also the decoder's
  // slot order, so the k-th present channel is in slot k.
  for (int slot = 0; slot < kChannelSlots; ++slot) {
    if ((channelMask & kSlotBits[slot]) == 0) continue;
    presentSlots_[presentCount_] = slot;
    analyzers_.emplace_back(&data_->results[slot], sampleRateHz);
    analyzers_.back().AttachLevelBuffer(&buffers_[presentCount_]);
    ++presentCount_;
  }
  analyzers_.emplace_back(&data_->results[kSlotM], sampleRateHz);
  loudness_ = std::make_unique<LoudnessMeter>(channelMask & ~kMixSlotBit, sampleRateHz);
}

void AnalysisRun::Block(const float (*samples)[kAc3BlockSamples]) {
  // M: per position the largest of 0 and every channel's sample.
  alignas(32) float mix[kAc3BlockSamples] = {};
  for (int k = 0; k < presentCount_; ++k) {
    const float *in = samples[k];
    analyzers_[k].Feed(in, kAc3BlockSamples);
    for (int i = 0; i < kAc3BlockSamples; ++i) mix[i] = in[i] > mix[i] ? in[i] : mix[i];
  }
  analyzers_[presentCount_].Feed(mix, kAc3BlockSamples);
  loudness_->Block(samples);

  // Snapshots over the 10 ms levels completed in this block.
  const int levels = presentCount_ > 0 ? buffers_[0].count : 0;
  bool peakSetInBlock = false;
  for (int i = 0; i < levels; ++i) {
    double v[kChannelSlots] = {};
    for (int k = 0; k < presentCount_; ++k) v[k] = i < buffers_[k].count ? buffers_[k].values[i] : 0.0;
    bool allAbove = true;
    double sum = 0.0;
    for (int k = 0; k < kChannelSlots; ++k) {
      allAbove = allAbove && v[k] >= peak_[k];
      sum += v[k];
    }
    if (allAbove) {
      std::copy(std::begin(v), std::end(v), peak_);
      peakSetInBlock = true;
    }
    if (sum > maxSum_ || (sum == maxSum_ && peakSetInBlock)) {
      std::copy(std::begin(v), std::end(v), sum_);
      maxSum_ = sum;
    }
  }

}

void AnalysisRun::Finish() {
  for (int k = 0; k < presentCount_; ++k) analyzers_[k].Finish();
  for (int k = 0; k < presentCount_; ++k) {
    data_->peakSnapshot[presentSlots_[k]] = peak_[k];
    data_->sumSnapshot[presentSlots_[k]] = sum_[k];
  }
  analyzers_[presentCount_].Finish();
  loudness_->Finish(data_->loudness);
}

void AnalysisBlockHandler(Ac3DecoderState *state) {
  static_cast<AnalysisRun *>(state->outputContext)->Block(state->samples);
}

// ---- AnalyzeSource

namespace {

// The message of an error; none for kNone and kNoPath.
std::optional<MessageId> ErrorMessage(AnalysisError error) {
  switch (error) {
    case AnalysisError::kCannotRead: return MessageId::kSourceNotFound;
    case AnalysisError::kNoHeader: return MessageId::kNoSourceHeader;
    case AnalysisError::kNotAc3: return MessageId::kSourceNotAc3;
    case AnalysisError::kCannotOpen: return MessageId::kCannotOpenSource;
    case AnalysisError::kNoTrack: return MessageId::kCannotReadTrack;
    case AnalysisError::kNone:
    case AnalysisError::kNoPath: break;
  }
  return std::nullopt;
}

}  // namespace

const char *AnalysisErrorText(AnalysisError error) {
  const std::optional<MessageId> id = ErrorMessage(error);
  return id ? MessageText(*id) : "";
}

namespace {

// Folds a libavcodec track's frames onto the six slots and hands the run
// whole 256-sample blocks (the last one padded with silence).
class FoldedBlocks {
 public:
  explicit FoldedBlocks(AnalysisRun *run) : run_(run) {}
  void Frame(const source::Frame &frame) {
    if (frame.layoutChanged || fold_ == nullptr) fold_ = std::make_unique<source::Fold51>(*frame.layout, 0.5f);
    int offset = 0;
    while (offset < frame.samples) {
      const int n = std::min(frame.samples - offset, kAc3BlockSamples - filled_);
      fold_->Apply(frame.planes, offset, n, slots_, filled_);
      filled_ += n;
      offset += n;
      if (filled_ == kAc3BlockSamples) Flush();
    }
  }
  void Finish() {
    if (filled_ == 0) return;
    for (auto &slot : slots_) std::fill(slot + filled_, slot + kAc3BlockSamples, 0.0f);
    Flush();
  }

 private:
  void Flush() {
    run_->Block(slots_);
    filled_ = 0;
  }
  AnalysisRun *run_;
  std::unique_ptr<source::Fold51> fold_;
  alignas(32) float slots_[ac3::kAc3Slots][kAc3BlockSamples] = {};
  int filled_ = 0;
};

}  // namespace

JobResult AnalyzeSource(const std::string &path, AnalysisData *data, JobObserver *observer,
                        AnalysisError *error, int track, std::string *cause,
                        const ac3::Ac3GainControl &gain) {
  auto fail = [&](AnalysisError e, const std::string &why = {}) {
    if (error != nullptr) *error = e;
    if (cause != nullptr) *cause = why;
    const std::optional<MessageId> id = ErrorMessage(e);
    if (observer != nullptr && id) {
      if (e == AnalysisError::kNoTrack)
        observer->Report(*id, {path, why});
      else
        observer->Report(*id);
    }
    return JobResult::kFailed;
  };
  if (error != nullptr) *error = AnalysisError::kNone;
  if (path.empty()) return fail(AnalysisError::kNoPath);
  if (FILE *f = std::fopen(path.c_str(), "rb"); f != nullptr) {
    std::fclose(f);
  } else {
    return fail(AnalysisError::kCannotRead);
  }
  const bool container = source::Container::IsContainerFile(path);
  if (!container && track != 0)
    return fail(AnalysisError::kNoTrack,
                "track " + std::to_string(track) + " out of range: a raw AC-3 stream holds one track (0)");
  if (!container) {
    Ac3SourceSummary summary{};
    if (ac3::ProbeAc3Source(path.c_str(), &summary) == 0) return fail(AnalysisError::kNoHeader);
  }

  // The run needs the channel set and the rate, which the reader knows once
  // it is open; its blocks reach the run through this holder.
  std::unique_ptr<AnalysisRun> run;
  TrackReader reader;
  std::string why;
  if (!reader.Open(path, track, AnalysisBlockHandler, nullptr, &why))
    return container ? fail(AnalysisError::kNoTrack, why) : fail(AnalysisError::kNotAc3);

  source::Frame first;
  int32_t mask = 0, rate = 0;
  if (reader.UsesAc3Core()) {
    ac3::SetAc3GainControl(&reader.Decoder(), gain);
    const Ac3StreamInfo &info = reader.Decoder().info;
    mask = ac3::Ac3ChannelMask(info.acmod, info.lfeon);
    rate = info.sampleRateHz;
  } else {
    // The first frame fixes the layout and the rate.
    const source::Status st = reader.Next(&first);
    if (st != source::Status::kOk)
      return fail(AnalysisError::kNoTrack, st == source::Status::kError ? reader.Error() : "no audio decodes");
    mask = source::Fold51(*first.layout, 0.5f).ChannelMask();
    rate = first.sampleRateHz;
  }
  run = std::make_unique<AnalysisRun>(mask, rate, data);
  if (reader.UsesAc3Core()) reader.Decoder().outputContext = run.get();
  data->sourcePath = path;
  data->sourceSize = static_cast<uint64_t>(reader.FileSize());
  data->track = track;
  // The file as it is now; an analysis file records it, so that a file
  // changed later is not shown with these results.
  if (SourceIdentity identity; ReadSourceIdentity(path, &identity)) {
    data->sourceMtimeNs = identity.mtimeNs;
    data->sourceHeadHash = identity.headHash;
    data->sourceTailHash = identity.tailHash;
  }

  int lastProgress = -1;
  auto progress = [&] {
    if (observer == nullptr) return;
    const int64_t total = reader.FileSize() / 1024;
    if (total <= 0) return;
    const int p = static_cast<int>(static_cast<double>(reader.BytesRead() / 1024) / static_cast<double>(total) *
                                   kProgressRange);
    if (p != lastProgress) {
      lastProgress = p;
      observer->OnProgress(std::min(p, kProgressRange));
    }
  };
  if (observer != nullptr) {
    observer->OnRange(kProgressRange);
    observer->OnProgress(0);
  }

  bool aborted = false;
  if (reader.UsesAc3Core()) {
    while (!reader.Drained()) {
      if (observer != nullptr && observer->AbortRequested()) {
        aborted = true;
        break;
      }
      if (reader.DecodeFrame() == ac3::kAc3EndOfInput) break;
      progress();
    }
  } else {
    FoldedBlocks blocks(run.get());
    source::Frame frame = first;
    for (source::Status st = source::Status::kOk; st == source::Status::kOk; st = reader.Next(&frame)) {
      if (observer != nullptr && observer->AbortRequested()) {
        aborted = true;
        break;
      }
      blocks.Frame(frame);
      progress();
    }
    blocks.Finish();
  }
  run->Finish();
  data->frames = reader.Frames();
  data->brokenFrames = reader.BrokenFrames();
  if (!aborted && reader.ReadFailed()) return fail(AnalysisError::kNoTrack, reader.Error());
  return aborted ? JobResult::kAborted : JobResult::kOk;
}

// ---- Display helpers

int32_t LevelTenthsDb(double v) {
  if (!(v > 0.0)) return -900;
  const double db = std::trunc(200.0 * std::log10(v));
  if (db < -900.0) return -900;
  return static_cast<int32_t>(db);
}

std::vector<ReportEntry> ReportEntries(const AnalysisData &data) {
  std::vector<ReportEntry> list = {{ReportKind::kRmsByChannels, -1, "RMS by Channels"},
                                   {ReportKind::kPeakAtTime, -1, "Levels at max peak"},
                                   {ReportKind::kPeakSumAtTime, -1, "Levels at max peak sum"}};
  constexpr int kOrder[kLevelSlots] = {kSlotM, kSlotL, kSlotC, kSlotR, kSlotLs, kSlotRs, kSlotLfe};
  for (int slot : kOrder) {
    if (data.results[slot].done == 0) continue;
    const std::string label = kSlotLabels[slot];
    list.push_back({ReportKind::kLevels, slot, "Levels [" + label + "]"});
    list.push_back({ReportKind::kRms, slot, "RMS [" + label + "]"});
  }
  return list;
}

std::array<MeterValue, kLevelSlots> MeterValues(const AnalysisData &data, ReportKind kind) {
  std::array<MeterValue, kLevelSlots> meters{};
  if (kind == ReportKind::kLevels || kind == ReportKind::kRms) return meters;
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    const LevelResult &r = data.results[slot];
    MeterValue &m = meters[slot];
    m.shown = r.done != 0;
    if (kind == ReportKind::kRmsByChannels) {
      m.first = LevelTenthsDb(r.level);
      m.second = LevelTenthsDb(r.upperLevel);
      m.hasSecond = true;
    } else if (slot != kSlotM) {
      m.first = LevelTenthsDb(kind == ReportKind::kPeakAtTime ? data.peakSnapshot[slot] : data.sumSnapshot[slot]);
    }
  }
  return meters;
}

std::vector<GraphPoint> HistogramGraph(const double (&hist)[kHistogramSize]) {
  std::vector<GraphPoint> points(1000);
  points[0] = {0.0, 0.0};
  for (int i = 1; i < 1000; ++i) points[i] = {20.0 * std::log10(i / 1000.0), hist[i]};
  return points;
}

}  // namespace fx::workbench
