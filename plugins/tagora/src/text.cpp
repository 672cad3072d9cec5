/*
 * Converts between in-memory UTF-8 and ISO-8859-1 and repairs arbitrary byte strings into valid
 * UTF-8. DecodeOne checks one UTF-8 sequence, and ForEachChar walks a string with it, treating any
 * byte that fails as one ISO-8859-1 code point. The public converters then either re-encode those
 * code points with AppendUtf8 or narrow each one to a single byte.
 */
#include "text.h"

#include <cstdint>

namespace fx::tagora {
namespace {

// Picks a 1 to 4 byte form by code point range. For example, 0xE9 is below 0x800, so it becomes
// 0xC3 0xA9. Inputs come only from DecodeOne (at most 0x10FFFF) or single bytes.
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one valid UTF-8 sequence at text[i]; returns its length, or 0 when
// the bytes there are not a valid (shortest-form, non-surrogate) sequence.
size_t DecodeOne(std::string_view text, size_t i, char32_t &c) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
  const uint8_t lead = b(0);
  size_t len;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so b(k) never reads past the
  // view.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(k) & 0x3F);
  }
  // Rejects overlong forms, code points above 0x10FFFF and surrogates. For example, E0 80 80
  // decodes to 0, which is below 0x800, and F4 90 80 80 decodes to 0x110000.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

// Calls fn(code point) for each character of text, taking stray bytes as
// ISO-8859-1 characters.
template <typename Fn>
void ForEachChar(std::string_view text, Fn fn) {
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = DecodeOne(text, i, c);
    // Only the failing lead byte is consumed, so the next byte is tried as the start of a new
    // sequence.
    if (n == 0) {
      c = static_cast<uint8_t>(text[i]);
      n = 1;
    }
    fn(c);
    i += n;
  }
}

}  // namespace

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachChar(text, [&](char32_t c) { AppendUtf8(out, c); });
  return out;
}

bool FitsLatin1(std::string_view utf8) {
  bool fits = true;
  ForEachChar(utf8, [&](char32_t c) { fits = fits && c < 0x100; });
  return fits;
}

std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Code points of 0x100 and above become '?', so the output has exactly one byte per character.
  ForEachChar(utf8, [&](char32_t c) { out += c < 0x100 ? static_cast<char>(c) : '?'; });
  return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) AppendUtf8(out, static_cast<uint8_t>(ch));
  return out;
}

std::string TrimSpaces(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  // Empty or all-space text gives an empty string. Only ' ' is trimmed, not tabs.
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace fx::tagora
