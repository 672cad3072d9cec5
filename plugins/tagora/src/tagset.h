// The module's tag set (the ID3v1 record and the item list), the field table,
// the genre table look-ups, file kinds and the tag string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferrox/plugin_abi.h"

namespace fx::tagora {

// Field indices.
enum Field : int32_t {
  kTitle = 0,
  kAlbum = 1,
  kArtist = 2,
  kOrigArtist = 3,
  kYear = 4,
  kGenre = 5,
  kComment = 6,
  kEncodedBy = 7,
  kTrack = 8,
  kUrlCopyright = 9,
  kUrlSecond = 10,
  kMusicCdId = 11,
  kUrlWriter = 12,
  kFieldCount = 13
};

// File kinds.
enum FileKind : int32_t {
  kKindNone = 0,
  kKindWav = 1,
  kKindId3v2 = 2,
  kKindWma = 3,
  kKindOgg = 4,
  kKindMpeg = 5,
  kKindCdTrack = 6,
  kKindFlac = 7,
  kKindOpus = 8
};

constexpr int32_t kNoField = 255;
constexpr int kV1Size = 128;

// Index of a field code (case-insensitive, indices 0..11), or 255.
int32_t FindTagName(std::string_view code);

// Genre number of a text (0..255; 255 when none) and the table name of a
// genre number (null outside the table).
int32_t GenreNumber(const char *text);
const char *GenreName(int32_t number);

// File kind of a path by its extension.
int32_t GetTagEngine(const char *path);

struct TagItem {
  int32_t field = 0;
  std::optional<std::string> text;  // UTF-8
};

// Process-wide tag set. The ID3v1 record holds the bytes as they are stored
// in a file (ISO-8859-1 text); the items hold UTF-8 text.
struct TagSet {
  uint8_t v1[kV1Size] = {};
  bool v1Present = false;
  std::vector<TagItem> items;
  bool listChanged = false;
  // Set when a tag string was merged into tags read from a file ("safe"):
  // the writers then change only the fields the string named (bit per field
  // index in named) and keep everything else the file holds.
  bool merge = false;
  uint32_t named = 0;
};
TagSet &Tags();

// Host helpers used for strings handed to the host (defaults: the SDK's
// heap-string helpers) and the trace hooks (may be null).
struct HostSlots {
  int32_t (*AssignString)(const char *text, char **target) = nullptr;
  void (*AddStr)(char **target, const char *text) = nullptr;
  void (*TraceEnter)(const char *module, const char *function) = nullptr;
  void (*TraceLeave)(void) = nullptr;
};
void SetHostSlots(const HostSlots &slots);

// Brackets an operation with the host's trace hooks.
class Trace {
 public:
  Trace(const char *module, const char *function);
  ~Trace();
  Trace(const Trace &) = delete;
  Trace &operator=(const Trace &) = delete;
};

void ClearV1();
void ClearV2();
void ClearTags();
void AddSetTag(const char *value, int32_t field, int32_t toV1);
// Returns the field's text (UTF-8) or nothing.
std::optional<std::string> GetTagText(int32_t field, int32_t fromV1);
void CopyIDTag(int32_t v1ToV2);
bool HasTag(int32_t which);
void NormalizeUrl();
// The last item with a field, or null.
const TagItem *LastItem(int32_t field);

// The tag string of the current set, or nothing when both sections are empty.
std::optional<std::string> BuildTagString();
// Parses a tag string into the tag set (keep = merge); true when every token
// was consumed.
bool ParseTagString(const char *text, int32_t keep);
// The tokens of a tag string (quoted values joined, quotes removed).
std::vector<std::string> Tokenize(std::string_view text);

// The ID3v1 text slot of a field: offset and length (0 when none).
struct V1Slot {
  int offset;
  int length;
};
V1Slot V1SlotOf(int32_t field);
// Text of an ID3v1 slot up to its first zero byte, as UTF-8.
std::string V1SlotText(const uint8_t *v1, int32_t field);

// Dispatch by file kind (the back-ends).
int32_t ReadFromFile(const char *path);
int32_t UpdateToFile(const char *path, int32_t writeV1, int32_t writeV2);
int32_t ClearID(const char *path, int32_t which);

}  // namespace fx::tagora
