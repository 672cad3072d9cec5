// Engine start-up and module listing for the GUI.
#include "ferrox/gui/engine_host.h"

#include <QRegularExpression>
#include <QString>

#include <atomic>

#include "ferrox/messages.h"

namespace fx::gui {
namespace {

// Set by StartEngine and cleared by StopEngine; the functions here that write to it check it
// first.
HostCallbacks* g_table = nullptr;
// Set only by a CommandSlot that wins the exchange and cleared only by that slot's destructor, so
// at most one slot holds it at a time.
std::atomic<bool> g_commandBusy{false};
// The list a running listing command fills (the command slot guards it).
std::vector<ModuleEntry>* g_collecting = nullptr;

void IdleMessage(int32_t, const void*) {}
void IdleError(int32_t, const char*) {}
void IdleProgress(int32_t) {}

// Each module starts with a name message; its full-name and extension messages attach to the last
// entry and are ignored before any entry exists. "AC3; ac3, " splits into AC3 and ac3, with the
// empty piece dropped after trimming.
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

// exchange returns the previous value: false means the slot was free and this object now holds it.
CommandSlot::CommandSlot() : acquired_(!g_commandBusy.exchange(true)) {}
CommandSlot::~CommandSlot() {
  if (acquired_) g_commandBusy = false;
}

HostCallbacks* EngineTable() { return g_table; }

void InstallIdleCallbacks() {
  if (!g_table) return;
  g_table->message = IdleMessage;
  g_table->error = IdleError;
  g_table->progressRange = IdleProgress;
  g_table->progressPosition = IdleProgress;
}

bool StartEngine(ModuleLists& lists) {
  g_table = GetCorvex_DLL();
  if (!g_table) return false;
  g_table->hostWord34 = 1;  // start-up word
  g_table->hostWord40 = 0;
  InstallIdleCallbacks();
  if (InitCorvex_DLL() != 1) return false;
  return CollectModuleLists(lists);
}

void StopEngine(ModuleLists& lists) {
  lists = ModuleLists{};
  if (g_table) DeInitCorvex_DLL();
  g_table = nullptr;
}

bool ListModules(const std::string& command, std::vector<ModuleEntry>& modules) {
  CommandSlot slot;
  // The slot is released when slot leaves scope, after the idle callbacks are back and
  // g_collecting is cleared below.
  if (!slot.Acquired() || !g_table) return false;
  modules.clear();
  g_collecting = &modules;
  g_table->message = CollectMessage;
  g_table->error = IdleError;
  // The abort flag is zeroed before each listing command runs.
  engine::AbortFlag(*g_table).store(0);
  const int32_t result = DoStringCommand_DLL(command.c_str());
  InstallIdleCallbacks();
  g_collecting = nullptr;
  return result == 0;
}

bool CollectModuleLists(ModuleLists& lists, const std::string& winampFolder) {
  // Both lists are built in fresh and moved into lists only when both commands succeed with
  // entries, so a failure leaves the caller's lists unchanged. A decoder extension AC3 is kept as
  // AC3 and becomes the pattern *.ac3.
  ModuleLists fresh;
  std::string listDec = "-LISTDEC";
  // A folder /opt/w gives the command "-LISTDEC -WINAMP |/opt/w|".
  if (!winampFolder.empty()) listDec += " -WINAMP |" + winampFolder + "|";
  if (!ListModules("-LISTENC", fresh.encoders) || fresh.encoders.empty()) return false;
  if (!ListModules(listDec, fresh.decoders) || fresh.decoders.empty()) return false;
  for (const ModuleEntry& decoder : fresh.decoders) {
    for (const std::string& ext : decoder.extensions) {
      fresh.decoderExtensions.push_back(ext);
      fresh.decoderPatterns.push_back("*." + QString::fromStdString(ext).toLower().toStdString());
    }
  }
  lists = std::move(fresh);
  return true;
}

}  // namespace fx::gui
