/*
 * Keeps one process-wide tag set: an ID3v1-style record of fixed byte slots, and an ordered list
 * of items, each a field number with optional text. AddSetTag stores into either part, GetTagText
 * reads back, and CopyIDTag converts one part into the other. ParseTagString reads text such as
 * idv2: TITL="..." idv1: ... through Tokenize, and BuildTagString writes that form from both
 * parts. Trace calls the host hooks given to SetHostSlots around the main entry points.
 */
#include "tagset.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ferrox/heapstr.h"
#include "ferrox/id3genre.h"
#include "ferrox/numbers.h"
#include "text.h"

namespace fx::tagora {
namespace {

// Indexed by field number; fields coded "XXXX" are left out of BuildTagString.
const char *const kCodes[kFieldCount] = {"TITL", "ALBM", "AUTH", "ORIG", "YEAR", "GENR", "COMT",
                                         "ENCD", "TRCK", "URLC", "XXXX", "MCDI", "XXXX"};

HostSlots g_host{::AssignString, ::AddStr, nullptr, nullptr};

constexpr const char *kMain = "tagora:id3main";
constexpr const char *kAll = "tagora:all_func";

// A value counts when some byte is above 32 (a space).
bool HasValue(const char *value) {
  if (!value) return false;
  for (const char *p = value; *p; ++p)
    if (static_cast<uint8_t>(*p) > 32) return true;
  return false;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reuses the last item of the field, else appends one, so setting a field again overwrites rather
// than adds.
TagItem &ItemFor(int32_t field) {
  auto &items = Tags().items;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->field == field) return *it;
  items.push_back(TagItem{field, std::nullopt});
  return items.back();
}

// Stores one field into the ID3v1 record with the rules of AddSetTag.
void StoreV1(const char *value, int32_t field) {
  uint8_t *v1 = Tags().v1;
  const bool has = HasValue(value);
  switch (field) {
    case kTitle:
    case kAlbum:
    case kArtist:
    case kYear:
    case kComment: {
      V1Slot slot = V1SlotOf(field);
      // Cleared first so a shorter value leaves none of the old bytes. The Latin-1 text is cut at
      // the slot length, so a 40-byte title keeps 30.
      std::memset(v1 + slot.offset, 0, slot.length);
      // A comment replaces a 29th comment character that a read left in 125.
      if (field == kComment) v1[125] = 0;
      if (has) {
        std::string latin = Utf8ToLatin1(value);
        std::memcpy(v1 + slot.offset, latin.data(),
                    std::min<size_t>(latin.size(), static_cast<size_t>(slot.length)));
      }
      break;
    }
    case kGenre:
      v1[127] = static_cast<uint8_t>(has ? GenreNumber(value) : FX_ID3_GENRE_NONE);
      break;
    case kTrack: {
      int64_t n = has ? fx::platform::LeadingInt(value, fx::platform::LeadingBlanks::kSkip) : 0;
      if (n >= 1 && n <= 98) {
        v1[126] = static_cast<uint8_t>(n);
        v1[125] = 0;  // the track number needs the v1.1 layout
      } else {
        v1[126] = 0;
        return;  // a track that stored 0 does not make the record a tag
      }
      break;
    }
    default:
      return;
  }
  // The marker is written last; HasTag(1) looks for its first byte.
  std::memcpy(v1, "TAG", 3);
}

}  // namespace

TagSet &Tags() {
  // Built once on first use, with the genre byte set to the no-genre value so an empty record has
  // no genre.
  static TagSet tags = [] {
    TagSet t;
    t.v1[127] = FX_ID3_GENRE_NONE;
    return t;
  }();
  return tags;
}

void SetHostSlots(const HostSlots &slots) {
  // Null slots fall back to the defaults. Trace hooks are taken as given, and null ones turn
  // tracing off.
  g_host.AssignString = slots.AssignString ? slots.AssignString : ::AssignString;
  g_host.AddStr = slots.AddStr ? slots.AddStr : ::AddStr;
  g_host.TraceEnter = slots.TraceEnter;
  g_host.TraceLeave = slots.TraceLeave;
}

// Enter runs on construction and leave on destruction, so every return of a traced function is
// matched.
Trace::Trace(const char *module, const char *function) {
  if (g_host.TraceEnter) g_host.TraceEnter(module, function);
}
Trace::~Trace() {
  if (g_host.TraceLeave) g_host.TraceLeave();
}

int32_t FindTagName(std::string_view code) {
  Trace trace(kMain, "FindTagName");
  const std::string up = Upper(code);
  for (int32_t i = 0; i <= kMusicCdId; ++i)
    if (up == kCodes[i]) return i;
  return kNoField;
}

int32_t GenreNumber(const char *text) {
  if (!text) return FX_ID3_GENRE_NONE;
  // The first run of digits anywhere wins, reduced modulo 256 at each step: "(17)Rock" gives 17
  // and "300" gives 44. Without digits, the text must equal a genre name, ignoring case.
  for (const char *p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      int32_t n = 0;
      for (; *p >= '0' && *p <= '9'; ++p) n = (n * 10 + (*p - '0')) % 256;
      return n;
    }
  }
  const std::string lower = Lower(text);
  for (int32_t i = 0; i < FX_ID3_GENRE_NAMED; ++i)
    if (lower == Lower(FxId3GenreName(i))) return i;
  return FX_ID3_GENRE_NONE;
}

