// File-name routines: folder and name parts, extensions, mask-built output
// names, wildcard matching and folder creation.
#include "ferrox/filenames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "ferrox/heapstr.h"
#include "ferrox/platform.h"

using namespace fx::platform;

namespace fx::filenames {
namespace {

// Longest name MakeOneStringMask returns; a '*' can append past it, so the result is cut
// afterwards.
constexpr size_t kMaxMaskResult = 255;

// Position of the dot that starts the extension of a file name, or npos.
size_t ExtensionDot(std::string_view file) {
  // Spaces at both ends do not count.
  size_t begin = file.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string_view::npos;
  size_t end = file.find_last_not_of(' ') + 1;
  std::string_view trimmed = file.substr(begin, end - begin);
  if (trimmed.size() < 2) return std::string_view::npos;
  size_t dot = trimmed.rfind('.');
  // A leading dot (".profile") or a trailing dot ("a.") is not an extension; " a.txt " trims to
  // "a.txt" starting at 1, with its dot at 1, so 2 is returned as an index into the untrimmed
  // view.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == trimmed.size()) {
    return std::string_view::npos;
  }
  return begin + dot;
}

std::string_view FilePart(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::optional<std::string> ExtractPathX(std::string_view name) {
  size_t slash = name.rfind('/');
  // "x" gives none; "/x" gives an empty folder, not none; "a/b/c" gives "a/b" without the slash.
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(0, slash));
}

std::optional<std::string> ExtractOnlyFileName(std::string_view name) {
  std::string_view file = FilePart(name);
  // A name ending in '/' names a folder, so there is no file name.
  if (file.empty()) return std::nullopt;
  return std::string(file);
}

std::string FolderWithSlash(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

std::string GetMainPathName() { return fx::platform::ProgramFolder(); }

std::string GetCurPathName() {
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // The buffer is doubled only while getcwd reports ERANGE, and only up to about 1 MiB; any
    // other failure falls back to "./".
    if (errno != ERANGE || buf.size() > (1u << 20)) return "./";
    buf.resize(buf.size() * 2);
  }
  // The buffer is zero-filled past the path, so it is cut to the C string length.
  buf.resize(std::strlen(buf.c_str()));
  if (buf.empty() || buf.back() != '/') buf += '/';
  return buf;
}

std::optional<std::string> GetFileExtension(std::string_view name) {
  std::string_view file = FilePart(name);
  size_t dot = ExtensionDot(file);
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = file.substr(dot + 1);
  ext = ext.substr(0, ext.find_last_not_of(' ') + 1);
  std::string upper(ext);
  // The result is upper-cased with trailing spaces dropped: "dir/Arch.tar.Gz " yields "GZ".
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

NameAndExt ExpandNameAndExt(std::string_view name) {
  // The dot is searched in the file-name part; the base keeps the folder.
  size_t fileStart = name.size() - FilePart(name).size();
  // "v1.2/readme" has no extension because its dot lies in the folder; "dir/a.txt" gives base
  // "dir/a" and extension "txt".
  size_t dot = ExtensionDot(name.substr(fileStart));
  if (dot == std::string_view::npos) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, fileStart + dot)), std::string(name.substr(fileStart + dot + 1))};
}

std::string MakeOneStringMask(std::string_view source, std::string_view mask) {
  std::string out;
  for (size_t i = 0; i < mask.size() && out.size() < kMaxMaskResult; ++i) {
    char m = mask[i];
    if (m == '*') {
      if (i < source.size()) out.append(source.substr(i));
      break;
    }
    if (m == '?') {
      if (i < source.size()) out += source[i];
    } else {
      out += m;
    }
  }
  if (out.size() > kMaxMaskResult) out.resize(kMaxMaskResult);
  return out;
}

std::string GetFileNameByMask(std::string_view source, std::string_view mask) {
  NameAndExt s = ExpandNameAndExt(source);
  NameAndExt m = ExpandNameAndExt(mask);
  std::string out = MakeOneStringMask(s.base, m.base);
  // The extension is masked only when both names have one: "a.txt" with "*.bak" gives "a.bak", and
  // with "*" gives "a".
  if (s.ext && m.ext) out += "." + MakeOneStringMask(*s.ext, *m.ext);
  return out;
}

std::optional<std::string> GetPathFileNameByMask(std::string_view source, std::string_view mask) {
  auto sourceFile = ExtractOnlyFileName(source);
  auto maskFile = ExtractOnlyFileName(mask);
  if (!sourceFile || !maskFile) return std::nullopt;
  // The folder comes from the mask and the name from the source; the result is none when either
  // ends in '/' or is empty.
  return FolderWithSlash(mask) + GetFileNameByMask(*sourceFile, *maskFile);
}

std::string AddFileExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  out += '.';
  out += extension;
  return out;
}

