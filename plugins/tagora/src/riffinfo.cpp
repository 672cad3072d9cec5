// WAV tags: the RIFF LIST/INFO chunk (title INAM, artist IART, album IPRD,
// year ICRD, genre IGNR, comment ICMT, track ITRK) inside RIFF/WAVE and RF64
// files. An ID3v1 block that earlier versions appended after the RIFF data is
// read as well, and dropped when the tags are written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backends.h"
#include "ferrox/unique_file.h"
#include "rewrite.h"
#include "tagset.h"
#include "text.h"

namespace fx::tagora {
namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr uint64_t kMaxInfoBytes = 1 << 20;  // a larger INFO list is not read
constexpr size_t kMaxChunks = 1 << 16;
constexpr uint64_t kMaxDs64Bytes = 1 << 16;
constexpr size_t kCopyBlock = 1 << 20;

struct InfoField {
  char id[5];
  int32_t field;
};
// In the order they are written.
constexpr InfoField kInfoFields[] = {{"INAM", kTitle}, {"IART", kArtist}, {"IPRD", kAlbum},
                                     {"ICRD", kYear},  {"IGNR", kGenre},  {"ICMT", kComment},
                                     {"ITRK", kTrack}};

// Fills n bytes from an offset; false when they are not all there.
using ReadAtFn = std::function<bool(uint64_t offset, void *out, size_t n)>;

struct Chunk {
  char id[4];
  uint64_t offset = 0;  // of its 8-byte header
  uint64_t size = 0;    // payload bytes
  bool info = false;    // a LIST chunk of type INFO
};

struct Layout {
  bool rf64 = false;
  uint64_t end = 0;        // one past the RIFF chunk, within the file
  uint64_t chunksEnd = 0;  // one past the last chunk and its pad byte, within the file
  std::vector<Chunk> chunks;
  bool whole = true;  // every chunk has a proper id and lies inside the RIFF chunk
};

uint32_t Le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const uint8_t *p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

void PutLe32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

bool IsChunkId(const char *id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// The chunk list of a RIFF/WAVE or RF64/WAVE file of `fileSize` bytes; false
// when the file is neither. A RIFF size of 0 or 0xFFFFFFFF (a file written as
// a stream) counts as "up to the end of the file".
bool ParseLayout(const ReadAtFn &read, uint64_t fileSize, Layout *layout) {
  uint8_t head[12];
  if (fileSize < 12 || !read(0, head, sizeof head) || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  layout->rf64 = std::memcmp(head, "RF64", 4) == 0;
  if (!layout->rf64 && std::memcmp(head, "RIFF", 4) != 0) return false;
  uint64_t riffSize = Le32(head + 4);
  uint64_t dataSize = 0;
  if (layout->rf64) {
    uint8_t ds[8 + 24];
    if (!read(12, ds, sizeof ds) || std::memcmp(ds, "ds64", 4) != 0 || Le32(ds + 4) < 24) return false;
    riffSize = Le64(ds + 8);
    dataSize = Le64(ds + 16);
  } else if (riffSize == 0 || riffSize == kUnknownSize) {
    riffSize = fileSize - 8;
  }
  layout->end = riffSize < 4 || riffSize > fileSize - 8 ? fileSize : 8 + riffSize;
  uint64_t pos = 12;
  while (pos + 8 <= layout->end) {
    uint8_t h[8];
    Chunk c;
    if (layout->chunks.size() >= kMaxChunks || !read(pos, h, sizeof h)) break;
    std::memcpy(c.id, h, 4);
    c.offset = pos;
    c.size = Le32(h + 4);
    if (!IsChunkId(c.id)) break;
    if (layout->rf64 && c.size == kUnknownSize) {
      if (std::memcmp(c.id, "data", 4) != 0) break;
      c.size = dataSize;
    }
    if (c.size > layout->end - pos - 8) break;
    char type[4];
    c.info = std::memcmp(c.id, "LIST", 4) == 0 && c.size >= 4 && read(pos + 8, type, 4) &&
             std::memcmp(type, "INFO", 4) == 0;
    layout->chunks.push_back(c);
    pos += 8 + c.size + (c.size & 1);
  }
  // A missing pad byte after the last chunk is tolerated; anything else that
  // is not a chunk makes the layout partial.
  layout->chunksEnd = std::min(pos, fileSize);
  layout->whole = pos >= layout->end;
  return true;
}

// The subchunks of an INFO list's payload ("INFO" first): id and text.
std::vector<std::pair<std::string, std::string>> InfoItems(const std::string &list) {
  std::vector<std::pair<std::string, std::string>> items;
  uint64_t p = 4;
  while (p + 8 <= list.size()) {
    const uint8_t *h = reinterpret_cast<const uint8_t *>(list.data() + p);
    const uint64_t size = std::min<uint64_t>(Le32(h + 4), list.size() - p - 8);
    items.emplace_back(list.substr(p, 4), list.substr(p + 8, size));
    p += 8 + size + (size & 1);
  }
  return items;
}

// The INFO chunks' items, in file order.
std::vector<std::pair<std::string, std::string>> ReadInfo(const ReadAtFn &read, const Layout &layout) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const Chunk &c : layout.chunks) {
    if (!c.info || c.size > kMaxInfoBytes) continue;
    std::string list(c.size, '\0');
    if (!read(c.offset + 8, list.data(), list.size())) continue;
    for (auto &item : InfoItems(list)) items.push_back(std::move(item));
  }
  return items;
}

const InfoField *FieldOf(const std::string &id) {
  for (const InfoField &f : kInfoFields)
    if (id == f.id) return &f;
  return nullptr;
}

// Takes the INFO items of a file into the tag set; the text of an item ends
// at its first zero byte and is taken as UTF-8 (other bytes as ISO-8859-1).
void LoadItems(const std::vector<std::pair<std::string, std::string>> &items) {
  for (const auto &[id, raw] : items) {
    const InfoField *f = FieldOf(id);
    const std::string text = SanitizeUtf8(raw.substr(0, raw.find('\0')));
    if (f != nullptr && !text.empty()) AddSetTag(text.c_str(), f->field, 0);
  }
}

// Reads the tags of a WAV file through `read`: the INFO items, and an ID3v1
// block after the RIFF chunk. 1 when either holds a tag.
int32_t LoadWav(const ReadAtFn &read, uint64_t fileSize) {
  Layout layout;
  if (!ParseLayout(read, fileSize, &layout)) return 0;
  LoadItems(ReadInfo(read, layout));
  if (fileSize >= layout.chunksEnd + kV1Size) {
    uint8_t record[kV1Size];
    if (read(fileSize - kV1Size, record, sizeof record)) LoadId3v1Record(record, sizeof record);
  }
  return HasTag(0) || HasTag(1) ? 1 : 0;
}

ReadAtFn FileReader(std::FILE *file) {
  const int fd = fileno(file);
  return [fd](uint64_t offset, void *out, size_t n) {
    auto *p = static_cast<char *>(out);
    while (n > 0) {
      const ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
      if (got <= 0) return false;
      p += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  };
}

uint64_t FileSize(std::FILE *file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The LIST/INFO chunk of the tag set (with `kept`, items of the file's INFO
// to keep), or "" when it would hold no item. A field without a value takes
// the ID3v1 record's (a tag given for ID3v1 only, or an old ID3v1 block).
std::string BuildInfoChunk(const std::vector<std::pair<std::string, std::string>> &kept) {
  std::string payload = "INFO";
  auto add = [&payload](const std::string &id, const std::string &text) {
    payload += id;
    PutLe32(payload, static_cast<uint32_t>(text.size() + 1));
    payload += text;
    payload += '\0';
    if ((text.size() + 1) & 1) payload += '\0';
  };
  for (const InfoField &f : kInfoFields) {
    std::optional<std::string> text = GetTagText(f.field, 0);
    if (!text || text->empty()) text = GetTagText(f.field, 1);
    if (text && !text->empty() && text->size() < kMaxInfoBytes) add(f.id, *text);
  }
  for (const auto &[id, text] : kept) add(id, text.substr(0, text.find('\0')));
  if (payload.size() == 4) return {};
  std::string chunk = "LIST";
  PutLe32(chunk, static_cast<uint32_t>(payload.size()));
  return chunk + payload;
}

bool Put(std::FILE *out, const void *data, size_t n) { return std::fwrite(data, 1, n, out) == n; }

bool CopyRange(const ReadAtFn &read, uint64_t offset, uint64_t n, std::FILE *out) {
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(n, kCopyBlock)));
  while (n > 0) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(n, buffer.size()));
    if (!read(offset, buffer.data(), step) || !Put(out, buffer.data(), step)) return false;
    offset += step;
    n -= step;
  }
  return true;
}

