#include "ferrox/wavfile.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fx::wavfile {

namespace {

void PutU16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void PutU64(uint8_t *p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint32_t GetU32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t GetU64(const uint8_t *p) { return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32); }

uint16_t GetU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadExact(FILE *file, void *buf, size_t n) { return std::fread(buf, 1, n, file) == n; }

bool WriteU32At(FILE *file, off_t offset, uint32_t value) {
  uint8_t b[4];
  PutU32(b, value);
  return fseeko(file, offset, SEEK_SET) == 0 && std::fwrite(b, 4, 1, file) == 1;
}

// Skips n bytes forward. fseek past the end succeeds on regular files, so the
// walk notices the end at its next read.
bool Skip(FILE *file, uint32_t n) {
  return n == 0 || fseeko(file, static_cast<off_t>(n), SEEK_CUR) == 0;
}

// The GUID of a KSDATAFORMAT_SUBTYPE_* after its first four bytes (the
// format code): {xxxxxxxx-0000-0010-8000-00aa00389b71}.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// ds64 chunk: RIFF size, data size, sample count (64 bits each) and an empty
// table of further sizes.
constexpr uint32_t kDs64Body = 28;
constexpr uint32_t kDs64Chunk = 8 + kDs64Body;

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

void F64ToFloat(const uint8_t *src, float *dst, size_t count) {
  constexpr double kMax = 1e30;  // beyond float's range the conversion is undefined
  for (size_t i = 0; i < count; ++i) {
    uint64_t w = GetU64(src + 8 * i);
    double v;
    std::memcpy(&v, &w, 8);
    dst[i] = static_cast<float>(v > kMax ? kMax : (v < -kMax ? -kMax : v));
  }
}

// G.711 expansion to 16-bit linear values, as tables.
int16_t AlawToLinear(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  t += segment == 0 ? 8 : 0x108;
  if (segment > 1) t <<= segment - 1;
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t MulawToLinear(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

template <int16_t (*Expand)(uint8_t)>
const std::array<float, 256> &CompandTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = Expand(static_cast<uint8_t>(i)) * kInv16;
    return t;
  }();
  return table;
}

void AlawToFloat(const uint8_t *src, float *dst, size_t count) {
  const auto &t = CompandTable<AlawToLinear>();
  for (size_t i = 0; i < count; ++i) dst[i] = t[src[i]];
}

void MulawToFloat(const uint8_t *src, float *dst, size_t count) {
  const auto &t = CompandTable<MulawToLinear>();
  for (size_t i = 0; i < count; ++i) dst[i] = t[src[i]];
}

// Whether the writer reserves room for a ds64 chunk: the float and extensible
// formats, whose files reach 4 GiB soonest. Plain PCM keeps the 46 + e byte
// header.
bool ReservesDs64(const WAVEFORMATEX &f) {
  return f.wFormatTag == FX_WAVE_FORMAT_IEEE_FLOAT || f.wFormatTag == kWaveFormatExtensible;
}

// The RIFF size above which a finished file becomes RF64.
uint64_t RiffSizeLimit() {
  uint64_t limit = 0xFFFFFFFFu;
  if (const char *text = std::getenv("FERROX_TEST_RF64_LIMIT")) {
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && v < limit) limit = v;
  }
  return limit;
}

// Moves the `bytes` bytes at `from` up by `by` bytes, last piece first. The
// stream may be open for writing only: the bytes are then read through a
// second descriptor of the same file.
bool MoveUp(FILE *file, off_t from, uint64_t bytes, off_t by) {
  const int fd = fileno(file);
  if (fd < 0 || std::fflush(file) != 0) return false;
  int readFd = fd;
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    readFd = ::open(self, O_RDONLY | O_CLOEXEC);
    if (readFd < 0) return false;
  }
  std::vector<uint8_t> buf(1 << 20);
  bool ok = true;
  while (ok && bytes > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, buf.size()));
    bytes -= n;
    const off_t at = from + static_cast<off_t>(bytes);
    ok = pread(readFd, buf.data(), n, at) == static_cast<ssize_t>(n) &&
         pwrite(fd, buf.data(), n, at + by) == static_cast<ssize_t>(n);
  }
  if (readFd != fd) ::close(readFd);
  return ok;
}

