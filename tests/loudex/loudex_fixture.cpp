#include "loudex_fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fx::loudex::test {

std::vector<std::pair<int32_t, int32_t>> LoadedModule::frequency_calls;
int32_t LoadedModule::rate_override = 0;
EncoderSettings *LoadedModule::settings_for_check = nullptr;
CompressModule *LoadedModule::current = nullptr;

namespace {
void FrequencyCheck(int32_t source_rate, int32_t target_rate) {
  LoadedModule::frequency_calls.emplace_back(source_rate, target_rate);
  if (LoadedModule::rate_override != 0 && LoadedModule::settings_for_check && LoadedModule::current)
    LoadedModule::current->SetRate(LoadedModule::settings_for_check, 1, LoadedModule::rate_override);
}
int32_t g_priorityUnused;
}  // namespace

LoadedModule::LoadedModule(const std::string &path) {
  if (!lib_.Open(path)) return;
  auto reg = lib_.Get<FxRegisterCompressModuleFn>(FX_EXPORT_COMPRESS);
  if (reg == nullptr) return;
  CompressModule *m = reg();
  if (m == nullptr || m->version < FX_COMPRESS_VERSION) return;
  m->hDllInstance = lib_.Handle();
  m->FrequencyCheck = &FrequencyCheck;
  m->SetQuiet(0);
  m->Init();
  if (m->priority) *m->priority = 0;
  (void)g_priorityUnused;
  record_ = m;
  current = m;
}

LoadedModule::~LoadedModule() {
  if (record_) record_->Quit();
  if (current == record_) current = nullptr;
}

int32_t EncodeWith(CompressModule *m, const std::string &params, const WAVEFORMATEX &source,
                   const std::vector<uint8_t> &pcm, const std::string &out, int32_t *block_size) {
  EncoderSettings *settings = nullptr;
  int32_t changed = 0;
  if (!m->Parse(params.c_str(), &settings, &changed)) return -1;
  LoadedModule::settings_for_check = settings;
  int32_t flag = 0;
  int32_t rc = m->Open(out.c_str(), settings, &source, &flag);
  if (rc == 0) {
    const int32_t bs = m->BlockSize();
    if (block_size) *block_size = bs;
    size_t pos = 0;
    while (pcm.size() - pos >= static_cast<size_t>(bs)) {
      if (m->WriteBlock(pcm.data() + pos) != 0) {
        rc = 9;
        break;
      }
      pos += bs;
    }
    if (rc == 0 && pos < pcm.size() && m->WriteLast(pcm.data() + pos, int32_t(pcm.size() - pos)) != 0) rc = 9;
    m->Close();
  }
  LoadedModule::settings_for_check = nullptr;
  m->FreeSettings(&settings);
  return rc;
}

WAVEFORMATEX Pcm(int32_t rate, int32_t channels, int32_t bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = FX_WAVE_FORMAT_PCM;
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  f.wBitsPerSample = static_cast<uint16_t>(bits);
  f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

double SignalLeft(double t) {
  return 0.35 * std::sin(2 * M_PI * 330 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t));
}
double SignalRight(double t) {
  return 0.35 * std::sin(2 * M_PI * 523 * t) * (0.6 + 0.4 * std::cos(2 * M_PI * 1.1 * t));
}
double SignalMono(double t) { return 0.5 * (SignalLeft(t) + SignalRight(t)); }