// Writes the file anew with `info` (may be "") in place of its INFO chunks:
// where the first one was, else after the last chunk. Every other chunk is
// copied as it is; bytes after the RIFF chunk too, except an ID3v1 block.
bool WriteLayout(const ReadAtFn &read, uint64_t fileSize, const Layout &layout, const std::string &info,
                 std::FILE *out) {
  uint64_t body = 4;  // "WAVE"
  for (const Chunk &c : layout.chunks)
    if (!c.info) body += 8 + c.size + (c.size & 1);
  body += info.size();
  if (!layout.rf64 && body > kUnknownSize - 1) return false;  // past what RIFF can hold
  std::string head = layout.rf64 ? "RF64" : "RIFF";
  PutLe32(head, layout.rf64 ? kUnknownSize : static_cast<uint32_t>(body));
  head += "WAVE";
  if (!Put(out, head.data(), head.size())) return false;
  bool infoWritten = info.empty();
  for (const Chunk &c : layout.chunks) {
    if (c.info) {
      if (!infoWritten && !Put(out, info.data(), info.size())) return false;
      infoWritten = true;
      continue;
    }
    if (layout.rf64 && std::memcmp(c.id, "ds64", 4) == 0) {
      // The ds64 chunk carries the 64-bit RIFF size.
      if (c.size > kMaxDs64Bytes) return false;
      std::vector<uint8_t> ds(8 + c.size);
      if (!read(c.offset, ds.data(), ds.size())) return false;
      for (int i = 0; i < 8; ++i) ds[8 + i] = static_cast<uint8_t>(body >> (8 * i));
      if (!Put(out, ds.data(), ds.size())) return false;
    } else if (!CopyRange(read, c.offset, 8 + c.size, out)) {
      return false;
    }
    if ((c.size & 1) && std::fputc(0, out) == EOF) return false;
  }
  if (!infoWritten && !Put(out, info.data(), info.size())) return false;
  const uint64_t tail = fileSize - layout.chunksEnd;
  if (tail == static_cast<uint64_t>(kV1Size)) {
    char tag[3];
    if (read(layout.chunksEnd, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) return true;
  }
  return CopyRange(read, layout.chunksEnd, tail, out);
}

}  // namespace