// Writes the RF64 header in front of `dataBytes` sample bytes that start at
// 82 + e: "RF64", "WAVE", "ds64", "fmt ", "data".
bool WriteRf64Header(const WAVEFORMATEX &format, FILE *file, uint64_t dataBytes) {
  const uint32_t extra = format.cbSize;
  const uint64_t fileSize = 82 + extra + dataBytes;
  uint8_t head[12 + kDs64Chunk + 8];
  std::memcpy(head, "RF64", 4);
  PutU32(head + 4, 0xFFFFFFFFu);
  std::memcpy(head + 8, "WAVEds64", 8);
  PutU32(head + 16, kDs64Body);
  PutU64(head + 20, fileSize - 8);
  PutU64(head + 28, dataBytes);
  PutU64(head + 36, format.nBlockAlign != 0 ? dataBytes / format.nBlockAlign : 0);
  PutU32(head + 44, 0);  // no table entries
  std::memcpy(head + 48, "fmt ", 4);
  PutU32(head + 52, 18 + extra);
  uint8_t data[8];
  std::memcpy(data, "data", 4);
  PutU32(data + 4, 0xFFFFFFFFu);
  return fseeko(file, 0, SEEK_SET) == 0 && std::fwrite(head, sizeof head, 1, file) == 1 &&
         std::fwrite(&format, 18 + extra, 1, file) == 1 && std::fwrite(data, 8, 1, file) == 1;
}

}  // namespace

std::optional<WavSampleFormat> ParseWavSampleFormat(std::string_view name) {
  for (WavSampleFormat f : {WavSampleFormat::kS16, WavSampleFormat::kS24, WavSampleFormat::kF32})
    if (name == WavSampleFormatName(f)) return f;
  return std::nullopt;
}

const char *WavSampleFormatName(WavSampleFormat format) {
  switch (format) {
    case WavSampleFormat::kS24: return "s24";
    case WavSampleFormat::kF32: return "f32";
    default: return "s16";
  }
}

size_t WavSampleBytes(WavSampleFormat format) {
  switch (format) {
    case WavSampleFormat::kS24: return 3;
    case WavSampleFormat::kF32: return 4;
    default: return 2;
  }
}

WavFormatRecord MakeWavHeaderFormat(const WAVEFORMATEX &pcm) {
  WavFormatRecord r;
  r.format = pcm;
  r.format.cbSize = 0;
  if (pcm.wFormatTag != FX_WAVE_FORMAT_PCM || pcm.wBitsPerSample <= 16) return r;
  r.format.wFormatTag = kWaveFormatExtensible;
  r.format.cbSize = 22;
  r.validBits = pcm.wBitsPerSample;
  // Front left and right for stereo, front centre for mono; none otherwise.
  r.channelMask = pcm.nChannels == 2 ? 0x3u : (pcm.nChannels == 1 ? 0x4u : 0u);
  PutU32(r.subFormat, FX_WAVE_FORMAT_PCM);
  std::memcpy(r.subFormat + 4, kSubFormatTail, sizeof kSubFormatTail);
  return r;
}

WavFormatRecord MakeWavFormat(WavSampleFormat format, uint32_t rate, uint16_t channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = format == WavSampleFormat::kF32 ? FX_WAVE_FORMAT_IEEE_FLOAT : FX_WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = static_cast<uint16_t>(8 * WavSampleBytes(format));
  f.nBlockAlign = static_cast<uint16_t>(channels * WavSampleBytes(format));
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return MakeWavHeaderFormat(f);
}

void PackWavSamples(WavSampleFormat format, const float *in, size_t count, uint8_t *out) {
  switch (format) {
    case WavSampleFormat::kF32:
      for (size_t i = 0; i < count; ++i) {
        const float v = in[i] == in[i] ? in[i] : 0.0f;
        uint32_t w;
        std::memcpy(&w, &v, 4);
        PutU32(out + 4 * i, w);
      }
      break;
    case WavSampleFormat::kS24:
      for (size_t i = 0; i < count; ++i) {
        const float v = in[i] == in[i] ? std::clamp(in[i] * 8388608.0f, -8388608.0f, 8388607.0f) : 0.0f;
        const auto w = static_cast<uint32_t>(static_cast<int32_t>(std::lrint(v)));
        out[3 * i] = static_cast<uint8_t>(w);
        out[3 * i + 1] = static_cast<uint8_t>(w >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(w >> 16);
      }
      break;
    default:
      for (size_t i = 0; i < count; ++i) {
        const float v = in[i] == in[i] ? std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f) : 0.0f;
        PutU16(out + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(v))));
      }
      break;
  }
}

