// Writes Windows Media Audio files: libavcodec's wmav2 encoder into
// libavformat's ASF muxer. The file is written under a temporary name beside
// the output and renamed when it is complete, so a failed or abandoned
// output never looks like a finished file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/pcmconv.h"
#include "ferrox/plugin_abi.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace fx::wendro {

constexpr uint16_t kWmaFormatTag = 0x161;  // Windows Media Audio (version 2)

// A codec format the encoder offers: tag, rate, channels, bytes per second
// and block align as they go into the file's WAVEFORMATEX.
struct CodecFormat {
  uint16_t tag = 0;
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t bytesPerSecond = 0;
  int32_t blockAlign = 0;
  int32_t encoderBitrate = 0;  // bit/s the encoder is opened with
};

// The format the encoder offers for the rate and channel count whose bit rate
// (bytes per second x 8) is within 249 bit/s of `bitrate`. False when there is
// none (the encoder refuses the combination).
bool FindCodecFormat(int32_t rate, int32_t channels, int32_t bitrate, CodecFormat *out);

class WmaWriter {
 public:
  WmaWriter();
  ~WmaWriter();  // abandons an unfinished file
  WmaWriter(const WmaWriter &) = delete;
  WmaWriter &operator=(const WmaWriter &) = delete;

  // Opens the encoder for `format` and creates the file for PCM arriving as
  // `source` (8 or 16 bits, 1 or 2 channels; converted to the format's rate
  // and channel count). False with *error set when that fails; nothing is
  // left on disk then.
  bool Open(const std::string &path, const CodecFormat &format, const WAVEFORMATEX &source,
            std::string *error);
  bool IsOpen() const { return format_ != nullptr; }

  // Encodes `bytes` bytes of source PCM. False on a conversion, encoder or
  // write failure.
  bool Write(const void *pcm, int32_t bytes);

  // Encodes what is still held and ends the file. False (and the file
  // deleted) when any step fails.
  bool Finish(std::string *error);

  // Deletes the unfinished file and releases everything.
  void Abandon();

  // Samples per channel handed to the encoder so far.
  int64_t SamplesWritten() const { return samples_; }
  // The cause of the first write that failed ("" for none).
  std::string WriteErrorText() const;

 private:
  bool Encode(const int16_t *pcm, int32_t frames);
  bool SendFrame(int32_t samples);
  bool Drain();
  void Release();

  std::string path_;
  std::unique_ptr<pcmconv::AcmConverter> converter_;
  std::vector<uint8_t> converted_;
  std::vector<std::vector<float>> pending_;  // per channel, fewer than one frame
  AVCodecContext *codec_ = nullptr;
  AVFormatContext *format_ = nullptr;
  AVStream *stream_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
  int32_t channels_ = 0;
  int64_t samples_ = 0;
  int writeError_ = 0;
  bool file_created_ = false;  // path_ was created by Open and is removed when abandoned
};

}  // namespace fx::wendro
