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
