// The LAME encoder library interface over libmp3lame: beInitStream,
// beEncodeChunk, beDeinitStream, beCloseStream, beVersion, beWriteVBRHeader.
//
// A stream handle is the address of a Stream object; every handle passed in
// is looked up in the set of live streams first, so a stale or foreign
// handle gets BE_ERR_INVALID_HANDLE instead of a crash.
//
// The XING/LAME tag: with bWriteVBRHeader set libmp3lame reserves the first
// frame of the stream. beDeinitStream flushes the encoder and keeps the
// finished tag frame (frame count, byte count, seek table, encoder delay and
// padding); beWriteVBRHeader(file) later writes it over that reserved first
// frame of the closed file, so players know the exact duration.
#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ferrox/plugin_abi.h"
#include "ferrox/unique_file.h"
#include "lame_enc_dll.h"

namespace fx::lame {
namespace {

// One encoder stream; owns its libmp3lame state.
struct Stream {
  Stream() : gf(lame_init()) {}
  ~Stream() {
    if (gf != nullptr) lame_close(gf);
  }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  lame_global_flags *gf = nullptr;
  int channels = 2;
  uint32_t chunk_samples = 0;  // 16-bit samples (all channels) per chunk
  uint32_t buffer_size = 0;    // output bytes one chunk or the flush may need
  bool vbr_tag = false;
};

std::mutex g_mutex;
// The live streams, owned here; a handle is the address of one of them.
std::map<const Stream *, std::unique_ptr<Stream>> g_streams;
// The tag frame of the last flushed stream that asked for one.
std::vector<unsigned char> g_lastTag;

Stream *Find(HBE_STREAM handle) {
  auto *s = reinterpret_cast<Stream *>(handle);
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_streams.count(s) ? s : nullptr;
}

bool ValidRate(uint32_t rate) {
  static const uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// The stream mode of a configuration's mode field; false for an unknown one.
bool ChannelMode(int32_t mode, MPEG_mode *out) {
  switch (mode) {
    case BE_MP3_MODE_STEREO: *out = STEREO; return true;
    case BE_MP3_MODE_JSTEREO: *out = JOINT_STEREO; return true;
    case BE_MP3_MODE_DUALCHANNEL: *out = DUAL_CHANNEL; return true;
    case BE_MP3_MODE_MONO: *out = MONO; return true;
    default: return false;
  }
}

// Applies the LAME configuration record; false when a value is out of range.
bool ApplyLame(lame_global_flags *gf, const BE_CONFIG_LHV1 &c, int *channels, bool *vbr_tag) {
  if (c.dwStructVersion < 1 || c.dwStructSize < offsetof(BE_CONFIG, format) + offsetof(BE_CONFIG_LHV1, btReserved))
    return false;
  // Any input rate libmp3lame can resample from; the output rate must be one
  // that MPEG audio has.
  if (c.dwSampleRate < 8000 || c.dwSampleRate > 192000) return false;
  if (c.dwReSampleRate != 0 && !ValidRate(c.dwReSampleRate)) return false;
  MPEG_mode mode;
  if (!ChannelMode(static_cast<int32_t>(c.nMode), &mode)) return false;
  *channels = mode == MONO ? 1 : 2;
  lame_set_num_channels(gf, *channels);
  lame_set_in_samplerate(gf, static_cast<int>(c.dwSampleRate));
  lame_set_out_samplerate(gf, static_cast<int>(c.dwReSampleRate));
  lame_set_mode(gf, mode);

  lame_set_extension(gf, c.bPrivate ? 1 : 0);
  lame_set_error_protection(gf, c.bCRC ? 1 : 0);
  lame_set_copyright(gf, c.bCopyright ? 1 : 0);
  lame_set_original(gf, c.bOriginal ? 1 : 0);
  lame_set_strict_ISO(gf, c.bStrictIso ? 1 : 0);
  lame_set_disable_reservoir(gf, c.bNoRes ? 1 : 0);
  if ((c.nQuality >> 8) == (~c.nQuality & 0xFF) && (c.nQuality & 0xFF) <= 9)
    lame_set_quality(gf, c.nQuality & 0xFF);

  if (c.bEnableVBR) {
    const uint32_t abr_kbps = c.dwVbrAbr_bps >= 1000 ? (c.dwVbrAbr_bps + 500) / 1000 : c.dwVbrAbr_bps;
    if (c.nVbrMethod == BE_VBR_METHOD_ABR || abr_kbps > 0) {
      if (abr_kbps < 8 || abr_kbps > 320) return false;
      lame_set_VBR(gf, vbr_abr);
      lame_set_VBR_mean_bitrate_kbps(gf, static_cast<int>(abr_kbps));
      // A ceiling at (or below) the mean would cap every frame at the mean
      // and the average could never reach it: such a ceiling is ignored.
      if (c.dwMaxBitrate > abr_kbps) lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.dwMaxBitrate));
    } else {
      if (c.nVBRQuality < 0 || c.nVBRQuality > 9) return false;
      lame_set_VBR(gf, c.nVbrMethod == BE_VBR_METHOD_OLD ? vbr_rh : vbr_mtrh);
      lame_set_VBR_q(gf, c.nVBRQuality);
      if (c.dwMaxBitrate > 0) lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.dwMaxBitrate));
    }
    if (c.dwBitrate > 0) lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.dwBitrate));
  } else {
    if (c.dwBitrate > 320) return false;
    lame_set_VBR(gf, vbr_off);
    if (c.dwBitrate > 0) lame_set_brate(gf, static_cast<int>(c.dwBitrate));
  }
  *vbr_tag = c.bWriteVBRHeader != 0;
  return true;
}

