// Test files and private temporary folders.
#include "ferrox/test/files.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "ferrox/unique_file.h"

namespace fx::test {
namespace {

using File = fx::platform::UniqueFile;

// Serves both Bytes and std::string because both accept an insert of a char range. The file is
// read in 64 KiB chunks until fread returns 0, and a file that cannot be opened yields an empty
// result.
template <typename Out>
Out ReadWhole(const std::string &path) {
  Out data;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.insert(data.end(), buf, buf + n);
  return data;
}

}  // namespace

Bytes ReadFile(const std::string &path) { return ReadWhole<Bytes>(path); }

std::string ReadText(const std::string &path) { return ReadWhole<std::string>(path); }

bool WriteFile(const std::string &path, const void *data, size_t size) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  // The write result is kept until after the close, and both must succeed, because buffered data
  // can still fail when the file is closed.
  const bool ok = std::fwrite(data, 1, size, f.get()) == size;
  return fx::platform::CloseFile(f) && ok;
}

TempFolder::TempFolder(const std::string &prefix) {
  std::error_code ec;
  // mkdtemp replaces the XXXXXX in place, so the pattern's own buffer is passed. If mkdtemp fails,
  // path_ stays empty.
  std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
  if (ec) pattern = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Uses symlink_status so that links are recorded as links rather than followed. The walk stops at
// the first error and returns the entries gathered so far, which means a missing folder gives an
// empty map.
std::map<std::string, std::string> FolderSnapshot(const std::string &folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> snap;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), folder).string();
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st))
      snap[name] = "<link>" + fs::read_symlink(it->path()).string();
    else if (fs::is_fifo(st))
      snap[name] = "<fifo>";
    else if (fs::is_directory(st))
      snap[name] = "<folder>";
    else if (fs::is_regular_file(st))
      snap[name] = ReadText(it->path().string());
    else
      snap[name] = "<device>";
  }
  return snap;
}

}  // namespace fx::test