std::vector<uint8_t> MakePcm(const WAVEFORMATEX &format, double seconds) {
  const size_t frames = static_cast<size_t>(seconds * format.nSamplesPerSec);
  std::vector<uint8_t> pcm;
  pcm.reserve(frames * format.nBlockAlign);
  uint32_t seed = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / format.nSamplesPerSec;
    for (int c = 0; c < format.nChannels; ++c) {
      // plus white noise at -26 dB: pure tones would be too easy for ABR
      seed = seed * 1664525u + 1013904223u;
      const double noise = 0.05 * (double(seed >> 8) / double(1u << 24) * 2 - 1);
      const double v = noise + (format.nChannels == 1 ? SignalMono(t) : (c == 0 ? SignalLeft(t) : SignalRight(t)));
      if (format.wBitsPerSample == 8) {
        pcm.push_back(static_cast<uint8_t>(std::lround(128 + 127 * v)));
      } else {
        const int16_t s = static_cast<int16_t>(std::lround(32767 * v));
        pcm.push_back(static_cast<uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  }
  return pcm;
}

std::vector<Mp3Frame> ParseFrames(const std::vector<uint8_t> &file) {
  static const int kBitrates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
  static const int kBitrates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  std::vector<Mp3Frame> frames;
  size_t pos = 0;
  if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0)
    pos = 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
  while (pos + 4 <= file.size()) {
    const uint8_t *h = file.data() + pos;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
    Mp3Frame f;
    const int v = (h[1] >> 3) & 3;
    f.version = v == 3 ? 1 : v == 2 ? 2 : v == 0 ? 25 : 0;
    f.layer = 4 - ((h[1] >> 1) & 3);
    f.crc = (h[1] & 1) == 0;
    const int bi = h[2] >> 4, ri = (h[2] >> 2) & 3;
    if (f.version == 0 || f.layer != 3 || ri == 3 || bi == 0 || bi == 15) break;
    f.bitrate = (f.version == 1 ? kBitrates1 : kBitrates2)[bi];
    f.rate = kRates[f.version == 1 ? 0 : f.version == 2 ? 1 : 2][ri];
    const int padding = (h[2] >> 1) & 1;
    f.privateBit = h[2] & 1;
    f.mode = h[3] >> 6;
    f.copyright = (h[3] >> 3) & 1;
    f.original = (h[3] >> 2) & 1;
    f.size = size_t((f.version == 1 ? 144 : 72) * f.bitrate * 1000 / f.rate + padding);
    f.offset = pos;
    for (size_t i = 4; i + 4 <= f.size && i < 64 && pos + i + 4 <= file.size(); ++i)
      if (std::memcmp(h + i, "Xing", 4) == 0 || std::memcmp(h + i, "Info", 4) == 0) f.tag = true;
    frames.push_back(f);
    pos += f.size;
  }
  return frames;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Decoded Decode(const std::string &path) {
  Decoded d;
  AVFormatContext *fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return d;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return d;
  }
  const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (si < 0) {
    avformat_close_input(&fmt);
    return d;
  }
  AVStream *st = fmt->streams[si];
  const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, st->codecpar);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return d;
  }
  d.rate = st->codecpar->sample_rate;
  d.channels = st->codecpar->ch_layout.nb_channels;
  d.bit_rate = st->codecpar->bit_rate ? st->codecpar->bit_rate : fmt->bit_rate;
  d.container_seconds = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const int ch = frame->ch_layout.nb_channels;
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < ch; ++c) {
          float v = 0;
          switch (frame->format) {
            case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<float *>(frame->data[c])[i]; break;
            case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<float *>(frame->data[0])[i * ch + c]; break;
            case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<int16_t *>(frame->data[c])[i] / 32768.f; break;
            case AV_SAMPLE_FMT_S16: v = reinterpret_cast<int16_t *>(frame->data[0])[i * ch + c] / 32768.f; break;
            default: break;
          }
          d.samples.push_back(v);
        }
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == si && avcodec_send_packet(ctx, pkt) == 0) drain();
    av_packet_unref(pkt);
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  d.ok = true;
  return d;
}

double BestCorrelation(const Decoded &d, int ch, double (*expected)(double), int max_lag, int *lag) {
  const size_t frames = d.Frames();
  const size_t start = frames / 4, window = std::min<size_t>(frames / 2, 16384);
  std::vector<double> y(window);
  double syy = 0;
  for (size_t i = 0; i < window; ++i) {
    y[i] = expected(double(start + i) / d.rate);
    syy += y[i] * y[i];
  }
  double best = -2;
  for (int l = 0; l <= max_lag; ++l) {
    if (start + window + l > frames) break;
    double sxy = 0, sxx = 0;
    const float *x = d.samples.data() + (start + l) * d.channels + ch;
    for (size_t i = 0; i < window; ++i, x += d.channels) {
      sxy += *x * y[i];
      sxx += double(*x) * *x;
    }
    const double c = (sxx > 0 && syy > 0) ? sxy / std::sqrt(sxx * syy) : 0;
    if (c > best) {
      best = c;
      if (lag) *lag = l;
    }
  }
  return best;
}

std::string TempDir() {
  char tmpl[] = "/tmp/loudex_test_XXXXXX";
  const char *dir = mkdtemp(tmpl);
  return dir ? std::string(dir) + "/" : std::string("/tmp/");
}

}  // namespace fx::loudex::test
