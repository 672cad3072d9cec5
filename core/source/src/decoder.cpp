// libavcodec decoding of a container's chosen track to planar float, the
// packet feed of our AC-3 decoder, and the dialogue level of a Dolby frame.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/downmix_info.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "container_impl.h"

namespace fx::source {

// State of one decode of the container's chosen track; the codec context, frame and packet are
// owned and freed below, while the container is only pointed to and must outlive the decoder.
struct Decoder::Impl {
  Container *container = nullptr;
  AVCodecContext *ctx = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;   // the packet handed to the decoder
  bool sentEnd = false;         // the end was signalled to the decoder
  // Set once the decoder has nothing more to give; Next then returns kEnd on every call until
  // Flush clears it.
  bool drained = false;
  // Counts frames the decoder failed on and packets it refused; each such failure is also handed
  // out as silence.
  int broken = 0;
  // 1536 is the sample count ReadDolbyHeader gives for an AC-3 frame, so silence before any
  // decoded frame has that length.
  int lastSamples = 1536;       // length of the last frame, for a packet that does not decode
  int pendingSilence = 0;       // samples of silence still to hand out
  std::string error;
  AVChannelLayout layout{};     // of the frame before
  std::vector<Channel> channels;
  // Grown only, so a later, longer frame may reallocate, and planes handed out by Next are valid
  // only until the next call.
  std::vector<std::vector<float>> planes;  // converted samples, grown only
  std::vector<float *> planePointers;
  // One shared silent plane: every channel of a silence frame points at it, and it is reassigned
  // only when too short.
  std::vector<float> zeros;

  ~Impl() {
    av_channel_layout_uninit(&layout);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }

  // Planes of `n` samples for `count` channels.
  float *const *Planes(int count, int n) {
    // The outer vector never shrinks, so buffers of channels from an earlier, wider layout are
    // kept for reuse.
    if (planes.size() < static_cast<size_t>(count)) planes.resize(static_cast<size_t>(count));
    planePointers.resize(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
      if (planes[c].size() < static_cast<size_t>(n)) planes[c].resize(static_cast<size_t>(n));
      planePointers[c] = planes[c].data();
    }
    return planePointers.data();
  }

  // The decoded frame as planar float, full scale +-1.
  const float *const *Convert(const AVFrame *f) {
    const int count = f->ch_layout.nb_channels, n = f->nb_samples;
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    // Planar float is passed through without copying; these pointers live in the decoder's frame
    // and are overwritten by the next receive.
    if (fmt == AV_SAMPLE_FMT_FLTP) return reinterpret_cast<const float *const *>(f->extended_data);
    float *const *out = Planes(count, n);
    // Packed formats interleave channels, so channel c of sample i sits at c + i * count; for
    // packed stereo S16, channel 1 of sample 2 is element 5.
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    for (int c = 0; c < count; ++c) {
      const uint8_t *base = f->extended_data[planar ? c : 0];
      const int step = planar ? 1 : count, first = planar ? 0 : c;
      float *o = out[c];
      switch (packed) {
        case AV_SAMPLE_FMT_U8: {
          const auto *s = base;
          // Unsigned 8-bit has its zero at 128: 0 gives -1.0 and 255 gives 0.9921875.
          for (int i = 0; i < n; ++i) o[i] = (static_cast<float>(s[first + i * step]) - 128.0f) * (1.0f / 128);
          break;
        }
        case AV_SAMPLE_FMT_S16: {
          const auto *s = reinterpret_cast<const int16_t *>(base);
          // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under +1.
          for (int i = 0; i < n; ++i) o[i] = static_cast<float>(s[first + i * step]) * (1.0f / 32768);
          break;
        }
        case AV_SAMPLE_FMT_S32: {
          const auto *s = reinterpret_cast<const int32_t *>(base);
          for (int i = 0; i < n; ++i) o[i] = static_cast<float>(s[first + i * step]) * (1.0f / 2147483648.0f);
          break;
        }
        case AV_SAMPLE_FMT_S64: {
          const auto *s = reinterpret_cast<const int64_t *>(base);
          // The 64-bit scale is applied in double before narrowing to float.
          for (int i = 0; i < n; ++i)
            o[i] = static_cast<float>(static_cast<double>(s[first + i * step]) * (1.0 / 9223372036854775808.0));
          break;
        }
        case AV_SAMPLE_FMT_FLT: {
          const auto *s = reinterpret_cast<const float *>(base);
          for (int i = 0; i < n; ++i) o[i] = s[first + i * step];
          break;
        }
        case AV_SAMPLE_FMT_DBL: {
          const auto *s = reinterpret_cast<const double *>(base);
          for (int i = 0; i < n; ++i) o[i] = static_cast<float>(s[first + i * step]);
          break;
        }
        default:
          // Any other format yields a silent channel rather than an error.
          std::fill(o, o + n, 0.0f);
          break;
      }
    }
    return out;
  }

