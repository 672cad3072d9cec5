// WMA attributes through TagLib's ASF support.
#include <taglib/asffile.h>
#include <taglib/asftag.h>

#include <strings.h>

#include <cstdlib>
#include <string>

#include "backends.h"
#include "tagset.h"
#include "text.h"

namespace fx::tagora {
namespace {

// Attribute names by field index 0..11. Title, Author and Description live in
// the ASF content description object, the others are extended attributes.
const char *const kAttributes[] = {"Title",       "WM/AlbumTitle", "Author",          "ID3/TOPE",
                                   "WM/Year",     "WM/Genre",      "Description",     "ID3/TENC",
                                   "WM/Track",    "WM/PromotionURL", "ID3/WXXX",      "WM/MCDI"};
constexpr int kAttributeCount = 12;

TagLib::String ToTagLib(const std::string &utf8) {
  return TagLib::String(SanitizeUtf8(utf8), TagLib::String::UTF8);
}

std::string FromTagLib(const TagLib::String &s) { return s.to8Bit(true); }

// Reads one attribute as text: strings as they are, 32-bit numbers (the
// zero-based track) as the number plus one; nothing for other types.
bool ReadAttribute(TagLib::ASF::Tag *tag, const std::string &name, std::string &text) {
  if (name == "Title" || name == "Author" || name == "Description") {
    const TagLib::String value =
        name == "Title" ? tag->title() : name == "Author" ? tag->artist() : tag->comment();
    if (value.isEmpty()) return false;
    text = FromTagLib(value);
    return true;
  }
  if (!tag->contains(name)) return false;
  const TagLib::ASF::AttributeList list = tag->attribute(name);
  if (list.isEmpty()) return false;
  const TagLib::ASF::Attribute &a = list.front();
  switch (a.type()) {
    case TagLib::ASF::Attribute::UnicodeType:
      text = FromTagLib(a.toString());
      return true;
    case TagLib::ASF::Attribute::DWordType:
      text = std::to_string(static_cast<uint64_t>(a.toUInt()) + 1);
      return true;
    default:
      return false;
  }
}

void RemoveAttribute(TagLib::ASF::Tag *tag, const std::string &name) {
  if (name == "Title") tag->setTitle(TagLib::String());
  else if (name == "Author") tag->setArtist(TagLib::String());
  else if (name == "Description") tag->setComment(TagLib::String());
  else tag->removeItem(name);
}

// String path: a value sets a string attribute; no value leaves it removed.
void SetString(TagLib::ASF::Tag *tag, const std::string &name, const std::string *value) {
  RemoveAttribute(tag, name);
  if (!value || value->empty()) return;
  const TagLib::String s = ToTagLib(*value);
  if (name == "Title") tag->setTitle(s);
  else if (name == "Author") tag->setArtist(s);
  else if (name == "Description") tag->setComment(s);
  else tag->setAttribute(name, TagLib::ASF::Attribute(s));
}

// Number path ("WM/Track"): the stored number is one less than the decimal
// value; a value of 0 (or none) leaves the attribute removed.
void SetNumber(TagLib::ASF::Tag *tag, const std::string &name, const std::string &value) {
  tag->removeItem(name);
  const long n = std::strtol(value.c_str(), nullptr, 10);
  if (n > 0) tag->setAttribute(name, TagLib::ASF::Attribute(static_cast<unsigned int>(n - 1)));
}

}  // namespace

int32_t ReadWma(const char *path) {
  ClearV2();
  if (!path) return 0;
  TagLib::ASF::File file(path, false);
  if (!file.isValid() || !file.tag()) return 0;
  TagLib::ASF::Tag *tag = file.tag();
  for (int field = 0; field < kAttributeCount; ++field) {
    std::string text;
    if (ReadAttribute(tag, kAttributes[field], text)) AddSetTag(text.c_str(), field, 0);
  }
  NormalizeUrl();
  return HasTag(0) ? 1 : 0;
}

int32_t WriteWma(const char *path) {
  NormalizeUrl();
  if (!path) return 0;
  TagLib::ASF::File file(path, false);
  if (!file.isValid() || !file.tag()) return 0;
  TagLib::ASF::Tag *tag = file.tag();
  for (int field = 0; field < kAttributeCount; ++field) RemoveAttribute(tag, kAttributes[field]);
  tag->removeItem("WM/GenreID");
  for (const TagItem &item : Tags().items) {
    if (!item.text) continue;
    const std::string &text = *item.text;
    switch (item.field) {
      case kUrlCopyright:
      case kUrlSecond:
      case kUrlWriter:
        SetString(tag, "WM/PromotionURL", &text);
        break;
      case kTrack:
        SetNumber(tag, "WM/Track", text);
        break;
      case kGenre: {
        // A text naming one of the table's genres also gets "WM/GenreID":
        // the ID3v1 genre number as decimal text, the form Windows Media
        // stores for genres that came from ID3 (see the module notes).
        int32_t n = kNoField;
        for (int32_t i = 0; i < 148 && n == kNoField && !text.empty() && text[0] != ' '; ++i)
          if (strcasecmp(GenreName(i), text.c_str()) == 0) n = i;
        if (n != kNoField)
          tag->setAttribute("WM/GenreID", TagLib::ASF::Attribute(TagLib::String(std::to_string(n))));
        SetString(tag, "WM/Genre", &text);
        break;
      }
      default:
        if (item.field >= 0 && item.field < kAttributeCount)
          SetString(tag, kAttributes[item.field], &text);
        break;
    }
  }
  return file.save() ? 1 : 0;
}

}  // namespace fx::tagora
