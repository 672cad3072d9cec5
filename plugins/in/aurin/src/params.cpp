// The decoder parameter text: tokens "key:value" separated by spaces,
// standard-mode keys (A C D E F L M S V W X, any case) and, after "e:2", the
// matrix-mode tokens L:n:value, R:n:value, D:n:value, S:n:value and A:c. The
// gain keys r b h n (dynamic range and dialogue level) hold in both modes; in
// matrix mode they are written in lower case (R is the matrix's right row).
// The track of a container, t:N or t:LANG, may stand in either part too.
#include "params.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "ferrox/numbers.h"

namespace fx::aurin {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Value after "n:" of a matrix token ("1:0,5" -> "0.5"); empty when absent.
std::string MatrixValue(const std::string &token) {
  // The search starts at index 2, past the key and its separator, so it finds the colon that ends
  // the index: "L:1:0,5" gives colon 3 and value "0,5", and only that first comma is turned into a
  // dot.
  const size_t colon = token.find(':', 2);
  if (colon == std::string::npos) return {};
  std::string value = token.substr(colon + 1);
  const size_t comma = value.find(',');
  if (comma != std::string::npos) value[comma] = '.';
  return value;
}

// Integers in parameter texts may have blanks before them.
int32_t LeadingInt(std::string_view text) {
  return platform::LeadingInt(text, platform::LeadingBlanks::kSkip);
}

// std::abs of the most negative int32 would overflow, so that one value is mapped to the largest
// positive one instead.
int32_t AbsInt(int32_t v) {
  return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(v);
}

// A gain key's value into `d`: 1 when set, 0 for a value out of its range,
// -1 when `key` is no gain key.
int SetGainKey(char key, const char *value, DecoderParams &d) {
  // The value is read for every key, gain key or not, so the -1 result costs one wasted parse but
  // no state change.
  const int32_t v = LeadingInt(value);
  switch (key) {
    case 'r':
    case 'b':
      // Out-of-range values such as "r:101" or "b:-1" leave the field untouched and make Set
      // reject the whole text.
      if (v < 0 || v > 100) return 0;
      (key == 'r' ? d.cutPercent : d.boostPercent) = v;
      return 1;
    case 'h':
      d.heavy = v != 0 ? 1 : 0;
      return 1;
    case 'n':
      if (v < -31 || v > 0) return 0;
      d.dialogueTarget = v;
      return 1;
    default:
      // -1 tells Set to go on and treat the token as a standard or matrix key.
      return -1;
  }
}

std::string GainText(const DecoderParams &d) {
  return "r:" + std::to_string(d.cutPercent) + " b:" + std::to_string(d.boostPercent) +
         " h:" + std::to_string(d.heavy) + " n:" + std::to_string(d.dialogueTarget);
}

void AppendFixed(std::string &out, float value) {
  // 400 bytes holds any finite float written in fixed notation with six decimals (up to 39 integer
  // digits); on a conversion error nothing is appended.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                               std::chars_format::fixed, 6);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

}  // namespace

float ParseFloat(const char *text) {
  const char *p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '+') {
    ++p;
    // from_chars takes no leading '+', so one is skipped here; "+-" would then pass as a negative
    // number and is turned into 0 instead.
    if (*p == '-') return 0.0f;
  }
  double v = 0.0;
  // Parsing stops at the first character that cannot continue the number, so trailing text is
  // ignored; no digits or an out-of-range value gives 0.
  const auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
  if (r.ec != std::errc()) return 0.0f;
  return static_cast<float>(v);
}

int32_t ScaledReport(float value, double scale) {
  const double v = static_cast<double>(value) * scale;
  // Infinities saturate to the int32 limits; NaN fails both comparisons and reports 0.
  if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<int32_t>::max()
                                      : (v < 0 ? std::numeric_limits<int32_t>::min() : 0);
  const double whole = std::nearbyint(v);
  // 0.7071f x 10000 is about 7070.9997, within 1e-6 of 7071 relative to its size, so it reports
  // 7071 rather than the truncated 7070.
  double r = std::fabs(v - whole) <= std::fabs(v) * 1e-6 ? whole : std::trunc(v);
  if (r > std::numeric_limits<int32_t>::max()) r = std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) r = std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

