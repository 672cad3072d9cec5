// Level analysis of an AC-3 source (or of a container's audio track of any
// codec: a layout beyond 5.1 is folded onto the six slots first, back
// channels into the surrounds, as the input module does): per channel and for the combined "M"
// channel a histogram of sample peaks, a histogram of 200 ms RMS values, a
// typical and an upper RMS level, and two snapshots of the 10 ms levels of all
// channels; saved beside the source in a ".stat" file. The loudness (LUFS,
// LU, dBTP) of the channels and of their stereo mix goes into a ".loud" file
// beside it, which readers of the ".stat" file alone never see.
//
// Everything here is plain data without a GUI toolkit: the analysis runs on a
// worker thread and reports through a JobObserver; the results (AnalysisData)
// are read by the meters, the report list and the graphs once the run ended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/workbench/job.h"
#include "ferrox/workbench/loudness.h"

namespace fx::workbench {

// Result slots, in the order of the analysis file.
enum LevelSlot : int { kSlotL, kSlotC, kSlotR, kSlotLs, kSlotRs, kSlotLfe, kSlotM };
constexpr int kLevelSlots = 7;
constexpr int kChannelSlots = 6;          // L C R Ls Rs LFE (no M)
constexpr int kHistogramSize = 1002;      // steps of 0.001: entries 0..1000, 1001 always 0
constexpr int kLevelBufferSize = 256;     // 10 ms levels kept per block
constexpr double kAnalysisGate = 0.005;   // samples below it stay out of the RMS windows
constexpr int kProgressRange = 10000;     // JobObserver::OnRange of an analysis

// "L", "C", "R", "Ls", "Rs", "LFE", "M".
const char *LevelSlotLabel(int slot);
// Channel-mask bit of a slot: 0x01 L, 0x04 C, 0x02 R, 0x08 Ls, 0x10 Rs,
// 0x20 LFE, 0x80 M.
int32_t LevelSlotChannelBit(int slot);

// One slot's result; also its record in the analysis file.
struct LevelResult {
  double level = 0.0;       // typical RMS level, linear (1.0 = full scale)
  double upperLevel = 0.0;  // upper RMS level, linear
  double peakHist[kHistogramSize] = {};  // samples per |x| step: i = trunc(|x| * 1000)
  double rmsHist[kHistogramSize] = {};   // 200 ms windows per RMS step, same indexing
  int32_t done = 0;         // 1 once this slot was analysed
};

// Everything one analysis yields and the analysis file holds (about 112 KB:
// keep it on the heap).
struct AnalysisData {
  std::string sourcePath;                  // the source the results belong to
  double peakSnapshot[kChannelSlots] = {}; // "Levels at max peak", slots L..LFE
  double sumSnapshot[kChannelSlots] = {};  // "Levels at max peak sum"
  LevelResult results[kLevelSlots];
  int32_t frames = 0;
  int32_t brokenFrames = 0;
  uint64_t sourceSize = 0;                 // bytes of the source when analysed
  int32_t track = 0;                       // the container's audio track (0 the first; raw AC-3: 0)
  int64_t sourceMtimeNs = 0;               // its modification time (ns since the epoch)
  uint64_t sourceHeadHash = 0;             // FNV-1a of its first 64 KiB
  uint64_t sourceTailHash = 0;             // FNV-1a of its last 64 KiB
  LoudnessResult loudness[kLoudnessSignals];  // the channels and their stereo mix

  void Clear();
};

// The 10 ms levels an analyser completed during the current feed call.
struct LevelBuffer {
  double values[kLevelBufferSize] = {};
  int count = 0;
};

// Measures one channel: 32-bit float mono samples at the stream's rate.
class LevelAnalyzer {
 public:
  LevelAnalyzer(LevelResult *result, int sampleRateHz, double gate = kAnalysisGate);
  // 10 ms levels go to `buffer` (emptied at every Feed); without one none are kept.
  void AttachLevelBuffer(LevelBuffer *buffer) { buffer_ = buffer; }
  void Feed(const float *samples, size_t count);
  // Closes a partly filled window, completes peakHist and derives level and
  // upperLevel.
  void Finish();

