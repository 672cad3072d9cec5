/*
 * Encodes source PCM into an Ogg Opus file through libopusenc, whose write callback appends pages
 * to the OutputFile. Open checks the source format, creates the file and an encoder at the
 * source's own rate and channel count, then applies the bit rate, rate control, complexity and a
 * fresh stream serial. Write hands 16-bit integer PCM to the encoder unchanged and converts any
 * other format to float in pieces of up to 4096 frames; an empty samples_ selects the first path.
 * Finish drains the encoder and closes the file. Abandon, also run by the destructor and on every
 * failure, releases the encoder and the file.
 */
#include "opus_writer.h"

#include <opusenc.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <exception>
#include <random>

#include "ferrox/wavfile.h"

namespace fx::opalon {

namespace {

constexpr int32_t kPieceFrames = 4096;  // frames converted and encoded at a time
constexpr int32_t kComplexity = 10;     // the encoder's best quality

// libopusenc treats a nonzero return from the write callback as an error, so a failed OutputFile
// write becomes a failed encoder call.
int WriteBytes(void *file, const unsigned char *data, opus_int32 bytes) {
  return static_cast<compress::OutputFile *>(file)->Write(data, static_cast<size_t>(bytes)) ? 0 : 1;
}

// The file is closed by Finish, which checks the close.
int KeepOpen(void *) { return 0; }

// A stream serial of its own for each file (the library's default is the
// same in every process), so that files can be chained.
opus_int32 NewSerial() {
  // std::random_device may throw when no entropy source is available; the steady clock's tick
  // count, converted to opus_int32, is used instead.
  try {
    return static_cast<opus_int32>(std::random_device{}());
  } catch (const std::exception &) {
    return static_cast<opus_int32>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

}  // namespace

// The block size must equal the sample size exactly (for example 6 bytes for 24-bit stereo), so
// padded layouts are refused.
bool IsAcceptedSource(const WAVEFORMATEX &f) {
  return wavfile::SelectWavToFloat(f.wFormatTag, f.wBitsPerSample) != nullptr && f.nChannels >= 1 &&
         f.nChannels <= 2 && f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 192000 &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

OpusWriter::~OpusWriter() { Abandon(); }

bool OpusWriter::Open(const std::string &path, const OpusSettings &settings, const WAVEFORMATEX &source,
                      std::string *error, bool *cannot_create) {
  // Opening again discards an unfinished earlier file.
  Abandon();
  if (cannot_create != nullptr) *cannot_create = false;
  auto fail = [&](const std::string &what) {
    if (error != nullptr) *error = what;
    Abandon();
    return false;
  };
  if (!IsAcceptedSource(source))
    return fail("the input is not 8-, 16-, 24- or 32-bit PCM or 32-bit float, mono or stereo, 8000 to 192000 Hz");
  source_ = source;
  if (!file_.Create(path)) {
    if (cannot_create != nullptr) *cannot_create = true;
    return fail(std::string("cannot create the file: ") + std::strerror(errno));
  }
  OggOpusComments *comments = ope_comments_create();
  if (comments == nullptr) return fail("out of memory");
  const OpusEncCallbacks callbacks{WriteBytes, KeepOpen};
  int rc = OPE_OK;
  // Mapping family 0 covers mono and stereo only, matching IsAcceptedSource's channel limit.
  encoder_ = ope_encoder_create_callbacks(&callbacks, &file_, comments, static_cast<opus_int32>(source.nSamplesPerSec),
                                          source.nChannels, 0, &rc);
  ope_comments_destroy(comments);  // the encoder keeps its own copy
  if (encoder_ == nullptr) return fail(std::string("the encoder cannot start: ") + ope_strerror(rc));
  // The bit rate is given in bit/s (128 kbit/s becomes 128000). VBR stays on for both VBR modes,
  // and the constraint is set only for constrained VBR; CBR turns VBR off.
  const bool vbr = settings.mode != kCbr;
  const bool ok = ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(settings.bitrate * 1000)) == OPE_OK &&
                  ope_encoder_ctl(encoder_, OPUS_SET_VBR(vbr ? 1 : 0)) == OPE_OK &&
                  ope_encoder_ctl(encoder_, OPUS_SET_VBR_CONSTRAINT(settings.mode == kConstrainedVbr ? 1 : 0)) ==
                      OPE_OK &&
                  ope_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(kComplexity)) == OPE_OK &&
                  ope_encoder_ctl(encoder_, OPE_SET_SERIALNO(NewSerial())) == OPE_OK;
  if (!ok) return fail("the encoder refuses the settings");
  // Only sources other than 16-bit integer PCM get the piece buffer, 4096 floats per channel.
  if (source.wBitsPerSample != 16 || source.wFormatTag != FX_WAVE_FORMAT_PCM)
    samples_.resize(static_cast<size_t>(kPieceFrames) * source.nChannels);
  return true;
}

bool OpusWriter::Write(const void *pcm, int32_t bytes) {
  if (!IsOpen() || (pcm == nullptr && bytes > 0) || bytes < 0) return false;
  const auto *p = static_cast<const uint8_t *>(pcm);
  // Integer division drops a trailing partial frame: 10 bytes of 16-bit stereo (block 4) give 2
  // frames.
  int32_t frames = bytes / source_.nBlockAlign;
  if (samples_.empty()) {
    // 16-bit PCM goes to the encoder as it is (aligned: the engine's buffer).
    if (frames == 0) return true;
    // An unaligned buffer is first copied into aligned storage, because libopusenc reads it as
    // opus_int16.
    if (reinterpret_cast<uintptr_t>(p) % alignof(opus_int16) == 0)
      return ope_encoder_write(encoder_, reinterpret_cast<const opus_int16 *>(p), frames) == OPE_OK;
    std::vector<opus_int16> copy(static_cast<size_t>(frames) * source_.nChannels);
    std::memcpy(copy.data(), p, copy.size() * sizeof(opus_int16));
    return ope_encoder_write(encoder_, copy.data(), frames) == OPE_OK;
  }
  const wavfile::WavToFloatFn convert = wavfile::SelectWavToFloat(source_.wFormatTag, source_.wBitsPerSample);
  while (frames > 0) {
    // Example: 10000 frames go in as 4096, 4096 and 1808.
    const int32_t n = std::min(frames, kPieceFrames);
    convert(p, samples_.data(), static_cast<size_t>(n) * source_.nChannels);
    if (ope_encoder_write_float(encoder_, samples_.data(), n) != OPE_OK) return false;
    p += static_cast<size_t>(n) * source_.nBlockAlign;
    frames -= n;
  }
  return true;
}

bool OpusWriter::Finish(std::string *error) {
  if (!IsOpen()) return false;
  const int rc = ope_encoder_drain(encoder_);
  // The encoder is destroyed whatever the drain returned. Clearing encoder_ makes IsOpen false, so
  // later Write and Finish calls fail.
  ope_encoder_destroy(encoder_);
  encoder_ = nullptr;
  if (rc != OPE_OK) {
    if (error != nullptr) *error = std::string("the encoder failed: ") + ope_strerror(rc);
    Abandon();
    return false;
  }
  if (!file_.Close()) {
    if (error != nullptr) *error = "writing " + file_.Path() + " failed";
    samples_ = {};
    return false;
  }
  samples_ = {};
  return true;
}

void OpusWriter::Abandon() {
  if (encoder_ != nullptr) {
    ope_encoder_destroy(encoder_);
    encoder_ = nullptr;
  }
  file_.Abandon();
  samples_ = {};
}

}  // namespace fx::opalon
