// ID3v2 tags and tag stripping through id3lib.
#include <id3/tag.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backends.h"
#include "tagset.h"
#include "text.h"

namespace fx::tagora {
namespace {

struct FrameRow {
  ID3_FrameID frame;
  int32_t readField;   // field the frame is read into (kNoField: not read)
  int32_t writeField;  // field the frame is written from (kNoField: not written)
};

// Frame mapping in reading and writing order. MCDI has no text field, so it
// is neither read nor written; WXXX is read as URLC and written from the
// writers' URL.
const FrameRow kRows[] = {
    {ID3FID_TITLE, kTitle, kTitle},           {ID3FID_ALBUM, kAlbum, kAlbum},
    {ID3FID_LEADARTIST, kArtist, kArtist},    {ID3FID_ORIGARTIST, kOrigArtist, kOrigArtist},
    {ID3FID_YEAR, kYear, kYear},              {ID3FID_CONTENTTYPE, kGenre, kGenre},
    {ID3FID_COMMENT, kComment, kComment},     {ID3FID_TRACKNUM, kTrack, kTrack},
    {ID3FID_WWWUSER, kUrlCopyright, kUrlWriter}, {ID3FID_CDID, kNoField, kNoField},
};

char16_t Swap(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

// How many units of a text look like ISO-8859-1 characters.
size_t Latin1Units(const std::u16string &units) {
  size_t n = 0;
  for (char16_t u : units) n += u < 0x100;
  return n;
}

// The text of a field as UTF-8, whatever its encoding. id3lib hands UTF-16
// text over as big-endian units whatever the byte-order mark said, and its
// size counts bytes. Most writers (id3lib itself included) store
// little-endian text, so units are swapped unless the text reads clearly
// better as it is.
std::string FieldText(const ID3_Field *field) {
  const ID3_TextEnc enc = field->GetEncoding();
  if (ID3TE_IS_DOUBLE_BYTE_ENC(enc)) {
    const size_t n = field->Size() / 2;
    std::vector<unicode_t> buf(n + 1, 0);
    const size_t got = std::min(field->Get(buf.data(), n), n);
    std::u16string units(buf.begin(), buf.begin() + got);
    units.resize(std::u16string(units.c_str()).size());
    if (enc == ID3TE_UTF16) {
      std::u16string swapped = units;
      for (char16_t &u : swapped) u = Swap(u);
      if (Latin1Units(swapped) >= Latin1Units(units)) units = swapped;
    }
    if (!units.empty() && units[0] == 0xFEFF) units.erase(0, 1);
    return Utf16ToUtf8(units);
  }
  const size_t n = field->Size();
  std::string buf(n + 1, '\0');
  const size_t got = field->Get(buf.data(), n + 1);
  buf.resize(std::min(got, n));
  buf.resize(strnlen(buf.c_str(), buf.size()));
  return enc == ID3TE_UTF8 ? SanitizeUtf8(buf) : Latin1ToUtf8(buf);
}

// Sets a text field: ISO-8859-1 when every character fits, else UTF-16.
void SetFieldText(ID3_Frame *frame, ID3_Field *field, const std::string &utf8) {
  ID3_Field *encField = frame->GetField(ID3FN_TEXTENC);
  if (FitsLatin1(utf8)) {
    if (encField) encField->Set(static_cast<uint32>(ID3TE_ISO8859_1));
    field->SetEncoding(ID3TE_ISO8859_1);
    field->Set(Utf8ToLatin1(utf8).c_str());
    return;
  }
  if (encField) encField->Set(static_cast<uint32>(ID3TE_UTF16));
  field->SetEncoding(ID3TE_UTF16);
  const std::u16string units = Utf8ToUtf16(utf8);
  // id3lib writes the units big-endian after a little-endian byte-order mark:
  // swapped units come out as proper little-endian text.
  std::vector<unicode_t> buf;
  for (char16_t u : units) buf.push_back(Swap(u));
  buf.push_back(0);
  field->Set(buf.data());
}

}  // namespace

int32_t ReadId3v2(const char *path) {
  ClearV2();
  if (!path) return 0;
  ID3_Tag tag;
  tag.Link(path, ID3TT_ID3V2);
  for (const FrameRow &row : kRows) {
    if (row.readField == kNoField) continue;
    const ID3_Frame *frame = tag.Find(row.frame);
    if (!frame) continue;
    std::string text;
    const ID3_Field *field = frame->GetField(ID3FN_TEXT);
    if (field && field->Size() > 0) {
      text = FieldText(field);
    } else if (const ID3_Field *url = frame->GetField(ID3FN_URL); url && url->Size() >= 2) {
      text = FieldText(url);
    } else {
      continue;
    }
    AddSetTag(text.c_str(), row.readField, 0);
  }
  tag.Clear();
  return HasTag(0) ? 1 : 0;
}

int32_t WriteId3v2(const char *path) {
  if (!path) return 0;
  if (Tags().listChanged) StripId3(path, 2);
  NormalizeUrl();
  if (Tags().items.empty()) return 1;
  ID3_Tag tag;
  tag.Link(path, ID3TT_ID3V2);
  bool wrote = false;
  for (const FrameRow &row : kRows) {
    if (row.writeField == kNoField) continue;
    const TagItem *item = LastItem(row.writeField);
    if (!item || !item->text) continue;
    std::string text = *item->text;
    if (row.writeField == kGenre) {
      const int32_t n = GenreNumber(text.c_str());
      if (n == kNoField) continue;
      text = "(" + std::to_string(n) + ")" + GenreName(n);
    }
    ID3_Frame *frame = tag.Find(row.frame);
    if (!frame) {
      frame = new ID3_Frame(row.frame);
      tag.AttachFrame(frame);  // the tag owns the frame from here on
    }
    if (row.frame == ID3FID_WWWUSER) {
      if (ID3_Field *url = frame->GetField(ID3FN_URL)) url->Set(Utf8ToLatin1(text).c_str());
    } else if (ID3_Field *field = frame->GetField(ID3FN_TEXT)) {
      SetFieldText(frame, field, text);
    }
    wrote = true;
  }
  const flags_t updated = wrote ? tag.Update(ID3TT_ID3V2) : static_cast<flags_t>(ID3TT_ID3V2);
  tag.Clear();
  return (updated & ID3TT_ID3V2) ? 1 : 0;
}

void StripId3(const char *path, int32_t which) {
  if (!path) return;
  flags_t flags;
  switch (which) {
    case 1: flags = ID3TT_ID3V1; break;
    case 2: flags = ID3TT_ID3V2; break;
    case 5: flags = ID3TT_ALL; break;
    default: return;
  }
  ID3_Tag tag;
  tag.Link(path, ID3TT_ALL);
  tag.Strip(flags);
  tag.Clear();
}

}  // namespace fx::tagora
