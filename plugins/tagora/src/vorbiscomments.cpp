// Vorbis comments as the tag set reads and writes them.
#include "vorbiscomments.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "tagset.h"
#include "text.h"

namespace fx::tagora {

namespace {

// The comment name of a "NAME=value" comment equals name (any letter case).
bool HasName(const std::string &comment, const char *name) {
  const size_t n = std::strlen(name);
  // Needs at least "NAME=", so an empty value still matches. The first n bytes are compared
  // without regard to letter case.
  return comment.size() > n && comment[n] == '=' && strncasecmp(comment.c_str(), name, n) == 0;
}

}  // namespace

const char *CommentName(int32_t field) {
  // Fields 9, 10 and 12 all map to "URL".
  static const char *const kNames[kFieldCount] = {
      "TITLE",   "ALBUM",       "ARTIST", "ORIGINAL_AUTHOR", "YEAR", "GENRE", "COMMENT",
      "ENCODER", "TRACKNUMBER", "URL",    "URL",             "MCDI", "URL"};
  return field >= 0 && field < kFieldCount ? kNames[field] : nullptr;
}

void ReadComments(const std::vector<std::string> &comments) {
  static const struct {
    const char *name;
    int32_t field;
  } kRead[] = {{"TITLE", kTitle},        {"ARTIST", kArtist},     {"ALBUM", kAlbum},
               {"COMMENT", kComment},    {"ORIGINAL_AUTHOR", kOrigArtist},
               {"URL", kUrlWriter},      {"YEAR", kYear},         {"GENRE", kGenre},
               {"TRACKNUMBER", kTrack}};
  for (const auto &row : kRead) {
    const auto found = std::find_if(comments.begin(), comments.end(),
                                    [&](const std::string &c) { return HasName(c, row.name); });
    // Only the first comment with the name is used. Its value after "NAME=" is sanitised and
    // stored as an item (toV1 = 0).
    if (found != comments.end())
      AddSetTag(SanitizeUtf8(found->substr(std::strlen(row.name) + 1)).c_str(), row.field, 0);
  }
  NormalizeUrl();
}

void SetComments(std::vector<std::string> &comments) {
  const TagSet &t = Tags();
  std::vector<const char *> names;  // comment names the write replaces
  // In merge mode, every existing comment whose name belongs to a named field is removed. This
  // covers all URL comments when any URL field was named.
  if (t.merge) {
    for (int32_t field = 0; field < kFieldCount; ++field)
      if (t.named & (1u << field)) names.push_back(CommentName(field));
    auto replaced = [&](const std::string &comment) {
      for (const char *name : names)
        if (HasName(comment, name)) return true;
      return false;
    };
    std::erase_if(comments, replaced);
  } else {
    comments.clear();
  }
  for (const TagItem &item : t.items) {
    const char *name = CommentName(item.field);
    // Items without text, or whose field has no comment name, are never written.
    if (!item.text || !name) continue;
    // In merge mode, only items of named fields are added back. The two names come from the same
    // table, so an exact comparison is enough.
    if (t.merge && std::find_if(names.begin(), names.end(), [&](const char *n) {
                     return std::strcmp(n, name) == 0;
                   }) == names.end())
      continue;
    std::string comment = std::string(name) + "=" + SanitizeUtf8(*item.text);
    // A merged URL held as URLC and as the writers' URL is written once.
    if (t.merge && std::find(comments.begin(), comments.end(), comment) != comments.end()) continue;
    comments.push_back(std::move(comment));
  }
  // ENCODER is appended only when the whole comment list is replaced.
  if (!t.merge) comments.push_back("ENCODER=KolbTools Pro");
}

// True unless a tag string was merged into tags read from a file.
bool ReplacesWholeTag() { return !Tags().merge; }

}  // namespace fx::tagora