int32_t ParamStore::Set(const char *text) {
  // Over-long texts are refused before anything changes.
  if (text != nullptr && std::strlen(text) > kMaxParamText) return 0;
  std::lock_guard<std::mutex> lock(mutex);
  // Every accepted call starts in standard mode; only an "e:2" token in this same text turns
  // matrix mode back on, and a null text just clears it.
  matrixMode.store(0);
  if (text == nullptr) return 1;

  const size_t n = std::strlen(text);
  bool inMatrix = false;
  MatrixParams fresh{};
  size_t p = 0;
  for (;;) {
    while (p < n && text[p] == ' ') ++p;
    if (p >= n) break;
    size_t e = p;
    while (e < n && text[e] != ' ') ++e;
    std::string token(text + p, e - p);
    p = e;
    // A token opening with a double quote runs on to the next quote: "t:Eng Dub" is first read as
    // "t:Eng, then gets " Dub" appended, and p jumps past the closing quote.
    if (token[0] == '"') {
      const bool closed = token.size() >= 2 && token.back() == '"';
      token.erase(0, 1);
      if (closed) {
        token.pop_back();
      } else if (p < n) {
        // The quoted text goes on up to the next double quote.
        const size_t start = p + 1;
        size_t q = start;
        while (q < n && text[q] != '"') ++q;
        token += ' ';
        token.append(text + start, q - start);
        p = q < n ? q + 1 : n;
      }
    }
    // Tokens are checked one at a time, so a bad token returns 0 after earlier ones have already
    // changed parsed, the track or the mode; only the matrix block waits for the end.
    if (token.size() < 3) return 0;
    // The character at index 1 is taken as the separator without being checked.
    const char *value = token.c_str() + 2;

    // A track token is read in either mode and in either case.
    if (token[0] == 't' || token[0] == 'T') {
      source::TrackChoice choice;
      if (!source::ParseTrackChoice(value, &choice)) return 0;
      track = choice;
      trackText = value;
      continue;
    }
    // Matrix tokens keep their case so that upper-case R is a matrix row and lower-case r stays
    // the cut gain.
    const char key =
        inMatrix ? token[0] : static_cast<char>(std::tolower(static_cast<unsigned char>(token[0])));
    const int gain = SetGainKey(key, value, parsed);
    if (gain == 0) return 0;
    if (gain == 1) {
      gainChanged.store(1);
      continue;
    }

    if (inMatrix) {
      // The index is the leading integer of the value, e.g. 1 from "1:0,5".
      const int32_t index = LeadingInt(value);
      switch (token[0]) {
        case 'L':
        case 'R': {
          float *row = token[0] == 'L' ? fresh.L : fresh.R;
          // Indices outside 1..6 are ignored without failing the text.
          if (index >= 1 && index <= 6) row[index - 1] = ParseFloat(MatrixValue(token).c_str());
          break;
        }
        case 'D':
          if (index >= 1 && index <= 3) fresh.D[index - 1] = AbsInt(LeadingInt(MatrixValue(token)));
          break;
        case 'S':
          if (index >= 1 && index <= 2) fresh.S[index - 1] = AbsInt(LeadingInt(MatrixValue(token)));
          break;
        case 'A':
          // Any value beginning with '1' turns the limiter on; anything else turns it off.
          fresh.A = value[0] == '1' ? 1 : 0;
          break;
        default:
          return 0;
      }
      continue;
    }

    const int32_t v = LeadingInt(value);
    switch (token[0]) {
      // "a:150" gives 1.5; division in double before narrowing to float.
      case 'a': case 'A': parsed.gain = static_cast<float>(v / 100.0); break;
      case 'c': case 'C': parsed.centreLevel = static_cast<float>(v / 10000.0); break;
      case 'd': case 'D': parsed.surroundDelayMs = v; break;
      case 'e': case 'E':
        // After "e:2" every later token is read as a matrix token, so a later "e:" token hits the
        // matrix default and fails the text.
        if (v == 2) {
          matrixMode.store(1);
          inMatrix = true;
        } else {
          matrixMode.store(0);
        }
        break;
      case 'f': case 'F': parsed.frontLevel = static_cast<float>(v / 10000.0); break;
      case 'l': case 'L': parsed.lfe = v != 0 ? 1 : 0; break;
      case 'm': case 'M': parsed.matrix = v != 0 ? 1 : 0; break;
      case 's': case 'S': parsed.surroundLevel = static_cast<float>(v / 10000.0); break;
      case 'v': case 'V': streamIndex = v; break;
      case 'w': case 'W': parsed.swap = v != 0 ? 1 : 0; break;
      case 'x': case 'X': parsed.crossLevel = static_cast<float>(v / 100.0); break;
      default: return 0;
    }
  }
  // The fresh block starts zeroed, so matrix entries not named in this text become 0, and rebuild
  // tells the decode thread to rebuild its lines.
  if (inMatrix) {
    matrix = fresh;
    rebuild.store(1);
  }
  return 1;
}

