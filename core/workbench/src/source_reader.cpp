/*
 * Checks WAV sources and reads one channel of a WAV file as 16-bit PCM resampled to an output
 * rate. ValidateWavSource only reads the header and fills a SourceEntry. SourceChannelReader::Open
 * reads the header, fixes the channel selection and gains, builds a mono S16 resampler and sizes
 * its buffers. Read then delivers delaySamples zeros, then the samples FillBlock resamples one
 * block at a time, then zeros forever once the source is finished. Close frees everything; Open
 * and the destructor both call it, so a reader can be reopened.
 */
#include "ferrox/workbench/source_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "ferrox/wavfile.h"

namespace fx::workbench {

using namespace fx::wavfile;

// Both bounds are inclusive.
bool IsResamplableRate(uint32_t rate) { return rate >= kMinSourceRate && rate <= kMaxSourceRate; }

namespace {

// The reader's own reason for refusing a file when it is a sample format the
// suite does not read: the id of its text and the tag or GUID as the
// argument. Damaged files give no reason (false); the header message covers
// them.
bool FormatRefusal(const WavSourceInfo &info, bool &isTag, std::string &value) {
  static constexpr std::string_view kTag = "Unsupported WAV format tag ";
  static constexpr std::string_view kSubFormat = "Unsupported WAVE_FORMAT_EXTENSIBLE sub-format ";
  const std::string_view why = info.error;
  // The match is on the prefix of the header reader's error text, and value is whatever follows
  // that prefix.
  isTag = why.substr(0, kTag.size()) == kTag;
  if (!isTag && why.substr(0, kSubFormat.size()) != kSubFormat) return false;
  value = std::string(why.substr(isTag ? kTag.size() : kSubFormat.size()));
  return true;
}

}  // namespace

bool ValidateWavSource(const std::string &path, SourceEntry &entry, JobMessage &error,
                       bool monoOnly, bool stereoOnly) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = {MessageId::kCannotOpenForReading, {path}};
    return false;
  }
  WavSourceInfo info;
  const uint32_t frames = ReadWavHeader(f, &info);
  std::fclose(f);
  if (frames == kWavReadFailed) {
    bool isTag = false;
    std::string why;
    // A refused sample format gets its own message with the tag or GUID; any other failure gets
    // the generic header message.
    if (FormatRefusal(info, isTag, why))
      error = {isTag ? MessageId::kWavHeaderUnsupportedTag : MessageId::kWavHeaderUnsupportedSubFormat, {path, why}};
    else
      error = {MessageId::kCannotReadWavHeader, {path}};
    return false;
  }
  if (!IsResamplableRate(info.sampleRate)) {
    error = {MessageId::kSourceRateRefused, {}};
    return false;
  }
  if (monoOnly && info.channels != 1) {
    error = {MessageId::kOnlyMono, {}};
    return false;
  }
  if (stereoOnly && info.channels != 2) {
    error = {MessageId::kOnlyStereo, {}};
    return false;
  }
  entry.path = path;
  // Frame counts above 2^31 do not fit the entry; such a file is far beyond
  // any length the job can sensibly take anyway.
  entry.frames = static_cast<int32_t>(std::min<uint32_t>(frames, INT32_MAX));
  entry.sampleRate = static_cast<int32_t>(info.sampleRate);
  // The division truncates: 100000 frames at 44100 Hz give 2 seconds.
  entry.seconds = static_cast<int32_t>(std::min<uint64_t>(info.frames / info.sampleRate, INT32_MAX));
  entry.channels = static_cast<int32_t>(info.channels);
  return true;
}

SourceChannelReader::SourceChannelReader() = default;

SourceChannelReader::~SourceChannelReader() { Close(); }

void SourceChannelReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // swr_free sets swr_ back to null, so Close can run twice in a row.
  swr_free(&swr_);
  raw_.reset();
  floats_.reset();
  block_.reset();
  out_.reset();
}

