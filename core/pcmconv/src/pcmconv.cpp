// The PCM format converter over libswresample.
#include "ferrox/pcmconv.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace fx::pcmconv {

namespace {

// Extra source frames the resampler may hold between calls; its longest
// filter (48000 -> 8000 Hz) spans a few hundred frames.
constexpr int64_t kResamplerSlack = 1024;

// The resampler's sample format; 24-bit targets come out of it as 32 bits
// and are packed afterwards.
AVSampleFormat SampleFormat(const WAVEFORMATEX &f) {
  // Float formats use the float sample format. Among integers, 8 and 16 bits map directly, and
  // every other depth, 24 included, goes through 32-bit samples.
  if (f.wFormatTag == FX_WAVE_FORMAT_IEEE_FLOAT) return AV_SAMPLE_FMT_FLT;
  switch (f.wBitsPerSample) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32;
  }
}

bool SameRateAndChannels(const WAVEFORMATEX &a, const WAVEFORMATEX &b) {
  return a.nSamplesPerSec == b.nSamplesPerSec && a.nChannels == b.nChannels;
}

bool SameFormat(const WAVEFORMATEX &a, const WAVEFORMATEX &b) {
  return SameRateAndChannels(a, b) && a.wFormatTag == b.wFormatTag && a.wBitsPerSample == b.wBitsPerSample;
}

// 32-bit samples to packed 24-bit ones, rounded to the nearest step.
void Pack24(const int32_t *in, size_t count, uint8_t *out) {
  for (size_t i = 0; i < count; ++i) {
    // Adding 128 before the arithmetic shift rounds to nearest. The top is clamped because
    // 0x7FFFFFFF would round up to 0x800000, while -256 becomes -1 and is written FF FF FF, low
    // byte first.
    const int64_t v = std::min<int64_t>((static_cast<int64_t>(in[i]) + 128) >> 8, 0x7FFFFF);
    const auto w = static_cast<uint32_t>(v);
    out[3 * i] = static_cast<uint8_t>(w);
    out[3 * i + 1] = static_cast<uint8_t>(w >> 8);
    out[3 * i + 2] = static_cast<uint8_t>(w >> 16);
  }
}

}  // namespace

AcmConverter::AcmConverter() = default;

AcmConverter::~AcmConverter() { Close(); }

bool AcmConverter::Prepare(const WAVEFORMATEX &source, const WAVEFORMATEX &target) {
  Close();
  WAVEFORMATEX found{};
  // The offered format found for target sets the real bit depth. source is rebuilt so its block
  // align and bytes per second are derived, not taken from the caller.
  if (!FindOfferedFormat(target, &found) || !IsAcmPcmFormat(source)) return false;
  source_ = MakePcmFormat(static_cast<int32_t>(source.nSamplesPerSec), source.nChannels,
                          source.wBitsPerSample, source.wFormatTag);
  target_ = found;
  held_bytes_ = 0;
  ended_ = false;
  pack24_ = target_.wBitsPerSample == 24;
  // Same format, or 32-bit samples that only lose their low byte: no
  // resampler.
  if (SameFormat(source_, target_) ||
      (pack24_ && SameRateAndChannels(source_, target_) && SampleFormat(source_) == AV_SAMPLE_FMT_S32)) {
    open_ = true;
    return true;
  }

  AVChannelLayout in_layout, out_layout;
  av_channel_layout_default(&in_layout, source_.nChannels);
  av_channel_layout_default(&out_layout, target_.nChannels);
  SwrContext *swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &out_layout, SampleFormat(target_),
                          static_cast<int>(target_.nSamplesPerSec), &in_layout,
                          SampleFormat(source_), static_cast<int>(source_.nSamplesPerSec), 0,
                          nullptr) < 0) {
    swr_free(&swr);
    return false;
  }
  // Channel changes as the PCM converter does them: mono goes to both
  // channels unchanged, stereo becomes the mean of the two.
  int ok = 0;
  // libswresample's matrix is output by input. Mono to stereo is a 2x1 matrix of ones with stride
  // 1, and stereo to mono a 1x2 matrix of halves with stride 2; other channel pairs keep the
  // library default.
  if (source_.nChannels == 1 && target_.nChannels == 2) {
    const double to_stereo[2] = {1.0, 1.0};
    ok = swr_set_matrix(swr, to_stereo, 1);
  } else if (source_.nChannels == 2 && target_.nChannels == 1) {
    const double to_mono[2] = {0.5, 0.5};
    ok = swr_set_matrix(swr, to_mono, 2);
  }
  if (ok < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    return false;
  }
  swr_ = swr;
  open_ = true;
  return true;
}