uint32_t WavHeaderSize(const WAVEFORMATEX *format) {
  if (format == nullptr) return 0;
  return 46u + format->cbSize + (ReservesDs64(*format) ? kDs64Chunk : 0u);
}

bool WriteWavHeader(const WAVEFORMATEX *format, FILE *file) {
  if (format == nullptr || file == nullptr) return false;
  const uint32_t extra = format->cbSize;
  uint8_t fmt_size[4];
  PutU32(fmt_size, 18 + extra);
  uint8_t junk[kDs64Chunk] = {'J', 'U', 'N', 'K'};
  PutU32(junk + 4, kDs64Body);
  std::rewind(file);
  return std::fwrite("RIFF####WAVEfmt ", 16, 1, file) == 1 &&
         std::fwrite(fmt_size, 4, 1, file) == 1 &&
         std::fwrite(format, 18 + extra, 1, file) == 1 &&
         (!ReservesDs64(*format) || std::fwrite(junk, sizeof junk, 1, file) == 1) &&
         std::fwrite("data####", 8, 1, file) == 1;
}

bool FinishWavHeader(const WAVEFORMATEX *format, FILE *file) {
  if (file == nullptr || format == nullptr) return false;
  if (std::fflush(file) != 0 || fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t size = ftello(file);
  const uint32_t header = WavHeaderSize(format);
  if (size < static_cast<off_t>(header)) return false;  // not a file this writer produced
  const uint64_t data = static_cast<uint64_t>(size) - header;
  bool ok;
  if (static_cast<uint64_t>(size) - 8 <= RiffSizeLimit()) {
    ok = WriteU32At(file, 4, static_cast<uint32_t>(size - 8)) &&
         WriteU32At(file, header - 4, static_cast<uint32_t>(data));
  } else {
    // RF64: the ds64 chunk goes in front of the format record, into the
    // reserved room or ahead of samples moved up to make room.
    ok = (ReservesDs64(*format) || MoveUp(file, header, data, kDs64Chunk)) &&
         WriteRf64Header(*format, file, data);
  }
  ok = std::fflush(file) == 0 && ok;
  return fseeko(file, 0, SEEK_END) == 0 && ok;
}

bool IsSupportedWavFormat(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t formatTag) {
  if (channels < 1 || channels > 10 || rate == 0) return false;
  switch (formatTag) {
    case FX_WAVE_FORMAT_PCM:
    case kWaveFormatExtensible:
      return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case FX_WAVE_FORMAT_IEEE_FLOAT:
      return bits == 32 || bits == 64;
    case kWaveFormatAlaw:
    case kWaveFormatMulaw:
      return bits == 8;
    default:
      return false;
  }
}

namespace {

// The fields of a RIFF/WAVE (or RF64) header and where its data chunk starts.
struct WavLayout {
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  // Extensible files: the sub-format's code, and whether the GUID is one of
  // the standard KSDATAFORMAT_SUBTYPE_* (code + the fixed tail).
  uint32_t subFormat = 0;
  bool standardGuid = false;
  uint8_t guid[16] = {};
  uint32_t dataSize = 0;     // as the data chunk declares it
  uint64_t ds64Data = 0;     // RF64: the data size from the ds64 chunk
  bool rf64 = false;
  off_t dataStart = 0;
  std::string error;
};

std::string GuidText(const uint8_t *g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", GetU32(g),
                GetU16(g + 4), GetU16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

// Walks a RIFF/WAVE or RF64 header from the current position to the first
// byte of its data chunk. False, with the reason, when the file is none or
// ends early.
bool ReadWavLayout(FILE *file, WavLayout *layout) {
  auto fail = [&](const char *why) {
    layout->error = why;
    return false;
  };
  uint8_t b[40];
  if (!ReadExact(file, b, 12) || std::memcmp(b + 8, "WAVE", 4) != 0) return fail("not a RIFF/WAVE file");
  layout->rf64 = std::memcmp(b, "RF64", 4) == 0 || std::memcmp(b, "BW64", 4) == 0;
  if (!layout->rf64 && std::memcmp(b, "RIFF", 4) != 0) return fail("not a RIFF/WAVE file");
  if (layout->rf64) {
    // RF64 keeps its 64-bit sizes in a "ds64" chunk right after "WAVE".
    if (!ReadExact(file, b, 8) || std::memcmp(b, "ds64", 4) != 0) return fail("RF64 file without its ds64 chunk");
    const uint32_t size = GetU32(b + 4);
    if (size < 24 || !ReadExact(file, b, 24) || !Skip(file, size - 24)) return fail("damaged ds64 chunk");
    layout->ds64Data = GetU64(b + 8);
  }
  if (!ReadExact(file, b, 8) || std::memcmp(b, "fmt ", 4) != 0) return fail("no fmt chunk at the start");
  const uint32_t fmt_size = GetU32(b + 4);
  // A fmt chunk shorter than the 16 bytes read below would make the skip
  // after it run backwards into the format record.
  if (fmt_size < 16 || !ReadExact(file, b, 16)) return fail("damaged fmt chunk");
  layout->tag = GetU16(b);
  layout->channels = GetU16(b + 2);
  layout->rate = GetU32(b + 4);
  layout->bits = GetU16(b + 14);
  uint32_t consumed = 16;
  if (layout->tag == kWaveFormatExtensible) {
    // cbSize, valid bits, speaker mask, sub-format GUID.
    if (fmt_size < 40 || !ReadExact(file, b, 24) || GetU16(b) < 22)
      return fail("WAVE_FORMAT_EXTENSIBLE format without its sub-format");
    consumed = 40;
    std::memcpy(layout->guid, b + 8, 16);
    layout->subFormat = GetU32(layout->guid);
    layout->standardGuid = std::memcmp(layout->guid + 4, kSubFormatTail, sizeof kSubFormatTail) == 0;
  }
  if (!Skip(file, fmt_size - consumed)) return fail("damaged fmt chunk");
  for (;;) {
    if (!ReadExact(file, b, 8)) return fail("no data chunk");
    const uint32_t size = GetU32(b + 4);
    if (std::memcmp(b, "data", 4) == 0) {
      layout->dataStart = ftello(file);
      layout->dataSize = size;
      return layout->dataStart >= 0 || fail("no data chunk");
    }
    if (!Skip(file, size)) return fail("no data chunk");
    // RIFF pads odd-sized chunks with one zero byte. Skip it when it is there;
    // a writer that left the pad out puts the next chunk id here instead.
    if (size & 1) {
      int pad = std::fgetc(file);
      if (pad == EOF) return fail("no data chunk");
      if (pad != 0 && fseeko(file, -1, SEEK_CUR) != 0) return fail("no data chunk");
    }
  }
}

// The format a layout's samples are stored in (tag 1, 3, 6 or 7), or 0 with
// the reason when the suite cannot read it.
uint16_t SampleTag(const WavLayout &w, std::string *error) {
  char text[96];
  if (w.tag != kWaveFormatExtensible) {
    if (w.tag == FX_WAVE_FORMAT_PCM || w.tag == FX_WAVE_FORMAT_IEEE_FLOAT || w.tag == kWaveFormatAlaw ||
        w.tag == kWaveFormatMulaw)
      return w.tag;
    std::snprintf(text, sizeof text, "Unsupported WAV format tag 0x%04X", w.tag);
    *error = text;
    return 0;
  }
  if (w.standardGuid && (w.subFormat == FX_WAVE_FORMAT_PCM || w.subFormat == FX_WAVE_FORMAT_IEEE_FLOAT ||
                         w.subFormat == kWaveFormatAlaw || w.subFormat == kWaveFormatMulaw))
    return static_cast<uint16_t>(w.subFormat);
  *error = "Unsupported WAVE_FORMAT_EXTENSIBLE sub-format {" + GuidText(w.guid) + "}";
  return 0;
}

// The offset of the file's end, or -1 when it cannot be found (a pipe). The
// file position is kept.
off_t FileEnd(FILE *file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  return fseeko(file, here, SEEK_SET) == 0 ? end : -1;
}

}  // namespace

uint32_t ReadWavHeader(FILE *file, WavSourceInfo *info) {
  if (info == nullptr) return kWavReadFailed;
  *info = WavSourceInfo{};
  if (file == nullptr) {
    info->error = "no file";
    return kWavReadFailed;
  }
  WavLayout w;
  if (!ReadWavLayout(file, &w)) {
    info->error = w.error;
    return kWavReadFailed;
  }
  const uint16_t tag = SampleTag(w, &info->error);
  if (tag == 0) return kWavReadFailed;
  if (!IsSupportedWavFormat(w.rate, w.channels, w.bits, tag)) {
    char text[96];
    std::snprintf(text, sizeof text, "Unsupported sample format: %u bits, %u channels, %u Hz", w.bits,
                  w.channels, w.rate);
    info->error = text;
    return kWavReadFailed;
  }
  info->sampleRate = w.rate;
  info->channels = w.channels;
  info->bitsPerSample = w.bits;
  info->formatTag = tag;

  const uint64_t start = static_cast<uint64_t>(w.dataStart);
  const off_t end = FileEnd(file);
  uint64_t declared = w.dataSize;
  if (w.rf64 && w.dataSize == 0xFFFFFFFFu) declared = w.ds64Data;
  const uint64_t declaredEnd = declared > UINT64_MAX - start ? UINT64_MAX : start + declared;
  // A size of 0 or 0xFFFFFFFF is what writers leave when they cannot come
  // back to patch it (a pipe, a recorder that was stopped): the samples run
  // to the end of the file.
  info->openSize = !w.rf64 && (w.dataSize == 0 || w.dataSize == 0xFFFFFFFFu);
  if (end < 0) {
    info->dataEnd = info->openSize ? UINT64_MAX : declaredEnd;
  } else if (info->openSize) {
    info->dataEnd = static_cast<uint64_t>(std::max<off_t>(end, w.dataStart));
  } else {
    info->dataEnd = std::min(declaredEnd, static_cast<uint64_t>(end));
    info->missingBytes = declaredEnd - info->dataEnd;
  }
  const uint64_t frameBytes = static_cast<uint64_t>(w.channels) * (w.bits / 8u);
  info->frames = info->dataEnd == UINT64_MAX ? 0 : (info->dataEnd - start) / frameBytes;
  return static_cast<uint32_t>(std::min<uint64_t>(info->frames, kWavReadFailed - 1));
}

bool WavHoldsAc3(FILE *file) {
  if (file == nullptr) return false;
  WavLayout w;
  uint8_t sync[2] = {};
  return ReadWavLayout(file, &w) &&
         (w.tag == kWaveFormatAc3 || (ReadExact(file, sync, 2) && sync[0] == 0x0B && sync[1] == 0x77));
}

WavToFloatFn SelectWavToFloat(uint16_t formatTag, uint16_t bitsPerSample) {
  switch (formatTag) {
    case FX_WAVE_FORMAT_IEEE_FLOAT:
      return bitsPerSample == 32 ? F32ToFloat : (bitsPerSample == 64 ? F64ToFloat : nullptr);
    case kWaveFormatAlaw: return bitsPerSample == 8 ? AlawToFloat : nullptr;
    case kWaveFormatMulaw: return bitsPerSample == 8 ? MulawToFloat : nullptr;
    case FX_WAVE_FORMAT_PCM:
    case kWaveFormatExtensible:
      switch (bitsPerSample) {
        case 8: return U8ToFloat;
        case 16: return S16ToFloat;
        case 24: return S24ToFloat;
        case 32: return S32ToFloat;
        default: return nullptr;
      }
    default: return nullptr;
  }
}

float WavSampleToFloat(uint32_t word, uint16_t formatTag, uint16_t bitsPerSample) {
  uint8_t bytes[4];
  PutU32(bytes, word);
  float out = 0.0f;
  if (bitsPerSample > 32) return out;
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
