// The GUI's side of the engine: the host table, the idle callbacks, the
// module lists, the rule that only one engine command runs at a time, and
// running one command with callbacks of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ferrox/corvex.h"

namespace fx::gui {

// One module as the engine lists it ("-LISTENC", "-LISTDEC").
struct ModuleEntry {
  std::string name;         // used after -enc / -dec
  std::string description;  // full module name
  std::vector<std::string> extensions;
};

// The four lists the file dialogs and the Decode/Convert dialog use.
struct ModuleLists {
  std::vector<ModuleEntry> encoders;
  std::vector<ModuleEntry> decoders;
  std::vector<std::string> decoderExtensions;  // every decoder extension, as listed ("AC3")
  std::vector<std::string> decoderPatterns;    // the same as file-dialog patterns ("*.ac3")
};

// Holds the engine's one command slot while it lives; Acquired() is false
// when another command runs. Take it before DoStringCommand_DLL on any
// thread and keep it until the command returned and the idle callbacks are
// back.
class CommandSlot {
 public:
  CommandSlot();
  ~CommandSlot();
  CommandSlot(const CommandSlot&) = delete;
  CommandSlot& operator=(const CommandSlot&) = delete;
  bool Acquired() const { return acquired_; }
  // Gives the slot back before the holder ends (once).
  void Release();

 private:
  bool acquired_;
};

// The host callbacks one command runs with; a null one stays idle.
struct EngineCallbacks {
  void (*message)(int32_t id, const void* argument) = nullptr;
  void (*error)(int32_t id, const char* argument) = nullptr;
  void (*progressRange)(int32_t milliseconds) = nullptr;
  void (*progressPosition)(int32_t milliseconds) = nullptr;
  void (*visualisation)(const void* samples, int32_t timestamp) = nullptr;
};

// One engine command with callbacks of its own, on any one thread (a
// Worker's, or the GUI thread for a short listing). Made, it holds the
// command slot and has cleared the abort, error and result words, so an
// AbortCommand_DLL from then on reaches the command.
class EngineCommand {
 public:
  EngineCommand(std::string command, const EngineCallbacks& callbacks);
  EngineCommand(const EngineCommand&) = delete;
  EngineCommand& operator=(const EngineCommand&) = delete;
  // False when another command holds the slot or the engine is not started.
  bool Ready() const;
  // Installs the callbacks, runs the command (DoStringCommand_DLL), puts the
  // idle callbacks back and gives the slot back. The command's result;
  // nullopt when not Ready or run before.
  std::optional<int32_t> Run();

 private:
  std::string command_;
  EngineCallbacks callbacks_;
  CommandSlot slot_;
};

// The engine's host table (null before StartEngine).
HostCallbacks* EngineTable();

// Callbacks that do nothing (and no visualisation), in force whenever no
// command runs.
void InstallIdleCallbacks();

// GetCorvex_DLL, start-up words, idle callbacks, InitCorvex_DLL, then the
// module lists. False when any step fails (the caller shows "Can't init
// main engine!").
bool StartEngine(ModuleLists& lists);

// Clears the lists, then DeInitCorvex_DLL.
void StopEngine(ModuleLists& lists);

// Runs a listing command ("-LISTENC", "-LISTDEC", optionally followed by
// " -WINAMP |folder|") and collects its entries from messages 67, 61 and
// 68. False when the command slot is taken or the command fails.
bool ListModules(const std::string& command, std::vector<ModuleEntry>& modules);

// Fills all four lists ("-LISTENC", then "-LISTDEC" with an optional Winamp
// folder); false when a command fails or a list is empty.
bool CollectModuleLists(ModuleLists& lists, const std::string& winampFolder = {});

}  // namespace fx::gui
