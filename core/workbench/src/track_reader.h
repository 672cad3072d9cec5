// The source of a demux or an analysis: a raw AC-3 file (or AC-3 inside a
// WAV file) decoded by the AC-3 core, or one audio track of a container
// (MKV, MP4, TS, VOB, raw E-AC-3, ...): an AC-3 track by the AC-3 core from
// the container's packets, a track of any other codec by libavcodec.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ferrox/ac3dec.h"
#include "ferrox/source.h"

namespace fx::workbench {

class TrackReader {
 public:
  TrackReader();
  ~TrackReader();
  TrackReader(const TrackReader &) = delete;
  TrackReader &operator=(const TrackReader &) = delete;

  // Opens track `track` (0 the first) of `path`. A file that libavformat
  // recognises is read as a container; any other file as raw AC-3, which
  // holds one track. The AC-3 core's blocks go to `output` with
  // `outputContext`. False with *cause set ("no audio track", "track 2 out of
  // range: ...", "not an AC-3 stream and no container") when it cannot be read.
  bool Open(const std::string &path, int track, ac3::Ac3BlockOutput output, void *outputContext,
            std::string *cause);

  // True when the AC-3 core decodes (DecodeFrame, the blocks go to the
  // output); false for a libavcodec track (Next).
  bool UsesAc3Core() const { return dec_ != nullptr; }
  ac3::Ac3DecoderState &Decoder() { return *dec_; }
  // The raw file's source (null for a container).
  ac3::Ac3Source *Raw() { return raw_.get(); }
  // The container's track (null for a raw file).
  const source::TrackInfo *Track() const { return container_ != nullptr ? &track_ : nullptr; }

  // AC-3 core: DecodeAc3Frame's result; decode while !Drained().
  int DecodeFrame();
  bool Drained() const;
  // libavcodec: the next frame (planar float, full scale +-1).
  source::Status Next(source::Frame *frame);

  // A container's AC-3 track: decoded samples still to drop before the
  // track starts (encoder priming an edit list cuts); the consumer counts it
  // down. Null for other sources.
  int64_t *PendingSkip() { return feed_ != nullptr ? &feed_->skipSamples : nullptr; }

  // True once the container failed while reading (Error() says why).
  bool ReadFailed() const;
  const std::string &Error() const;

  int32_t Frames() const;
  int32_t BrokenFrames() const;
  int64_t FileSize() const { return fileSize_; }
  // Bytes of the file read so far; for a container estimated from the time
  // delivered and the track's duration.
  int64_t BytesRead() const;

 private:
  std::unique_ptr<ac3::Ac3Source> raw_;
  std::unique_ptr<source::Container> container_;
  source::TrackInfo track_;
  std::unique_ptr<source::Ac3TrackFeed> feed_;
  std::unique_ptr<ac3::Ac3DecoderState> ownDec_;  // a container's AC-3 track
  ac3::Ac3DecoderState *dec_ = nullptr;
  std::unique_ptr<source::Decoder> av_;
  int32_t avFrames_ = 0;
  int64_t fileSize_ = 0;
  std::string error_;
};

}  // namespace fx::workbench
