// Small helpers shared by the demux and create jobs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

namespace fx::workbench {

// A log text with one "%s".
inline std::string FormatText(const char *format, const std::string &text) {
  std::string line(std::strlen(format) + text.size(), '\0');
  const int n = std::snprintf(line.data(), line.size() + 1, format, text.c_str());
  line.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return line;
}

// A log text with one "%d", printed as a 64-bit value.
inline std::string FormatNumber(std::string format, long long value) {
  const size_t at = format.find("%d");
  if (at != std::string::npos) format.replace(at, 2, "%lld");
  char line[200];
  std::snprintf(line, sizeof line, format.c_str(), value);
  return line;
}

// True when both paths name one existing file.
inline bool IsSameFile(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Creates the file a job writes into before it is complete: `output` +
// ".part" (or ".part1", ... when that exists), never an existing file. The
// job renames it to `output` when done. Null when nothing could be created.
inline FILE *CreatePartFile(const std::string &output, std::string &partPath) {
  for (int i = 0; i < 100; ++i) {
    partPath = output + ".part" + (i == 0 ? std::string() : std::to_string(i));
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FILE *f = fdopen(fd, "wb");
      if (f == nullptr) {
        ::close(fd);
        std::remove(partPath.c_str());
      }
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace fx::workbench
