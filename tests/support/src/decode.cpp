// Decoding encoded test output with libavformat/libavcodec.
#include "ferrox/test/decode.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fx::test {

// Decodes the best audio stream into interleaved floats. d.ok stays false if opening, probing,
// finding an audio stream or opening the codec fails, and it becomes true only after the whole
// file has been read.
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
  // Falls back to the container's bit rate when the stream reports none.
  d.bit_rate = st->codecpar->bit_rate ? st->codecpar->bit_rate : fmt->bit_rate;
  // The duration arrives in AV_TIME_BASE units and becomes seconds. It is 0 when the container
  // gives no duration.
  d.container_seconds = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  // Pulls every frame the decoder has ready. 16-bit samples are divided by 32768, so -32768
  // becomes exactly -1.0.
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
            // Other sample formats push zeros, which keeps the sample count and channel
            // interleaving intact.
            default: break;
          }
          d.samples.push_back(v);
        }
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    // Packets from other streams are skipped, and packets the decoder rejects are dropped.
    if (pkt->stream_index == si && avcodec_send_packet(ctx, pkt) == 0) drain();
    av_packet_unref(pkt);
  }
  // The null packet puts the decoder into draining mode, so frames it still holds come out in the
  // last drain.
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  d.ok = true;
  return d;
}

// Computes the normalized correlation of channel `ch` against expected(t) at each lag from 0 to
// max_lag. The window starts a quarter of the way in and holds at most 16384 frames. For example,
// with 48000 frames the window starts at 12000, and every lag up to 19616 fits. The result is -2
// if no lag fits, and *lag is written only when the best value improves.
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
    // A silent window on either side counts as 0 rather than dividing by zero.
    const double c = (sxx > 0 && syy > 0) ? sxy / std::sqrt(sxx * syy) : 0;
    if (c > best) {
      best = c;
      if (lag) *lag = l;
    }
  }
  return best;
}

}  // namespace fx::test
