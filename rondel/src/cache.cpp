// The local xmcd cache.
#include "cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "http.h"
#include "text.h"

namespace fx::rondel {

namespace {

constexpr size_t kMaxCategoryBytes = 64;
constexpr std::string_view kEntryTag = "#FILENAME=";

// Uses lstat, so a symbolic link yields false here even when it points to a folder; IsFile behaves
// the same way.
bool IsFolder(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Calls `visit` with each name in `folder` (not "." and ".."), in the order
// the folder lists them, until it returns true.
bool ForEachName(const std::string &folder, const std::function<bool(const std::string &)> &visit) {
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool stopped = false;
  while (const dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The visitor's answer is kept so the caller learns whether the walk was cut short; the folder
    // is closed on both paths.
    if ((stopped = visit(name))) break;
  }
  closedir(dir);
  return stopped;
}

bool ReadFile(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  // Only a stream error fails; reaching end of file is expected, since rdbuf copies until then.
  return !in.bad();
}

// The id of a "#FILENAME=" line, when it is one.
std::optional<uint32_t> EntryId(std::string_view line) {
  if (!StartsWith(line, kEntryTag)) return std::nullopt;
  // The text after the tag is trimmed before parsing, e.g. "#FILENAME= 3A0B1C05 " is parsed from
  // "3A0B1C05"; a line without the tag gives nullopt, which compares unequal to every id.
  return ParseHex32(Trim(line.substr(kEntryTag.size())));
}

// Writes `text` to a new temporary file in the folder of `path` and renames
// it over `path`. Nothing is left behind on failure.
bool ReplaceFile(const std::string &path, const std::string &text) {
  // rfind gives npos when path has no '/', and npos + 1 wraps to 0, so the folder part is empty
  // and the temporary file is made in the current folder; beside the target, rename stays on one
  // file system and swaps the file in one step.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  std::string temp = folder + ".rondel-XXXXXX";
  // mkstemp rewrites the XXXXXX in temp itself and creates the file exclusively, so temp holds the
  // real name used by rename and unlink below.
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin forever.
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // Data is flushed before the rename so the target is only replaced by a file whose contents
  // reached the disk; close runs even after an earlier failure so the descriptor is released.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string SafeCategoryName(std::string_view genre) {
  std::string name(Trim(genre));
  for (char &c : name) {
    auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are kept, so UTF-8 text survives; e.g. "Rock/Pop" becomes
    // "Rock_Pop", and a tab becomes '_'.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  name = std::string(Utf8Prefix(name, kMaxCategoryBytes));
  // Turns "." into "_" and ".." into "_.", and keeps names from being hidden, e.g. ".misc" becomes
  // "_misc".
  if (!name.empty() && name[0] == '.') name[0] = '_';
  return name.empty() ? "Unknown" : name;
}

bool RangeCovers(std::string_view name, uint32_t disc_id) {
  // Only six-byte names qualify, e.g. "00to7f" or "3ATO3A"; the middle two bytes compare without
  // case.
  if (name.size() != 6 || !EqualsNoCase(name.substr(2, 2), "to")) return false;
  auto low = ParseHex32(name.substr(0, 2));
  auto high = ParseHex32(name.substr(4, 2));
  // Only the top byte of the id picks the file: for 0x3A0B1C05 first is 0x3A, so "00to7f" covers
  // it and "3Bto3F" does not.
  uint32_t first = disc_id >> 24;
  return low && high && *low <= first && first <= *high;
}

bool XmcdCache::Create() const {
  // Creates each prefix that ends before a '/', then the whole path: "/var/x/cache/" gives "/var",
  // "/var/x", "/var/x/cache" and "/var/x/cache/"; starting at 1 skips the root, and a part that
  // exists (EEXIST) is accepted.
  for (size_t at = 1; at <= folder_.size(); ++at) {
    if (at < folder_.size() && folder_[at] != '/') continue;
    std::string part = folder_.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // The trailing '/' is dropped so lstat checks the last part itself; a link or plain file already
  // there makes this false although mkdir reported EEXIST.
  return IsFolder(folder_.substr(0, folder_.size() - 1));
}

std::optional<CachedRecord> XmcdCache::Lookup(uint32_t disc_id) const {
  std::optional<CachedRecord> found;
  // The outer visitor returns the inner walk's result, true only once found is set, so the first
  // hit stops both walks; which category wins depends on the order readdir lists them.
  ForEachName(folder_, [&](const std::string &category) {
    std::string category_folder = folder_ + category + "/";
    if (!IsFolder(folder_ + category)) return false;
    return ForEachName(category_folder, [&](const std::string &name) {
      std::string text;
      if (!RangeCovers(name, disc_id) || !IsFile(category_folder + name) ||
          !ReadFile(category_folder + name, text))
        return false;
      std::vector<std::string_view> lines = SplitLines(text);
      for (size_t i = 0; i < lines.size(); ++i) {
        // An entry runs from its "#FILENAME=" line to the next line starting with "#FILENAME"; if
        // its text does not parse, the search goes on with later lines and files.
        if (EntryId(lines[i]) != disc_id) continue;
        std::string entry;
        for (size_t k = i + 1; k < lines.size() && !StartsWith(lines[k], "#FILENAME"); ++k)
          entry.append(lines[k]).append("\n");
        if (auto record = ParseXmcd(entry)) {
          found = CachedRecord{std::move(*record), category};
          return true;
        }
      }
      return false;
    });
  });
  return found;
}

bool XmcdCache::Store(const DiscRecord &record, uint32_t disc_id) const {
  std::string category_folder = folder_ + SafeCategoryName(record.genre);
  // The folder is made and checked before the '/' is appended, so lstat in IsFolder looks at the
  // name itself and a link there is refused.
  if (mkdir(category_folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!IsFolder(category_folder)) return false;
  category_folder += '/';

  // E.g. id 0x3A0B1C05 gives the header line "#FILENAME=3A0B1C05" followed by the formatted
  // record.
  std::string entry = std::string(kEntryTag) + Format("%08X", disc_id) + "\n" +
                      FormatXmcdEntry(record, disc_id, kClientName, kClientVersion);
  std::string range_name;
  // The first covering regular file in listing order receives the entry; any other covering file
  // for the same byte is left alone.
  ForEachName(category_folder, [&](const std::string &name) {
    if (!RangeCovers(name, disc_id) || !IsFile(category_folder + name)) return false;
    range_name = name;
    return true;
  });
  if (range_name.empty()) {
    unsigned first = disc_id >> 24;
    // A new file covers just this id's top byte, e.g. "3ATO3A" for 0x3A0B1C05.
    return ReplaceFile(category_folder + Format("%02XTO%02X", first, first), entry);
  }

  std::string old_text;
  if (!ReadFile(category_folder + range_name, old_text)) return false;
  std::string text;
  bool replaced = false;
  bool skipping = false;
  // The first entry with this id is swapped for the new one, and skipping drops the old entry's
  // lines up to the next "#FILENAME" line; later duplicates of the id stay. Each line gets '\n',
  // so a file without a final newline gains one.
  for (std::string_view line : SplitLines(old_text)) {
    if (StartsWith(line, "#FILENAME")) skipping = false;
    if (!replaced && EntryId(line) == disc_id) {
      text += entry;
      // Setting skipping here also drops the old "#FILENAME=" line, since the new entry brings its
      // own.
      replaced = skipping = true;
    }
    if (!skipping) text.append(line).append("\n");
  }
  // With no entry for the id, the new one is appended at the end of the file.
  if (!replaced) text += entry;
  return ReplaceFile(category_folder + range_name, text);
}

}  // namespace fx::rondel