bool ApplyMp3(lame_global_flags *gf, const BE_CONFIG &config, int *channels) {
  const auto &c = config.format.mp3;
  if (!ValidRate(c.dwSampleRate)) return false;
  MPEG_mode mode;
  if (!ChannelMode(static_cast<int32_t>(c.byMode), &mode)) return false;
  *channels = mode == MONO ? 1 : 2;
  lame_set_num_channels(gf, *channels);
  lame_set_in_samplerate(gf, static_cast<int>(c.dwSampleRate));
  lame_set_out_samplerate(gf, static_cast<int>(c.dwSampleRate));
  lame_set_mode(gf, mode);
  lame_set_VBR(gf, vbr_off);
  if (c.wBitrate > 320) return false;
  if (c.wBitrate > 0) lame_set_brate(gf, c.wBitrate);
  lame_set_extension(gf, c.bPrivate ? 1 : 0);
  lame_set_error_protection(gf, c.bCRC ? 1 : 0);
  lame_set_copyright(gf, c.bCopyright ? 1 : 0);
  lame_set_original(gf, c.bOriginal ? 1 : 0);
  return true;
}

// Size of an ID3v2 tag at the start of the file (0 when none).
long Id3v2Size(FILE *f) {
  unsigned char h[10];
  if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, 10, f) != 10) return 0;
  if (std::memcmp(h, "ID3", 3) != 0 || (h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  long size = (long(h[6]) << 21) | (long(h[7]) << 14) | (long(h[8]) << 7) | long(h[9]);
  return size + 10 + ((h[5] & 0x10) ? 10 : 0);
}

// Offset of the "Xing"/"Info" marker inside a tag frame, or -1.
long MarkerOffset(const unsigned char *frame, size_t size) {
  for (size_t i = 4; i + 4 <= size && i < 64; ++i) {
    if (std::memcmp(frame + i, "Xing", 4) == 0 || std::memcmp(frame + i, "Info", 4) == 0)
      return static_cast<long>(i);
  }
  return -1;
}

}  // namespace
}  // namespace fx::lame

// The encoder library interface (lame_enc_dll.h), exported with C linkage.
using namespace fx::lame;

FX_EXPORT BE_ERR beInitStream(BE_CONFIG *config, uint32_t *samples, uint32_t *buffer_size,
                              HBE_STREAM *stream) {
  if (config == nullptr || samples == nullptr || buffer_size == nullptr || stream == nullptr)
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  if (config->dwConfig != BE_CONFIG_LAME && config->dwConfig != BE_CONFIG_MP3)
    return BE_ERR_INVALID_FORMAT;

  auto owned = std::make_unique<Stream>();
  Stream *s = owned.get();
  if (s->gf == nullptr) return BE_ERR_NO_MORE_HANDLES;
  lame_set_write_id3tag_automatic(s->gf, 0);
  lame_set_bWriteVbrTag(s->gf, 0);
  bool ok = config->dwConfig == BE_CONFIG_LAME
                ? ApplyLame(s->gf, config->format.LHV1, &s->channels, &s->vbr_tag)
                : ApplyMp3(s->gf, *config, &s->channels);
  if (ok) {
    lame_set_bWriteVbrTag(s->gf, s->vbr_tag ? 1 : 0);
    ok = lame_init_params(s->gf) >= 0;
  }
  if (!ok) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const int frame = lame_get_framesize(s->gf);  // output samples per channel and frame
  s->chunk_samples = static_cast<uint32_t>(frame * s->channels);
  // Worst case of libmp3lame for n input samples per channel is 1.25 n + 7200
  // bytes; with up-sampling the encoder sees more samples than it is given.
  const double up = std::max(1.0, double(lame_get_out_samplerate(s->gf)) / lame_get_in_samplerate(s->gf));
  s->buffer_size = static_cast<uint32_t>(1.25 * frame * up) + 7200 + 1024;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_streams.emplace(s, std::move(owned));
  }
  *samples = s->chunk_samples;
  *buffer_size = s->buffer_size;
  *stream = reinterpret_cast<HBE_STREAM>(s);
  return BE_ERR_SUCCESSFUL;
}