const char *GenreName(int32_t number) { return FxId3GenreName(number); }

int32_t GetTagEngine(const char *path) {
  Trace trace(kAll, "GetTagEngine");
  if (!path) return kKindNone;
  // The kind comes from the uppercased text after the last dot of the trimmed path; a name ending
  // in a dot has none.
  const std::string trimmed = TrimSpaces(path);
  if (trimmed.size() < 2) return kKindNone;
  const size_t dot = trimmed.rfind('.');
  if (dot == std::string::npos || dot + 1 == trimmed.size() || dot == 1) return kKindNone;
  const std::string ext = Upper(std::string_view(trimmed).substr(dot + 1));
  static const struct {
    const char *ext;
    int32_t kind;
  } kRows[] = {{"MPG", kKindMpeg}, {"MP1", kKindMpeg}, {"MP2", kKindMpeg}, {"MP3", kKindMpeg},
               {"WMA", kKindWma},  {"WAV", kKindWav},  {"OGG", kKindOgg},  {"CDA", kKindCdTrack},
               {"FLAC", kKindFlac}, {"OPUS", kKindOpus}};
  int32_t kind = kKindNone;
  for (const auto &row : kRows)
    if (ext == row.ext) kind = row.kind;
  return kind;
}

// Byte offsets and lengths in the record. Other fields get length 0, which V1SlotText reads as
// empty.
V1Slot V1SlotOf(int32_t field) {
  switch (field) {
    case kTitle: return {3, 30};
    case kArtist: return {33, 30};
    case kAlbum: return {63, 30};
    case kYear: return {93, 4};
    case kComment: return {97, 28};
    default: return {0, 0};
  }
}

std::string V1SlotText(const uint8_t *v1, int32_t field) {
  V1Slot slot = V1SlotOf(field);
  if (slot.length == 0) return {};
  const char *p = reinterpret_cast<const char *>(v1 + slot.offset);
  size_t n = strnlen(p, slot.length);
  std::string latin(p, n);
  // A comment that fills its slot may go on in byte 125 (ID3v1.0 layout).
  if (field == kComment && n == static_cast<size_t>(slot.length) && v1[125] != 0)
    latin += static_cast<char>(v1[125]);
  return Latin1ToUtf8(latin);
}

void ClearV1() {
  Trace trace(kAll, "ClearV1");
  TagSet &t = Tags();
  std::memset(t.v1, 0, sizeof t.v1);
  // The no-genre value is stored rather than 0, since 0 is a genre number.
  t.v1[127] = FX_ID3_GENRE_NONE;
  t.v1Present = false;
}

void ClearV2() {
  Trace trace(kAll, "ClearV2");
  TagSet &t = Tags();
  t.items.clear();
  t.listChanged = false;
  t.merge = false;
  t.named = 0;
}

void ClearTags() {
  ClearV1();
  ClearV2();
}

