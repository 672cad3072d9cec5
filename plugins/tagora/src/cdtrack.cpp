// CD tracks: the description of a .cda track from the CD database client.
#include "ferrox/rondel.h"

#include <cstring>

#include "backends.h"
#include "tagset.h"
#include "text.h"

namespace fx::tagora {

int32_t ReadCdTrack(const char *path, void *module) {
  ClearV2();
  if (!path) return 0;
  rondel_track_info info;
  std::memset(&info, 0, sizeof info);
  if (!Rondel_GetTrackDescription(path, &info, module)) return 0;
  // Text fields are zero-terminated, but a record is never trusted to be.
  auto add = [](const char *text, size_t size, int32_t field) {
    const std::string value(text, strnlen(text, size));
    if (!value.empty()) AddSetTag(SanitizeUtf8(value).c_str(), field, 0);
  };
  add(info.track_number_text, sizeof info.track_number_text, kTrack);
  add(info.track_title, sizeof info.track_title, kTitle);
  add(info.disc_title, sizeof info.disc_title, kAlbum);
  add(info.disc_artist, sizeof info.disc_artist, kArtist);
  add(info.extended_track_data, sizeof info.extended_track_data, kComment);
  add(info.disc_id_text, sizeof info.disc_id_text, kMusicCdId);
  add(info.genre, sizeof info.genre, kGenre);
  add(info.year, sizeof info.year, kYear);
  return 1;
}

}  // namespace fx::tagora
