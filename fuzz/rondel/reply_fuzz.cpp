// Raw HTTP replies of a CDDB server: framing and the sites, query and read
// parsers must handle any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view raw(reinterpret_cast<const char *>(data), size);
  for (bool closed : {false, true}) {
    fx::rondel::ReplyState state = fx::rondel::ReplyProgress(raw, closed);
    if (closed && state == fx::rondel::ReplyState::kIncomplete) std::abort();
  }
  std::string_view body = fx::rondel::ReplyBody(raw);
  if (body.empty()) body = raw;  // the parsers also get bodies directly
  if (auto sites = fx::rondel::ParseSitesReply(body)) {
    for (const auto &site : *sites)
      if (site.port == 0 || site.path.empty() || site.path[0] != '/') std::abort();
  }
  fx::rondel::ParseQueryReply(body);
  fx::rondel::ParseReadReply(body);
  return 0;
}
