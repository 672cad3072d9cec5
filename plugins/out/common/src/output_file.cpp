/*
 * Wraps a C stdio file that an encoder writes into, with a 64 KiB buffer. Create opens it for
 * binary read and write. Once any write or seek has failed, Write and Seek keep returning false.
 * Close flushes and closes the file and deletes it unless every step succeeded. Abandon, also run
 * by the destructor and by Create, closes and deletes whatever file is open, so an unfinished
 * output is not left behind.
 */
#include "ferrox/output_file.h"

#include <cstdio>

namespace fx::compress {

namespace {
constexpr size_t kBufferBytes = 1 << 16;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Create(const std::string &path) {
  Abandon();
  file_ = std::fopen(path.c_str(), "w+b");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
  path_ = path;
  failed_ = false;
  return true;
}

bool OutputFile::Write(const void *data, size_t bytes) {
  if (file_ == nullptr || failed_) return false;
  if (bytes > 0 && std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
  return !failed_;
}

bool OutputFile::Seek(uint64_t offset) {
  if (file_ == nullptr || failed_) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) failed_ = true;
  return !failed_;
}

int64_t OutputFile::Tell() const {
  return file_ != nullptr ? static_cast<int64_t>(ftello(file_)) : -1;
}

bool OutputFile::Close() {
  if (file_ == nullptr) return false;
  bool ok = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
  // fclose is on the left of the && so it runs even when an earlier step failed; the handle is
  // released in every case.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) std::remove(path_.c_str());
  return ok;
}

void OutputFile::Abandon() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(path_.c_str());
}

}  // namespace fx::compress
