/*
 * Resolves the folders the SDK works in. These are the program's own folder (the directory of
 * /proc/self/exe, or an override kept under a mutex), the per-user state, cache and config folders
 * under a ferrox/ subfolder following the XDG variables, and a writable data folder. The writable
 * folder is picked from a fallback chain: program folder, then state folder, then a private
 * temporary folder. Every folder path returned ends in a slash; a failed search gives an empty
 * string.
 */
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ferrox/platform.h"

namespace fx::platform {
namespace {

std::mutex g_folderMutex;
std::string g_programFolderOverride;

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Creates each prefix that ends at a slash, then the whole path, with mode 0700, accepting folders
// that already exist. For "/a/b/" it calls mkdir on "/a/" and "/a/b/"; the root slash alone is
// skipped.
bool MakeDirs(const std::string &path) {
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial += path[i];
    if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
      if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_programFolderOverride.empty()) return g_programFolderOverride;
  }
  char buf[PATH_MAX];
  // readlink does not terminate the buffer, so the string is built from the returned length n.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "./";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

void SetProgramFolder(const std::string &folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  // An empty folder removes the override.
  g_programFolderOverride = folder.empty() ? "" : WithSlash(folder);
}

namespace {

// "<base>/ferrox/" for an XDG base folder: the variable when it holds an
// absolute path, else `fallback` below the home folder.
std::string XdgFerroxFolder(const char *variable, const char *fallback) {
  std::string base;
  if (const char *xdg = std::getenv(variable); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char *home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      // With HOME unset or empty, the password database's home folder is used, and /tmp when that
      // lookup fails too. Example: XDG_STATE_HOME unset and HOME=/home/u give
      // "/home/u/.local/state/ferrox/".
      if (passwd *pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    base = std::string(home ? home : "/tmp") + "/" + fallback;
  }
  return WithSlash(base) + "ferrox/";
}

}  // namespace

std::string UserStateFolder() {
  std::string folder = XdgFerroxFolder("XDG_STATE_HOME", ".local/state");
  // Only the state folder is created here, and the path is returned whether or not creation
  // succeeded.
  MakeDirs(folder);
  return folder;
}

std::string UserCacheFolder() { return XdgFerroxFolder("XDG_CACHE_HOME", ".cache"); }

std::string UserConfigFolder() { return XdgFerroxFolder("XDG_CONFIG_HOME", ".config"); }

namespace {

// A folder of this user's own below the temporary folder ($TMPDIR, else
// /tmp): "ferrox-<uid>/", mode 0700; refused when it exists as anything but
// a directory of this user (another user may have planted it).
bool UsableTempFolder(const std::string &folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a symlink at the path fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
    errno = EACCES;
    return false;
  }
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string WritableDataFolder(std::string *failure) {
  std::string why;
  // Each failed candidate appends "folder: reason" to why, joined by "; ", to build the final
  // failure message. The program folder is only checked, while the state folder is created before
  // the check.
  auto usable = [&why](const std::string &folder, bool create) {
    if ((!create || MakeDirs(folder)) && access(folder.c_str(), W_OK | X_OK) == 0) return true;
    why += (why.empty() ? "" : "; ") + folder + ": " + std::strerror(errno);
    return false;
  };
  const std::string program = ProgramFolder();
  if (usable(program, false)) return program;
  const std::string state = XdgFerroxFolder("XDG_STATE_HOME", ".local/state");
  if (usable(state, true)) return state;
  const char *tmp = std::getenv("TMPDIR");
  const std::string temp =
      WithSlash(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "ferrox-" + std::to_string(geteuid()) + "/";
  if (UsableTempFolder(temp)) return temp;
  why += (why.empty() ? "" : "; ") + temp + ": " + std::strerror(errno);
  if (failure != nullptr) *failure = "no writable folder (" + why + ")";
  return "";
}

}  // namespace fx::platform
