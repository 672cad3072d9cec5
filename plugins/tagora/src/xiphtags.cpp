// FLAC and Ogg Opus tags: the files' Vorbis comments through TagLib. Pictures
// (FLAC picture blocks, pictures among Opus comments) stay when a merged tag
// string is written and go with the rest of the tag otherwise.
#include <taglib/flacfile.h>
#include <taglib/opusfile.h>
#include <taglib/xiphcomment.h>

#include <string>
#include <vector>

#include "backends.h"
#include "tagset.h"
#include "vorbiscomments.h"

namespace fx::tagora {

namespace {

namespace tl = TagLib;

// The comments as "NAME=value" texts (UTF-8), in TagLib's order.
std::vector<std::string> CommentsOf(const tl::Ogg::XiphComment &xiph) {
  std::vector<std::string> comments;
  for (const auto &[name, values] : xiph.fieldListMap())
    for (const tl::String &value : values)
      comments.push_back(name.to8Bit(true) + "=" + value.to8Bit(true));
  return comments;
}

// Replaces the tag's comments with what the tag set holds (SetComments).
void WriteComments(tl::Ogg::XiphComment &xiph) {
  std::vector<std::string> comments = CommentsOf(xiph);
  SetComments(comments);
  xiph.removeAllFields();
  if (ReplacesWholeTag()) xiph.removeAllPictures();
  for (const std::string &comment : comments) {
    const size_t eq = comment.find('=');
    xiph.addField(tl::String(comment.substr(0, eq), tl::String::UTF8),
                  tl::String(comment.substr(eq + 1), tl::String::UTF8), false);
  }
}

}  // namespace

int32_t ReadFlac(const char *path) {
  ClearV2();
  if (!path) return 0;
  tl::FLAC::File file(path, false);
  if (!file.isValid()) return 0;
  if (const tl::Ogg::XiphComment *xiph = file.xiphComment()) ReadComments(CommentsOf(*xiph));
  return 1;
}

int32_t WriteFlac(const char *path) {
  if (!path) return 0;
  tl::FLAC::File file(path, false);
  if (!file.isValid() || file.readOnly()) return 0;
  WriteComments(*file.xiphComment(true));
  if (ReplacesWholeTag()) file.removePictures();
  return file.save() ? 1 : 0;
}

int32_t ReadOpus(const char *path) {
  ClearV2();
  if (!path) return 0;
  tl::Ogg::Opus::File file(path, false);
  if (!file.isValid() || !file.tag()) return 0;
  ReadComments(CommentsOf(*file.tag()));
  return 1;
}

int32_t WriteOpus(const char *path) {
  if (!path) return 0;
  tl::Ogg::Opus::File file(path, false);
  if (!file.isValid() || file.readOnly() || !file.tag()) return 0;
  WriteComments(*file.tag());
  return file.save() ? 1 : 0;
}

}  // namespace fx::tagora
