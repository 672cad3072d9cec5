// Rewrites the comment header of an Ogg Vorbis stream: the identification and
// setup header packets are kept, the comment packet is built anew and the
// audio packets of the stream are copied page by page with their granule
// positions; further logical streams are copied unchanged.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstddef>
#include <string>
#include <vector>

namespace fx::tagora {

class OggRewriter {
 public:
  // read: fills up to n bytes, returns the count (0 at the end or on error).
  using ReadFn = size_t (*)(void *context, void *buffer, size_t n);
  // write: returns the count written; a short count is an error.
  using WriteFn = size_t (*)(void *context, const void *buffer, size_t n);

  OggRewriter(ReadFn read, void *input);
  ~OggRewriter();
  OggRewriter(const OggRewriter &) = delete;
  OggRewriter &operator=(const OggRewriter &) = delete;

  // Reads the three Vorbis header packets; false with LastError() on failure.
  bool Open();
  // The comments of the stream as libvorbis parsed them (after Open).
  vorbis_comment *Comments() { return &vc_; }
  // The comments the rewrite writes ("NAME=value" each, bytes as stored):
  // the stream's own after Open, to be changed before Write.
  std::vector<std::string> &CommentList() { return comments_; }
  const std::string &Vendor() const { return vendor_; }
  // Writes the whole stream with the current comments; true on success.
  bool Write(WriteFn write, void *output);
  const std::string &LastError() const { return error_; }

 private:
  bool ReadMore();
  bool NextPacket(ogg_packet *op);
  bool WritePage(const ogg_page &page);
  std::vector<unsigned char> CommentPacket() const;

  ReadFn read_;
  void *input_;
  WriteFn write_ = nullptr;
  void *output_ = nullptr;
  ogg_sync_state oy_;
  ogg_stream_state os_;
  bool streamInit_ = false;
  vorbis_info vi_;
  vorbis_comment vc_;
  long serial_ = 0;
  std::vector<unsigned char> idPacket_;
  std::vector<unsigned char> setupPacket_;
  std::string vendor_;
  std::vector<std::string> comments_;
  long prevBlock_ = 0;
  bool endOfInput_ = false;
  bool streamEnded_ = false;
  bool extraPage_ = false;
  bool interleaved_ = false;
  ogg_page extra_{};
  std::string error_;
};

}  // namespace fx::tagora