bool SourceChannelReader::Open(const ReaderSetup &setup, JobObserver &log) {
  Close();
  setup_ = setup;
  // Every position and flag is reset here, so a reopened reader starts over with the delay and a
  // fresh file.
  pending_ = pendingPos_ = 0;
  delayDelivered_ = 0;
  exhausted_ = finished_ = false;
  file_ = std::fopen(setup.path.c_str(), "rb");
  if (file_ == nullptr) {
    log.Report(MessageId::kCannotOpenForReading, {setup.path});
    return false;
  }
  WavSourceInfo info;
  if (ReadWavHeader(file_, &info) == kWavReadFailed) {
    log.Report(MessageId::kCannotReadSourceHeader, {setup.path});
    bool isTag = false;
    std::string why;
    if (FormatRefusal(info, isTag, why))
      log.Report(isTag ? MessageId::kUnsupportedFormatTag : MessageId::kUnsupportedSubFormat, {why});
    Close();
    return false;
  }
  frames_ = info.frames;
  missingBytes_ = info.missingBytes;
  channels_ = static_cast<int32_t>(info.channels);
  sourceRate_ = static_cast<int32_t>(info.sampleRate);
  // kSecond and kMix read index 1, so any file that is not stereo is forced to its first channel.
  if (channels_ != 2) setup_.selection = ChannelSelection::kFirst;
  bytesPerSample_ = info.bitsPerSample / 8;
  toFloat_ = SelectWavToFloat(info.formatTag, info.bitsPerSample);
  position_ = std::ftell(file_);
  dataEnd_ = static_cast<int64_t>(std::min<uint64_t>(info.dataEnd, INT64_MAX));
  applyGain_ = setup_.groupGainDb != 0.0f || setup_.masterGainDb != 0.0f;
  // Decibels become a linear factor as 10^(dB/20); for example, -6 dB gives about 0.501.
  gain_ = std::pow(10.0f, setup_.groupGainDb * 0.05f);
  masterGain_ = std::pow(10.0f, setup_.masterGainDb * 0.05f);

  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (toFloat_ == nullptr || !IsResamplableRate(info.sampleRate) ||
      !IsResamplableRate(static_cast<uint32_t>(std::max(setup_.outputRate, 0))) ||
      swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, setup_.outputRate, &mono,
                          AV_SAMPLE_FMT_S16, sourceRate_, 0, nullptr) < 0 ||
      swr_init(swr_) < 0) {
    // Any failure here, including an unknown sample format (toFloat_ null), closes the file so the
    // reader stays unopened.
    log.Report(MessageId::kResamplerInitFailed);
    Close();
    return false;
  }
  // Upsampling reads smaller blocks so that one block never resamples to
  // more than about kBlockFrames samples, whatever rate the file claims.
  const int64_t ratio = (setup_.outputRate + sourceRate_ - 1) / sourceRate_;
  fillFrames_ = static_cast<int32_t>(std::max<int64_t>(1, kBlockFrames / ratio));
  // Room for one resampled block plus the resampler's buffered tail, which
  // the last block flushes out.
  outCapacity_ = static_cast<int32_t>((ratio + 1) * fillFrames_ + 8192);
  raw_ = std::make_unique<uint8_t[]>(static_cast<size_t>(kBlockFrames) * channels_ * bytesPerSample_);
  floats_ = std::make_unique<float[]>(static_cast<size_t>(kBlockFrames) * channels_);
  block_ = std::make_unique<int16_t[]>(kBlockFrames);
  out_ = std::make_unique<int16_t[]>(static_cast<size_t>(outCapacity_));
  return true;
}

double SourceChannelReader::MissingSeconds() const {
  // Missing bytes become whole frames and then seconds. When the rate or the frame size is
  // unknown, the result is 0.
  const int64_t frameBytes = static_cast<int64_t>(channels_) * bytesPerSample_;
  return sourceRate_ > 0 && frameBytes > 0
             ? static_cast<double>(missingBytes_) / static_cast<double>(frameBytes) / sourceRate_
             : 0.0;
}

int64_t SourceChannelReader::ExpectedSamples() const {
  if (sourceRate_ <= 0) return setup_.delaySamples;
  // The result truncates: 44100 frames at 44100 Hz resampled to 48000 Hz give delaySamples +
  // 48000.
  return setup_.delaySamples + static_cast<int64_t>(frames_) * setup_.outputRate / sourceRate_;
}