std::string AddIfNoExtension(std::string_view name, std::string_view extension, const std::string *source) {
  if (GetFileExtension(name)) return std::string(name);
  std::string out(name);
  // A folder or empty name becomes the mask '*', so the source's name can fill it.
  if (!ExtractOnlyFileName(out)) out += '*';
  out = AddFileExtension(out, extension);
  if (source != nullptr) {
    if (auto named = GetPathFileNameByMask(*source, out)) out = *named;
  }
  return out;
}

std::string InsertPathInName(std::string_view name, std::string_view subfolder) {
  if (subfolder.empty()) return std::string(name);
  // Leading slashes of the subfolder are dropped, so "a/b.txt" with "/sub" gives "a/sub/b.txt"; a
  // subfolder of only slashes inserts nothing.
  size_t lead = subfolder.find_first_not_of('/');
  std::string_view sub = lead == std::string_view::npos ? std::string_view() : subfolder.substr(lead);
  std::string out = FolderWithSlash(name);
  out += sub;
  if (!sub.empty() && sub.back() != '/') out += '/';
  out += FilePart(name);
  return out;
}

void CreateMultiLevelFolder(std::string_view path) {
  // Paths of four characters or fewer are ignored.
  if (path.size() <= 4) return;
  // The root of an absolute path is not a folder to create.
  size_t start = path[0] == '/' ? 1 : 0;
  // Creates each prefix that ends before a '/', ignoring mkdir errors such as an existing folder;
  // "x/y/z" creates "x" and "x/y", and the part after the last slash is not created.
  for (size_t i = start; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string prefix(path.substr(0, i));
    if (!prefix.empty()) mkdir(prefix.c_str(), 0777);
  }
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  // "*.*" matches any name, even one without a dot.
  if (pattern == "*.*") return true;
  // Greedy matching with one back-tracking point: linear in practice and
  // never exponential.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // True only when the whole pattern was used up; trailing stars count as empty, and characters
  // compare case-sensitively.
  return p == pattern.size();
}

}  // namespace fx::filenames

// ---- C interface on heap strings -----------------------------------------

namespace {

// A heap copy of a result (ferrox/heapstr.h), null for none.
char *Heap(const std::optional<std::string> &text) {
  // An empty optional gives null; any string, even an empty one, is copied through AssignString.
  char *copy = nullptr;
  if (text) AssignString(text->c_str(), &copy);
  return copy;
}

}  // namespace

extern "C" {

// Each C entry point returns null for a null argument and otherwise returns the copy made by Heap.
char *ExtractPathX(const char *name) { return name ? Heap(fx::filenames::ExtractPathX(name)) : nullptr; }

char *ExtractOnlyFileName(const char *name) {
  return name ? Heap(fx::filenames::ExtractOnlyFileName(name)) : nullptr;
}

char *GetMainPathName(void) { return Heap(fx::filenames::GetMainPathName()); }

char *GetCurPathName(void) { return Heap(fx::filenames::GetCurPathName()); }

char *GetFileExtension(const char *name) {
  return name ? Heap(fx::filenames::GetFileExtension(name)) : nullptr;
}

// Each non-null output is set: ext gets null when the name has no extension, and both get null for
// a null name.
void ExpandNameAndExt(const char *name, char **base, char **ext) {
  if (name == nullptr) {
    if (base) *base = nullptr;
    if (ext) *ext = nullptr;
    return;
  }
  auto parts = fx::filenames::ExpandNameAndExt(name);
  if (base) *base = Heap(parts.base);
  if (ext) *ext = Heap(parts.ext);
}

char *MakeOneStringMask(const char *source, const char *mask) {
  if (source == nullptr || mask == nullptr) return nullptr;
  return Heap(fx::filenames::MakeOneStringMask(source, mask));
}

char *GetFileNameByMask(const char *source, const char *mask) {
  if (source == nullptr || mask == nullptr) return nullptr;
  return Heap(fx::filenames::GetFileNameByMask(source, mask));
}

char *GetPathFileNameByMask(const char *source, const char *mask) {
  if (source == nullptr || mask == nullptr) return nullptr;
  return Heap(fx::filenames::GetPathFileNameByMask(source, mask));
}

void AddFileExtension(char **name, const char *extension) {
  if (name == nullptr || *name == nullptr || extension == nullptr) return;
  AssignString(fx::filenames::AddFileExtension(*name, extension).c_str(), name);
}

void AddIfNoExtension(char **name, const char *extension, const char *source) {
  if (name == nullptr || *name == nullptr || extension == nullptr) return;
  // A null source passes no pointer, so the '*' form is kept rather than filled.
  std::string src = source ? source : "";
  AssignString(fx::filenames::AddIfNoExtension(*name, extension, source ? &src : nullptr).c_str(), name);
}

void InsertPathInName(char **name, const char *subfolder) {
  if (name == nullptr || *name == nullptr || subfolder == nullptr) return;
  AssignString(fx::filenames::InsertPathInName(*name, subfolder).c_str(), name);
}

void CreateMultiLevelFolder(const char *path) {
  if (path != nullptr) fx::filenames::CreateMultiLevelFolder(path);
}

}  // extern "C"
