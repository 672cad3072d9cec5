// CDDB replies: where an HTTP reply ends, and what its body says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmcd.h"

namespace fx::rondel {

enum class ReplyState {
  kIncomplete,  // more data is needed
  kComplete,    // the body is whole
  kBroken       // the connection ended before the body was whole
};

// Decides whether the raw HTTP reply received so far is whole. `closed` tells
// that the peer has closed the connection. A multi-line reply (status x1x)
// ends with "\r\n.\r\n"; any other reply is its status line.
ReplyState ReplyProgress(std::string_view raw, bool closed);

// The body of a raw HTTP reply: the text after the first "\r\n\r\n", cut
// after the "\r\n.\r\n" terminator when there is one.
std::string_view ReplyBody(std::string_view raw);

// The status code: the first three characters of the body as a decimal
// number, or -1.
int32_t ReplyStatus(std::string_view body);

struct SiteEntry {
  std::string host;
  std::string protocol;
  uint16_t port = 0;
  std::string path;
  std::string rest;  // latitude, longitude and description
};

// A category as a request may carry it: a plain word of letters (rock,
// newage, soundtrack), at most kMaxCategoryWord of them.
constexpr size_t kMaxCategoryWord = 32;
bool IsCategoryWord(std::string_view text);

struct QueryMatch {
  std::string category;
  uint32_t disc_id = 0;
  std::string title;
};

// A "sites" reply (210-219): its http sites; nullopt for any other code.
std::optional<std::vector<SiteEntry>> ParseSitesReply(std::string_view body);
// A "cddb query" reply: 200 one match, 210-219 one per line, 202 none;
// nullopt for any other code. A match whose category is not a plain word
// (IsCategoryWord) is dropped: the category goes into the next request.
std::optional<std::vector<QueryMatch>> ParseQueryReply(std::string_view body);
// A "cddb read" reply (210-219) with its xmcd record; nullopt otherwise.
std::optional<DiscRecord> ParseReadReply(std::string_view body);

}  // namespace fx::rondel