int32_t AcmConverter::MaxOutputBytes(int32_t input_bytes) const {
  if (!open_) return 0;
  // One frame is added for a held-back partial frame. For example, 4096 bytes of 44100 Hz 16-bit
  // stereo are 1025 frames, and to 48000 Hz 16-bit stereo that is (1025 + 1024) x 48000 / 44100 +
  // 16 = 2246 frames, or 8984 bytes.
  const int64_t in_frames = std::max(input_bytes, 0) / source_.nBlockAlign + 1;
  int64_t bytes = in_frames * source_.nBlockAlign;
  if (swr_ != nullptr) {
    const int64_t out_frames =
        (in_frames + kResamplerSlack) * target_.nSamplesPerSec / source_.nSamplesPerSec + 16;
    bytes = out_frames * target_.nBlockAlign;
  }
  return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

// Converts whole source frames; returns bytes written or -1.
int32_t AcmConverter::ConvertFrames(const uint8_t *in, int32_t frames, uint8_t *out,
                                    int32_t out_bytes) {
  const int out_frames = out_bytes / target_.nBlockAlign;
  const size_t channels = target_.nChannels;
  // Without a resampler the output needs as many frames as the input. Packing copies into wide_
  // first, so the 32-bit samples are read aligned from any byte buffer.
  if (swr_ == nullptr) {
    if (frames > out_frames) return -1;
    if (!pack24_) {
      const int32_t n = frames * source_.nBlockAlign;
      std::memcpy(out, in, static_cast<size_t>(n));
      return n;
    }
    wide_.resize(static_cast<size_t>(frames) * channels);
    if (!wide_.empty()) std::memcpy(wide_.data(), in, wide_.size() * sizeof(int32_t));
    Pack24(wide_.data(), wide_.size(), out);
    return frames * target_.nBlockAlign;
  }
  // Refuses before converting when the resampler could produce more frames than fit, so this call
  // consumes no input when it returns -1.
  if (swr_get_out_samples(swr_, frames) > out_frames) return -1;
  const uint8_t *ins[1] = {in};
  uint8_t *outs[1] = {out};
  // For 24-bit targets the resampler writes 32-bit samples into wide_, sized from the output room,
  // and Pack24 then writes three bytes per sample into out.
  if (pack24_) {
    wide_.resize(static_cast<size_t>(out_frames) * channels);
    outs[0] = reinterpret_cast<uint8_t *>(wide_.data());
  }
  // A null input with zero frames drains what the resampler holds; Flush relies on this.
  const int got = swr_convert(swr_, outs, out_frames, in != nullptr ? ins : nullptr, frames);
  if (got < 0) return -1;
  if (pack24_) Pack24(wide_.data(), static_cast<size_t>(got) * channels, out);
  return got * target_.nBlockAlign;
}

int32_t AcmConverter::Convert(const void *piece, int32_t bytes, void *output, int32_t capacity) {
  if (!open_ || ended_ || bytes < 0 || capacity < 0 || output == nullptr ||
      (bytes > 0 && piece == nullptr))
    return -1;
  if (bytes == 0) return 0;
  const int32_t align = source_.nBlockAlign;
  auto *in = static_cast<const uint8_t *>(piece);
  auto *out = static_cast<uint8_t *>(output);
  int32_t left = bytes;
  int32_t produced = 0;

  // A held partial frame is completed first. With a block align of 4 and 3 bytes held, one new
  // byte makes a frame; with 1 byte held and a 2-byte piece, 3 bytes are held and 0 is returned.
  if (held_bytes_ > 0) {
    const int32_t take = std::min(align - held_bytes_, left);
    std::memcpy(held_ + held_bytes_, in, static_cast<size_t>(take));
    held_bytes_ += take;
    in += take;
    left -= take;
    if (held_bytes_ < align) return 0;
    const int32_t n = ConvertFrames(held_, 1, out, capacity);
    if (n < 0) return -1;
    produced += n;
    held_bytes_ = 0;
  }
  const int32_t frames = left / align;
  if (frames > 0) {
    const int32_t n = ConvertFrames(in, frames, out + produced, capacity - produced);
    if (n < 0) return -1;
    produced += n;
  }
  // For example, 10 bytes with align 4 and nothing held convert 2 frames and hold the last 2
  // bytes.
  const int32_t rest = left - frames * align;
  if (rest > 0) std::memcpy(held_, in + frames * align, static_cast<size_t>(rest));
  held_bytes_ = rest;
  return produced;
}

int32_t AcmConverter::Flush(void *output, int32_t capacity) {
  if (!open_ || output == nullptr || capacity < 0) return -1;
  if (ended_) return 0;
  // ended_ is set first, so later Flush calls return 0 and Convert refuses with -1.
  ended_ = true;
  held_bytes_ = 0;
  if (swr_ == nullptr) return 0;
  auto *out = static_cast<uint8_t *>(output);
  int32_t produced = 0;
  // Drains until a call produces nothing.
  for (;;) {
    const int32_t n = ConvertFrames(nullptr, 0, out + produced, capacity - produced);
    if (n < 0) return -1;
    if (n == 0) break;
    produced += n;
  }
  return produced;
}

void AcmConverter::Close() {
  if (swr_ != nullptr) swr_free(&swr_);
  open_ = false;
  ended_ = false;
  held_bytes_ = 0;
}

std::unique_ptr<AcmConverter> bOpenACM(const WAVEFORMATEX &target, const WAVEFORMATEX &source,
                                       int32_t *flag) {
  auto converter = std::make_unique<AcmConverter>();
  // Note the argument order, with target first. After the first success *flag is left as it was;
  // the fallback and total failure both set it to 1.
  if (converter->Prepare(source, target)) return converter;
  if (converter->Prepare(MakePcmFormat(44100, 2, 16), target)) {
    if (flag != nullptr) *flag = 1;
    return converter;
  }
  if (flag != nullptr) *flag = 1;
  return nullptr;
}

}  // namespace fx::pcmconv
