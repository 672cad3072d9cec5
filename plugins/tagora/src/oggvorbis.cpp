// Ogg Vorbis comments: reading through the rewriter's header reader, writing
// by a streaming rewrite into a temporary file beside the original that
// replaces it only once it is complete.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends.h"
#include "ferrox/unique_file.h"
#include "oggrewrite.h"
#include "rewrite.h"
#include "tagset.h"
#include "text.h"
#include "vorbiscomments.h"

namespace fx::tagora {

// ---------------------------------------------------------------- rewriter

OggRewriter::OggRewriter(ReadFn read, void *input) : read_(read), input_(input) {
  // Open sets up the stream state once it knows the first page's serial number, and streamInit_
  // tells the destructor whether to clear it.
  ogg_sync_init(&oy_);
  vorbis_info_init(&vi_);
  vorbis_comment_init(&vc_);
}

OggRewriter::~OggRewriter() {
  if (streamInit_) ogg_stream_clear(&os_);
  vorbis_comment_clear(&vc_);
  vorbis_info_clear(&vi_);
  ogg_sync_clear(&oy_);
}

// A null buffer counts as a zero read. A zero read sets endOfInput_, which Write returns as its
// result.
bool OggRewriter::ReadMore() {
  char *buffer = ogg_sync_buffer(&oy_, 4096);
  const size_t n = buffer ? read_(input_, buffer, 4096) : 0;
  ogg_sync_wrote(&oy_, static_cast<long>(n));
  if (n == 0) endOfInput_ = true;
  return n != 0;
}

bool OggRewriter::Open() {
  ogg_page page;
  // The first page must lie within the first 4096 bytes. A shorter read is reported as truncated
  // or empty, and a full block without a page as not Ogg.
  char *buffer = ogg_sync_buffer(&oy_, 4096);
  const size_t n = read_(input_, buffer, 4096);
  ogg_sync_wrote(&oy_, static_cast<long>(n));
  if (ogg_sync_pageout(&oy_, &page) != 1) {
    error_ = n < 4096 ? "Input truncated or empty." : "Input is not an Ogg bitstream.";
    return false;
  }
  serial_ = ogg_page_serialno(&page);
  ogg_stream_init(&os_, static_cast<int>(serial_));
  streamInit_ = true;
  if (ogg_stream_pagein(&os_, &page) < 0) {
    error_ = "Error reading first page of Ogg bitstream.";
    return false;
  }
  ogg_packet packet;
  if (ogg_stream_packetout(&os_, &packet) != 1) {
    error_ = "Error reading initial header packet.";
    return false;
  }
  // The first packet must be the identification header; vi_ keeps its block sizes for the sample
  // count in Write.
  if (vorbis_synthesis_headerin(&vi_, &vc_, &packet) < 0) {
    error_ = "Ogg bitstream does not contain vorbis data.";
    return false;
  }
  // Copied because the packet points into libogg's buffers, which later calls reuse.
  idPacket_.assign(packet.packet, packet.packet + packet.bytes);

  // found counts the comment (0) and setup (1) headers. Only the setup packet is kept; the comment
  // packet is rebuilt from comments_.
  int found = 0;
  while (found < 2) {
    while (found < 2) {
      const int r = ogg_sync_pageout(&oy_, &page);
      if (r == 0) break;
      if (r < 0) continue;
      // A page of another stream among the headers: the streams are
      // interleaved, which the rewrite cannot keep (see Write).
      if (ogg_page_serialno(&page) != serial_) interleaved_ = true;
      ogg_stream_pagein(&os_, &page);  // pages of other streams are refused
      while (found < 2) {
        const int p = ogg_stream_packetout(&os_, &packet);
        if (p == 0) break;
        if (p < 0 || vorbis_synthesis_headerin(&vi_, &vc_, &packet) < 0) {
          error_ = "Corrupt secondary header.";
          return false;
        }
        if (found == 1) setupPacket_.assign(packet.packet, packet.packet + packet.bytes);
        ++found;
      }
    }
    if (found < 2 && !ReadMore()) {
      error_ = "EOF before end of vorbis headers.";
      return false;
    }
  }
  // Entries that are null or have zero length are dropped, and the stored lengths keep any
  // embedded zero bytes.
  vendor_ = vc_.vendor ? vc_.vendor : "";
  comments_.clear();
  for (int i = 0; i < vc_.comments; ++i) {
    if (vc_.user_comments[i] && vc_.comment_lengths[i] > 0)
      comments_.emplace_back(vc_.user_comments[i], static_cast<size_t>(vc_.comment_lengths[i]));
  }
  return true;
}

// Layout: type byte 3, "vorbis", the vendor, the comment count, each comment, then framing byte 1,
// with lengths and count as 32-bit little-endian. A vendor "x" with no comments gives 1+6+4+1+4+1
// = 17 bytes.
std::vector<unsigned char> OggRewriter::CommentPacket() const {
  std::vector<unsigned char> out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto putBytes = [&](const char *s, size_t n) { out.insert(out.end(), s, s + n); };
  out.push_back(3);
  putBytes("vorbis", 6);
  put32(static_cast<uint32_t>(vendor_.size()));
  putBytes(vendor_.data(), vendor_.size());
  put32(static_cast<uint32_t>(comments_.size()));
  for (const std::string &comment : comments_) {
    put32(static_cast<uint32_t>(comment.size()));
    putBytes(comment.data(), comment.size());
  }
  out.push_back(1);  // framing bit
  return out;
}

bool OggRewriter::WritePage(const ogg_page &page) {
  if (write_(output_, page.header, static_cast<size_t>(page.header_len)) !=
          static_cast<size_t>(page.header_len) ||
      write_(output_, page.body, static_cast<size_t>(page.body_len)) !=
          static_cast<size_t>(page.body_len)) {
    error_ = "Error writing stream to output. Output stream may be corrupted or truncated.";
    return false;
  }
  return true;
}

// The next audio packet of the stream; false at its end (end-of-stream page
// taken in, a page of another stream held back, or the end of the input).
bool OggRewriter::NextPacket(ogg_packet *op) {
  // Buffered packets come out first. Only when none is left does an end-of-stream page already
  // taken in, or a held page of another stream, end the stream. A pageout result of 0 needs more
  // input, and -1 is a skipped gap.
  for (;;) {
    const int r = ogg_stream_packetout(&os_, op);
    if (r == 1) return true;
    if (r < 0) continue;  // a gap in the stream: take the next packet
    if (streamEnded_ || extraPage_) return false;
    ogg_page page;
    int p;
    while ((p = ogg_sync_pageout(&oy_, &page)) != 1) {
      if (p == 0 && !ReadMore()) return false;
    }
    if (ogg_page_serialno(&page) != serial_) {
      extra_ = page;  // stays valid until the sync state reads again
      extraPage_ = true;
      // Another stream before this one ended: interleaved, not chained.
      if (!streamEnded_) interleaved_ = true;
      return false;
    }
    // Set before pagein, so this page's packets still come out before the stream ends.
    if (ogg_page_eos(&page)) streamEnded_ = true;
    ogg_stream_pagein(&os_, &page);
  }
}

bool OggRewriter::Write(WriteFn write, void *output) {
  write_ = write;
  output_ = output;
  // Interleaved streams (Vorbis beside video or a second audio stream) would
  // lose the other stream's pages and end this one early: refuse them.
  static const char *const kInterleaved = "Interleaved Ogg streams cannot be rewritten.";
  if (interleaved_) {
    error_ = kInterleaved;
    return false;
  }
  ogg_stream_state so;
  ogg_stream_init(&so, static_cast<int>(serial_));
  struct StreamGuard {
    ogg_stream_state *s;
    ~StreamGuard() { ogg_stream_clear(s); }
  } guard{&so};

  std::vector<unsigned char> comment = CommentPacket();
  // The zeroed packets give granule position 0. Flushing puts the headers on pages of their own,
  // so audio starts on a fresh page.
  ogg_packet header[3] = {};
  header[0].packet = idPacket_.data();
  header[0].bytes = static_cast<long>(idPacket_.size());
  header[0].b_o_s = 1;
  header[1].packet = comment.data();
  header[1].bytes = static_cast<long>(comment.size());
  header[1].packetno = 1;
  header[2].packet = setupPacket_.data();
  header[2].bytes = static_cast<long>(setupPacket_.size());
  header[2].packetno = 2;
  for (ogg_packet &p : header) ogg_stream_packetin(&so, &p);
  ogg_page page;
  while (ogg_stream_flush(&so, &page))
    if (!WritePage(page)) return false;

  // Each packet with a known block size adds (size + previous size) / 4 samples, and the first
  // adds none: 256 then 2048 adds 576.
  ogg_int64_t granule = 0;
  bool needFlush = false, needOut = false;
  ogg_packet op;
  while (NextPacket(&op)) {
    const long block = vorbis_packet_blocksize(&vi_, &op);
    if (block > 0) {
      if (prevBlock_ > 0) granule += (block + prevBlock_) / 4;
      prevBlock_ = block;
    }
    // A flush or page-out decided for the previous packet happens before this packet goes in, so
    // that page ends with the previous packet.
    if (needFlush) {
      if (ogg_stream_flush(&so, &page) && !WritePage(page)) return false;
    } else if (needOut) {
      if (ogg_stream_pageout(&so, &page) && !WritePage(page)) return false;
    }
    needFlush = needOut = false;
    // Packets without a position get the running count. One with a position keeps it, and if it is
    // below the count, the count drops to it and the page is flushed with that packet last.
    if (op.granulepos == -1) {
      op.granulepos = granule;
      ogg_stream_packetin(&so, &op);
    } else {
      if (granule > op.granulepos) {
        granule = op.granulepos;
        needFlush = true;
      } else {
        needOut = true;
      }
      ogg_stream_packetin(&so, &op);
    }
  }
  // Another stream's page came before this one ended, so the output so far would be incomplete.
  if (interleaved_) {
    error_ = kInterleaved;
    return false;
  }
  // Makes libogg mark the last flushed page as the end of the stream.
  so.e_o_s = 1;
  while (ogg_stream_flush(&so, &page))
    if (!WritePage(page)) return false;
  if (extraPage_ && !WritePage(extra_)) return false;
  extraPage_ = false;

  // Further logical streams, page by page as they are.
  for (;;) {
    // A gap records a message but does not stop the copy; only exhausted input ends the loop.
    const int r = ogg_sync_pageout(&oy_, &page);
    if (r == 1) {
      if (!WritePage(page)) return false;
    } else if (r < 0) {
      error_ = "Corrupt or missing data, continuing...";
    } else if (!ReadMore()) {
      break;
    }
  }
  return endOfInput_;
}

// ---------------------------------------------------------------- files

namespace {

size_t ReadFile(void *context, void *buffer, size_t n) {
  return std::fread(buffer, 1, n, static_cast<FILE *>(context));
}

size_t WriteFile(void *context, const void *buffer, size_t n) {
  return std::fwrite(buffer, 1, n, static_cast<FILE *>(context));
}

}  // namespace

// Only the list is cleared, not the ID3v1 record. The result is 1 once the three headers were
// read, with or without comments.
int32_t ReadOggVorbis(const char *path) {
  ClearV2();
  if (!path) return 0;
  const fx::platform::UniqueFile in(std::fopen(path, "rb"));
  if (!in) return 0;
  OggRewriter rewriter(ReadFile, in.get());
  if (!rewriter.Open()) return 0;
  ReadComments(rewriter.CommentList());
  return 1;
}

int32_t WriteOggVorbis(const char *path) {
  // On any false return, RewriteBeside removes the temporary file and the original stays.
  return RewriteBeside(path, [](std::FILE *in, std::FILE *out) {
           OggRewriter rewriter(ReadFile, in);
           if (!rewriter.Open()) return false;
           SetComments(rewriter.CommentList());
           return rewriter.Write(WriteFile, out);
         })
             ? 1
             : 0;
}

}  // namespace fx::tagora
