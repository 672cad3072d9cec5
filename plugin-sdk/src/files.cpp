// File helpers every writer shares: identity of two paths, what stands at an
// output's name, and the partial file a job writes and then publishes under
// the final name.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "ferrox/platform.h"

namespace fx::platform {

namespace {

// Ten characters of [a-z0-9]: random bits, mixed with a counter so two names
// of one process never repeat even without a random source.
std::string RandomTag() {
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(getpid()) << 40);
  bits ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 10; ++i) {
    tag += kAlphabet[bits % 36];
    bits /= 36;
  }
  return tag;
}

// A hidden name in the folder of `path`: ".fx" + random + `suffix`.
std::string HiddenNameBeside(const std::string &path, const char *suffix) {
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".fx" + RandomTag() + suffix;
}

// Renames without replacing anything at `to` (EEXIST then).
int RenameNoReplace(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // A file system without the flag: a hard link never replaces a name.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
  // Nor hard links (FAT): look, then rename; only a name that appears in
  // between is replaced.
  if (PathTaken(to)) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}

// errno for a name that holds something a file never replaces; 0 otherwise.
int NotReplaceable(const std::string &path) {
  switch (PathKindOf(path)) {
    case PathKind::kNone:
    case PathKind::kFile:
    case PathKind::kLink: return 0;
    case PathKind::kFolder: return EISDIR;
    default: return EEXIST;
  }
}

}  // namespace

bool IsSameFile(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int CreatePartFile(const std::string &output, std::string &partPath) {
  for (int i = 0; i < 100; ++i) {
    partPath = HiddenNameBeside(output, ".part");
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

PathKind PathKindOf(const std::string &path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? PathKind::kNone : PathKind::kOther;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: return PathKind::kFile;
    case S_IFLNK: return PathKind::kLink;
    case S_IFDIR: return PathKind::kFolder;
    case S_IFIFO: return PathKind::kFifo;
    case S_IFCHR: return PathKind::kCharDevice;
    case S_IFBLK: return PathKind::kBlockDevice;
    case S_IFSOCK: return PathKind::kSocket;
    default: return PathKind::kOther;
  }
}

const char *SpecialFileAt(const std::string &path) {
  switch (PathKindOf(path)) {
    case PathKind::kFifo: return "a FIFO";
    case PathKind::kCharDevice: return "a character device";
    case PathKind::kBlockDevice: return "a block device";
    case PathKind::kSocket: return "a socket";
    default: return nullptr;
  }
}

bool PublishPartFiles(const std::vector<PartFile> &files, bool replace, std::string *failed) {
  // Each older file the run replaces is first moved aside under a hidden
  // name; only the last output is renamed straight over its older file
  // (nothing can fail after it). Undone in reverse on a failure.
  struct Step {
    std::string aside;  // the older file's hidden name, or empty
    bool published = false;
  };
  std::vector<Step> steps(files.size());
  auto undo = [&](size_t count) {
    const int saved = errno;
    for (size_t j = count; j-- > 0;) {
      const PartFile &f = files[j];
      if (!steps[j].aside.empty()) {
        // The older file back over the new one (which goes with it).
        std::rename(steps[j].aside.c_str(), f.output.c_str());
      } else if (steps[j].published) {
        std::rename(f.output.c_str(), f.part.c_str());
      }
    }
    errno = saved;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const PartFile &f = files[i];
    const bool last = i + 1 == files.size();
    int ok = 0;
    if (const int why = NotReplaceable(f.output); why != 0) {
      errno = why;
      ok = -1;
    } else if (!replace) {
      ok = RenameNoReplace(f.part, f.output);
    } else if (last) {
      ok = std::rename(f.part.c_str(), f.output.c_str());
    } else if (!PathTaken(f.output)) {
      ok = RenameNoReplace(f.part, f.output);
    } else {
      for (int k = 0; k < 100; ++k) {
        steps[i].aside = HiddenNameBeside(f.output, ".old");
        ok = RenameNoReplace(f.output, steps[i].aside);
        if (ok == 0 || errno != EEXIST) break;
      }
      if (ok != 0) {
        steps[i].aside.clear();
      } else if ((ok = RenameNoReplace(f.part, f.output)) != 0) {
        const int saved = errno;
        std::rename(steps[i].aside.c_str(), f.output.c_str());
        steps[i].aside.clear();
        errno = saved;
      }
    }
    if (ok != 0) {
      if (failed) *failed = f.output;
      undo(i);
      return false;
    }
    steps[i].published = true;
  }
  for (const Step &s : steps)
    if (!s.aside.empty()) unlink(s.aside.c_str());
  return true;
}

}  // namespace fx::platform
