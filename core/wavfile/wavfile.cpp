#include "ferrox/wavfile.h"

#include <cstring>

namespace fx::wavfile {

namespace {

void PutU32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t GetU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadExact(FILE *file, void *buf, size_t n) { return std::fread(buf, 1, n, file) == n; }

bool WriteU32At(FILE *file, long offset, uint32_t value) {
  uint8_t b[4];
  PutU32(b, value);
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(b, 4, 1, file) == 1;
}

// Skips n bytes forward. fseek past the end succeeds on regular files, so the
// walk notices the end at its next read.
bool Skip(FILE *file, uint32_t n) {
  return n == 0 || std::fseek(file, static_cast<long>(n), SEEK_CUR) == 0;
}

constexpr float kInv8 = 0.0078125f;
constexpr float kInv16 = 3.0517578125e-05f;
constexpr float kInv31 = 1.0f / 2147483648.0f;

void U8ToFloat(const uint8_t *src, float *dst, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i] = (static_cast<int>(src[i]) - 128) * kInv8;
}

void S16ToFloat(const uint8_t *src, float *dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    auto v = static_cast<int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
    dst[i] = v * kInv16;
  }
}

void S24ToFloat(const uint8_t *src, float *dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *p = src + 3 * i;
    auto w = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (p[1] << 16) |
                                  (static_cast<uint32_t>(p[2]) << 24));
    dst[i] = static_cast<float>(w) * kInv31;
  }
}

void S32ToFloat(const uint8_t *src, float *dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    auto w = static_cast<int32_t>(GetU32(src + 4 * i));
    dst[i] = static_cast<float>(w) * kInv31;
  }
}

void F32ToFloat(const uint8_t *src, float *dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = GetU32(src + 4 * i);
    std::memcpy(&dst[i], &w, 4);
  }
}

}  // namespace

bool WriteWavHeader(const WAVEFORMATEX *format, FILE *file) {
  if (format == nullptr || file == nullptr) return false;
  const uint32_t extra = format->cbSize;
  uint8_t fmt_size[4];
  PutU32(fmt_size, 18 + extra);
  std::rewind(file);
  return std::fwrite("RIFF####WAVEfmt ", 16, 1, file) == 1 &&
         std::fwrite(fmt_size, 4, 1, file) == 1 &&
         std::fwrite(format, 18 + extra, 1, file) == 1 &&
         std::fwrite("data####", 8, 1, file) == 1;
}

void FinishWavHeader(const WAVEFORMATEX *format, FILE *file) {
  if (file == nullptr || format == nullptr) return;
  std::fflush(file);
  if (std::fseek(file, 0, SEEK_END) != 0) return;
  long size = std::ftell(file);
  const long extra = format->cbSize;
  if (size < 46 + extra) return;  // not a file this writer produced
  WriteU32At(file, 4, static_cast<uint32_t>(size - 8));
  WriteU32At(file, 42 + extra, static_cast<uint32_t>(size - 46 - extra));
  std::fflush(file);
  std::fseek(file, 0, SEEK_END);
}

bool IsSupportedWavFormat(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t formatTag) {
  if (channels < 1 || channels > 10 || rate == 0) return false;
  switch (formatTag) {
    case FX_WAVE_FORMAT_PCM:
    case kWaveFormatExtensible:
      return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case FX_WAVE_FORMAT_IEEE_FLOAT:
      return bits == 32;
    default:
      return false;
  }
}