 private:
  static constexpr size_t kChunk = 256;
  static constexpr int32_t kSpareBin = 1001;  // |x| >= 1.001: not counted
  void FeedChunk(const float *x, size_t n);
  void CloseWindow();

  LevelResult *result_;
  LevelBuffer *buffer_ = nullptr;
  double gate_;
  int64_t windowLength_;  // 200 ms
  int64_t sliceLength_;   // 10 ms
  double winSum_ = 0.0;
  int64_t winCount_ = 0;
  double sliceSum_ = 0.0;
  int64_t sliceCount_ = 0;
  double bucketSum_[101] = {};
  int64_t bucketCount_[101] = {};
  uint64_t peakCount_[4][1002] = {};  // peak counts until Finish, in four tables
};

// One run over decoded blocks: an analyser per present channel (in the order
// L, C, R, Ls, Rs, LFE, fed from decoder slots 0, 1, 2, ...) plus M, the
// snapshots, and the progress of the source being read.
class AnalysisRun {
 public:
  // `data` is cleared; its results are filled by Finish.
  AnalysisRun(int32_t channelMask, int sampleRateHz, AnalysisData *data);
  AnalysisRun(const AnalysisRun &) = delete;
  AnalysisRun &operator=(const AnalysisRun &) = delete;
  // One decoded audio block: kAc3Slots x kAc3BlockSamples samples (the
  // decoder's slots).
  void Block(const float (*samples)[ac3::kAc3BlockSamples]);
  void Finish();

