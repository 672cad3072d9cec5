// Reading, writing and stripping dispatched by file kind.
#include "backends.h"
#include "tagset.h"

namespace fx::tagora {

// Picks a tag back-end from the file kind that GetTagEngine reports. ReadFromFile first clears the
// tag set and the read error, so a back-end that fails (ReadCdTrack, for one) leaves its own cause
// in the error state. UpdateToFile writes the set by kind, and ClearID strips ID3 tags.
void *g_moduleHandle = nullptr;  // set from the entry record (module.cpp)

namespace {

// The read error that ReadError reports. The pointer it hands out points into
// g_readErrorArgument's buffer, so it stays usable only until the next SetReadError.
int32_t g_readErrorId = 0;
std::string g_readErrorArgument;

}  // namespace

void SetReadError(int32_t id, const std::string &argument) {
  g_readErrorId = id;
  g_readErrorArgument = argument;
}

int32_t ReadError(const char **argument) {
  if (argument != nullptr) *argument = g_readErrorArgument.c_str();
  return g_readErrorId;
}

int32_t ReadFromFile(const char *path) {
  Trace trace("tagora:id3main", "ReadFromFile");
  SetReadError(0, "");
  ClearTags();
  switch (GetTagEngine(path)) {
    case kKindWav: return ReadWav(path);
    case kKindId3v2: return ReadId3v2(path);
    case kKindWma: return ReadWma(path);
    case kKindOgg: return ReadOggVorbis(path);
    case kKindFlac: return ReadFlac(path);
    case kKindOpus: return ReadOpus(path);
    case kKindMpeg: {
      // MPEG files carry both tags. Each reader clears only its own part of the set, so both
      // results stay, and either one found gives 1.
      const int32_t v1 = ReadId3v1(path);
      const int32_t v2 = ReadId3v2(path);
      return v1 || v2 ? 1 : 0;
    }
    case kKindCdTrack: return ReadCdTrack(path, g_moduleHandle);
    default: return 0;
  }
}

int32_t UpdateToFile(const char *path, int32_t writeV1, int32_t writeV2) {
  Trace trace("tagora:id3main", "UpdateToFile");
  const int32_t kind = GetTagEngine(path);
  switch (kind) {
    case kKindWav: return WriteWav(path);  // the ID3 choices are for MPEG files
    case kKindId3v2: return WriteId3v2(path);
    case kKindWma:
    case kKindOgg:
    case kKindFlac:
    case kKindOpus:
      // When both writes are asked for and the set holds no items, CopyIDTag(1) fills it first, so
      // the format's writer has tags to write.
      if (writeV1 && writeV2 && Tags().items.empty()) CopyIDTag(1);
      switch (kind) {
        case kKindWma: return WriteWma(path);
        case kKindOgg: return WriteOggVorbis(path);
        case kKindFlac: return WriteFlac(path);
        default: return WriteOpus(path);
      }
    case kKindMpeg: {
      // Only a value of exactly 1 requests a write. Result example: a failed ID3v1 write and a
      // successful ID3v2 write still give 1.
      const int32_t v1 = writeV1 == 1 ? WriteId3v1(path) : 0;
      const int32_t v2 = writeV2 == 1 ? WriteId3v2(path) : 0;
      return v1 == 1 || v2 == 1 ? 1 : 0;
    }
    default: return 0;
  }
}

int32_t ClearID(const char *path, int32_t which) {
  Trace trace("tagora:id3main", "ClearID");
  StripId3(path, which);
  // StripId3 reports nothing, so ClearID returns 1 even when no tag was removed.
  return 1;
}

}  // namespace fx::tagora
