// ID3v2 tags through TagLib: reading the mapped frames into the tag set,
// writing them back, and stripping ID3v2 tags.
#include <taglib/commentsframe.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/urllinkframe.h>

#include <string>

#include "backends.h"
#include "tagset.h"
#include "text.h"

namespace fx::tagora {
namespace {

namespace tl = TagLib;
namespace v2 = TagLib::ID3v2;

struct FrameRow {
  const char *frame;
  int32_t readField;   // field the frame is read into
  int32_t writeField;  // field the frame is written from
};

// Frame mapping in reading and writing order. TagLib holds the year as TDRC
// whatever the tag's version and writes it as TYER into an ID3v2.3 tag. WXXX
// is read as URLC and written from the writers' URL. MCDI carries no text,
// so it is neither read nor written.
const FrameRow kRows[] = {
    {"TIT2", kTitle, kTitle},   {"TALB", kAlbum, kAlbum},
    {"TPE1", kArtist, kArtist}, {"TOPE", kOrigArtist, kOrigArtist},
    {"TDRC", kYear, kYear},     {"TCON", kGenre, kGenre},
    {"COMM", kComment, kComment}, {"TRCK", kTrack, kTrack},
    {"WXXX", kUrlCopyright, kUrlWriter},
};

std::string Utf8(const tl::String &s) { return SanitizeUtf8(s.to8Bit(true)); }

// A COMM or WXXX frame is the module's own when it has no description;
// frames with a description (iTunes data, MusicBrainz links) belong to others.
bool OwnFrame(const v2::Frame *frame) {
  if (const auto *c = dynamic_cast<const v2::CommentsFrame *>(frame)) return c->description().isEmpty();
  if (const auto *u = dynamic_cast<const v2::UserUrlLinkFrame *>(frame)) return u->description().isEmpty();
  return true;
}

// The frame a row reads: the first own frame, else the first of its id.
const v2::Frame *FrameOf(const v2::Tag &tag, const char *id) {
  const v2::FrameList &list = tag.frameList(id);
  for (const v2::Frame *frame : list)
    if (OwnFrame(frame)) return frame;
  return list.isEmpty() ? nullptr : list.front();
}

// The text of a row's frame: the first text of a text frame, the comment, or
// a URL of at least 2 characters.
std::string FrameText(const v2::Frame *frame) {
  if (const auto *t = dynamic_cast<const v2::TextIdentificationFrame *>(frame)) {
    const tl::StringList fields = t->fieldList();
    return fields.isEmpty() ? std::string() : Utf8(fields.front());
  }
  if (const auto *c = dynamic_cast<const v2::CommentsFrame *>(frame)) return Utf8(c->text());
  if (const auto *u = dynamic_cast<const v2::UserUrlLinkFrame *>(frame)) {
    const std::string url = Utf8(u->url());
    return url.size() >= 2 ? url : std::string();
  }
  return {};
}

int32_t ReadTag(tl::IOStream *stream) {
  tl::MPEG::File file(stream, v2::FrameFactory::instance(), false);
  if (!file.isValid() || !file.hasID3v2Tag()) return 0;
  const v2::Tag &tag = *file.ID3v2Tag();
  for (const FrameRow &row : kRows) {
    const v2::Frame *frame = FrameOf(tag, row.frame);
    if (!frame) continue;
    const std::string text = FrameText(frame);
    if (!text.empty()) AddSetTag(text.c_str(), row.readField, 0);
  }
  return HasTag(0) ? 1 : 0;
}

// Removes the module's own frames of a row.
void RemoveOwnFrames(v2::Tag &tag, const char *id) {
  const v2::FrameList list = tag.frameList(id);  // a copy: removal changes the tag's list
  for (v2::Frame *frame : list)
    if (OwnFrame(frame)) tag.removeFrame(frame, true);
}

// A new frame for a row with its text: ISO-8859-1 when every character fits,
// else UTF-16 with a byte-order mark; comments get the language "XXX"
// (unknown) and no description; URLs are ISO-8859-1.
v2::Frame *NewFrame(const FrameRow &row, const std::string &utf8) {
  const tl::String::Type enc = FitsLatin1(utf8) ? tl::String::Latin1 : tl::String::UTF16;
  const tl::String text(utf8, tl::String::UTF8);
  const std::string id = row.frame;
  if (id == "COMM") {
    auto *frame = new v2::CommentsFrame(enc);
    frame->setLanguage("XXX");
    frame->setText(text);
    return frame;
  }
  if (id == "WXXX") {
    auto *frame = new v2::UserUrlLinkFrame(tl::String::Latin1);
    frame->setUrl(tl::String(Utf8ToLatin1(utf8), tl::String::Latin1));
    return frame;
  }
  auto *frame = new v2::TextIdentificationFrame(tl::ByteVector(row.frame), enc);
  frame->setText(text);
  return frame;
}

// True when the row's field (any URL field for WXXX) was named by the tag
// string that is merged into the file's tags.
bool Named(const FrameRow &row) {
  const uint32_t named = Tags().named;
  if (row.writeField == kUrlWriter)
    return named & ((1u << kUrlCopyright) | (1u << kUrlSecond) | (1u << kUrlWriter));
  return named & (1u << row.writeField);
}

}  // namespace

int32_t ReadId3v2(const char *path) {
  ClearV2();
  if (!path) return 0;
  tl::FileStream stream(path, true);
  if (!stream.isOpen()) return 0;
  return ReadTag(&stream);
}

int32_t LoadId3v2Bytes(const uint8_t *data, size_t size) {
  ClearV2();
  if (!data) return 0;
  tl::ByteVectorStream stream(tl::ByteVector(reinterpret_cast<const char *>(data),
                                             static_cast<unsigned int>(size)));
  return ReadTag(&stream);
}

int32_t WriteId3v2(const char *path) {
  if (!path) return 0;
  TagSet &t = Tags();
  // A tag string that replaces the tags removes the old tag first; one that
  // is merged changes only the frames of the fields it names.
  if (t.listChanged && !t.merge) StripId3(path, 2);
  NormalizeUrl();
  if (t.items.empty()) return 1;
  tl::MPEG::File file(path, false);
  if (!file.isValid() || file.readOnly()) return 0;
  v2::Tag &tag = *file.ID3v2Tag(true);
  bool changed = false;
  for (const FrameRow &row : kRows) {
    const TagItem *item = LastItem(row.writeField);
    if (!item || (t.merge && !Named(row))) continue;
    std::string text = item->text.value_or(std::string());
    if (row.writeField == kGenre && !text.empty()) {
      const int32_t n = GenreNumber(text.c_str());
      text = n == kNoField ? std::string() : "(" + std::to_string(n) + ")" + GenreName(n);
    }
    RemoveOwnFrames(tag, row.frame);
    if (!text.empty()) tag.addFrame(NewFrame(row, text));  // the tag owns the frame
    changed = true;
  }
  if (!changed) return 1;
  // An ID3v2.4 tag stays 2.4 (2.3 has no place for some of its frames);
  // everything else is written as ID3v2.3.
  const v2::Version version =
      file.hasID3v2Tag() && tag.header()->majorVersion() == 4 ? v2::v4 : v2::v3;
  return file.save(tl::MPEG::File::ID3v2, tl::File::StripNone, version, tl::File::DoNotDuplicate)
             ? 1
             : 0;
}

void StripId3(const char *path, int32_t which) {
  if (!path) return;
  if (which == 1 || which == 5) StripId3v1(path);
  if (which == 2 || which == 5) {
    tl::MPEG::File file(path, false);
    if (file.isValid() && !file.readOnly() && file.hasID3v2Tag()) file.strip(tl::MPEG::File::ID3v2);
  }
}

}  // namespace fx::tagora
