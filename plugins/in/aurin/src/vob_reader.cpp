// MPEG-2 program stream reader for the AC-3 substreams of private stream 1.
#include "vob_reader.h"

#include <cstring>

namespace fx::aurin {

namespace {
// Ids that follow the 00 00 01 start-code prefix: pack header, system header, program end and
// private stream 1.
constexpr int kPackStart = 0xBA;
constexpr int kSystemHeader = 0xBB;
constexpr int kProgramEnd = 0xB9;
constexpr int kPrivateStream1 = 0xBD;

// Length fields in pack, system and PES headers are big-endian, e.g. bytes 07 EC give 2028.
inline int Be16(const uint8_t *p) { return (p[0] << 8) | p[1]; }
}  // namespace

// FilePosition counts from where the caller left the file; a failing ftell starts the count at 0.
bool VobReader::Open(FILE *file, int64_t fileSize, int substreamId) {
  file_ = file;
  fileSize_ = fileSize;
  const long pos = file != nullptr ? std::ftell(file) : -1;
  filePos_ = pos < 0 ? 0 : pos;
  rd_ = fill_ = 0;
  payloadSize_ = 0;
  wanted_ = substreamId;
  packs_ = 0;
  inPack_ = false;
  exhausted_ = file == nullptr;
  readError_ = false;
  // The pack limit applies only to this first search, so a file without the substream is given up
  // after kOpenPackLimit packs, while later reads have no limit.
  packLimit_ = kOpenPackLimit;
  const bool found = !exhausted_ && FillPayload();
  packLimit_ = 0;
  return found;
}

bool VobReader::NextPayload() {
  if (exhausted_) {
    payloadSize_ = 0;
    return false;
  }
  return FillPayload();
}

// Unread bytes are moved to the buffer start and the rest is refilled in one fread; a request
// above kLookAhead can never succeed. A short read without ferror is the end of the file, not an
// error.
bool VobReader::Ensure(int n) {
  if (fill_ - rd_ >= n) return true;
  if (n > kLookAhead) return false;
  if (rd_ > 0) {
    std::memmove(look_, look_ + rd_, static_cast<size_t>(fill_ - rd_));
    fill_ -= rd_;
    rd_ = 0;
  }
  const size_t want = static_cast<size_t>(kLookAhead - fill_);
  const size_t got = std::fread(look_ + fill_, 1, want, file_);
  if (got < want && std::ferror(file_)) readError_ = true;
  fill_ += static_cast<int>(got);
  filePos_ += static_cast<int64_t>(got);
  return fill_ - rd_ >= n;
}

void VobReader::Skip(int64_t n) {
  const int avail = fill_ - rd_;
  if (n <= avail) {
    rd_ += static_cast<int>(n);
    return;
  }
  n -= avail;
  rd_ = fill_ = 0;
  // Seeks are clamped to the file size, e.g. filePos_ 1000, fileSize_ 1500 and 800 left to skip
  // seek only 500.
  if (filePos_ + n > fileSize_) n = fileSize_ > filePos_ ? fileSize_ - filePos_ : 0;
  if (n > 0 && std::fseek(file_, static_cast<long>(n), SEEK_CUR) != 0) {
    readError_ = true;
    return;
  }
  filePos_ += n;
}

// inPack_ keeps state across calls, so the next call resumes among the remaining packets of the
// same pack.
bool VobReader::FillPayload() {
  auto fail = [this] {
    exhausted_ = true;
    payloadSize_ = 0;
    return false;
  };
  auto startCode = [this](int code) {
    const uint8_t *p = At(0);
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
  };
  for (;;) {
    if (readError_) return fail();
    if (!inPack_) {
      if (packLimit_ > 0 && packs_ >= packLimit_) return fail();
      if (!Ensure(4) || !startCode(kPackStart)) return fail();
      ++packs_;
      if (!Ensure(14)) return fail();
      // The low 3 bits of byte 13 count stuffing bytes, e.g. 0xFA gives 2, so 16 bytes are
      // skipped.
      Skip(14 + (At(13)[0] & 7));  // pack header and its stuffing
      if (Ensure(4) && startCode(kSystemHeader)) {
        if (!Ensure(6)) return fail();
        // The system header's length counts the bytes after its 6-byte start code and length
        // field.
        Skip(Be16(At(4)) + 6);
      }
      inPack_ = true;
    }
    // The packets of this pack, up to the next pack header.
    while (!readError_ && Ensure(4) && At(0)[0] == 0 && At(1)[0] == 0 && At(2)[0] == 1 &&
           At(3)[0] != kPackStart) {
      const int id = At(3)[0];
      if (id == kProgramEnd) {  // a bare start code without length
        Skip(4);
        continue;
      }
      if (!Ensure(6)) break;
      // A PES length excludes the 6 bytes of start code and length field.
      const int size = Be16(At(4)) + 6;
      if (id == kPrivateStream1 && Ensure(9)) {
        const int headerLength = At(8)[0];
        const int idAt = 9 + headerLength;  // substream id, then 3 bytes
        // The payload follows 9 fixed bytes, the header data, the substream id and 3 more bytes,
        // e.g. size 2028 with headerLength 5 gives 2028 - 18 = 2010 bytes.
        const int payload = size - (headerLength + 13);
        // A packet larger than the look-ahead buffer (never in DVD files,
        // whose packs are 2048 bytes) is skipped like a foreign one.
        if (payload > 0 && payload <= kPayloadMax && Ensure(size) && At(idAt)[0] == wanted_) {
          std::memcpy(payload_, At(headerLength + 13), static_cast<size_t>(payload));
          payloadSize_ = payload;
          Skip(size);
          return true;
        }
      }
      // Foreign packets, other substreams and packets that cannot be buffered whole are all
      // skipped by their length.
      Skip(size);
    }
    // The packet loop stops at the next pack header, the end of data or unrecognised bytes; the
    // outer loop then demands a pack start code or fails.
    inPack_ = false;
  }
}

}  // namespace fx::aurin
