// Writes Ogg Opus files through libopusenc: PCM as the engine delivers it
// goes in at its own rate (libopusenc resamples to 48 kHz when needed and
// sets the pre-skip and the end trim of the stream).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrox/output_file.h"
#include "ferrox/plugin_abi.h"
#include "opus_settings.h"

struct OggOpusEnc;

namespace fx::opalon {

// Whether PCM arriving as `source` can be written: integer PCM with 8, 16, 24
// or 32 bits or 32-bit float, mono or stereo, 8000 to 192000 Hz.
bool IsAcceptedSource(const WAVEFORMATEX &source);

class OpusWriter {
 public:
  OpusWriter() = default;
  ~OpusWriter();  // abandons an unfinished file
  OpusWriter(const OpusWriter &) = delete;
  OpusWriter &operator=(const OpusWriter &) = delete;

  // Creates the file and starts the encoder. False with *error set when that
  // fails; *cannot_create tells that the file itself could not be made.
  // Nothing is left on disk then.
  bool Open(const std::string &path, const OpusSettings &settings, const WAVEFORMATEX &source,
            std::string *error, bool *cannot_create);
  bool IsOpen() const { return encoder_ != nullptr; }

  // Encodes `bytes` bytes of source PCM (whole frames; a partial frame at the
  // end is not a sample and is dropped). False on an encoder or write error.
  bool Write(const void *pcm, int32_t bytes);

  // Encodes what is still buffered, ends the stream and closes the file.
  // False, and the file removed, when any step fails.
  bool Finish(std::string *error);

  // Removes the unfinished file and releases the encoder.
  void Abandon();

 private:
  OggOpusEnc *encoder_ = nullptr;
  compress::OutputFile file_;
  WAVEFORMATEX source_{};
  std::vector<float> samples_;  // one converted piece (sources other than 16-bit)
};

}  // namespace fx::opalon
