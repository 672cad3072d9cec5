// Heap-string helpers: malloc'ed C strings so that ownership can cross
// library boundaries; and the text trimmer.
#include "ferrox/heapstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Copies exactly n bytes and appends a terminator, so text need not end within those n bytes;
// returns null when malloc fails.
char *DupN(const char *text, size_t n) {
  auto *copy = static_cast<char *>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

}  // namespace

extern "C" {

// Replaces *target with a heap copy of text and frees the old string; null text only frees and
// clears it. Returns the copied length, or 0 when allocation failed, in which case the target ends
// up null.
int32_t AssignString(const char *text, char **target) {
  if (target == nullptr) return 0;
  if (text == nullptr) {
    std::free(*target);
    *target = nullptr;
    return 0;
  }
  size_t n = std::strlen(text);
  char *copy = DupN(text, n);  // copy first: text may point into *target
  std::free(*target);
  *target = copy;
  return copy ? static_cast<int32_t>(n) : 0;
}

void AddStr(char **target, const char *text) {
  if (target == nullptr || text == nullptr) return;
  // An empty or missing target is replaced outright instead of being concatenated.
  if (*target == nullptr || **target == '\0') {
    AssignString(text, target);
    return;
  }
  size_t a = std::strlen(*target), b = std::strlen(text);
  auto *grown = static_cast<char *>(std::malloc(a + b + 1));
  if (grown == nullptr) return;
  std::memcpy(grown, *target, a);
  std::memcpy(grown + a, text, b + 1);
  std::free(*target);
  *target = grown;
}

// Strips only space characters from both ends, in place; an all-space string is freed and *target
// set to null. Example: "  ab " becomes "ab" and returns 2.
int32_t GetTrim(char **target) {
  if (target == nullptr || *target == nullptr) return 0;
  char *s = *target;
  size_t n = std::strlen(s);
  size_t begin = 0;
  while (begin < n && s[begin] == ' ') ++begin;
  size_t end = n;
  while (end > begin && s[end - 1] == ' ') --end;
  if (end == begin) {
    std::free(s);
    *target = nullptr;
    return 0;
  }
  std::memmove(s, s + begin, end - begin);
  s[end - begin] = '\0';
  return static_cast<int32_t>(end - begin);
}

char *AddSlash(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  // Empty input or input ending in a slash is copied unchanged; "dir" becomes "dir/".
  if (n == 0 || text[n - 1] == '/') return DupN(text, n);
  auto *copy = static_cast<char *>(std::malloc(n + 2));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '/';
  copy[n + 1] = '\0';
  return copy;
}

int32_t FindStr(const char *text, const char *needle) {
  if (text == nullptr || needle == nullptr || *needle == '\0') return 0;
  const char *hit = std::strstr(text, needle);
  // The position is 1-based so that 0 can mean no match: "abc" searched for "bc" gives 2. An empty
  // needle also gives 0.
  return hit ? static_cast<int32_t>(hit - text) + 1 : 0;
}

void FreeStr(char **target) {
  if (target == nullptr) return;
  std::free(*target);
  *target = nullptr;
}

}  // extern "C"

namespace fx::platform {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  // The result is a view into text's own buffer, so it lives only as long as text does; empty or
  // all-blank input gives an empty view, and "\t a b\r\n" gives "a b".
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace fx::platform