namespace {

// The fields of a RIFF/WAVE header and where its data chunk starts.
struct WavLayout {
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  uint32_t dataSize = 0;
  long dataStart = 0;
};

// Walks a RIFF/WAVE header from the current position to the first byte of
// its data chunk. False when the file is no RIFF/WAVE file or ends early.
bool ReadWavLayout(FILE *file, WavLayout *layout) {
  uint8_t b[16];
  if (!ReadExact(file, b, 8) || std::memcmp(b, "RIFF", 4) != 0) return false;
  if (!ReadExact(file, b, 4) || std::memcmp(b, "WAVE", 4) != 0) return false;
  if (!ReadExact(file, b, 8) || std::memcmp(b, "fmt ", 4) != 0) return false;
  const uint32_t fmt_size = GetU32(b + 4);
  // A fmt chunk shorter than the 16 bytes read below would make the skip
  // after it run backwards into the format record.
  if (fmt_size < 16) return false;
  if (!ReadExact(file, b, 16)) return false;
  layout->tag = GetU16(b);
  layout->channels = GetU16(b + 2);
  layout->rate = GetU32(b + 4);
  layout->bits = GetU16(b + 14);
  if (!Skip(file, fmt_size - 16)) return false;
  for (;;) {
    if (!ReadExact(file, b, 8)) return false;
    const uint32_t size = GetU32(b + 4);
    if (std::memcmp(b, "data", 4) == 0) {
      layout->dataStart = std::ftell(file);
      layout->dataSize = size;
      return layout->dataStart >= 0;
    }
    if (!Skip(file, size)) return false;
    // RIFF pads odd-sized chunks with one zero byte. Skip it when it is there;
    // a writer that left the pad out puts the next chunk id here instead.
    if (size & 1) {
      int pad = std::fgetc(file);
      if (pad == EOF) return false;
      if (pad != 0 && std::fseek(file, -1, SEEK_CUR) != 0) return false;
    }
  }
}

}  // namespace

uint32_t ReadWavHeader(FILE *file, WavSourceInfo *info) {
  if (file == nullptr || info == nullptr) return kWavReadFailed;
  WavLayout w;
  if (!ReadWavLayout(file, &w) || !IsSupportedWavFormat(w.rate, w.channels, w.bits, w.tag)) return kWavReadFailed;
  info->sampleRate = w.rate;
  info->channels = w.channels;
  info->bitsPerSample = w.bits;
  info->formatTag = w.tag == kWaveFormatExtensible ? FX_WAVE_FORMAT_PCM : w.tag;
  info->dataEnd = static_cast<uint32_t>(w.dataStart) + w.dataSize;
  return w.dataSize / w.channels / (w.bits / 8u);
}

bool WavHoldsAc3(FILE *file) {
  if (file == nullptr) return false;
  WavLayout w;
  uint8_t sync[2] = {};
  return ReadWavLayout(file, &w) &&
         (w.tag == kWaveFormatAc3 || (ReadExact(file, sync, 2) && sync[0] == 0x0B && sync[1] == 0x77));
}

WavToFloatFn SelectWavToFloat(uint16_t formatTag, uint16_t bitsPerSample) {
  if (formatTag == FX_WAVE_FORMAT_IEEE_FLOAT) return bitsPerSample == 32 ? F32ToFloat : nullptr;
  if (formatTag != FX_WAVE_FORMAT_PCM && formatTag != kWaveFormatExtensible) return nullptr;
  switch (bitsPerSample) {
    case 8: return U8ToFloat;
    case 16: return S16ToFloat;
    case 24: return S24ToFloat;
    case 32: return S32ToFloat;
    default: return nullptr;
  }
}

float WavSampleToFloat(uint32_t word, uint16_t formatTag, uint16_t bitsPerSample) {
  uint8_t bytes[4];
  PutU32(bytes, word);
  float out = 0.0f;
  if (WavToFloatFn fn = SelectWavToFloat(formatTag, bitsPerSample)) fn(bytes, &out, 1);
  return out;
}

int16_t FloatToPcm16(float value) {
  constexpr float kLimit = 0.9999f;
  if (value != value) return 0;  // NaN
  if (value > kLimit) value = kLimit;
  if (value < -kLimit) value = -kLimit;
  float scaled = value * 32768.0f;
  scaled = scaled >= 0.0f ? scaled + 0.5f : scaled - 0.5f;
  return static_cast<int16_t>(scaled);  // truncates toward zero
}

}  // namespace fx::wavfile