 private:
  AnalysisData *data_;
  int presentSlots_[kChannelSlots] = {};  // fixed slot of the k-th present channel
  int presentCount_ = 0;
  std::vector<LevelAnalyzer> analyzers_;  // present channels, then M
  std::unique_ptr<LoudnessMeter> loudness_;
  LevelBuffer buffers_[kChannelSlots];
  double peak_[kChannelSlots] = {};       // snapshots by buffer (present order)
  double sum_[kChannelSlots] = {};
  double maxSum_ = 0.0;
};

// The decoder's BlockOutput during a run: state->outputContext is the AnalysisRun.
void AnalysisBlockHandler(ac3::Ac3DecoderState *state);

enum class AnalysisError {
  kNone,
  kNoPath,      // empty path: fails silently
  kCannotRead,  // MessageId::kSourceNotFound
  kNoHeader,    // MessageId::kNoSourceHeader
  kNotAc3,      // MessageId::kSourceNotAc3
  kCannotOpen,  // MessageId::kCannotOpenSource
  kNoTrack,     // MessageId::kCannotReadTrack: a container without that track, or damaged
};
// The English text of an error's message ("" for kNone and kNoPath); the GUI
// shows it in a box captioned "FATAL ERROR".
const char *AnalysisErrorText(AnalysisError error);

// Analyses the whole source (audio track `track` of a container, 0 the
// first) into `data` (cleared first). kAborted when the observer asked to
// stop: the partial results are finalised all the same. On kFailed `error`
// says why, `cause` the container's cause for kNoTrack, and the observer got
// its message. `gain` applies the stream's gain words to the samples
// measured (default: none; AC-3 tracks only).
JobResult AnalyzeSource(const std::string &path, AnalysisData *data, JobObserver *observer,
                        AnalysisError *error = nullptr, int track = 0, std::string *cause = nullptr,
                        const ac3::Ac3GainControl &gain = {});

// ---- The analysis file: the source path with ".stat" appended: a record of
// 116600 bytes, then what identifies the source (28 bytes)
// and the audio track (8 bytes).
constexpr size_t kStatRecordSize = 116600;
constexpr size_t kStatFileSize = 116636;
constexpr size_t kStatPathSize = 4096;
constexpr double kMaxStoredLevel = 16.0;  // linear; +24 dBFS, far above any decoded level

// What tells a source file from another of the same path: its size, its
// modification time and hashes of its first and last 64 KiB (a file
// recorded again at the same size differs there).
struct SourceIdentity {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t headHash = 0;
  uint64_t tailHash = 0;
  bool operator==(const SourceIdentity &) const = default;
};
// Reads the identity of a regular file; false when it is none or cannot be
// read (never blocks on a FIFO).
bool ReadSourceIdentity(const std::string &path, SourceIdentity *identity);

std::string AnalysisFilePath(std::string_view sourcePath);
// The file's bytes for `data` (little-endian, field by field).
std::vector<uint8_t> SerializeAnalysis(const AnalysisData &data);
// Takes over a file's bytes when they belong to `sourcePath` (exact
// comparison) with this identity and to audio track `track`, and every value is in its range (counts
// not negative, broken frames at most the frames, levels and histogram
// counts finite and within their bounds); false, leaving `data` untouched,
// otherwise.
bool ParseAnalysis(const uint8_t *bytes, size_t size, std::string_view sourcePath,
                   const SourceIdentity &source, AnalysisData *data, int32_t track = 0);
// Writes the analysis file of data.sourcePath and, when the loudness was
// measured, its loudness file (else removes a loudness file left there);
// false when they could not be written (a read-only folder, a DVD): callers
// skip that silently.
bool SaveAnalysis(const AnalysisData &data);
// Reads the analysis file of `sourcePath`; false when it is not a regular
// file of the right size (a FIFO there is never waited for), names another
// path, records another identity of the source or another track, or holds a value out of range.
// The loudness comes from the loudness file when it is valid for the same
// source and track; otherwise data->loudness stays unmeasured (done 0).
bool LoadAnalysis(const std::string &sourcePath, AnalysisData *data, int32_t track = 0);

// ---- The loudness file: the source path with ".loud" appended; the same
// path, identity and track as the analysis file, then the loudness of the
// channels and of the stereo mix. Version 1 is 4208 bytes; later versions
// may append fields (at most kLoudFileMaxSize bytes are read).
constexpr size_t kLoudFileSize = 4208;
constexpr size_t kLoudFileMaxSize = 65536;
std::string LoudnessFilePath(std::string_view sourcePath);
// The loudness file's bytes for data.loudness.
std::vector<uint8_t> SerializeLoudness(const AnalysisData &data);
// Takes over `out` from a loudness file's bytes when they belong to
// `sourcePath` with this identity and track, and every value is in range;
// false, leaving `out` untouched, otherwise.
bool ParseLoudness(const uint8_t *bytes, size_t size, std::string_view sourcePath, const SourceIdentity &source,
                   int32_t track, LoudnessResult (&out)[kLoudnessSignals]);

// ---- Plain data for the meters, the report list and the graphs.

// Meter value in tenths of a decibel: trunc(200 log10 v), -900 when v <= 0 or below.
int32_t LevelTenthsDb(double v);

enum class ReportKind { kRmsByChannels, kPeakAtTime, kPeakSumAtTime, kLevels, kRms };
struct ReportEntry {
  ReportKind kind;
  int slot;          // for kLevels and kRms; -1 otherwise
  std::string text;  // "RMS by Channels", ..., "Levels [L]", "RMS [M]" (untranslated)
};
// The report list: three fixed entries, then "Levels [x]" and "RMS [x]" for
// each analysed slot in the order M, L, C, R, Ls, Rs, LFE.
std::vector<ReportEntry> ReportEntries(const AnalysisData &data);

// What one slot's meter shows for a fixed report entry, in tenths of a dB.
struct MeterValue {
  bool shown;      // the slot was analysed (present channels and M)
  int32_t first;   // dB(level), or dB(snapshot) for the snapshot entries (M: 0)
  int32_t second;  // dB(upperLevel); only for kRmsByChannels
  bool hasSecond;  // false: the meter shows "-" as its second number
};
// The seven meters (slots L, C, R, Ls, Rs, LFE, M) for kRmsByChannels,
// kPeakAtTime or kPeakSumAtTime; a graph entry gives every meter hidden.
std::array<MeterValue, kLevelSlots> MeterValues(const AnalysisData &data, ReportKind kind);

// A histogram as a graph line of 1000 points: (0, 0), then for i = 1..999
// x = 20 log10(i / 1000) dB, y = hist[i].
struct GraphPoint {
  double x;
  double y;
};
std::vector<GraphPoint> HistogramGraph(const double (&hist)[kHistogramSize]);

}  // namespace fx::workbench
