// The engine's state between commands, one per process behind the C exports:
// the host table and the callbacks copied for the running task, the module
// registry, the tag module and the settings-panel module. What a task loads
// and shares while it runs is its Run (run.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "modules.h"
#include "registry.h"

namespace fx::engine {

// The host callbacks of the running task (copied at its start, so that the
// host may change them between tasks).
struct CallbackCopy {
  void (*message)(int32_t, const void *) = nullptr;
  void (*error)(int32_t, const char *) = nullptr;
  void (*progressPosition)(int32_t) = nullptr;
  void (*progressRange)(int32_t) = nullptr;
  void (*visualisation)(const void *, int32_t) = nullptr;
};

struct Engine {
  HostCallbacks host{};  // the table GetCorvex_DLL hands out
  CallbackCopy callbacks;

  // Registry: the module lists and the -WINAMP folder (empty at start-up,
  // cleared at shut-down).
  ModuleList ownInputs, winampInputs, compressModules;
  std::string winampFolder;

  // The tag module loaded by InitCorvex_DLL and the settings-panel module.
  platform::DynLib tagLibrary;
  TagModule *tagModule = nullptr;
  LoadedCompress panel;

  // Commands run one at a time; a second caller waits for the first.
  std::mutex commandMutex;

  // Set by a console host (SetConsoleOptions_DLL): FX_CONSOLE_* flags.
  std::atomic<int32_t> consoleOptions{0};
};

// The engine of this process.
Engine &TheEngine();

}  // namespace fx::engine