  void NoteLayout(const AVChannelLayout &l, Frame *out) {
    // The first frame (no channels yet) always counts as a change; otherwise the frame's layout is
    // compared with the one kept from the frame before.
    out->layoutChanged = channels.empty() || av_channel_layout_compare(&layout, &l) != 0;
    if (!out->layoutChanged) return;
    // The old layout is released before the copy overwrites it; the channel list is rebuilt only
    // on a change.
    av_channel_layout_uninit(&layout);
    av_channel_layout_copy(&layout, &l);
    channels = ChannelsOf(l);
  }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::~Decoder() = default;

// Needs a track chosen on the container; each failure writes its cause to `error` when given and
// returns null, and the partly built Impl frees what was allocated.
std::unique_ptr<Decoder> Decoder::Open(Container &container, std::string *error) {
  auto fail = [&](const std::string &cause) {
    if (error != nullptr) *error = cause;
    return nullptr;
  };
  const AVStream *st = container.impl_->Stream();
  if (st == nullptr) return fail("no track chosen");
  const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr)
    return fail(st->codecpar->codec_id == AV_CODEC_ID_NONE
                    ? std::string("unknown codec")
                    : std::string("no decoder for ") + avcodec_get_name(st->codecpar->codec_id));
  auto impl = std::make_unique<Impl>();
  impl->container = &container;
  impl->ctx = avcodec_alloc_context3(codec);
  impl->frame = av_frame_alloc();
  impl->packet = av_packet_alloc();
  if (impl->ctx == nullptr || impl->frame == nullptr || impl->packet == nullptr) return fail("out of memory");
  if (avcodec_parameters_to_context(impl->ctx, st->codecpar) < 0) return fail("out of memory");
  // Lets the decoder read packet timestamps in the stream's time base.
  impl->ctx->pkt_timebase = st->time_base;
  const int r = avcodec_open2(impl->ctx, codec, nullptr);
  if (r < 0) return fail(std::string("cannot start the ") + codec->name + " decoder (" + AvErrorText(r) + ")");
  return std::unique_ptr<Decoder>(new Decoder(std::move(impl)));
}

// Hands out at most one frame per call, checking queued silence first, then a decoded frame, then
// reading and sending the next packet; `out` is reset so fields not set stay at their defaults.
Status Decoder::Next(Frame *out) {
  Impl &d = *impl_;
  *out = Frame{};
  for (;;) {
    if (d.pendingSilence > 0) {
      // A packet that did not decode: its length in silence, in the layout before.
      const int n = d.pendingSilence;
      d.pendingSilence = 0;
      // Silence queued before any frame decoded is dropped, as there is no channel count to give
      // it.
      if (d.channels.empty()) continue;  // nothing decoded yet: no layout to fill
      if (d.zeros.size() < static_cast<size_t>(n)) d.zeros.assign(static_cast<size_t>(n), 0.0f);
      // Every channel points at the same zero buffer.
      d.planePointers.assign(d.channels.size(), d.zeros.data());
      out->sampleRateHz = d.ctx->sample_rate;
      out->samples = n;
      out->planes = d.planePointers.data();
      out->layout = &d.channels;
      out->silence = true;
      return Status::kOk;
    }
    if (d.drained) return Status::kEnd;
    int r = avcodec_receive_frame(d.ctx, d.frame);
    if (r == 0) {
      // Frames with no samples or no channels are skipped.
      if (d.frame->nb_samples <= 0 || d.frame->ch_layout.nb_channels <= 0) continue;
      d.NoteLayout(d.frame->ch_layout, out);
      d.lastSamples = d.frame->nb_samples;
      out->sampleRateHz = d.frame->sample_rate;
      out->samples = d.frame->nb_samples;
      out->planes = d.Convert(d.frame);
      out->layout = &d.channels;
      // Mix levels are filled only when the frame carries downmix side data.
      if (const AVFrameSideData *sd = av_frame_get_side_data(d.frame, AV_FRAME_DATA_DOWNMIX_INFO)) {
        const auto *info = reinterpret_cast<const AVDownmixInfo *>(sd->data);
        out->centreMixLevel = static_cast<float>(info->center_mix_level);
        out->surroundMixLevel = static_cast<float>(info->surround_mix_level);
      }
      return Status::kOk;
    }
    if (r == AVERROR_EOF) {
      d.drained = true;
      return Status::kEnd;
    }
    // Any receive error other than EAGAIN or EOF queues silence of the last frame's length, handed
    // out on the next pass of the loop.
    if (r != AVERROR(EAGAIN)) {
      // A frame that failed inside the decoder: silence of the length before.
      ++d.broken;
      d.pendingSilence = d.lastSamples;
      continue;
    }
    // EAGAIN after the end was sent means nothing more will come.
    if (d.sentEnd) {
      d.drained = true;
      return Status::kEnd;
    }
    Packet p;
    const Status s = d.container->ReadPacket(&p);
    if (s == Status::kError) {
      d.error = d.container->Error();
      return Status::kError;
    }
    if (s == Status::kEnd) {
      // A null packet puts the decoder into draining; the receives that follow give its held
      // frames and then EOF.
      avcodec_send_packet(d.ctx, nullptr);
      d.sentEnd = true;
      continue;
    }
    // ReadPacket leaves its packet in the container's state, and that AVPacket is what is sent.
    AVPacket *src = d.container->impl_->packet;
    r = avcodec_send_packet(d.ctx, src);
    // A refused packet becomes silence of its own duration in samples: 2880 ticks at 1/90000 and
    // 48000 Hz give 1536; with no duration or rate the last frame's length is used, and the result
    // is kept within 1 to 1048576.
    if (r < 0 && r != AVERROR(EAGAIN)) {
      ++d.broken;
      const AVStream *st = d.container->impl_->Stream();
      int n = d.lastSamples;
      if (src->duration > 0 && d.ctx->sample_rate > 0)
        n = static_cast<int>(av_rescale_q(src->duration, st->time_base, AVRational{1, d.ctx->sample_rate}));
      d.pendingSilence = std::clamp(n, 1, 1 << 20);
    }
  }
}

// Clears decoder buffers, queued silence and the end flags so Next reads packets again; the broken
// count and the kept layout stay.
void Decoder::Flush() {
  Impl &d = *impl_;
  avcodec_flush_buffers(d.ctx);
  d.pendingSilence = 0;
  d.sentEnd = false;
  d.drained = false;
}

// False when the codec has no "drc_scale" option; otherwise sets share (0 to 6), heavy compression
// and dialogue target (-31 to 0) in order, and a failed set leaves the earlier ones in place.
bool Decoder::SetDynamicRange(double share, bool heavy, int dialogueTarget) {
  void *options = impl_->ctx->priv_data;
  if (options == nullptr || av_opt_find(options, "drc_scale", nullptr, 0, 0) == nullptr) return false;
  // The decoder reads these before every frame.
  return av_opt_set_double(options, "drc_scale", std::clamp(share, 0.0, 6.0), 0) >= 0 &&
         av_opt_set_int(options, "heavy_compr", heavy ? 1 : 0, 0) >= 0 &&
         av_opt_set_int(options, "target_level", std::clamp(dialogueTarget, -31, 0), 0) >= 0;
}

int Decoder::BrokenPackets() const { return impl_->broken; }
const std::string &Decoder::Error() const { return impl_->error; }

// Input callback of the AC-3 decoder: clears its input first, then reads one packet from the
// container into it, or marks the end of input.
void Ac3TrackRefill(ac3::Ac3DecoderState *state) {
  auto *feed = static_cast<Ac3TrackFeed *>(state->refillContext);
  state->inPtr = state->inEnd = nullptr;
  if (feed == nullptr || feed->container == nullptr) {
    state->endOfInput = 1;
    return;
  }
  if (feed->beforeRead != nullptr) feed->beforeRead(feed);
  Packet p;
  const Status s = feed->container->ReadPacket(&p);
  if (s != Status::kOk) {
    feed->status = s;
    state->endOfInput = 1;
    // Only a read error sets readError; an end sets endOfInput alone, and the feed keeps which it
    // was.
    if (s == Status::kError) state->readError = 1;
    return;
  }
  // Skip counts add up over all packets read.
  feed->skipSamples += p.skipSamples;
  state->inPtr = p.data;
  state->inEnd = p.data + p.size;
}

// Returns an empty header unless the data starts with the sync word 0x0B 0x77 and holds 8 bytes;
// the 48 bits after the sync word are read most significant first.
DolbyHeader ReadDolbyHeader(const uint8_t *data, size_t size) {
  if (data == nullptr || size < 8 || data[0] != 0x0B || data[1] != 0x77) return {};
  uint64_t bits = 0;
  for (int i = 2; i < 8; ++i) bits = bits << 8 | data[i];
  int used = 0;  // bits taken from the top of the 48 read
  auto get = [&](int n) {
    // With used 0 and n 2, this takes bits 47 and 46: (bits >> 46) & 3.
    const int v = static_cast<int>((bits >> (48 - used - n)) & ((uint64_t{1} << n) - 1));
    used += n;
    return v;
  };
  // In both AC-3 and E-AC-3 the bsid lies in the top five bits of byte 5, so it chooses the parser
  // before any field is read.
  const int bsid = (data[5] >> 3) & 0x1F;
  DolbyHeader h;
  if (bsid > 10 && bsid <= 16) {
    // E-AC-3: strmtyp 2, substreamid 3, frmsiz 11, fscod 2, numblkscod (or
    // fscod2) 2, acmod 3, lfeon 1, bsid 5, dialnorm 5.
    get(2 + 3 + 11);
    const int fscod = get(2), numblkscod = get(2);
    static constexpr int kBlocks[4] = {1, 2, 3, 6};
    // fscod 3 always means six blocks; otherwise numblkscod picks 1, 2, 3 or 6 blocks of 256
    // samples, so numblkscod 3 gives 1536.
    h.frameSamples = 256 * (fscod == 3 ? 6 : kBlocks[numblkscod]);
    get(3 + 1 + 5);
    h.dialnorm = get(5);
    return h;
  }
  // bsid 17 to 31 is neither format.
  if (bsid > 10) return {};
  // AC-3: crc1 16, fscod 2, frmsizecod 6, bsid 5, bsmod 3, acmod 3, then the
  // mix levels the acmod carries, lfeon 1, dialnorm 5.
  get(16 + 2 + 6 + 5 + 3);
  const int acmod = get(3);
  // The odd acmods other than mono carry a 2-bit centre level, those with surrounds a 2-bit
  // surround level, and 2/0 a 2-bit surround mode; acmod 7 skips 4 bits here.
  if ((acmod & 1) != 0 && acmod != 1) get(2);
  if ((acmod & 4) != 0) get(2);
  if (acmod == 2) get(2);
  get(1);
  h.dialnorm = get(5);
  h.frameSamples = 1536;
  return h;
}

}  // namespace fx::source
