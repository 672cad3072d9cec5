// Small helpers shared by the demux and create jobs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

#include "ferrox/platform.h"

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

using fx::platform::IsSameFile;

// The partial file of `output` (see fx::platform::CreatePartFile) opened as a
// stream. Null when nothing could be created.
inline FILE *CreatePartFile(const std::string &output, std::string &partPath) {
  const int fd = fx::platform::CreatePartFile(output, partPath);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    std::remove(partPath.c_str());
  }
  return f;
}

}  // namespace fx::workbench
