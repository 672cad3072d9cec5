// Test files: reading and writing a file whole, and a private temporary
// folder that is removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fx::test {

using Bytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
Bytes ReadFile(const std::string &path);
// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::string &path);
// Creates or replaces the file with `data`; false when it cannot be written.
bool WriteFile(const std::string &path, const void *data, size_t size);
inline bool WriteFile(const std::string &path, const Bytes &data) {
  return WriteFile(path, data.data(), data.size());
}

// A new folder below the system's temporary folder, named after `prefix`,
// private to the test and removed (with its contents) on destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string &prefix = "fx-test");
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  // The folder with a trailing '/'; empty when it could not be made.
  const std::string &Path() const { return path_; }
  // Path() + name.
  std::string operator/(const std::string &name) const { return path_ + name; }

 private:
  std::string path_;
};

// Everything below a folder, by path relative to it: a file's contents, or
// "<link>" + its target, "<fifo>", "<folder>", "<device>". Two snapshots are
// equal when nothing was added, removed or changed.
std::map<std::string, std::string> FolderSnapshot(const std::string &folder);

}  // namespace fx::test
