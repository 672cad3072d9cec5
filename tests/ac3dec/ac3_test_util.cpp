/*
 * Decodes AC-3 byte buffers two ways into per-slot float vectors in one channel order, so tests
 * can compare them: the core decoder runs on a memory refill callback and a block-collecting
 * output callback, and libavcodec runs with its parser and decoder. It also makes test streams
 * with libavcodec's AC-3 encoder from seeded synthetic signals, clears dither flags, and measures
 * SNR. ClearDither depends on DecodeCore, which records each frame's block bit positions and end
 * offset so single bits can be found in the raw bytes.
 */
#include "ac3_test_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "ac3_internal.h"  // block positions of the last frame

namespace fx::ac3::test {

namespace {

// Called by the core once per decoded audio block: it appends kAc3BlockSamples samples of every
// slot to the CoreOutput held in outputContext, and copies only as many slots as DecodeCore sized
// after open.
void CollectBlock(Ac3DecoderState *s) {
  auto *out = static_cast<CoreOutput *>(s->outputContext);
  for (size_t c = 0; c < out->slots.size(); ++c)
    out->slots[c].insert(out->slots[c].end(), s->samples[c], s->samples[c] + kAc3BlockSamples);
}

}  // namespace

CoreOutput DecodeCore(const Bytes &data, size_t chunk, const Ac3GainControl &control) {
  CoreOutput out;
  auto state = std::make_unique<Ac3DecoderState>();
  // The state is zeroed before any field is set, so every field not assigned here starts at zero.
  std::memset(state.get(), 0, sizeof *state);
  // The input is read from `data` starting at offset 0, `chunk` bytes per refill; in.pos advances
  // with each refill.
  fx::test::Ac3MemoryInput in{&data, 0, chunk};
  state->refillContext = &in;
  state->outputContext = &out;
  out.openResult = OpenAc3Decoder(state.get(), fx::test::Ac3MemoryRefill, CollectBlock);
  // On a failed open the output keeps the nonzero result, default info and no slots.
  if (out.openResult != 0) return out;
  SetAc3GainControl(state.get(), control);
  out.info = state->info;
  // The slot count is fixed from the first frame, e.g. 3/2+LFE gives nfchans 5 + lfeon 1 = 6
  // slots.
  out.slots.resize(state->info.nfchans + state->info.lfeon);
  while (!Ac3InputDrained(state.get())) {
    const int r = DecodeAc3Frame(state.get());
    // The counts are copied after every call, including the one that reports end of input, so they
    // hold the decoder's values after its last call.
    out.frames = state->frames;
    out.broken = state->brokenFrames;
    out.otherRate = state->otherRateFrames;
    if (r == kAc3EndOfInput) break;
    const fx::ac3::Private *p = fx::ac3::Priv(state.get());
    out.blockBits.emplace_back(p->blockBits, p->blockBits + 6);
    // in.pos counts bytes handed to the decoder and inEnd - inPtr the bytes still unread in its
    // buffer, so their difference is the offset just past this frame, e.g. 4094 handed over with
    // 100 unread puts the end at 3994.
    out.frameEnds.push_back(in.pos - static_cast<size_t>(state->inEnd - state->inPtr));
  }
  return out;
}

namespace {

// The channel of each core slot, in libavcodec's channel names.
std::vector<AVChannel> SlotChannels(int acmod, int lfeon) {
  // Indexed by acmod 0..7, each entry lists the full-bandwidth channels in core slot order; dual
  // mono (0) and 2/0 (2) both read as left/right.
  static const std::vector<std::vector<AVChannel>> kFbw = {
      {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
      {AV_CHAN_FRONT_CENTER},
      {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
      {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT},
      {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_CENTER},
      {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_CENTER},
      {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_SIDE_LEFT, AV_CHAN_SIDE_RIGHT},
      {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_RIGHT, AV_CHAN_SIDE_LEFT,
       AV_CHAN_SIDE_RIGHT}};
  std::vector<AVChannel> v = kFbw[acmod];
  if (lfeon) v.push_back(AV_CHAN_LOW_FREQUENCY);
  return v;
}

}  // namespace

RefOutput DecodeLibav(const Bytes &data, int acmod, int lfeon, const LibavOptions &options) {
  RefOutput out;
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
  AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_AC3);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  AVDictionary *opts = nullptr;
  // Each option is passed in a dictionary to avcodec_open2.
  for (const auto &[key, value] : options) av_dict_set(&opts, key.c_str(), value.c_str(), 0);
  if (avcodec_open2(ctx, codec, &opts) < 0) throw std::runtime_error("avcodec_open2");
  av_dict_free(&opts);
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  const std::vector<AVChannel> want = SlotChannels(acmod, lfeon);
  out.slots.resize(want.size());

  // Takes every frame the decoder has ready and, per slot, finds the plane of the wanted channel
  // in that frame's layout, reading the plane as float.
  auto drain = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++out.frames;
      for (size_t c = 0; c < want.size(); ++c) {
        int idx = av_channel_layout_index_from_channel(&frame->ch_layout, want[c]);
        // A layout may name the surround pair back left/right rather than side left/right, so
        // either is accepted.
        if (idx < 0 && want[c] == AV_CHAN_SIDE_LEFT)
          idx = av_channel_layout_index_from_channel(&frame->ch_layout, AV_CHAN_BACK_LEFT);
        if (idx < 0 && want[c] == AV_CHAN_SIDE_RIGHT)
          idx = av_channel_layout_index_from_channel(&frame->ch_layout, AV_CHAN_BACK_RIGHT);
        // For dual mono a missing channel name falls back to the plane with the slot's own index.
        if (idx < 0 && acmod == 0) idx = static_cast<int>(c);
        if (idx < 0) throw std::runtime_error("channel missing in libavcodec output");
        const float *src = reinterpret_cast<const float *>(frame->extended_data[idx]);
        out.slots[c].insert(out.slots[c].end(), src, src + frame->nb_samples);
      }
    }
  };

