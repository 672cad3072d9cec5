// CDDB replies over HTTP.
#include "reply.h"

#include "text.h"

namespace fx::rondel {

namespace {

// The body starts after the blank line that ends the HTTP headers, and a multi-line body ends with
// a line holding only a dot.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kTerminator = "\r\n.\r\n";

// A multi-line reply has 1 as the tens digit of its status: 210 gives (210 / 10) % 10 = 1, while
// 200 and 202 give 0. A status of -1 counts as one line.
bool MultiLine(int32_t status) { return status >= 0 && (status / 10) % 10 == 1; }

// The lines after the status line up to the terminating "." line.
std::vector<std::string_view> DataLines(std::string_view body) {
  std::vector<std::string_view> lines = SplitLines(body);
  std::vector<std::string_view> data;
  for (size_t i = 1; i < lines.size() && lines[i] != "."; ++i) data.push_back(lines[i]);
  return data;
}

// The text after the field `field` of `text` (a view into it).
std::string_view Rest(std::string_view text, std::string_view field) {
  // Works only when `field` is a view into `text`, because its offset is found by pointer
  // difference. For "rock 0a0b0c0d Some Title" with field "0a0b0c0d", the result is " Some Title",
  // leading space kept.
  return text.substr(size_t(field.data() - text.data()) + field.size());
}

std::optional<QueryMatch> MatchOf(std::string_view text) {
  std::vector<std::string_view> f = Fields(text);
  // A match needs a plain-word category and a hex id of at most 8 digits. Everything after the id,
  // trimmed, is the title, which is empty when nothing follows.
  if (f.size() < 2 || !IsCategoryWord(f[0])) return std::nullopt;
  auto id = ParseHex32(f[1]);
  if (!id) return std::nullopt;
  QueryMatch m{std::string(f[0]), *id, {}};
  m.title = std::string(Trim(Rest(text, f[1])));
  return m;
}

}  // namespace

bool IsCategoryWord(std::string_view text) {
  if (text.empty() || text.size() > kMaxCategoryWord) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string_view ReplyBody(std::string_view raw) {
  size_t header = raw.find(kHeaderEnd);
  // With no header end yet the body is empty, and ReplyStatus reads an empty body as -1.
  if (header == std::string_view::npos) return {};
  std::string_view body = raw.substr(header + kHeaderEnd.size());
  size_t end = body.find(kTerminator);
  // The cut keeps the terminator itself, so DataLines still finds the "." line.
  return end == std::string_view::npos ? body : body.substr(0, end + kTerminator.size());
}

ReplyState ReplyProgress(std::string_view raw, bool closed) {
  size_t header = raw.find(kHeaderEnd);
  if (header == std::string_view::npos)
    return closed ? ReplyState::kBroken : ReplyState::kIncomplete;
  std::string_view body = raw.substr(header + kHeaderEnd.size());
  // A terminator anywhere in the body ends any reply, multi-line or not.
  if (body.find(kTerminator) != std::string_view::npos) return ReplyState::kComplete;
  // A reply of one line is whole once its line is.
  if (body.size() >= 3 && !MultiLine(ReplyStatus(body)) &&
      body.find("\r\n") != std::string_view::npos)
    return ReplyState::kComplete;
  // Without a whole body, a closed connection means the reply was cut short, and an open one means
  // more may come.
  return closed ? ReplyState::kBroken : ReplyState::kIncomplete;
}

int32_t ReplyStatus(std::string_view body) {
  // ParseDecimal takes no sign or blanks, so "-12" gives -1. The size check makes a body of only
  // "20" give -1 instead of 20.
  auto n = ParseDecimal(body.substr(0, 3));
  return n && body.size() >= 3 ? int32_t(*n) : -1;
}

std::optional<std::vector<SiteEntry>> ParseSitesReply(std::string_view body) {
  int32_t status = ReplyStatus(body);
  // Only 210-219 list sites. A line is kept only with at least four fields, protocol "http" in any
  // case, a port from 1 to 65535 and a path starting with '/'. Other lines are skipped, not
  // failed.
  if (status < 210 || status > 219) return std::nullopt;
  std::vector<SiteEntry> sites;
  for (std::string_view line : DataLines(body)) {
    std::vector<std::string_view> f = Fields(line);
    if (f.size() < 4 || !EqualsNoCase(f[1], "http")) continue;
    auto port = ParseDecimal(f[2]);
    if (!port || *port < 1 || *port > 65535 || f[3].empty() || f[3][0] != '/') continue;
    SiteEntry site{std::string(f[0]), std::string(f[1]), uint16_t(*port), std::string(f[3]), {}};
    if (f.size() > 4) site.rest = std::string(Trim(Rest(line, f[3])));
    sites.push_back(std::move(site));
  }
  return sites;
}

std::optional<std::vector<QueryMatch>> ParseQueryReply(std::string_view body) {
  int32_t status = ReplyStatus(body);
  std::vector<QueryMatch> matches;
  // 202 gives an empty list rather than nullopt, so callers can tell "no match" from an unusable
  // reply.
  if (status == 202) return matches;
  if (status == 200) {
    // For 200 the match sits on the status line after the three-digit code. If it does not parse,
    // the result is an empty list.
    std::string_view first = SplitLines(body).front();
    if (auto m = MatchOf(first.substr(3))) matches.push_back(std::move(*m));
    return matches;
  }
  if (status < 210 || status > 219) return std::nullopt;
  for (std::string_view line : DataLines(body)) {
    if (auto m = MatchOf(line)) matches.push_back(std::move(*m));
  }
  return matches;
}

std::optional<DiscRecord> ParseReadReply(std::string_view body) {
  int32_t status = ReplyStatus(body);
  if (status < 210 || status > 219) return std::nullopt;
  // The xmcd text starts after the status line, and a status line with nothing after it fails.
  size_t nl = body.find('\n');
  if (nl == std::string_view::npos || nl + 1 >= body.size()) return std::nullopt;
  std::string_view text = body.substr(nl + 1);
  size_t end = text.find(kTerminator.substr(2));  // ".\r\n" at a line start
  // The terminator counts only at a line start (offset 0 or right after '\n'), so a value line
  // ending in a dot, such as "TTITLE0=Vol.", does not cut the record.
  while (end != std::string_view::npos && end != 0 && text[end - 1] != '\n')
    end = text.find(kTerminator.substr(2), end + 1);
  // Without a terminator the whole rest is parsed.
  if (end != std::string_view::npos) text = text.substr(0, end);
  return ParseXmcd(text);
}

}  // namespace fx::rondel
