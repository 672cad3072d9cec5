// The Create AC-3 encoding run: one source reader per coded channel, 1536
// samples per channel and frame, libavcodec's fixed-point AC-3 encoder, the
// frames appended to the output, silence before and after.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "ferrox/workbench/create_ac3.h"
#include "demux_create_common.h"

namespace fx::workbench {

namespace {

constexpr int kFrameSamples = 1536;

// The encoder's channel of each source slot in the mode's layout.
AVChannel EncoderChannel(Ac3Mode mode, uint32_t slot) {
  if (mode == Ac3Mode::kMono) return AV_CHAN_FRONT_CENTER;
  switch (slot) {
    case kChannelLeft: return AV_CHAN_FRONT_LEFT;
    case kChannelRight: return AV_CHAN_FRONT_RIGHT;
    case kChannelCenter: return AV_CHAN_FRONT_CENTER;
    case kChannelLeftSurround: return AV_CHAN_SIDE_LEFT;
    case kChannelRightSurround: return AV_CHAN_SIDE_RIGHT;
    default: return AV_CHAN_LOW_FREQUENCY;
  }
}

uint64_t LayoutMask(Ac3Mode mode, bool lfe) {
  switch (mode) {
    case Ac3Mode::kMono: return AV_CH_LAYOUT_MONO;
    case Ac3Mode::kStereo: return AV_CH_LAYOUT_STEREO;
    case Ac3Mode::kThreeStereo: return AV_CH_LAYOUT_SURROUND;
    case Ac3Mode::kTwoTwo: return AV_CH_LAYOUT_2_2;
    case Ac3Mode::kThreeTwo: return lfe ? AV_CH_LAYOUT_5POINT1 : AV_CH_LAYOUT_5POINT0;
  }
  return AV_CH_LAYOUT_STEREO;
}

// The encoder and its frame and packet.
struct Encoder {
  AVCodecContext *ctx = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// Opens ac3_fixed with the stream's documented bit-stream information set
// explicitly, so another FFmpeg release's defaults cannot change it: bsmod 0,
// cmixlev -4.5 dB, surmixlev -6 dB, dsurmod 0, dialnorm -31 dB, no
// production information, copyrightb 0, origbs 1. Downmix preferences stay
// unset: setting any of them switches the encoder to the alternate syntax
// (bsid 6).
bool OpenEncoder(Encoder &enc, const CreateSettings &s, JobObserver &log) {
  const AVCodec *codec = avcodec_find_encoder_by_name("ac3_fixed");
  if (codec == nullptr) {
    log.Report(MessageId::kEncoderMissing);
    return false;
  }
  enc.ctx = avcodec_alloc_context3(codec);
  enc.frame = av_frame_alloc();
  enc.packet = av_packet_alloc();
  if (enc.ctx == nullptr || enc.frame == nullptr || enc.packet == nullptr) return false;
  av_channel_layout_from_mask(&enc.ctx->ch_layout, LayoutMask(s.mode, s.lfe));
  enc.ctx->sample_rate = s.sampleRate;
  enc.ctx->bit_rate = static_cast<int64_t>(s.bitRateKbps) * 1000;
  enc.ctx->sample_fmt = AV_SAMPLE_FMT_S32P;
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "center_mixlev", "0.594604", 0);
  av_dict_set(&opts, "surround_mixlev", "0.5", 0);
  av_dict_set(&opts, "dialnorm", "-31", 0);
  av_dict_set(&opts, "dsur_mode", "notindicated", 0);
  av_dict_set(&opts, "mixing_level", "-1", 0);
  av_dict_set(&opts, "room_type", "-1", 0);
  av_dict_set(&opts, "copyright", "0", 0);
  av_dict_set(&opts, "original", "1", 0);
  const int err = avcodec_open2(enc.ctx, codec, &opts);
  av_dict_free(&opts);
  if (err < 0 || enc.ctx->frame_size != kFrameSamples) {
    log.Report(MessageId::kEncoderInitFailed, {AvError(err)});
    return false;
  }
  enc.frame->nb_samples = kFrameSamples;
  enc.frame->format = enc.ctx->sample_fmt;
  if (av_channel_layout_copy(&enc.frame->ch_layout, &enc.ctx->ch_layout) < 0 ||
      av_frame_get_buffer(enc.frame, 0) < 0)
    return false;
  return true;
}

class Run {
 public:
  Run(const CreateSettings &s, JobObserver &o) : s_(s), observer_(o) {}
  CreateOutcome Execute();

