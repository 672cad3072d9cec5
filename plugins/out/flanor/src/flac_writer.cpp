/*
 * Drives libFLAC's stream encoder for one output file. Open checks the source format and
 * configures the encoder with channels, rate, target bits, level and a padding block. It then
 * creates the file and starts the encoder with callbacks that route its writes, seeks and tells to
 * an OutputFile. Write converts source PCM piece by piece into a reused int32 buffer and feeds it
 * to the encoder. Finish completes the stream and closes the file, while Abandon deletes the
 * encoder and the file. The padding block and the sample buffer live until Release, which both
 * Finish and Abandon run.
 */
#include "flac_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>


namespace fx::flanor {

namespace {

// Sets the size of samples_: 4096 frames times the channel count, e.g. 8192 int32 values for
// stereo.
constexpr int32_t kPieceFrames = 4096;  // frames converted and encoded at a time

bool IsFloat(const WAVEFORMATEX &f) { return f.wFormatTag == FX_WAVE_FORMAT_IEEE_FLOAT; }

// The client data is the writer's OutputFile; once a write fails, later writes fail too and
// libFLAC gets a fatal error status.
FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void *file) {
  return static_cast<compress::OutputFile *>(file)->Write(buffer, bytes)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *file) {
  return static_cast<compress::OutputFile *>(file)->Seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                  : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

// Tell returns a negative value only when no file is open; libFLAC then gets an error instead of
// an offset.
FLAC__StreamEncoderTellStatus TellAt(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *file) {
  const int64_t at = static_cast<compress::OutputFile *>(file)->Tell();
  if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(at);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Little-endian signed sample of `bytes` bytes (1: unsigned 8-bit) as int32,
// its value in the low `8 * bytes` bits.
int32_t ReadSample(const uint8_t *p, int bytes) {
  switch (bytes) {
    // 8-bit PCM is unsigned with 128 as zero: byte 0 becomes -128 and byte 255 becomes 127.
    case 1: return static_cast<int32_t>(p[0]) - 128;
    case 2: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    // The three bytes go into the top 24 bits and are shifted right to sign-extend: bytes 00 00 80
    // give 0x80000000, which becomes -8388608.
    case 3: return static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
    default: return static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                                         static_cast<uint32_t>(p[3]) << 24);
  }
}

// Converts `count` source samples to `bits`-bit integers. Widening is exact
// (the samples move up); narrowing rounds to the nearest value and clamps;
// float samples are scaled by 2^(bits-1), rounded and clamped.
void ToInt(const uint8_t *src, const WAVEFORMATEX &f, int32_t bits, int32_t *dst, size_t count) {
  // For 16 bits this gives max 32767 and min -32768; for 24 bits, 8388607 and -8388608.
  const int32_t max = (1 << (bits - 1)) - 1, min = -(1 << (bits - 1));
  if (IsFloat(f)) {
    const float scale = static_cast<float>(1 << (bits - 1));
    for (size_t i = 0; i < count; ++i) {
      float v;
      std::memcpy(&v, src + 4 * i, 4);
      // NaN, the only value unequal to itself, becomes 0; other values are scaled and rounded to
      // nearest, e.g. 0.5 at 16 bits gives 16384.
      const float scaled = v != v ? 0.0f : std::rint(v * scale);
      // Clamping is done in float before the int32 conversion, so 1.0 (32768 at 16 bits) becomes
      // 32767 instead of overflowing.
      dst[i] = scaled >= static_cast<float>(max) ? max : scaled <= static_cast<float>(min) ? min
                                                                                           : static_cast<int32_t>(scaled);
    }
    return;
  }
  const int source_bits = f.wBitsPerSample;
  if (source_bits == 16 && bits >= 16) {
    // The engine's own format: a plain widening loop the compiler vectorises.
    const int shift = bits - 16;
    for (size_t i = 0; i < count; ++i) {
      int16_t v;
      std::memcpy(&v, src + 2 * i, 2);
      // Multiplying instead of left-shifting keeps negative samples well defined; going from 16 to
      // 24 bits multiplies by 256.
      dst[i] = static_cast<int32_t>(v) * (1 << shift);
    }
    return;
  }
  const int bytes = source_bits / 8;
  for (size_t i = 0; i < count; ++i) {
    const int64_t v = ReadSample(src + static_cast<size_t>(bytes) * i, bytes);
    if (bits >= source_bits) {
      // Widening multiplies by a power of two, e.g. 8-bit input written at 24 bits is multiplied
      // by 65536.
      dst[i] = static_cast<int32_t>(v * (int64_t{1} << (bits - source_bits)));
    } else {
      const int drop = source_bits - bits;
      // Adds half of the dropped step, then shifts right, so values round to nearest with ties
      // going up. From 32 to 24 bits 8 bits are dropped: 384 becomes (384+128)>>8 = 2. At the top,
      // 0x7FFFFFFF rounds to 8388608, which the clamp brings back to 8388607.
      const int64_t rounded = (v + (int64_t{1} << (drop - 1))) >> drop;
      dst[i] = static_cast<int32_t>(std::clamp<int64_t>(rounded, min, max));
    }
  }
}

}  // namespace

bool IsAcceptedSource(const WAVEFORMATEX &f) {
  const bool integer = f.wFormatTag == FX_WAVE_FORMAT_PCM &&
                       (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24 ||
                        f.wBitsPerSample == 32);
  const bool real = IsFloat(f) && f.wBitsPerSample == 32;
  // nBlockAlign must equal one frame's bytes because Write divides byte counts by it; 24-bit
  // stereo needs 6. This also keeps it nonzero.
  return (integer || real) && f.nChannels >= 1 && f.nChannels <= 8 && f.nSamplesPerSec > 0 &&
         f.nSamplesPerSec <= FLAC__MAX_SAMPLE_RATE && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

FlacWriter::~FlacWriter() { Abandon(); }

bool FlacWriter::Open(const std::string &path, const FlacSettings &settings, const WAVEFORMATEX &source,
                      std::string *error, bool *cannot_create) {
  // Open may be called again; any earlier file and encoder are abandoned first.
  Abandon();
  if (cannot_create != nullptr) *cannot_create = false;
  // Every failure runs Abandon, which deletes the encoder, the padding block and any file already
  // created.
  auto fail = [&](const std::string &what) {
    if (error != nullptr) *error = what;
    Abandon();
    return false;
  };
  if (!IsAcceptedSource(source))
    return fail("the input is not 8-, 16-, 24- or 32-bit PCM or 32-bit float with 1 to 8 channels");
  source_ = source;
  bits_ = settings.bits;
  encoder_ = FLAC__stream_encoder_new();
  if (encoder_ == nullptr) return fail("out of memory");
  padding_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
  if (!padding_) return fail("out of memory");
  padding_->length = kTagPadding;
  FLAC__StreamMetadata *metadata[] = {padding_.get()};
  // The encoder is configured before the file is created, so a refused format never touches the
  // disk; the && chain stops at the first setter that fails.
  const bool ok = FLAC__stream_encoder_set_channels(encoder_, source.nChannels) &&
                  FLAC__stream_encoder_set_bits_per_sample(encoder_, static_cast<uint32_t>(bits_)) &&
                  FLAC__stream_encoder_set_sample_rate(encoder_, source.nSamplesPerSec) &&
                  FLAC__stream_encoder_set_compression_level(encoder_, static_cast<uint32_t>(settings.level)) &&
                  FLAC__stream_encoder_set_metadata(encoder_, metadata, 1);
  if (!ok) return fail("the encoder refuses the format");
  if (!file_.Create(path)) {
    if (cannot_create != nullptr) *cannot_create = true;
    // strerror(errno) is evaluated as the argument, before fail runs Abandon, so it still reports
    // fopen's error.
    return fail(std::string("cannot create the file: ") + std::strerror(errno));
  }
  const FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(encoder_, WriteBytes, SeekTo, TellAt, nullptr, &file_);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return fail(std::string("the encoder cannot start: ") + FLAC__StreamEncoderInitStatusString[status]);
  // Sized once for a full piece; Write converts every piece into this same buffer.
  samples_.resize(static_cast<size_t>(kPieceFrames) * source.nChannels);
  frames_ = 0;
  return true;
}

bool FlacWriter::Write(const void *pcm, int32_t bytes) {
  if (!IsOpen() || (pcm == nullptr && bytes > 0) || bytes < 0) return false;
  const auto *p = static_cast<const uint8_t *>(pcm);
  // Integer division drops a trailing partial frame: 10 bytes of 16-bit stereo (block align 4) are
  // 2 frames.
  int64_t frames = bytes / source_.nBlockAlign;
  while (frames > 0) {
    // A long buffer is split into pieces: 10000 frames are encoded as 4096, 4096 and 1808.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, kPieceFrames));
    ToInt(p, source_, bits_, samples_.data(), static_cast<size_t>(n) * source_.nChannels);
    if (!FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(), static_cast<uint32_t>(n)))
      return false;
    p += static_cast<size_t>(n) * source_.nBlockAlign;
    frames -= n;
    frames_ += n;
  }
  return true;
}

bool FlacWriter::Finish(std::string *error) {
  if (!IsOpen()) return false;
  const bool encoded = FLAC__stream_encoder_finish(encoder_) != 0;
  // The state is read before the encoder is deleted, so the error message can still name it.
  const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
  FLAC__stream_encoder_delete(encoder_);
  encoder_ = nullptr;
  if (!encoded) {
    if (error != nullptr) *error = std::string("the encoder failed: ") + FLAC__StreamEncoderStateString[state];
    // The encoder is already deleted, so Abandon here only removes the file and frees the buffers.
    Abandon();
    return false;
  }
  if (!file_.Close()) {
    if (error != nullptr) *error = "writing " + file_.Path() + " failed";
    // Close has already removed the file on failure, so only the buffers are released.
    Release();
    return false;
  }
  Release();
  return true;
}

void FlacWriter::Abandon() {
  if (encoder_ != nullptr) {
    // The encoder would write its last frames on finish: the file is
    // removed first, so nothing of it stays.
    file_.Abandon();
    FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
  }
  file_.Abandon();
  Release();
}

void FlacWriter::Release() {
  padding_.reset();
  // Assigning an empty vector frees the storage, not just the elements.
  samples_ = {};
  frames_ = 0;
}

}  // namespace fx::flanor
