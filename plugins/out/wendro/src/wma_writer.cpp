/*
 * Encodes PCM to WMA version 2 in an ASF file through libavcodec and libavformat. FindCodecFormat
 * opens a probe encoder for a rate, channel count and bitrate, and accepts it when the byte rate
 * of the encoder's blocks is close to the wanted bitrate. A WmaWriter is used as Open, any number
 * of Write calls, then Finish. Along the way, source PCM is converted when it is not 16-bit at the
 * target rate and channel count, split into per-channel float buffers, and sent to the encoder one
 * frame_size at a time, with every packet written to the muxer. A failure in Open or Finish, or
 * Abandon or destruction before Finish, releases everything and deletes the file Open created.
 */
#include "wma_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace fx::wendro {

namespace {

constexpr int32_t kBitrateTolerance = 250;  // |offered - wanted| < 250 bit/s

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// An encoder context for (rate, channels, bitrate), opened; null when the
// encoder refuses the combination. A probe keeps the encoder's refusal off
// the console (the module reports it in its own words).
AVCodecContext *OpenEncoder(int32_t rate, int32_t channels, int32_t bitrate, bool global_header,
                            bool probe = false) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  // Arguments outside these ranges are refused before any context is allocated.
  if (codec == nullptr || rate <= 0 || channels < 1 || channels > 2 || bitrate <= 0) return nullptr;
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) return nullptr;
  ctx->sample_rate = rate;
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->bit_rate = bitrate;
  ctx->time_base = AVRational{1, rate};
  if (global_header) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Shifts the context's log level so the encoder's error messages are logged at debug level.
  if (probe) ctx->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
  // avcodec_free_context sets ctx to null, so a refused combination returns null.
  if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
  return ctx;
}

}  // namespace

bool FindCodecFormat(int32_t rate, int32_t channels, int32_t bitrate, CodecFormat *out) {
  // The probe context is used only to read block_align and frame_size, then freed.
  AVCodecContext *ctx = OpenEncoder(rate, channels, bitrate, false, true);
  if (ctx == nullptr) return false;
  CodecFormat f;
  f.tag = kWmaFormatTag;
  f.rate = rate;
  f.channels = channels;
  f.blockAlign = ctx->block_align;
  f.encoderBitrate = bitrate;
  // One block of block_align bytes carries frame_size samples.
  if (ctx->frame_size > 0)
    f.bytesPerSecond = static_cast<int32_t>(int64_t{ctx->block_align} * rate / ctx->frame_size);
  avcodec_free_context(&ctx);
  // Example: block_align 742 and frame_size 2048 at 44100 Hz give 742 * 44100 / 2048 = 15977
  // bytes/s, or 127816 bit/s, which is accepted for 128000 (184 below). When frame_size is 0,
  // bytesPerSecond stays 0 and the format is refused.
  const int32_t offered = f.bytesPerSecond * 8;
  if (f.blockAlign <= 0 || offered - bitrate >= kBitrateTolerance || bitrate - offered >= kBitrateTolerance)
    return false;
  if (out != nullptr) *out = f;
  return true;
}

WmaWriter::WmaWriter() = default;

WmaWriter::~WmaWriter() { Abandon(); }

