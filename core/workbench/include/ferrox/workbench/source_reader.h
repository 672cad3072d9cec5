// WAV sources of Create AC-3: checking a chosen file, and the per-channel
// reader that turns one source (or one channel of a stereo source) into
// 16-bit mono samples at the output rate, with gain, delay and resampling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ferrox/workbench/job.h"

struct SwrContext;

namespace fx::workbench {

// Which channel of a source feeds a coded channel.
enum class ChannelSelection : int32_t {
  kFirst = 0,   // the left or the only channel
  kSecond = 1,  // the right channel
  kMix = 2,     // (left + right) x 0.5
};

// One source slot.
struct SourceEntry {
  std::string path;  // the WAV file, without display tag
  int32_t frames = 0;
  int32_t seconds = 0;  // frames / sampleRate
  int32_t sampleRate = 0;
  int32_t channels = 0;
  ChannelSelection selection = ChannelSelection::kFirst;
};

// Source rates the reader takes. The resampler's filter grows with the ratio
// of the rates: a header that claims 1 Hz or 4 GHz would make it allocate
// without bound, so such files are refused.
inline constexpr uint32_t kMinSourceRate = 1000;
inline constexpr uint32_t kMaxSourceRate = 768000;
bool IsResamplableRate(uint32_t rate);

// Opens `path`, reads its WAV header and applies the rule; fills path, frames,
// seconds, sampleRate and channels (not selection). On failure `error` says
// why: kCannotOpenForReading, kCannotReadWavHeader (with the path), kOnlyMono,
// kOnlyStereo, or kSourceRateRefused for a rate outside
// kMinSourceRate..kMaxSourceRate.
bool ValidateWavSource(const std::string &path, SourceEntry &entry, JobMessage &error,
                       bool monoOnly, bool stereoOnly);

struct ReaderSetup {
  std::string path;
  float groupGainDb = 0.0f;
  float masterGainDb = 0.0f;
  int64_t delaySamples = 0;
  int32_t outputRate = 48000;
  ChannelSelection selection = ChannelSelection::kFirst;
};

// Reads one coded channel. Samples pass FloatToPcm16 after the gains, then a
// libswresample instance of its own (also at equal rates), so every channel
// keeps its own resampler state across blocks.
class SourceChannelReader {
 public:
  static constexpr int kBlockFrames = 2048;  // source frames per read

  SourceChannelReader();
  ~SourceChannelReader();
  SourceChannelReader(const SourceChannelReader &) = delete;
  SourceChannelReader &operator=(const SourceChannelReader &) = delete;

  // Reports kCannotOpenForReading, kCannotReadSourceHeader or
  // kResamplerInitFailed and returns false on failure.
  bool Open(const ReaderSetup &setup, JobObserver &log);
  // Writes up to n samples: the delay's zeros first, then source samples. A
  // finished reader writes n zeros and returns n. When the source ends during
  // the call the reader becomes finished and the result is the number of
  // samples written (delay zeros included), possibly fewer than n.
  size_t Read(int16_t *destination, size_t n);
  bool Finished() const { return finished_; }
  // Samples this reader yields before it finishes: delay + source frames at
  // the output rate (an estimate for progress).
  int64_t ExpectedSamples() const;
  int32_t SourceRate() const { return sourceRate_; }
  // Sample bytes the file's header declares beyond the end of the file (a
  // cut-off recording), and their duration; the reader reads what is there.
  uint64_t MissingBytes() const { return missingBytes_; }
  double MissingSeconds() const;
  const std::string &Path() const { return setup_.path; }
  void Close();

 private:
  void FillBlock();

  ReaderSetup setup_;
  std::FILE *file_ = nullptr;
  int32_t channels_ = 1;
  int32_t sourceRate_ = 0;
  int32_t bytesPerSample_ = 2;
  uint64_t frames_ = 0;
  uint64_t missingBytes_ = 0;
  int64_t position_ = 0;  // file offset of the next unread sample byte
  int64_t dataEnd_ = 0;
  void (*toFloat_)(const uint8_t *, float *, size_t) = nullptr;
  float gain_ = 1.0f;
  float masterGain_ = 1.0f;
  bool applyGain_ = false;
  int64_t delayDelivered_ = 0;
  SwrContext *swr_ = nullptr;
  std::unique_ptr<uint8_t[]> raw_;
  std::unique_ptr<float[]> floats_;
  std::unique_ptr<int16_t[]> block_;
  std::unique_ptr<int16_t[]> out_;
  int32_t fillFrames_ = kBlockFrames;  // source frames per block read
  int32_t outCapacity_ = 0;
  int32_t pending_ = 0;
  int32_t pendingPos_ = 0;
  bool exhausted_ = false;
  bool finished_ = false;
};

}  // namespace fx::workbench
