// Per-format back-ends of the tag module. Each moves the tag set of tagset.h
// to or from one kind of file and returns 1 or 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fx::tagora {

// ID3v1 (own code).
int32_t ReadId3v1(const char *path);
int32_t WriteId3v1(const char *path);
// Takes the ID3v1 tag from the last 128 bytes of a buffer into the tag set;
// 1 when they hold a tag.
int32_t LoadId3v1Record(const uint8_t *data, size_t size);
// Removes a trailing ID3v1 tag from a file.
void StripId3v1(const char *path);

// WAV: the RIFF LIST/INFO chunk (own code; the file is rewritten beside
// itself), and an ID3v1 block after the RIFF data when reading.
int32_t ReadWav(const char *path);
int32_t WriteWav(const char *path);
// Reads the tags of a WAV file held in memory, as ReadWav does for a file.
int32_t LoadWavBytes(const uint8_t *data, size_t size);

// ID3v2 and tag stripping (TagLib).
int32_t ReadId3v2(const char *path);
// Reads the ID3v2 tag of a file held in memory into the tag set, as
// ReadId3v2 does for a file.
int32_t LoadId3v2Bytes(const uint8_t *data, size_t size);
// Writes the tag set's frames. When a merged tag string filled the set (see
// TagSet::merge) only the frames of the named fields change; every other
// frame is kept as it was.
int32_t WriteId3v2(const char *path);
// which: 1 ID3v1, 2 ID3v2, 5 both; others do nothing.
void StripId3(const char *path, int32_t which);

// WMA attributes (TagLib ASF).
int32_t ReadWma(const char *path);
int32_t WriteWma(const char *path);

// Ogg Vorbis comments (libogg, libvorbis).
int32_t ReadOggVorbis(const char *path);
int32_t WriteOggVorbis(const char *path);

// FLAC and Ogg Opus comments (TagLib).
int32_t ReadFlac(const char *path);
int32_t WriteFlac(const char *path);
int32_t ReadOpus(const char *path);
int32_t WriteOpus(const char *path);

// CD track description (Rondel); module is the handle the engine stored. On
// failure the CD database's cause becomes the read error.
int32_t ReadCdTrack(const char *path, void *module);

// Why the last ReadFromFile found no tag: an engine message id (0: the file
// holds none) and its argument. ReadFromFile clears it.
void SetReadError(int32_t id, const std::string &argument);
int32_t ReadError(const char **argument);

}  // namespace fx::tagora
