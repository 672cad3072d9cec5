// The file a compress module writes its output to: created (or truncated) at
// Open, buffered, checked on every write and at the end, and removed when the
// output is abandoned, so that a failed output never stays behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fx::compress {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons a file that was not closed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Creates or truncates the file for writing (and reading back, for encoders
  // that patch their header). False with errno set when it cannot be created.
  bool Create(const std::string &path);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string &Path() const { return path_; }

  // Appends bytes; false on a short write (the error sticks).
  bool Write(const void *data, size_t bytes);
  // Moves the write position; false on failure.
  bool Seek(uint64_t offset);
  // The write position, or -1.
  int64_t Tell() const;

  // Flushes and closes; false when any write, the flush or the close failed,
  // in which case the file is removed.
  bool Close();
  // Closes and removes the file.
  void Abandon();

 private:
  FILE *file_ = nullptr;
  std::string path_;
  bool failed_ = false;
};

}  // namespace fx::compress
