// Platform layer shared by the engine, the plug-ins, the tag module and the
// GUI: dynamic libraries, the program and per-user folders, and the engine's
// hidden-window object with its thread-safe message queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/plugin_abi.h"

namespace fx::platform {

// A loaded shared library (dlopen with RTLD_NOW | RTLD_LOCAL), closed when the
// object goes away. Move-only.
class DynLib {
 public:
  DynLib() = default;
  explicit DynLib(const std::string &path) { Open(path); }
  ~DynLib() { Close(); }
  DynLib(DynLib &&other) noexcept;
  DynLib &operator=(DynLib &&other) noexcept;
  DynLib(const DynLib &) = delete;
  DynLib &operator=(const DynLib &) = delete;

  // Opens the library; false with Error() set on failure.
  bool Open(const std::string &path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  void *Handle() const { return handle_; }
  // Gives up ownership: the caller closes the handle with CloseHandle().
  void *Release();
  static void CloseHandle(void *handle);

  void *Symbol(const char *name) const;
  template <typename Fn>
  Fn Get(const char *name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  const std::string &Error() const { return error_; }
  const std::string &Path() const { return path_; }

 private:
  void *handle_ = nullptr;
  std::string path_;
  std::string error_;
};

// Completes a module name to a file name: a name without extension gets ".so".
std::string ModuleFileName(const std::string &name);

// Finds a module file in a folder, ignoring letter case ("wavry" finds
// "Wavry.so"). An exact match wins; returns the full path or "" when none.
std::string ResolveModuleFile(const std::string &folder, const std::string &name);

// The folder of the running executable (/proc/self/exe), ending in '/'.
// SetProgramFolder overrides it (tests, embedding hosts); "" restores it.
std::string ProgramFolder();
void SetProgramFolder(const std::string &folder);

// The per-user state folder ($XDG_STATE_HOME/ferrox/ or
// ~/.local/state/ferrox/), created when missing; ends in '/'.
std::string UserStateFolder();

// The per-user cache folder ($XDG_CACHE_HOME/ferrox/ or ~/.cache/ferrox/) and
// settings folder ($XDG_CONFIG_HOME/ferrox/ or ~/.config/ferrox/); they end
// in '/' and are not created.
std::string UserCacheFolder();
std::string UserConfigFolder();

// The "key = value" lines of a settings text in order: '#' starts a comment,
// blanks around keys and values are dropped, lines without '=' or with an
// empty value are left out.
using SettingList = std::vector<std::pair<std::string, std::string>>;
SettingList ParseSettingsText(const std::string &text);
// The same for a file; empty when it cannot be read.
SettingList ReadSettingsFile(const std::string &path);

// The folder for files written beside the program: the program folder when
// it is writable, else the per-user state folder (created), else a per-user
// folder below the temporary folder ($TMPDIR or /tmp, "ferrox-<uid>/").
// "" when none works; *failure then names each folder tried and why.
std::string WritableDataFolder(std::string *failure = nullptr);

// True when both paths name one existing file (same device and inode, so
// also through symbolic and hard links).
bool IsSameFile(const std::string &a, const std::string &b);

// Creates the file a job writes before it is complete, in the output's own
// folder under a short hidden name (".fx" + ten random characters +
// ".part"), so that any name the file system takes can be the output's;
// never an existing file (O_EXCL), mode 0666 less the umask. The job
// publishes it (PublishPartFile) when done and removes it otherwise.
// Returns the open descriptor, or -1 with errno set.
int CreatePartFile(const std::string &output, std::string &partPath);

// What stands at a path, found with lstat: the path is never opened, so a
// FIFO does not block and a file the user may not read is seen all the same.
// A symbolic link is a link, whatever it points at (or whether it points at
// anything). kOther: lstat failed for another reason than a missing name.
enum class PathKind { kNone, kFile, kLink, kFolder, kFifo, kCharDevice, kBlockDevice, kSocket, kOther };
PathKind PathKindOf(const std::string &path);

// True when anything stands at `path` (a dangling link too).
inline bool PathTaken(const std::string &path) { return PathKindOf(path) != PathKind::kNone; }

// Null when a finished file may take the name `path`; else what stands there
// ("a FIFO", "a character device", "a block device", "a socket"): such a
// name is a stream or a device, never replaced by a file. A folder in the
// way is left to the rename, which names it.
const char *SpecialFileAt(const std::string &path);

// One finished partial file and the name it is to take.
struct PartFile {
  std::string part;
  std::string output;
};

// Gives each finished partial file its output name, all or none.
// `replace`: a file or link at an output name is replaced; without it
// nothing standing at a name is ever replaced, also when it appeared while
// the job ran (renameat2 with RENAME_NOREPLACE; link and unlink where the
// file system lacks it). A folder or special file is never replaced. When a
// name cannot be given, the names given so far are taken back and every
// older file is where and as it was; the caller then removes the partial
// files (some may be gone). False with errno set and *failed naming the
// output that could not be given.
bool PublishPartFiles(const std::vector<PartFile> &files, bool replace, std::string *failed = nullptr);
inline bool PublishPartFile(const std::string &part, const std::string &output, bool replace) {
  return PublishPartFiles({{part, output}}, replace);
}

// Stop signals of a console program: after CatchStopSignals the first
// SIGINT, SIGTERM or SIGHUP is recorded (StopSignal) and `onStop` is called
// from the handler (it may only do async-signal-safe work, such as an atomic
// store); the handlers are then gone, so a second signal ends the program at
// once. ReleaseStopSignals restores the default actions. A program that
// stopped on a signal exits with 128 + StopSignal().
void CatchStopSignals(void (*onStop)() = nullptr);
void ReleaseStopSignals();
int StopSignal();  // 0 until a stop signal came

// One posted window message.
struct WindowMessage {
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

// The engine's hidden window: an FxWindow header followed by a thread-safe
// FIFO queue. Modules post through FxPostMessage(Handle(), ...) from any
// thread; the owner drains the queue on its own thread.
class EngineWindow {
 public:
  EngineWindow();
  ~EngineWindow();
  EngineWindow(const EngineWindow &) = delete;
  EngineWindow &operator=(const EngineWindow &) = delete;

  FxHwnd Handle() { return &header_.window; }
  bool Post(const WindowMessage &msg);
  // Next message without waiting.
  std::optional<WindowMessage> TryGet();
  // Next message, waiting at most `timeout`.
  std::optional<WindowMessage> WaitGet(std::chrono::milliseconds timeout);
  // Hands every queued message to `handler` in order; returns how many.
  size_t Drain(const std::function<void(const WindowMessage &)> &handler);
  size_t Pending() const;

  // The EngineWindow behind a handle, or null when the handle is not one.
  static EngineWindow *FromHandle(FxHwnd handle);

 private:
  static int32_t PostThunk(FxWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam);

  // The handle modules see: an FxWindow followed by the owner.
  struct Header {
    FxWindow window;
    EngineWindow *owner;
  };
  Header header_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WindowMessage> queue_;
};

}  // namespace fx::platform
