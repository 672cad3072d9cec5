// Decoding speed of the core against libavcodec's AC-3 decoder on the same
// 5.1, 448 kbit/s, 48 kHz stream, in the same run: with dynamic range control
// off, and on a copy whose frames carry dynrng and compr words with line mode
// on in both decoders.
//
//   bench_ac3dec [seconds of audio, default 240] [repetitions, default 5]
//
// Times are thread CPU times, the best of the repetitions, the two decoders
// taking turns.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ac3_test_util.h"

using namespace fx::ac3;
using namespace fx::ac3::test;

// Thread CPU time: the machine may be shared, so wall time would count other
// processes' turns.
struct Clock {
  static double Now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
  }
};

namespace {

struct Input {
  const Bytes *data;
  size_t pos;
  double sink;
};

void Refill(Ac3DecoderState *s) {
  auto *in = static_cast<Input *>(s->refillContext);
  const size_t n = std::min<size_t>(kAc3RawChunk, in->data->size() - in->pos);
  s->inPtr = in->data->data() + in->pos;
  s->inEnd = s->inPtr + n;
  in->pos += n;
  if (in->pos >= in->data->size()) s->endOfInput = 1;
}

void Output(Ac3DecoderState *s) {
  auto *in = static_cast<Input *>(s->refillContext);
  in->sink += s->samples[0][17] + s->samples[5][200];
}

double TimeCore(const Bytes &stream, int *frames, const Ac3GainControl &control = {}) {
  auto state = std::make_unique<Ac3DecoderState>();
  std::memset(state.get(), 0, sizeof *state);
  Input in{&stream, 0, 0.0};
  state->refillContext = &in;
  const double t0 = Clock::Now();
  if (OpenAc3Decoder(state.get(), Refill, Output) != 0) std::exit(1);
  SetAc3GainControl(state.get(), control);
  int n = 0;
  while (!Ac3InputDrained(state.get())) {
    const int r = DecodeAc3Frame(state.get());
    if (r == kAc3EndOfInput) break;
    if (r != kAc3Ok) std::exit(2);
    ++n;
  }
  const double secs = Clock::Now() - t0;
  *frames = n;
  if (in.sink == 12345.678) std::puts("");
  return secs;
}

double TimeLibav(const std::vector<Bytes> &packets, int *frames, const char *drcScale = "0") {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "drc_scale", drcScale, 0);
  avcodec_open2(ctx, codec, &opts);
  av_dict_free(&opts);
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  int n = 0;
  double sink = 0;
  const double t0 = Clock::Now();
  for (const Bytes &p : packets) {
    pkt->data = const_cast<uint8_t *>(p.data());
    pkt->size = static_cast<int>(p.size());
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      sink += reinterpret_cast<const float *>(frame->extended_data[0])[17];
      ++n;
    }
  }
  const double secs = Clock::Now() - t0;
  if (sink == 12345.678) std::puts("");
  *frames = n;
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return secs;
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 240.0;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  EncodeRequest req;
  req.acmod = 7;
  req.lfeon = 1;
  req.sampleRate = 48000;
  req.bitRateKbps = 448;
  req.seconds = seconds;
  std::printf("making a %.0f s 5.1 stream at 448 kbit/s, 48 kHz with libavcodec...\n", seconds);
  const Bytes stream = Encode(req);
  // The same stream with a dynrng word in block 0 and a compr word in every
  // frame that has room for them.
  std::vector<int> rewritten;
  const Bytes words = fx::test::InsertAc3GainWords(
      stream,
      [](int i) {
        fx::test::Ac3GainWords w;
        w.dynrng[0] = (i * 37 + 11) & 0xFF;
        w.compr = (i * 53 + 7) & 0xFF;
        return w;
      },
      &rewritten);
  auto split = [](const Bytes &s) {
    std::vector<Bytes> packets;
    for (size_t pos = 0; pos + 5 < s.size();) {
      const size_t len = Ac3FrameLength(&s[pos]);
      if (len == 0 || pos + len > s.size()) break;
      packets.emplace_back(s.begin() + pos, s.begin() + pos + len);
      pos += len;
    }
    return packets;
  };
  const std::vector<Bytes> packets = split(stream), wordPackets = split(words);
  double best_core = 1e9, best_av = 1e9, best_core_on = 1e9, best_av_on = 1e9;
  int core_frames = 0, av_frames = 0, on_frames = 0, av_on_frames = 0;
  for (int r = 0; r < reps; ++r) {
    best_core = std::min(best_core, TimeCore(stream, &core_frames));
    best_av = std::min(best_av, TimeLibav(packets, &av_frames));
    best_core_on = std::min(best_core_on, TimeCore(words, &on_frames, Ac3GainControl{100, 100, 0, 0}));
    best_av_on = std::min(best_av_on, TimeLibav(wordPackets, &av_on_frames, "1"));
  }
  const double core = best_core / core_frames, av = best_av / av_frames;
  const double coreOn = best_core_on / on_frames, avOn = best_av_on / av_on_frames;
  std::printf("frames: core %d, libavcodec %d; with words %zu\n", core_frames, av_frames, rewritten.size());
  std::printf("control off:  core %.2f us/frame, libavcodec (drc_scale 0) %.2f us/frame\n", core * 1e6, av * 1e6);
  std::printf("ratio core/libavcodec: %.3f\n", core / av);
  std::printf("line mode:    core %.2f us/frame, libavcodec (drc_scale 1) %.2f us/frame\n", coreOn * 1e6,
              avOn * 1e6);
  std::printf("ratio core/libavcodec, line mode: %.3f\n", coreOn / avOn);
  std::printf("core line mode / control off: %.3f\n", coreOn / core);
  return core_frames == av_frames && on_frames == av_on_frames ? 0 : 1;
}
