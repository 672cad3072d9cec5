// The module registry: the lists of own input modules, Winamp input plug-ins
// and compress modules built by scanning the plug-in folders, lookups by
// extension and by name, listings, encoder help, start-up and shut-down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fx::engine {

// One registered module.
struct ModuleEntry {
  std::string path;
  std::string description;
  std::vector<std::string> extensionLists;         // upper case, items separated by ';'
  std::vector<std::string> extensionDescriptions;  // one per extension list
};

// A list of at most 255 modules; further appends are ignored.
class ModuleList {
 public:
  static constexpr size_t kMaxEntries = 255;
  void Append(ModuleEntry entry);
  void Clear() { entries_.clear(); }
  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const std::vector<ModuleEntry> &Entries() const { return entries_; }
  // The first entry with an extension list item equal to `ext` (upper case).
  const ModuleEntry *FindByExtension(const std::string &ext) const;

 private:
  std::vector<ModuleEntry> entries_;
};

ModuleList &OwnInputModules();
ModuleList &WinampInputModules();
ModuleList &CompressModules();

// The -WINAMP folder; empty at start-up and cleared at shut-down.
std::string &WinampFolder();

// Folder scans; each clears its list first and returns the modules added.
int32_t ScanInputFolder(const std::string &folder, ModuleList &list);
int32_t ScanCompressFolder(const std::string &folder);
// Scans <Winamp folder>/plugins when the Winamp list is empty and a folder is set.
void LoadWinampListIfNeeded();

// Lookups; each gives the path of a module file.
std::optional<std::string> InputModuleForFile(const std::string &file);
std::optional<std::string> InputModuleByName(const std::string &name);
const ModuleEntry *CompressModuleForFile(const std::string &output);
// Reports message 2 with the name when the file does not exist and `report`.
std::optional<std::string> CompressModuleByName(const std::string &name, bool report = true);
std::optional<std::string> OutputPluginByName(const std::string &name);

// The play-mode output plug-in loaded by name when none is loaded (the ALSA
// output in plugins/out/WinAMP).
extern const char *const kPlayOutputName;

// Task handlers of the registry (each reports through the host callbacks).
void ListEncoders();
void ListDecoders();
void EncoderHelp(const std::string &name);

// Start-up (InitCorvex_DLL): true when both the own-input and compress lists
// hold a module. Shut-down clears the Winamp folder and all lists.
bool StartUpRegistry();
void ShutDownRegistry();

// Deletes the stale setting files of earlier versions ("kolbtc.ini",
// "plugins/in/tmpset.dat") from the program folder.
void DeleteStaleSettingFiles();

// The exclusion file: the host executable's file name with ".exclusion"
// appended, in the program folder when writable, else the per-user folder.
std::string ExclusionFilePath();
bool IsExcluded(const std::string &path);

}  // namespace fx::engine