 private:
  bool OpenReaders();
  bool EncodeBlock();  // encodes block_ and writes the frame
  void FrameStep();

  const CreateSettings &s_;
  JobObserver &observer_;
  Encoder enc_;
  int32_t channels_ = 0;
  uint32_t slots_[6] = {};
  int plane_[6] = {};  // encoder plane of each coded channel
  std::vector<std::unique_ptr<SourceChannelReader>> readers_;
  std::vector<int16_t> block_;  // kFrameSamples per coded channel, coding order
  FILE *out_ = nullptr;
  bool writeFailed_ = false;
  int writeErrno_ = 0;  // the system's cause of the first failed write
  int64_t frames_ = 0;
  int64_t totalFrames_ = 0;
};

bool Run::OpenReaders() {
  const float master = static_cast<float>(s_.gains.master) * 0.1f;
  for (int k = 0; k < channels_; ++k) {
    const uint32_t slot = slots_[k];
    ReaderSetup setup;
    setup.path = s_.sources[slot].path;
    setup.selection = s_.sources[slot].selection;
    setup.outputRate = s_.sampleRate;
    setup.masterGainDb = master;
    int32_t group = s_.gains.voice;
    int32_t delayMs = s_.times.frontDelayMs;
    if (slot == kChannelLeftSurround || slot == kChannelRightSurround) {
      group = s_.gains.surround;
      delayMs = s_.times.surroundDelayMs;
    } else if (slot == kChannelLfe) {
      group = s_.gains.lfe;
      delayMs = s_.times.lfeDelayMs;
    }
    setup.groupGainDb = static_cast<float>(group) * 0.1f;
    setup.delaySamples =
        static_cast<int64_t>(static_cast<float>(std::max(delayMs, 0)) * 0.001f *
                             static_cast<float>(s_.sampleRate));
    auto reader = std::make_unique<SourceChannelReader>();
    if (!reader->Open(setup, observer_)) return false;
    // A file cut short of what its header declares is encoded as far as it
    // goes, with a warning (once per file) that names the shortfall.
    const bool warned = std::any_of(readers_.begin(), readers_.end(),
                                    [&](const auto &r) { return r->Path() == setup.path; });
    if (reader->MissingBytes() > 0 && !warned) {
      char missing[32];
      std::snprintf(missing, sizeof missing, "%.3f", reader->MissingSeconds());
      observer_.Report(MessageId::kSourceShorterThanHeader, {setup.path});
      observer_.Report(MessageId::kSourceMissingSeconds, {missing});
    }
    readers_.push_back(std::move(reader));
  }
  return true;
}

bool Run::EncodeBlock() {
  if (av_frame_make_writable(enc_.frame) < 0) return false;
  // ac3_fixed takes planar 32-bit samples in its layout's channel order.
  for (int k = 0; k < channels_; ++k) {
    auto *dst = reinterpret_cast<int32_t *>(enc_.frame->extended_data[plane_[k]]);
    const int16_t *src = block_.data() + static_cast<size_t>(k) * kFrameSamples;
    for (int n = 0; n < kFrameSamples; ++n) dst[n] = static_cast<int32_t>(src[n]) * 65536;
  }
  enc_.frame->pts = frames_ * kFrameSamples;
  if (avcodec_send_frame(enc_.ctx, enc_.frame) < 0) return false;
  int got = 0;
  while (avcodec_receive_packet(enc_.ctx, enc_.packet) == 0) {
    if (std::fwrite(enc_.packet->data, 1, static_cast<size_t>(enc_.packet->size), out_) !=
            static_cast<size_t>(enc_.packet->size) &&
        !writeFailed_) {
      writeFailed_ = true;
      writeErrno_ = errno != 0 ? errno : EIO;
    }
    av_packet_unref(enc_.packet);
    ++got;
  }
  if (got != 1 || writeFailed_) return false;
  FrameStep();
  return true;
}

void Run::FrameStep() {
  ++frames_;
  if (frames_ % 10 == 0) observer_.OnProgress(std::min(frames_, totalFrames_));
}

CreateOutcome Run::Execute() {
  CreateOutcome outcome;
  if (s_.outputPath.empty()) {
    observer_.Report(MessageId::kNoOutputSelected);
    return outcome;
  }
  // Integer products on 64 bits: hundredths x rate overflow 32 bits beyond
  // about 447 s at 48000 Hz.
  const int64_t startSilence = std::max<int64_t>(s_.times.atStartHundredths, 0) * s_.sampleRate / 100;
  int64_t endSilence = std::max<int64_t>(s_.times.afterEndHundredths, 0) * s_.sampleRate / 100;

  channels_ = CodedChannelSlots(s_.mode, s_.lfe, slots_);
  if (!OpenEncoder(enc_, s_, observer_)) return outcome;
  for (int k = 0; k < channels_; ++k) {
    plane_[k] = av_channel_layout_index_from_channel(&enc_.ctx->ch_layout,
                                                     EncoderChannel(s_.mode, slots_[k]));
    if (plane_[k] < 0) {
      observer_.Report(MessageId::kInternalError2);
      return outcome;
    }
  }
  if (!OpenReaders()) return outcome;
  for (int k = 0; k < channels_; ++k) {
    // Writing over a source would destroy it while it is being read.
    if (IsSameFile(s_.outputPath, readers_[k]->Path())) {
      observer_.Report(MessageId::kOutputIsASource, {s_.outputPath});
      return outcome;
    }
  }

  int64_t longest = 0;
  for (const auto &r : readers_) longest = std::max(longest, r->ExpectedSamples());
  totalFrames_ = (startSilence + longest + kFrameSamples - 1) / kFrameSamples +
                 (endSilence + kFrameSamples - 1) / kFrameSamples;
  observer_.OnRange(totalFrames_);
  observer_.OnProgress(0);

  // A stream or device at the name is never replaced by a file; without
  // `replace` nothing is.
  if (fx::platform::SpecialFileAt(s_.outputPath) != nullptr) {
    observer_.Report(MessageId::kOutputIsSpecialFile, {s_.outputPath});
    return outcome;
  }
  if (!s_.replace && fx::platform::PathTaken(s_.outputPath)) {
    observer_.Report(MessageId::kOutputExists, {s_.outputPath});
    return outcome;
  }
  std::string partPath;
  out_ = CreatePartFile(s_.outputPath, partPath);
  if (out_ == nullptr) {
    observer_.Report(MessageId::kCannotCreateFileCause, {s_.outputPath, std::strerror(errno)});
    return outcome;
  }
  auto fail = [&](MessageId message) {
    // A frame that could not be written: the file and the system's cause
    // (a full disk) instead of an encoder error.
    if (writeFailed_)
      observer_.Report(MessageId::kCannotWriteFile, {s_.outputPath, std::strerror(writeErrno_)});
    else
      observer_.Report(message);
    std::fclose(out_);
    out_ = nullptr;
    std::remove(partPath.c_str());
    return outcome;
  };

  block_.assign(static_cast<size_t>(kFrameSamples) * channels_, 0);
  std::vector<int16_t> read(kFrameSamples);
  int64_t silence = startSilence;
  int finishedCount = 0;
  bool aborted = false;
  bool sourceFrames = true;
  while (sourceFrames) {
    std::fill(block_.begin(), block_.end(), int16_t{0});
    int64_t lead = 0;
    // Start silence: whole silent frames, the remainder as a lead of zeros
    // in the first source frame.
    while (silence > 0) {
      if (silence > kFrameSamples) {
        if (!EncodeBlock()) return fail(MessageId::kInternalError2);
        silence -= kFrameSamples;
      } else {
        lead = silence;
        silence = 0;
      }
    }
    const size_t want = static_cast<size_t>(kFrameSamples - lead);
    for (int k = 0; k < channels_; ++k) {
      if (observer_.AbortRequested()) {
        aborted = true;
        break;
      }
      SourceChannelReader &reader = *readers_[k];
      const bool wasFinished = reader.Finished();
      std::fill(read.begin(), read.end(), int16_t{0});
      const size_t got = reader.Read(read.data(), want);
      if (got > want) return fail(MessageId::kInternalError1);
      if (!wasFinished && reader.Finished()) ++finishedCount;
      std::copy_n(read.data(), got,
                  block_.data() + static_cast<size_t>(k) * kFrameSamples + static_cast<size_t>(lead));
    }
    if (aborted) break;
    if (!EncodeBlock()) return fail(MessageId::kInternalError2);
    sourceFrames = finishedCount < channels_;
  }
  if (!aborted) {
    std::fill(block_.begin(), block_.end(), int16_t{0});
    // Up to 9999 s of silence: a stop request is heard here too.
    while (endSilence > 0 && !(aborted = observer_.AbortRequested())) {
      if (!EncodeBlock()) return fail(MessageId::kInternalError2);
      endSilence -= kFrameSamples;
    }
  }
  readers_.clear();
  errno = 0;
  const bool flushed = std::fflush(out_) == 0 && std::ferror(out_) == 0;
  int error = errno;
  const bool closed = std::fclose(out_) == 0;
  if (flushed && !closed) error = errno;
  out_ = nullptr;
  outcome.frames = frames_;
  // An aborted run is no result: the older file stays, the partial one goes.
  if (aborted) {
    std::remove(partPath.c_str());
    observer_.Report(MessageId::kAborted);
    outcome.result = JobResult::kAborted;
    return outcome;
  }
  if (!flushed || !closed) {
    std::remove(partPath.c_str());
    observer_.Report(MessageId::kCannotWriteFile, {s_.outputPath, std::strerror(error != 0 ? error : EIO)});
    return outcome;
  }
  if (!fx::platform::PublishPartFile(partPath, s_.outputPath, s_.replace)) {
    const int cause = errno;
    std::remove(partPath.c_str());
    observer_.Report(cause == EEXIST ? MessageId::kOutputExists : MessageId::kCannotNameOutput,
                     {s_.outputPath, std::strerror(cause)});
    return outcome;
  }
  observer_.OnProgress(totalFrames_);
  outcome.result = JobResult::kOk;
  return outcome;
}

}  // namespace

CreateOutcome RunCreateAc3(const CreateSettings &settings, JobObserver &observer) {
  CreateSettings s = settings;
  const int mode = static_cast<int>(s.mode);
  const bool modeKnown = mode >= 0 && mode < kAc3ModeCount;
  const RateCheck rates = CheckCreateRates(s.mode, s.bitRateKbps, s.sampleRate);
  if (!modeKnown || rates == RateCheck::kBitRateNotListed || rates == RateCheck::kBitRateOutOfBounds) {
    observer.Report(MessageId::kBitRateUnavailable,
                    {std::to_string(s.bitRateKbps),
                     modeKnown ? std::string(ModeInfo(s.mode).text) : std::string("this mode")});
    return {};
  }
  if (rates == RateCheck::kSampleRateNotListed) {
    observer.Report(MessageId::kSampleRateUnavailable, {std::to_string(s.sampleRate)});
    return {};
  }
  s.gains.master += ModeMasterBoostTenths(s.mode);
  if (s.mode != Ac3Mode::kThreeTwo) s.lfe = false;
  Run run(s, observer);
  return run.Execute();
}

}  // namespace fx::workbench
