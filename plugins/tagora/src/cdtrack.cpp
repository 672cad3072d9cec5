// CD tracks: the description of a .cda track from the CD database client.
#include "ferrox/rondel.h"

#include <cstring>

#include "ferrox/messages.h"

#include "backends.h"
#include "tagset.h"
#include "text.h"

namespace fx::tagora {
namespace {

// The engine's report of a CD database failure (0: none to give).
int32_t CauseMessage(int32_t code) {
  switch (code) {
    case RONDEL_ERROR_NO_DISC: return FX_MSG_CDDB_NO_DISC;
    case RONDEL_ERROR_TRACK_FILE: return FX_MSG_CDDB_TRACK_FILE;
    case RONDEL_ERROR_NAME_NOT_FOUND: return FX_MSG_CDDB_NAME_NOT_FOUND;
    case RONDEL_ERROR_NO_CONNECTION: return FX_MSG_CDDB_NO_CONNECTION;
    case RONDEL_ERROR_TIMEOUT: return FX_MSG_CDDB_TIMEOUT;
    case RONDEL_ERROR_BAD_REPLY: return FX_MSG_CDDB_BAD_REPLY;
    case RONDEL_ERROR_DISC_NOT_FOUND: return FX_MSG_CDDB_DISC_NOT_FOUND;
    case RONDEL_ERROR_NOT_ASKED: return FX_MSG_CDDB_NOT_ASKED_AGAIN;
    case RONDEL_ERROR_CACHE: return FX_MSG_CDDB_CACHE;
    default: return 0;
  }
}

}  // namespace

int32_t ReadCdTrack(const char *path, void *module) {
  ClearV2();
  if (!path) return 0;
  rondel_track_info info;
  std::memset(&info, 0, sizeof info);
  if (!Rondel_GetTrackDescription(path, &info, module)) {
    char detail[1024];
    const int32_t code = Rondel_GetLastError(detail, sizeof detail);
    SetReadError(CauseMessage(code), detail);
    return 0;
  }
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
