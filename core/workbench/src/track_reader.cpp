/*
 * Opens one audio track of a file and lets the caller decode it by one of three paths: a raw AC-3
 * file through an Ac3Source, a container's AC-3 track through a decoder that pulls packets via
 * Ac3TrackRefill, or any other codec through a source::Decoder. Open decides which members are
 * set, and the other methods branch on raw_, dec_, av_ and container_ to follow the chosen path.
 */
#include "track_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace fx::workbench {

TrackReader::TrackReader() = default;

TrackReader::~TrackReader() {
  // Only the raw path needs an explicit close; the container, feed and decoders are released by
  // their unique_ptrs.
  if (raw_ != nullptr) ac3::CloseAc3Source(raw_.get());
}

bool TrackReader::Open(const std::string &path, int track, ac3::Ac3BlockOutput output, void *outputContext,
                       std::string *cause) {
  auto fail = [&](std::string why) {
    *cause = std::move(why);
    return false;
  };
  struct stat st {};
  // fileSize_ is kept for BytesRead's estimate on container tracks.
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  fileSize_ = static_cast<int64_t>(st.st_size);

  if (!source::Container::IsContainerFile(path)) {
    if (track != 0)
      return fail("track " + std::to_string(track) + " out of range: a raw AC-3 stream holds one track (0)");
    raw_ = std::make_unique<ac3::Ac3Source>();
    const int r = ac3::OpenAc3Source(raw_.get(), path.c_str(), output);
    // A result of 2 reports the system error, or EIO when errno was left at zero.
    if (r == 2) return fail(std::strerror(errno != 0 ? errno : EIO));
    if (r != 0) return fail("neither an AC-3 stream nor a container with an audio track");
    raw_->decoder.outputContext = outputContext;
    dec_ = &raw_->decoder;
    return true;
  }

  std::string why;
  container_ = source::Container::Open(path, &why);
  if (container_ == nullptr) return fail(why);
  // Find maps the requested track to an index into Tracks(); a negative result means no match.
  const int n = container_->Find(source::TrackChoice{track, ""}, &why);
  if (n < 0) return fail(why);
  track_ = container_->Tracks()[static_cast<size_t>(n)];
  if (!container_->Select(n)) return fail(container_->Error());
  const std::string which = "track " + std::to_string(n) + " (" + track_.codecName + ")";
  if (track_.IsAc3()) {
    feed_ = std::make_unique<source::Ac3TrackFeed>();
    feed_->container = container_.get();
    ownDec_ = std::make_unique<ac3::Ac3DecoderState>();
    // The state is zeroed and refillContext set before OpenAc3Decoder, because opening already
    // pulls data through Ac3TrackRefill.
    std::memset(ownDec_.get(), 0, sizeof *ownDec_);
    ownDec_->refillContext = feed_.get();
    if (ac3::OpenAc3Decoder(ownDec_.get(), source::Ac3TrackRefill, output) != 0)
      return fail(feed_->status == source::Status::kError ? container_->Error() : which + ": no valid AC-3 frame");
    ownDec_->outputContext = outputContext;
    dec_ = ownDec_.get();
    return true;
  }
  if (!track_.decodable)
    return fail("track " + std::to_string(n) +
                (track_.codec == "none" ? ": unknown codec" : ": no decoder for " + track_.codecName));
  av_ = source::Decoder::Open(*container_, &why);
  if (av_ == nullptr) return fail(which + ": " + why);
  return true;
}

int TrackReader::DecodeFrame() {
  if (raw_ != nullptr) return ac3::DecodeAc3SourceFrame(raw_.get());
  // dec_ is null for a libavcodec track, so callers check UsesAc3Core first.
  return ac3::DecodeAc3Frame(dec_);
}

bool TrackReader::Drained() const { return dec_ == nullptr || ac3::Ac3InputDrained(dec_); }

source::Status TrackReader::Next(source::Frame *frame) {
  if (av_ == nullptr) return source::Status::kEnd;
  const source::Status s = av_->Next(frame);
  // Only successful frames count toward Frames() on the libavcodec path.
  if (s == source::Status::kOk) ++avFrames_;
  return s;
}

bool TrackReader::ReadFailed() const {
  if (av_ != nullptr) return !av_->Error().empty();
  return feed_ != nullptr && feed_->status == source::Status::kError;
}

const std::string &TrackReader::Error() const {
  if (av_ != nullptr && !av_->Error().empty()) return av_->Error();
  if (container_ != nullptr && !container_->Error().empty()) return container_->Error();
  return error_;
}

int32_t TrackReader::Frames() const {
  if (raw_ != nullptr) return raw_->totalFrames;
  return dec_ != nullptr ? dec_->frames : avFrames_;
}

int32_t TrackReader::BrokenFrames() const {
  if (raw_ != nullptr) return raw_->brokenFrames;
  if (dec_ != nullptr) return dec_->brokenFrames;
  return av_ != nullptr ? av_->BrokenPackets() : 0;
}

int64_t TrackReader::BytesRead() const {
  if (raw_ != nullptr) return raw_->raw.bytesRead;
  // The negated test also returns 0 when the duration is NaN.
  if (container_ == nullptr || !(track_.durationSec > 0)) return 0;
  // Example: 30 s delivered of a 120 s track in a 400000000-byte file gives a share of 0.25 and
  // 100000000 bytes; the cap keeps the estimate at or below fileSize_.
  const double share = std::min(1.0, container_->DeliveredSeconds() / track_.durationSec);
  return static_cast<int64_t>(share * static_cast<double>(fileSize_));
}

}  // namespace fx::workbench