int32_t ReadWav(const char *path) {
  ClearV1();
  ClearV2();
  if (!path) return 0;
  const fx::platform::UniqueFile f(std::fopen(path, "rb"));
  if (!f) return 0;
  return LoadWav(FileReader(f.get()), FileSize(f.get()));
}

int32_t LoadWavBytes(const uint8_t *data, size_t size) {
  ClearV1();
  ClearV2();
  if (!data) return 0;
  return LoadWav(
      [data, size](uint64_t offset, void *out, size_t n) {
        if (offset > size || n > size - offset) return false;
        std::memcpy(out, data + offset, n);
        return true;
      },
      size);
}

int32_t WriteWav(const char *path) {
  const bool merge = Tags().merge;
  return RewriteBeside(path, [merge](std::FILE *in, std::FILE *out) {
           const ReadAtFn read = FileReader(in);
           const uint64_t size = FileSize(in);
           Layout layout;
           if (!ParseLayout(read, size, &layout) || !layout.whole) return false;
           // A merged tag keeps the file's other INFO items.
           std::vector<std::pair<std::string, std::string>> kept;
           if (merge)
             for (auto &item : ReadInfo(read, layout))
               if (FieldOf(item.first) == nullptr && IsChunkId(item.first.c_str())) kept.push_back(std::move(item));
           return WriteLayout(read, size, layout, BuildInfoChunk(kept), out);
         })
             ? 1
             : 0;
}

}  // namespace fx::tagora
