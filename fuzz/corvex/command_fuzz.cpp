// Feeds arbitrary texts through the command language as string commands, as
// command lines and as a program's arguments: tokenising, grouping, checks, rules, the task builder,
// help and the command text. A task written back as a string command must
// read back into the same command text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lang/batch.h"
#include "lang/hooks.h"
#include "lang/task.h"

namespace {

using namespace fx::engine;

class QuietHooks : public EngineHooks {
 public:
  void Message(int32_t, const char *) override {}
  void Error(int32_t, const char *) override {}
  void GeneralUsage() override {}
  bool AbortRequested() override { return false; }
  void SetLastResult(int32_t) override {}
  void SetWinampFolder(const std::string &folder) override { winamp = folder; }
  std::string WinampFolder() override { return winamp; }
  void LoadWinampModules() override {}
  bool HasInputModuleFor(const std::string &, const std::string &) override { return true; }
  bool OpenEngineWindow() override { return true; }
  void CloseEngineWindow() override {}
  int32_t RunTaskHandler(ConvertTask &) override { return 97; }
  std::string winamp;
};

void Check(std::string_view text, CommandForm form) {
  QuietHooks hooks;
  auto list = ReadCommand(text, form, &hooks);
  if (!list) return;
  ConvertTask task = BuildTask(*list, hooks);
  if (task.taskType < kTaskConvert || task.taskType > kTaskShowInfo) __builtin_trap();
  if (task.taskType == kTaskHelp) RunTask(task, hooks);
  PriorityName(task.priority);
  if (task.commandText.empty()) return;  // not writable as a string command
  if (task.commandText.size() > kMaxCommandText) return;
  auto again = ReadCommand(task.commandText, CommandForm::StringCommand, &hooks);
  if (!again) return;  // a command the rules accept only with its original keys
  ConvertTask reread = BuildTask(*again, hooks);
  if (reread.commandText != task.commandText || reread.taskType != task.taskType) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The parser's texts go to standard output; keep the run quiet.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  Check(text, CommandForm::StringCommand);
  Check(text, CommandForm::CommandLine);
  // A program's arguments: the input cut at zero bytes, each piece one token.
  std::vector<std::string> args;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  {
    QuietHooks argHooks;
    if (auto list = ReadArguments(args, &argHooks)) {
      ConvertTask task = BuildTask(*list, argHooks);
      if (task.taskType < kTaskConvert || task.taskType > kTaskShowInfo) __builtin_trap();
    }
  }
  QuietHooks hooks;
  RunStringCommand(text, hooks);
  return 0;
}
