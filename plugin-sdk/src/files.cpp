// File helpers every writer shares: identity of two paths and the partial
// file a job writes before it renames it over the final name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ferrox/platform.h"

namespace fx::platform {

bool IsSameFile(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int CreatePartFile(const std::string &output, std::string &partPath) {
  for (int i = 0; i < 100; ++i) {
    partPath = output + ".part" + (i == 0 ? std::string() : std::to_string(i));
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace fx::platform
