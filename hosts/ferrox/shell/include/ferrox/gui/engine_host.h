// The GUI's side of the engine: the host table, the idle callbacks, the
// module lists and the rule that only one engine command runs at a time.
#pragma once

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

 private:
  bool acquired_;
};

// The engine's host table (null before StartEngine).
HostCallbacks* EngineTable();

// Callbacks that do nothing, in force whenever no dialog runs a command.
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