bool WmaWriter::Open(const std::string &path, const CodecFormat &format, const WAVEFORMATEX &source,
                     std::string *error) {
  // Drops and deletes whatever an earlier Open left.
  Abandon();
  auto fail = [&](const std::string &what) {
    if (error != nullptr) *error = what;
    Abandon();
    return false;
  };
  if (source.wFormatTag != FX_WAVE_FORMAT_PCM || (source.wBitsPerSample != 8 && source.wBitsPerSample != 16) ||
      source.nChannels < 1 || source.nChannels > 2 || source.nSamplesPerSec == 0)
    return fail("the input is not 8- or 16-bit mono or stereo PCM");

  // PCM goes to the encoder as 16-bit samples at the format's rate and
  // channel count; convert when it arrives otherwise.
  const WAVEFORMATEX target = pcmconv::MakePcmFormat(format.rate, format.channels, 16);
  WAVEFORMATEX src = pcmconv::MakePcmFormat(static_cast<int32_t>(source.nSamplesPerSec), source.nChannels,
                                   source.wBitsPerSample);
  // Both structures come from MakePcmFormat, so matching rate, channels and bits give equal bytes
  // and no converter.
  if (std::memcmp(&src, &target, sizeof src) != 0) {
    converter_ = std::make_unique<pcmconv::AcmConverter>();
    if (!converter_->Prepare(src, target))
      return fail("no conversion from " + std::to_string(src.nSamplesPerSec) + " Hz to " +
                  std::to_string(format.rate) + " Hz");
  }

  path_ = path;
  if (avformat_alloc_output_context2(&format_, nullptr, "asf", path_.c_str()) < 0 || format_ == nullptr)
    return fail("the ASF muxer is not available");
  // A global header is requested only when the muxer's format asks for one.
  codec_ = OpenEncoder(format.rate, format.channels, format.encoderBitrate,
                       (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0);
  if (codec_ == nullptr) return fail("the WMA encoder cannot be opened");
  channels_ = format.channels;
  stream_ = avformat_new_stream(format_, nullptr);
  if (stream_ == nullptr || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0)
    return fail("the audio stream cannot be added");
  // avformat_write_header may change the stream's time base, which is why Drain rescales packet
  // times from the codec's.
  stream_->time_base = codec_->time_base;

  int rc = avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return fail("cannot create " + path_ + ": " + AvError(rc));
  // From here on, a failure deletes the file.
  file_created_ = true;
  rc = avformat_write_header(format_, nullptr);
  if (rc < 0) return fail("cannot write the file header: " + AvError(rc));

  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || packet_ == nullptr) return fail("out of memory");
  frame_->format = codec_->sample_fmt;
  // The buffer holds one full encoder frame; SendFrame lowers nb_samples for a short last frame.
  frame_->nb_samples = codec_->frame_size;
  frame_->sample_rate = codec_->sample_rate;
  if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0)
    return fail("out of memory");
  // One float buffer per channel, which Encode fills up to frame_size samples.
  pending_.assign(static_cast<size_t>(channels_), {});
  for (auto &p : pending_) p.reserve(static_cast<size_t>(codec_->frame_size));
  samples_ = 0;
  writeError_ = 0;
  return true;
}

std::string WmaWriter::WriteErrorText() const { return writeError_ != 0 ? AvError(writeError_) : std::string(); }

bool WmaWriter::Write(const void *pcm, int32_t bytes) {
  if (!IsOpen() || pcm == nullptr || bytes < 0) return false;
  // Without a converter the source already is 16-bit at the format's channel count, and a sample
  // frame is 2 * channels_ bytes.
  if (!converter_) return Encode(static_cast<const int16_t *>(pcm), bytes / (2 * channels_));
  const int32_t room = converter_->MaxOutputBytes(bytes);
  // converted_ only grows, so its buffer is reused across calls.
  if (converted_.size() < static_cast<size_t>(room)) converted_.resize(static_cast<size_t>(room));
  const int32_t n = converter_->Convert(pcm, bytes, converted_.data(), room);
  if (n < 0) return false;
  return Encode(reinterpret_cast<const int16_t *>(converted_.data()), n / (2 * channels_));
}

bool WmaWriter::Encode(const int16_t *pcm, int32_t frames) {
  const size_t frame_size = static_cast<size_t>(codec_->frame_size);
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels_; ++c) {
      int16_t v;
      // memcpy reads the sample without relying on the alignment of the caller's byte buffer.
      std::memcpy(&v, pcm + static_cast<size_t>(i) * channels_ + c, sizeof v);  // little-endian host
      // Dividing by 32768 maps -32768..32767 to -1.0..0.99997, the range of the planar float
      // format the encoder is opened with.
      pending_[c].push_back(static_cast<float>(v) / 32768.0f);
    }
    // All channels grow together, so channel 0's length stands for each; a full frame is sent at
    // once.
    if (pending_[0].size() == frame_size && !SendFrame(static_cast<int32_t>(frame_size))) return false;
  }
  return true;
}

