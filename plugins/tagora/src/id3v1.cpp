// ID3v1: the 128-byte record at the end of MPEG audio files (and of WAV files
// tagged by earlier versions).
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "backends.h"
#include "ferrox/unique_file.h"
#include "tagset.h"

namespace fx::tagora {
namespace {

using fx::platform::UniqueFile;

// True when the open file ends with an ID3v1 tag.
bool EndsWithTag(FILE *f) {
  char head[3];
  return std::fseek(f, -kV1Size, SEEK_END) == 0 && std::fread(head, 1, 3, f) == 3 &&
         std::memcmp(head, "TAG", 3) == 0;
}

}  // namespace

int32_t LoadId3v1Record(const uint8_t *data, size_t size) {
  ClearV1();
  if (!data || size < static_cast<size_t>(kV1Size)) return 0;
  const uint8_t *record = data + size - kV1Size;
  if (std::memcmp(record, "TAG", 3) != 0) return 0;
  TagSet &t = Tags();
  std::memcpy(t.v1, record, kV1Size);
  t.v1Present = true;
  if (t.v1[125] != 0) t.v1[126] = 0;  // a 29th comment character: no track number
  return 1;
}

int32_t ReadId3v1(const char *path) {
  ClearV1();
  if (!path) return 0;
  UniqueFile f(std::fopen(path, "rb"));
  if (!f) return 0;
  uint8_t record[kV1Size];
  const bool ok = std::fseek(f.get(), -kV1Size, SEEK_END) == 0 &&
                  std::fread(record, 1, kV1Size, f.get()) == static_cast<size_t>(kV1Size);
  f.reset();
  return ok ? LoadId3v1Record(record, sizeof record) : 0;
}

int32_t WriteId3v1(const char *path) {
  if (!path) return 0;
  const TagSet &t = Tags();
  if (t.v1[0] == 'T') {
    UniqueFile f(std::fopen(path, "r+b"));
    if (!f) return 0;
    const bool had = EndsWithTag(f.get());
    bool ok = std::fseek(f.get(), had ? -kV1Size : 0, SEEK_END) == 0 &&
              std::fwrite(t.v1, 1, kV1Size, f.get()) == static_cast<size_t>(kV1Size);
    ok = fx::platform::CloseFile(f) && ok;
    return ok ? 1 : 0;
  }
  if (t.v1Present) StripId3v1(path);
  return 1;
}

void StripId3v1(const char *path) {
  if (!path) return;
  const UniqueFile f(std::fopen(path, "r+b"));
  if (!f) return;
  if (EndsWithTag(f.get())) {
    const long size = std::fseek(f.get(), 0, SEEK_END) == 0 ? std::ftell(f.get()) : -1;
    if (size >= kV1Size && ftruncate(fileno(f.get()), size - kV1Size) != 0) {
      // The tag stays; stripping reports no result.
    }
  }
}

}  // namespace fx::tagora
