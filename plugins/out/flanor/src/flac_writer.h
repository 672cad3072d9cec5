// Writes FLAC files through libFLAC's stream encoder: PCM as the engine
// delivers it goes in, converted to the file's sample size, at the source's
// rate and channel count.
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/output_file.h"
#include "ferrox/plugin_abi.h"
#include "flac_settings.h"

namespace fx::flanor {

// Padding left after the metadata, so that tags written later fit in place
// (TagLib keeps padding up to this size in any file).
constexpr uint32_t kTagPadding = 4096;

// Whether PCM arriving as `source` can be written: integer PCM with 8, 16, 24
// or 32 bits or 32-bit float, 1 to 8 channels, a rate libFLAC takes.
bool IsAcceptedSource(const WAVEFORMATEX &source);

class FlacWriter {
 public:
  FlacWriter() = default;
  ~FlacWriter();  // abandons an unfinished file
  FlacWriter(const FlacWriter &) = delete;
  FlacWriter &operator=(const FlacWriter &) = delete;

  // Creates the file and starts the encoder. False with *error set when that
  // fails; *cannot_create tells that the file itself could not be made.
  // Nothing is left on disk then.
  bool Open(const std::string &path, const FlacSettings &settings, const WAVEFORMATEX &source,
            std::string *error, bool *cannot_create);
  bool IsOpen() const { return encoder_ != nullptr; }

  // Encodes `bytes` bytes of source PCM (whole frames; a partial frame at the
  // end is not a sample and is dropped). False on an encoder or write error.
  bool Write(const void *pcm, int32_t bytes);

  // Ends the stream (the header gets its length and MD5 sum) and closes the
  // file. False, and the file removed, when any step fails.
  bool Finish(std::string *error);

  // Removes the unfinished file and releases the encoder.
  void Abandon();

  int64_t FramesWritten() const { return frames_; }

 private:
  void Release();

  struct MetadataFree {
    void operator()(FLAC__StreamMetadata *block) const { FLAC__metadata_object_delete(block); }
  };

  FLAC__StreamEncoder *encoder_ = nullptr;
  // The encoder holds only a pointer to it until it is finished.
  std::unique_ptr<FLAC__StreamMetadata, MetadataFree> padding_;
  compress::OutputFile file_;
  WAVEFORMATEX source_{};
  int32_t bits_ = 16;
  std::vector<int32_t> samples_;  // one converted piece, interleaved
  int64_t frames_ = 0;
};

}  // namespace fx::flanor