bool WmaWriter::SendFrame(int32_t samples) {
  // The encoder may still hold a reference to the frame's buffer; this ensures the copy below can
  // overwrite it.
  if (av_frame_make_writable(frame_) < 0) return false;
  frame_->nb_samples = samples;
  for (int32_t c = 0; c < channels_; ++c) {
    std::memcpy(frame_->data[c], pending_[c].data(), sizeof(float) * static_cast<size_t>(samples));
    pending_[c].clear();
  }
  // pts counts samples per channel, which matches the codec time base of 1/rate.
  frame_->pts = samples_;
  samples_ += samples;
  if (avcodec_send_frame(codec_, frame_) < 0) return false;
  return Drain();
}

bool WmaWriter::Drain() {
  for (;;) {
    const int rc = avcodec_receive_packet(codec_, packet_);
    // EAGAIN means the encoder wants more input, and EOF means it is fully flushed; both end the
    // drain successfully.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    const int wrc = av_write_frame(format_, packet_);
    av_packet_unref(packet_);
    if (wrc < 0) {
      // Only the first failure is kept, preferring the I/O context's error, which carries the
      // system's cause, over the muxer's return code.
      if (writeError_ == 0) writeError_ = format_->pb != nullptr && format_->pb->error < 0 ? format_->pb->error : wrc;
      return false;
    }
  }
}

bool WmaWriter::Finish(std::string *error) {
  if (!IsOpen()) return false;
  auto fail = [&](const std::string &what) {
    if (error != nullptr) *error = what;
    Abandon();
    return false;
  };
  if (converter_) {
    // MaxOutputBytes(0) sizes the room for what the converter still holds.
    const int32_t room = converter_->MaxOutputBytes(0);
    std::vector<uint8_t> rest(static_cast<size_t>(room > 0 ? room : 0));
    const int32_t n = room > 0 ? converter_->Flush(rest.data(), room) : 0;
    if (n < 0 || !Encode(reinterpret_cast<const int16_t *>(rest.data()), n / (2 * channels_)))
      return fail("encoding the last samples failed");
  }
  // The encoder pads a short last frame with silence.
  if (!pending_[0].empty() && !SendFrame(static_cast<int32_t>(pending_[0].size())))
    return fail("encoding the last samples failed");
  // A null frame puts the encoder into flush mode; draining then collects its remaining packets
  // until EOF.
  if (avcodec_send_frame(codec_, nullptr) < 0 || !Drain()) return fail("flushing the encoder failed");
  // A write that failed (a full disk) is reported with the system's cause.
  int rc = av_write_trailer(format_);
  if (rc >= 0 && format_->pb->error < 0) rc = format_->pb->error;
  if (rc < 0) return fail("writing " + path_ + " failed: " + AvError(rc));
  rc = avio_closep(&format_->pb);
  if (rc < 0) return fail("writing " + path_ + " failed: " + AvError(rc));
  // Cleared before Release, so the finished file stays on disk.
  file_created_ = false;
  Release();
  return true;
}

void WmaWriter::Abandon() {
  Release();
  // Only a file that Open itself created is removed; a path that avio_open failed to create is
  // left as it was.
  if (file_created_) std::remove(path_.c_str());
  file_created_ = false;
}

void WmaWriter::Release() {
  if (format_ != nullptr) {
    // avformat_free_context does not close the I/O context, so it is closed first; stream_ belongs
    // to format_ and only needs forgetting.
    if (format_->pb != nullptr) avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
  }
  stream_ = nullptr;
  avcodec_free_context(&codec_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  converter_.reset();
  // Assigning an empty vector frees its memory.
  converted_ = {};
  pending_.clear();
  // samples_ is not reset, so SamplesWritten still reports the count after Finish.
  channels_ = 0;
}

}  // namespace fx::wendro
