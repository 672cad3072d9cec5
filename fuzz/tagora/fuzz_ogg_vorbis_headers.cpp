// Ogg Vorbis streams: read the header packets and comments, then rewrite the
// whole stream into a sink.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "oggrewrite.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

size_t Read(void *context, void *buffer, size_t n) {
  auto *in = static_cast<Input *>(context);
  const size_t take = n < in->size - in->pos ? n : in->size - in->pos;
  std::memcpy(buffer, in->data + in->pos, take);
  in->pos += take;
  return take;
}

size_t Write(void *context, const void *, size_t n) {
  *static_cast<size_t *>(context) += n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size, 0};
  fx::tagora::OggRewriter rewriter(Read, &in);
  if (!rewriter.Open()) return 0;
  vorbis_comment_query(rewriter.Comments(), "TITLE", 0);
  rewriter.CommentList().push_back("TITLE=x");
  size_t written = 0;
  rewriter.Write(Write, &written);
  return 0;
}
