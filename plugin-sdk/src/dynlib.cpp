/*
 * Loads shared libraries with dlopen and finds module files on disk. DynLib owns at most one
 * handle: Open drops the old one, binds every symbol at load time, keeps the symbols local and
 * stores the dlerror text on failure. Moves hand the handle over, and Release gives it away for a
 * later CloseHandle. ResolveModuleFile adds ".so" through ModuleFileName and prefers an exact file
 * name over a case-insensitive one.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>

#include "ferrox/platform.h"

namespace fx::platform {

DynLib::DynLib(DynLib &&other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
  other.handle_ = nullptr;
}

DynLib &DynLib::operator=(DynLib &&other) noexcept {
  if (this != &other) {
    // Drops this object's own library before taking the other's, so that library is not leaked.
    Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

bool DynLib::Open(const std::string &path) {
  Close();
  path_ = path;
  error_.clear();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char *e = dlerror();
    error_ = e ? e : "cannot load " + path;
    return false;
  }
  return true;
}

void DynLib::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void *DynLib::Release() {
  void *h = handle_;
  handle_ = nullptr;
  return h;
}

void DynLib::CloseHandle(void *handle) {
  if (handle != nullptr) dlclose(handle);
}

void *DynLib::Symbol(const char *name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

std::string ModuleFileName(const std::string &name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // A dot counts only in the last path part, and not as its first or last character: "lib/zip" and
  // ".hidden" get ".so", while "zip.so" stays as it is.
  bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                 dot + 1 < name.size() && dot != (slash == std::string::npos ? 0 : slash + 1);
  return has_ext ? name : name + ".so";
}

std::string ResolveModuleFile(const std::string &folder, const std::string &name) {
  // A name with a slash is refused, so only files directly in the folder are found.
  if (name.empty() || name.find('/') != std::string::npos) return "";
  std::string wanted = ModuleFileName(name);
  std::string dir = folder.empty() ? "./" : folder;
  if (dir.back() != '/') dir += '/';
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent *e = readdir(d)) {
    if (wanted == e->d_name) {
      found = e->d_name;
      break;
    }
    if (found.empty() && strcasecmp(wanted.c_str(), e->d_name) == 0) found = e->d_name;
  }
  closedir(d);
  return found.empty() ? "" : dir + found;
}

}  // namespace fx::platform
