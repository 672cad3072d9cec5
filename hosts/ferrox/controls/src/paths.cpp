// Path and duration helpers of the GUI, built on the suite's file-name
// routines.
#include "ferrox/gui/paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "ferrox/filenames.h"

namespace fx::gui {

// Appends to `text` rather than replacing it and returns the same string. Negative input counts as
// zero. For example, 3725 seconds gives h = 1, m = 2 and r = 5.
std::string& FormatDuration(std::string& text, int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t h = seconds / 3600;
  const int64_t m = (seconds % 3600) / 60;
  const int64_t r = seconds % 60;
  // Clock form, the same in every language: "1:02:05", "2:00", "0:05".
  char buffer[64];
  // Hours appear only when there is at least one; the short form leaves minutes unpadded, so 125
  // seconds gives "2:05".
  if (h > 0) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(r));
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(r));
  }
  text += buffer;
  return text;
}

namespace {
// The lengths are compared first, so strncasecmp never reads past the shorter view; "MP3" and
// "mp3" match.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

// Paths of four characters or fewer come back unchanged. So do paths with no extension and paths
// whose extension already equals `extension`, ignoring case. Other paths are rebuilt from the
// folder part (empty when there is none), the base name, a dot and the new extension.
std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  if (path.size() <= 4) return std::string(path);
  const auto ext = ExtensionOf(path);
  if (!ext || SameText(*ext, extension)) return std::string(path);
  std::string out = FolderOf(path).value_or(std::string());
  out += BaseNameOf(path);
  out += '.';
  out += extension;
  return out;
}

// A matching extension in any case keeps the path as it is; any other path, including one with no
// extension, goes to AddFileExtension.
std::string EnsureExtension(std::string_view path, std::string_view extension) {
  const auto ext = ExtensionOf(path);
  if (ext && SameText(*ext, extension)) return std::string(path);
  return fx::filenames::AddFileExtension(path, extension);
}

// A directory is not a file here, and a file that exists but cannot be opened for reading also
// counts as absent.
bool FileExists(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

std::string FileNameOf(std::string_view path) {
  // The name is what follows the folder part that FolderWithSlash measures.
  return std::string(path.substr(fx::filenames::FolderWithSlash(path).size()));
}

std::optional<std::string> ExtensionOf(std::string_view path) {
  return fx::filenames::ExpandNameAndExt(FileNameOf(path)).ext;
}

std::string BaseNameOf(std::string_view path) {
  return fx::filenames::ExpandNameAndExt(FileNameOf(path)).base;
}

std::optional<std::string> FolderOf(std::string_view path) {
  std::string folder = fx::filenames::FolderWithSlash(path);
  // An empty folder part becomes nullopt, so a bare file name has no folder.
  if (folder.empty()) return std::nullopt;
  return folder;
}

bool CreateFolderPath(const std::string& path) {
  // Only absolute paths are accepted.
  if (path.empty() || path[0] != '/') return false;
  std::error_code error;
  // Errors come back through `error` rather than as exceptions. The call's own return value is
  // ignored because an existing folder is success too; the is_directory check decides.
  std::filesystem::create_directories(path, error);
  return !error && std::filesystem::is_directory(path, error);
}

std::string EnsureTrailingSlash(std::string_view text) {
  std::string out(text);
  // An empty text stays empty rather than becoming "/".
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

}  // namespace fx::gui