  const uint8_t *p = data.data();
  size_t left = data.size();
  bool flushed = false;
  while (!flushed) {
    uint8_t *pdata = nullptr;
    int psize = 0;
    // Once all input is consumed the parser is called with no data so that it returns the last
    // buffered frame.
    const bool flushCall = left == 0;
    const int used = av_parser_parse2(parser, ctx, &pdata, &psize, left ? p : nullptr,
                                      static_cast<int>(left), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    p += used;
    left -= static_cast<size_t>(used);
    if (psize > 0) {
      pkt->data = pdata;
      pkt->size = psize;
      if (avcodec_send_packet(ctx, pkt) < 0) ++out.errors;
      drain();
    } else if (flushCall) {
      flushed = true;
    }
  }
  // A null packet starts the decoder's drain, and drain() collects the frames it still holds.
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  av_parser_close(parser);
  return out;
}

// cplStartBand is left at -1, so Encode does not set it.
EncodeRequest Request(int acmod, int lfeon, int rate, int kbps, int coupling, int remat, double seconds) {
  EncodeRequest s;
  s.acmod = acmod;
  s.lfeon = lfeon;
  s.sampleRate = rate;
  s.bitRateKbps = kbps;
  s.coupling = coupling;
  s.rematrixing = remat;
  s.seconds = seconds;
  return s;
}

Bytes Encode(const EncodeRequest &req) {
  const AVCodec *codec = avcodec_find_encoder_by_name("ac3");
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  static const uint64_t kLayouts[8] = {AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_MONO, AV_CH_LAYOUT_STEREO,
                                       AV_CH_LAYOUT_SURROUND, AV_CH_LAYOUT_2_1, AV_CH_LAYOUT_4POINT0,
                                       AV_CH_LAYOUT_2_2, AV_CH_LAYOUT_5POINT0};
  // acmod indexes the channel masks; acmod 0 and 2 both map to the stereo mask.
  uint64_t mask = kLayouts[req.acmod];
  if (req.lfeon) mask |= AV_CH_LOW_FREQUENCY;
  av_channel_layout_from_mask(&ctx->ch_layout, mask);
  ctx->sample_rate = req.sampleRate;
  ctx->bit_rate = req.bitRateKbps * 1000;
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  AVDictionary *opts = nullptr;
  av_dict_set_int(&opts, "channel_coupling", req.coupling, 0);
  av_dict_set_int(&opts, "stereo_rematrixing", req.rematrixing, 0);
  // cpl_start_band is only passed when the request sets one (>= 0).
  if (req.cplStartBand >= 0) av_dict_set_int(&opts, "cpl_start_band", req.cplStartBand, 0);
  if (req.acmod == 0) av_dict_set(&opts, "dmix_mode", "notindicated", 0);
  const int err = avcodec_open2(ctx, codec, &opts);
  if (err < 0) {
    char msg[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, msg, sizeof msg);
    throw std::runtime_error(std::string("encoder open: ") + msg);
  }
  av_dict_free(&opts);
  const int nch = ctx->ch_layout.nb_channels;
  AVFrame *frame = av_frame_alloc();
  frame->nb_samples = ctx->frame_size;
  frame->format = ctx->sample_fmt;
  av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
  av_frame_get_buffer(frame, 0);
  AVPacket *pkt = av_packet_alloc();
  Bytes out;
  // Whole frames are encoded until `total` is reached, so the output rounds up, e.g. 0.25 s at
  // 48000 Hz is 12000 samples, which a frame size of 1536 covers in 8 frames (12288 samples).
  const int total = static_cast<int>(req.seconds * req.sampleRate);
  // The fixed seed makes the same request give the same stream on every call.
  uint32_t noise = 12345;
  auto drain = [&]() {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out.insert(out.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  for (int start = 0; start < total; start += ctx->frame_size) {
    av_frame_make_writable(frame);
    for (int c = 0; c < nch; ++c) {
      float *dst = reinterpret_cast<float *>(frame->extended_data[c]);
      // The LFE channel is found by its id in the layout, not by its position.
      const AVChannel id = av_channel_layout_channel_from_index(&ctx->ch_layout, c);
      const bool lfe = id == AV_CHAN_LOW_FREQUENCY;
      for (int n = 0; n < ctx->frame_size; ++n) {
        const double t = static_cast<double>(start + n) / req.sampleRate;
        noise = noise * 1664525u + 1013904223u;
        // The 32-bit state read as signed and divided by 2^31 gives noise in [-1, 1).
        const double white = (static_cast<int32_t>(noise) / 2147483648.0);
        double v;
        if (lfe) {
          v = 0.4 * std::sin(2 * M_PI * 45 * t);
        } else {
          // Each channel gets its own pitch: c=0 gives 220 Hz, c=1 gives 477 Hz, c=2 gives 808 Hz.
          const double f = 220.0 * (c + 1) + 37.0 * c * c;
          const double env = 0.5 + 0.5 * std::sin(2 * M_PI * (0.7 + c) * t);
          // A 5 kHz burst sounds in one of every three 1/8 s slots, shifted by channel, and decays
          // by exp(-30 x time into the slot); the peak sum 0.3+0.15+0.3+0.02 = 0.77 stays below
          // full scale.
          const double burst = (static_cast<int>(t * 8 + c) % 3 == 0) ? 0.3 : 0.0;
          v = 0.3 * env * std::sin(2 * M_PI * f * t) + 0.15 * std::sin(2 * M_PI * f * 3.01 * t) +
              burst * std::sin(2 * M_PI * 5000 * t) * std::exp(-std::fmod(t, 0.125) * 30) +
              0.02 * white;
        }
        dst[n] = static_cast<float>(v);
      }
    }
    if (avcodec_send_frame(ctx, frame) < 0) throw std::runtime_error("encode");
    drain();
  }
  // A null frame flushes the encoder so that drain() takes its last packets.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

Bytes ClearDither(const Bytes &stream) {
  Bytes out = stream;
  CoreOutput dec = DecodeCore(stream);
  if (dec.openResult != 0) throw std::runtime_error("ClearDither: not AC-3");
  // The frames of an encoder's stream follow each other without gaps.
  size_t start = 0;
  for (size_t fr = 0; fr < dec.frameEnds.size(); ++fr) {
    // The length read from the frame header must end exactly where the core's reading of that
    // frame ended, otherwise the bit positions would not belong to these bytes.
    const size_t len = Ac3FrameLength(&out[start]);
    if (len == 0 || start + len != dec.frameEnds[fr]) throw std::runtime_error("ClearDither: gap");
    const int nfch = dec.info.nfchans;
    for (int blk = 0; blk < 6; ++blk)
      for (int ch = 0; ch < nfch; ++ch) {
        // blockBits count from byte 5 of the frame, and the dither flag of channel ch lies nfchans
        // + ch bits after its block's start, e.g. block bit 1000, 2 channels, ch 1 gives bit 1003:
        // byte start+5+125, mask 0x80>>3 = 0x10.
        const size_t bit = static_cast<size_t>(dec.blockBits[fr][blk]) + nfch + ch;
        uint8_t &byte = out[start + 5 + bit / 8];
        byte = static_cast<uint8_t>(byte & ~(0x80u >> (bit % 8)));
      }
    // Both CRCs are recomputed because the cleared bits change the frame's content.
    FixAc3Crcs(&out[start], len);
    start += len;
  }
  return out;
}

double SnrDb(const std::vector<float> &ours, const std::vector<float> &ref, double scale) {
  // Only the common length is compared; with no samples err stays 0 and the result is 200.
  const size_t n = std::min(ours.size(), ref.size());
  double sig = 0, err = 0;
  for (size_t i = 0; i < n; ++i) {
    const double r = ref[i] * scale;
    sig += r * r;
    err += (ours[i] - r) * (ours[i] - r);
  }
  if (err == 0) return 200.0;
  // A silent reference with any error gives -200.
  if (sig == 0) return -200.0;
  return 10.0 * std::log10(sig / err);
}

}  // namespace fx::ac3::test