void AddSetTag(const char *value, int32_t field, int32_t toV1) {
  Trace trace(kMain, "AddSetTag");
  if (field < 0 || field >= kFieldCount) return;
  TagSet &t = Tags();
  if (toV1) {
    t.v1Present = true;
    StoreV1(value, field);
    return;
  }
  // The item is cleared before the value is checked. A blank value therefore leaves an item
  // without text, which still makes HasTag(0) true and marks the list changed.
  t.listChanged = true;
  TagItem &item = ItemFor(field);
  item.text.reset();
  if (!HasValue(value)) return;
  // A genre is stored as its table name: "(17)Rock" stores the name of 17, and text naming no
  // genre leaves no text.
  if (field == kGenre) {
    const int32_t n = GenreNumber(value);
    if (n != FX_ID3_GENRE_NONE) item.text = GenreName(n);
  } else {
    item.text = SanitizeUtf8(value);
  }
}

const TagItem *LastItem(int32_t field) {
  const auto &items = Tags().items;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->field == field) return &*it;
  return nullptr;
}

std::optional<std::string> GetTagText(int32_t field, int32_t fromV1) {
  Trace trace(kMain, "GetTag");
  const TagSet &t = Tags();
  if (fromV1) {
    switch (field) {
      case kTitle:
      case kAlbum:
      case kArtist:
      case kYear:
      case kComment:
        if (t.v1[V1SlotOf(field).offset] == 0) return std::nullopt;
        return V1SlotText(t.v1, field);
      case kGenre:
        if (t.v1[127] == FX_ID3_GENRE_NONE) return std::nullopt;
        return std::string(GenreName(t.v1[127]));
      case kTrack:
        if (t.v1[126] < 1 || t.v1[126] > 127) return std::nullopt;
        return std::to_string(t.v1[126]);
      default:
        return std::nullopt;
    }
  }
  const TagItem *item = LastItem(field);
  if (!item || !item->text) return std::nullopt;
  if (field == kGenre) {
    // Items hold table names; a text that names no genre is returned as it is.
    const int32_t n = GenreNumber(item->text->c_str());
    if (n != FX_ID3_GENRE_NONE) return std::string(GenreName(n));
  }
  return item->text;
}

void CopyIDTag(int32_t v1ToV2) {
  Trace trace(kMain, "CopyIDTag");
  TagSet &t = Tags();
  if (v1ToV2) {
    ClearV2();
    uint8_t v1[kV1Size];
    std::memcpy(v1, t.v1, sizeof v1);
    // Each of the five text fields gets an item, one without text where its slot is empty.
    for (int32_t field : {kTitle, kAlbum, kArtist, kComment, kYear})
      AddSetTag(V1SlotText(v1, field).c_str(), field, 0);
    if (v1[127] != FX_ID3_GENRE_NONE) {
      // Written as "(n)Name", which AddSetTag reads back to genre n through GenreNumber.
      const std::string genre = "(" + std::to_string(v1[127]) + ")" + GenreName(v1[127]);
      AddSetTag(genre.c_str(), kGenre, 0);
    }
    if (v1[126] != 0) AddSetTag(std::to_string(v1[126]).c_str(), kTrack, 0);
    return;
  }
  ClearV1();
  // Items go in list order, so for each field the last item's value is the one left in the record.
  for (const TagItem &item : t.items) StoreV1(item.text ? item.text->c_str() : nullptr, item.field);
}

bool HasTag(int32_t which) {
  const TagSet &t = Tags();
  // 1 asks for the record, checking for the 'T' of its "TAG" marker; 0 asks for any item, even one
  // without text.
  return which ? t.v1[0] == 'T' : !t.items.empty();
}

void NormalizeUrl() {
  // The text of the last kUrlSecond item, else of the last kUrlCopyright item, becomes the
  // kUrlWriter item's.
  const TagItem *url = LastItem(kUrlSecond);
  if (!url) url = LastItem(kUrlCopyright);
  if (!url) return;
  const std::optional<std::string> text = url->text;  // copy: the list may grow
  AddSetTag(text ? text->c_str() : nullptr, kUrlWriter, 0);
}

