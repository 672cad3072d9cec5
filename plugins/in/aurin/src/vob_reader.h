// Reader of AC-3 audio in an MPEG-2 program stream (DVD .vob): walks the
// packs, skips system headers and foreign PES packets, and hands out the
// payload of one private-stream-1 substream (0x80..0x87) packet by packet.
#pragma once

#include <cstdint>
#include <cstdio>

namespace fx::aurin {

class VobReader {
 public:
  static constexpr int kLookAhead = 2048;    // look-ahead buffer
  static constexpr int kPayloadMax = 2052;   // payload buffer
  static constexpr int kOpenPackLimit = 50;  // packs examined while opening

  // Starts reading `file` (from its current position) for substream
  // `substreamId`; true when a payload of it was found within the first 50
  // packs. That payload is then the current one.
  bool Open(FILE *file, int64_t fileSize, int substreamId);

  // Moves to the next payload; false when the stream is exhausted (no further
  // pack, a malformed pack, the end of the file, or a read error).
  bool NextPayload();

  const uint8_t *Payload() const { return payload_; }
  int PayloadSize() const { return payloadSize_; }
  bool Exhausted() const { return exhausted_; }
  bool ReadError() const { return readError_; }
  // Bytes taken from the file so far (its read position).
  int64_t FilePosition() const { return filePos_; }

 private:
  bool Ensure(int n);
  void Skip(int64_t n);
  const uint8_t *At(int offset) const { return look_ + rd_ + offset; }
  bool FillPayload();

  FILE *file_ = nullptr;
  int64_t fileSize_ = 0;
  int64_t filePos_ = 0;
  uint8_t look_[kLookAhead];
  int rd_ = 0, fill_ = 0;
  uint8_t payload_[kPayloadMax];
  int payloadSize_ = 0;
  int wanted_ = 0x80;
  int packLimit_ = 0;  // 0: none
  int packs_ = 0;
  bool inPack_ = false;
  bool exhausted_ = false;
  bool readError_ = false;
};

}  // namespace fx::aurin
