#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "./";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

void SetProgramFolder(const std::string &folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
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
      if (passwd *pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    base = std::string(home ? home : "/tmp") + "/" + fallback;
  }
  return WithSlash(base) + "ferrox/";
}

}  // namespace

std::string UserStateFolder() {
  std::string folder = XdgFerroxFolder("XDG_STATE_HOME", ".local/state");
  MakeDirs(folder);
  return folder;
}

std::string UserCacheFolder() { return XdgFerroxFolder("XDG_CACHE_HOME", ".cache"); }

std::string UserConfigFolder() { return XdgFerroxFolder("XDG_CONFIG_HOME", ".config"); }

std::string WritableDataFolder() {
  std::string program = ProgramFolder();
  if (access(program.c_str(), W_OK) == 0) return program;
  return UserStateFolder();
}

}  // namespace fx::platform