std::optional<std::string> BuildTagString() {
  Trace trace(kMain, "GetTagString");
  NormalizeUrl();
  const TagSet &t = Tags();
  // Each entry is CODE="text" followed by a space, so a result looks like idv2: TITL="A" idv1:
  // YEAR="1999" with a trailing space.
  auto entry = [](std::string &out, const char *code, const std::string &text) {
    out += code;
    out += "=\"";
    out += text;
    out += "\" ";
  };
  std::string v2;
  for (const TagItem &item : t.items) {
    if (!item.text || item.text->empty() || std::strcmp(kCodes[item.field], "XXXX") == 0) continue;
    if (v2.empty()) v2 = "idv2: ";
    entry(v2, kCodes[item.field], *item.text);
  }
  std::string v1;
  for (int32_t field : {kTitle, kArtist, kAlbum, kComment, kYear}) {
    if (t.v1[V1SlotOf(field).offset] == 0) continue;
    const std::string text = TrimSpaces(V1SlotText(t.v1, field));
    if (text.empty()) continue;
    if (v1.empty()) v1 = "idv1: ";
    entry(v1, kCodes[field], text);
  }
  const int8_t track = static_cast<int8_t>(t.v1[126]);
  if (track > 0) {
    if (v1.empty()) v1 = "idv1: ";
    entry(v1, kCodes[kTrack], std::to_string(track));
  }
  const int8_t genre = static_cast<int8_t>(t.v1[127]);
  if (genre >= 1) {  // 1 to 127 as a signed byte, all named genres
    if (v1.empty()) v1 = "idv1: ";
    entry(v1, kCodes[kGenre], GenreName(genre));
  }
  if (v2.empty() && v1.empty()) return std::nullopt;
  return v2 + v1;
}

// Tokens are split at spaces and '='. A quoted token loses its quotes. One cut short by a
// separator runs on to the next quote, joined by a single space, so TITL="A=B" gives TITL and A B.
std::vector<std::string> Tokenize(std::string_view text) {
  auto separator = [](char c) { return c == ' ' || c == '='; };
  std::vector<std::string> tokens;
  const size_t n = text.size();
  size_t i = 0;
  for (;;) {
    while (i < n && separator(text[i])) ++i;
    if (i >= n) break;
    const size_t start = i;
    while (i < n && !separator(text[i])) ++i;
    std::string token(text.substr(start, i - start));
    if (token[0] == '"') {
      if (token.size() >= 2 && token.back() == '"') {
        token = token.substr(1, token.size() - 2);
      } else {
        // A quoted value with separators inside: take the text after the
        // separator up to the closing quote.
        token.erase(0, 1);
        if (i < n) {
          const size_t quote = text.find('"', i + 1);
          const size_t end = quote == std::string_view::npos ? n : quote;
          token += ' ';
          token.append(text.substr(i + 1, end - (i + 1)));
          i = quote == std::string_view::npos ? n : quote + 1;
        }
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool ParseTagString(const char *text, int32_t keep) {
  // Without keep, the whole tag set is cleared first; with keep, the existing values stay and
  // merge is set.
  if (!keep) ClearTags();
  if (!text) return false;
  TagSet &t = Tags();
  if (keep) t.merge = true;
  const std::vector<std::string> tokens = Tokenize(text);
  enum { kNone = 0, kV1 = 1, kV2 = 2 };
  int mode = kNone;
  for (size_t i = 0; i < tokens.size();) {
    const std::string up = Upper(tokens[i]);
    // A mode marker decides where the following pairs go: IDV1: to the record, IDV2: to the list,
    // ID: to both. Markers match in any case.
    if (up == "IDV1:" || up == "IDV2:" || up == "ID:") {
      mode = up == "IDV1:" ? kV1 : up == "IDV2:" ? kV2 : (kV1 | kV2);
      if (mode & kV1) t.v1Present = true;
      if (mode & kV2) t.listChanged = true;
      ++i;
      continue;
    }
    const int32_t field = FindTagName(tokens[i]);
    // A pair before any marker, an unknown code or a code with no value fails the parse, and the
    // pairs already stored are kept.
    if (mode == kNone || field == kNoField || i + 1 >= tokens.size()) return false;
    const std::string &value = tokens[i + 1];
    if (mode & kV1) AddSetTag(value.c_str(), field, 1);
    if (mode & kV2) {
      AddSetTag(value.c_str(), field, 0);
      // named records which fields the text gave for the list, one bit per field number.
      t.named |= 1u << field;
    }
    i += 2;
  }
  return true;
}

}  // namespace fx::tagora