void SourceChannelReader::FillBlock() {
  // Whole frames that lie before the declared end of the data chunk; a short
  // read (end of file) or the end of the data exhausts the source.
  const int64_t frameBytes = static_cast<int64_t>(channels_) * bytesPerSample_;
  int64_t want = fillFrames_;
  const int64_t left = (dataEnd_ - position_) / frameBytes;
  if (left < want) {
    // A position already past dataEnd_ makes left negative; it is clamped to 0, so nothing is
    // read.
    want = std::max<int64_t>(left, 0);
    exhausted_ = true;
  }
  size_t got = want > 0 ? std::fread(raw_.get(), static_cast<size_t>(frameBytes),
                                     static_cast<size_t>(want), file_)
                        : 0;
  if (static_cast<int64_t>(got) < want) exhausted_ = true;
  position_ += static_cast<int64_t>(got) * frameBytes;

  const size_t count = got;
  toFloat_(raw_.get(), floats_.get(), count * channels_);
  const float *in = floats_.get();
  int16_t *block = block_.get();
  const int ch = channels_;
  for (size_t i = 0; i < count; ++i) {
    float v;
    switch (setup_.selection) {
      case ChannelSelection::kSecond: v = in[i * ch + 1]; break;
      // The mix is the average of the first two channels.
      case ChannelSelection::kMix: v = (in[i * ch] + in[i * ch + 1]) * 0.5f; break;
      default: v = in[i * ch]; break;
    }
    if (applyGain_) v = v * gain_ * masterGain_;
    block[i] = FloatToPcm16(v);
  }

  const uint8_t *inPlanes[1] = {reinterpret_cast<const uint8_t *>(block)};
  uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(out_.get())};
  // The resampler may hold back part of this input, so produced can be less than the rate ratio
  // suggests.
  int produced = count > 0 ? swr_convert(swr_, outPlanes, outCapacity_, inPlanes,
                                         static_cast<int>(count))
                           : 0;
  // An error from the resampler counts as no output for this block.
  if (produced < 0) produced = 0;
  if (exhausted_) {
    // The resampler's buffered tail belongs to the end of the source.
    for (;;) {
      uint8_t *tail[1] = {reinterpret_cast<uint8_t *>(out_.get() + produced)};
      const int room = outCapacity_ - produced;
      const int n = room > 0 ? swr_convert(swr_, tail, room, nullptr, 0) : 0;
      if (n <= 0) break;
      produced += n;
    }
  }
  // The new output replaces the previous block, which Read has fully consumed before it calls
  // FillBlock.
  pending_ = produced;
  pendingPos_ = 0;
}

size_t SourceChannelReader::Read(int16_t *destination, size_t n) {
  // After the end, or when Open failed, Read pads with zeros and still reports n.
  if (finished_ || file_ == nullptr) {
    std::fill(destination, destination + n, int16_t{0});
    return n;
  }
  size_t written = 0;
  // The delay zeros come before any source sample and may span several calls.
  if (delayDelivered_ < setup_.delaySamples) {
    const int64_t rest = setup_.delaySamples - delayDelivered_;
    const size_t zeros = rest > static_cast<int64_t>(n) ? n : static_cast<size_t>(rest);
    std::fill(destination, destination + zeros, int16_t{0});
    delayDelivered_ += static_cast<int64_t>(zeros);
    written = zeros;
    if (written == n) return n;
  }
  for (;;) {
    // Once the source is exhausted and the last block is empty, the branch below copies nothing
    // and ends the stream.
    if (pending_ == 0 && !exhausted_) FillBlock();
    const size_t need = n - written;
    // When the rest of the block fits, it is all consumed. If the source is exhausted, Read
    // returns fewer than n samples for the first and only time, and later calls return zeros.
    if (static_cast<size_t>(pending_) <= need) {
      std::copy_n(out_.get() + pendingPos_, pending_, destination + written);
      written += static_cast<size_t>(pending_);
      pending_ = 0;
      if (exhausted_) {
        finished_ = true;
        return written;
      }
      continue;
    }
    // Only part of the block fits; the remainder stays at pendingPos_ for the next call.
    std::copy_n(out_.get() + pendingPos_, need, destination + written);
    pending_ -= static_cast<int32_t>(need);
    pendingPos_ += static_cast<int32_t>(need);
    return n;
  }
}

}  // namespace fx::workbench
