// Replacing a tagged file through a temporary file beside it.
#include "rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "ferrox/unique_file.h"

namespace fx::tagora {

bool RewriteBeside(const char *path, const std::function<bool(std::FILE *in, std::FILE *out)> &write) {
  if (!path) return false;
  // Write beside the file itself, so that a link keeps pointing at it.
  char resolved[PATH_MAX];
  const std::string target = realpath(path, resolved) ? resolved : path;
  // The rename replaces the file through its folder, which would pass over
  // the file's own permissions: a file the user may not write is refused.
  const int writable = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (writable < 0) return false;
  close(writable);
  const fx::platform::UniqueFile in(std::fopen(target.c_str(), "rb"));
  if (!in) return false;
  struct stat st;
  if (fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  // A short hidden name, so that a file name at the length limit still works.
  const size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".fxtag-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  (void)fchmod(fd, st.st_mode & 07777);
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Keeping the owner needs privileges; the file then belongs to the user.
  }
  fx::platform::UniqueFile out(fdopen(fd, "wb"));
  if (!out) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool ok = write(in.get(), out.get()) && !std::ferror(in.get());
  ok = ok && std::fflush(out.get()) == 0;
  ok = ok && fsync(fd) == 0;
  ok = fx::platform::CloseFile(out) && ok;
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace fx::tagora