void ParamStore::Reset() {
  std::lock_guard<std::mutex> lock(mutex);
  parsed = DecoderParams{};
  // Raised so the decode thread takes up the default gain keys as well.
  gainChanged.store(1);
}

bool ParamStore::Track(source::TrackChoice *choice) {
  std::lock_guard<std::mutex> lock(mutex);
  if (trackText.empty()) return false;
  if (choice != nullptr) *choice = track;
  return true;
}

void ParamStore::ClearTrack() {
  std::lock_guard<std::mutex> lock(mutex);
  trackText.clear();
  track = source::TrackChoice{};
}

DecoderParams ParamStore::Parsed() {
  std::lock_guard<std::mutex> lock(mutex);
  return parsed;
}

void ParamStore::Get(char *out) {
  if (out == nullptr) return;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (matrixMode.load() != 0) {
      text = "e:2";
      for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 6; ++i) {
          text += side == 0 ? " L:" : " R:";
          text += std::to_string(i + 1);
          text += ':';
          AppendFixed(text, side == 0 ? matrix.L[i] : matrix.R[i]);
        }
      for (int i = 0; i < 3; ++i) text += " D:" + std::to_string(i + 1) + ":" + std::to_string(matrix.D[i]);
      for (int i = 0; i < 2; ++i) text += " S:" + std::to_string(i + 1) + ":" + std::to_string(matrix.S[i]);
      text += matrix.A != 0 ? " A:1" : " A:0";
      text += ' ';
      // Gain keys follow the matrix tokens in lower case, the form Set reads in matrix mode.
      text += GainText(parsed);
    } else {
      const DecoderParams &d = parsed;
      text = "m:" + std::to_string(d.matrix) + " l:" + std::to_string(d.lfe) +
             " w:" + std::to_string(d.swap) + " a:" + std::to_string(ScaledReport(d.gain, 100)) +
             " f:" + std::to_string(ScaledReport(d.frontLevel, 10000)) +
             " s:" + std::to_string(ScaledReport(d.surroundLevel, 10000)) +
             " c:" + std::to_string(ScaledReport(d.centreLevel, 10000)) +
             " d:" + std::to_string(d.surroundDelayMs) +
             " x:" + std::to_string(ScaledReport(d.crossLevel, 100)) +
             " v:" + std::to_string(streamIndex) + ' ' + GainText(d);
    }
    // The track choice is reported in either mode, as the parser accepts it in either.
    if (!trackText.empty()) text += " t:" + trackText;
  }
  // The caller's buffer holds 256 bytes; a longer report is cut there.
  const size_t len = text.size() < kParamBuffer - 1 ? text.size() : kParamBuffer - 1;
  std::memcpy(out, text.data(), len);
  out[len] = '\0';
}

}  // namespace fx::aurin
