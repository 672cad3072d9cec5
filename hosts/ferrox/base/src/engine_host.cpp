// Engine start-up and module listing for the GUI.
#include "ferrox/gui/engine_host.h"

#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <utility>

#include "ferrox/messages.h"

namespace fx::gui {
namespace {

// Null before StartEngine and after StopEngine; while it is null, no command is Ready and
// InstallIdleCallbacks does nothing.
HostCallbacks* g_table = nullptr;
// True while some CommandSlot holds the engine's one command slot; the atomic exchange lets
// threads race for it safely.
std::atomic<bool> g_commandBusy{false};
// The list a running listing command fills (the command slot guards it).
std::vector<ModuleEntry>* g_collecting = nullptr;

// These swallow every engine call made while no command runs.
void IdleMessage(int32_t, const void*) {}
void IdleError(int32_t, const char*) {}
void IdleProgress(int32_t) {}

// A module-name message starts a new entry, and later full-name and extension messages fill the
// last entry; either one arriving before any name is dropped. Example: extension text "ac3;
// AC3,,eac3" adds "ac3", "AC3", "eac3".
void CollectMessage(int32_t id, const void* argument) {
  if (!g_collecting) return;
  const char* text = static_cast<const char*>(argument);
  auto& list = *g_collecting;
  if (id == FX_MSG_MODULE_NAME) {
    list.push_back({text ? text : "", {}, {}});
  } else if (id == FX_MSG_MODULE_FULL_NAME && !list.empty()) {
    list.back().description = text ? text : "";
  } else if (id == FX_MSG_EXTENSION_LIST && !list.empty() && text) {
    for (const QString& ext : QString::fromUtf8(text).split(QRegularExpression("[;,]"), Qt::SkipEmptyParts)) {
      const QString trimmed = ext.trimmed();
      if (!trimmed.isEmpty()) list.back().extensions.push_back(trimmed.toStdString());
    }
  }
}

}  // namespace

// exchange returns the old value, so only the first of competing takers sees false and acquires.
CommandSlot::CommandSlot() : acquired_(!g_commandBusy.exchange(true)) {}
CommandSlot::~CommandSlot() { Release(); }

// Only the holder clears the busy flag, so a slot that failed to acquire never frees another's.
void CommandSlot::Release() {
  if (acquired_) g_commandBusy = false;
  acquired_ = false;
}

EngineCommand::EngineCommand(std::string command, const EngineCallbacks& callbacks)
    : command_(std::move(command)), callbacks_(callbacks) {
  // Without the slot or a table, the shared words are left alone.
  if (!Ready()) return;
  // Words the engine reads or writes from its own threads.
  std::atomic_ref<int32_t>(g_table->abortFlag).store(0);
  std::atomic_ref<int32_t>(g_table->lastResult).store(0);
}

bool EngineCommand::Ready() const { return slot_.Acquired() && g_table; }

std::optional<int32_t> EngineCommand::Run() {
  // After the first Run the slot is released, so a second Run also lands here.
  if (!Ready()) return std::nullopt;
  // Resetting first means a callback left null stays idle rather than keeping the previous
  // command's.
  InstallIdleCallbacks();
  if (callbacks_.message) g_table->message = callbacks_.message;
  if (callbacks_.error) g_table->error = callbacks_.error;
  if (callbacks_.progressRange) g_table->progressRange = callbacks_.progressRange;
  if (callbacks_.progressPosition) g_table->progressPosition = callbacks_.progressPosition;
  // Set even when null, so a command without one gets no visualisation.
  g_table->visualisation = callbacks_.visualisation;
  const int32_t result = DoStringCommand_DLL(command_.c_str());
  InstallIdleCallbacks();  // the command's threads have ended: nothing calls back any more
  slot_.Release();
  return result;
}

HostCallbacks* EngineTable() { return g_table; }

void InstallIdleCallbacks() {
  if (!g_table) return;
  g_table->message = IdleMessage;
  g_table->error = IdleError;
  g_table->progressRange = IdleProgress;
  g_table->progressPosition = IdleProgress;
  g_table->visualisation = nullptr;
}

bool StartEngine(ModuleLists& lists) {
  g_table = GetCorvex_DLL();
  if (!g_table) return false;
  InstallIdleCallbacks();
  // InitCorvex_DLL reports success only as 1.
  if (InitCorvex_DLL() != 1) return false;
  return CollectModuleLists(lists);
}

void StopEngine(ModuleLists& lists) {
  lists = ModuleLists{};
  if (g_table) DeInitCorvex_DLL();
  g_table = nullptr;
}

bool ListModules(const std::string& command, std::vector<ModuleEntry>& modules) {
  EngineCallbacks callbacks;
  callbacks.message = CollectMessage;
  EngineCommand listing(command, callbacks);
  if (!listing.Ready()) return false;
  // Cleared only once the slot is held, so a busy engine leaves the caller's list untouched.
  modules.clear();
  g_collecting = &modules;  // the slot the listing holds guards it
  const std::optional<int32_t> result = listing.Run();
  g_collecting = nullptr;
  // nullopt or any non-zero engine result counts as failure.
  return result == 0;
}

bool CollectModuleLists(ModuleLists& lists, const std::string& winampFolder) {
  // Built aside and moved in at the end, so `lists` stays unchanged when either listing fails.
  ModuleLists fresh;
  std::string listDec = "-LISTDEC";
  if (!winampFolder.empty()) listDec += " -WINAMP |" + winampFolder + "|";
  if (!ListModules("-LISTENC", fresh.encoders) || fresh.encoders.empty()) return false;
  if (!ListModules(listDec, fresh.decoders) || fresh.decoders.empty()) return false;
  for (const ModuleEntry& decoder : fresh.decoders) {
    for (const std::string& ext : decoder.extensions) {
      fresh.decoderExtensions.push_back(ext);
      // "AC3" gives the pattern "*.ac3".
      fresh.decoderPatterns.push_back("*." + QString::fromStdString(ext).toLower().toStdString());
    }
  }
  lists = std::move(fresh);
  return true;
}

}  // namespace fx::gui