FX_EXPORT BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t *pcm,
                               uint8_t *output, uint32_t *written) {
  Stream *s = Find(stream);
  if (s == nullptr) return BE_ERR_INVALID_HANDLE;
  if (output == nullptr || written == nullptr || (samples > 0 && pcm == nullptr))
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *written = 0;
  if (samples > s->chunk_samples) return BE_ERR_BUFFER_TOO_SMALL;
  const int per_channel = static_cast<int>(samples) / s->channels;
  int n;
  if (s->channels == 2) {
    n = lame_encode_buffer_interleaved(s->gf, const_cast<short *>(pcm), per_channel, output,
                                       static_cast<int>(s->buffer_size));
  } else {
    n = lame_encode_buffer(s->gf, pcm, pcm, per_channel, output, static_cast<int>(s->buffer_size));
  }
  if (n == -1) return BE_ERR_BUFFER_TOO_SMALL;
  if (n < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *written = static_cast<uint32_t>(n);
  return BE_ERR_SUCCESSFUL;
}

FX_EXPORT BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t *output, uint32_t *written) {
  Stream *s = Find(stream);
  if (s == nullptr) return BE_ERR_INVALID_HANDLE;
  if (output == nullptr || written == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *written = 0;
  int n = lame_encode_flush(s->gf, output, static_cast<int>(s->buffer_size));
  if (n < 0) return BE_ERR_BUFFER_TOO_SMALL;
  *written = static_cast<uint32_t>(n);
  if (s->vbr_tag) {
    std::vector<unsigned char> tag(8192);
    size_t size = lame_get_lametag_frame(s->gf, tag.data(), tag.size());
    tag.resize(size <= tag.size() ? size : 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastTag = std::move(tag);
  }
  return BE_ERR_SUCCESSFUL;
}

FX_EXPORT BE_ERR beCloseStream(HBE_STREAM stream) {
  auto *s = reinterpret_cast<Stream *>(stream);
  std::unique_ptr<Stream> closing;  // freed after the lock is released
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_streams.find(s);
    if (it == g_streams.end()) return BE_ERR_INVALID_HANDLE;
    closing = std::move(it->second);
    g_streams.erase(it);
  }
  return BE_ERR_SUCCESSFUL;
}

FX_EXPORT void beVersion(BE_VERSION *version) {
  if (version == nullptr) return;
  std::memset(version, 0, sizeof(*version));
  lame_version_t v;
  get_lame_version_numerical(&v);
  version->byDLLMajorVersion = 1;
  version->byDLLMinorVersion = 32;
  version->byMajorVersion = static_cast<uint8_t>(v.major);
  version->byMinorVersion = static_cast<uint8_t>(v.minor);
  version->byDay = 13;
  version->byMonth = 10;
  version->wYear = 2017;
  version->byAlphaLevel = static_cast<uint8_t>(v.alpha);
  version->byBetaLevel = static_cast<uint8_t>(v.beta);
  std::snprintf(version->zHomepage, sizeof(version->zHomepage), "%s", get_lame_url());
}

FX_EXPORT BE_ERR beWriteVBRHeader(const char *file) {
  if (file == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  std::vector<unsigned char> tag;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    tag = g_lastTag;
  }
  const long marker = MarkerOffset(tag.data(), tag.size());
  if (tag.empty() || marker < 0) return BE_ERR_INVALID_FORMAT;
  fx::platform::UniqueFile owned(std::fopen(file, "r+b"));
  FILE *f = owned.get();
  if (f == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // The reserved frame must be the file's first frame (after an ID3v2 tag):
  // the same frame header as the tag (but for the mode extension), and at the marker's place still the
  // blank libmp3lame left there (or a marker, when written before). Anything
  // else is not the file of that stream and stays untouched.
  const long start = Id3v2Size(f);
  std::vector<unsigned char> head(tag.size());
  BE_ERR result = BE_ERR_INVALID_FORMAT;
  if (std::fseek(f, start, SEEK_SET) == 0 && std::fread(head.data(), 1, head.size(), f) == head.size() &&
      std::memcmp(head.data(), tag.data(), 3) == 0 && (head[3] & 0xCF) == (tag[3] & 0xCF) &&
      (std::memcmp(head.data() + marker, "\0\0\0\0", 4) == 0 ||
       std::memcmp(head.data() + marker, "Xing", 4) == 0 || std::memcmp(head.data() + marker, "Info", 4) == 0)) {
    if (std::fseek(f, start, SEEK_SET) == 0 && std::fwrite(tag.data(), 1, tag.size(), f) == tag.size())
      result = BE_ERR_SUCCESSFUL;
  }
  if (!fx::platform::CloseFile(owned)) result = BE_ERR_INVALID_FORMAT;
  if (result == BE_ERR_SUCCESSFUL) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastTag.clear();
  }
  return result;
}
