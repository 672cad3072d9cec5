// A recording stand-in for the engine behind the command language: host
// callbacks, registry answer, engine window and task handlers.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/filenames.h"
#include "lang/hooks.h"
#include "lang/task.h"

namespace fx::engine::test {

class FakeHooks : public EngineHooks {
 public:
  std::vector<std::pair<int32_t, std::string>> messages;
  std::vector<std::pair<int32_t, std::string>> errors;
  int usageRequests = 0;
  bool abort = false;
  int32_t lastResult = -1;
  std::string winamp;
  int winampLoads = 0;
  bool windowOk = true;
  int windowOpens = 0, windowCloses = 0;
  std::set<std::string> extensions{"AC3", "WAV"};  // input modules exist for these
  std::vector<ConvertTask> ran;                    // tasks given to the handlers
  int32_t handlerResult = 97;
  size_t abortAfterTasks = 0;                      // 0: never
  std::vector<std::string> seenDuringRun;          // e.g. batch files alive while a task ran

  void Message(int32_t id, const char *argument) override {
    messages.emplace_back(id, argument ? argument : "");
  }
  void Error(int32_t id, const char *argument) override { errors.emplace_back(id, argument ? argument : ""); }
  void GeneralUsage() override { ++usageRequests; }
  bool AbortRequested() override { return abort; }
  void SetLastResult(int32_t result) override { lastResult = result; }
  void SetWinampFolder(const std::string &folder) override { winamp = folder; }
  std::string WinampFolder() override { return winamp; }
  void LoadWinampModules() override { ++winampLoads; }
  bool HasInputModuleFor(const std::string &fileName) override {
    auto ext = fx::filenames::GetFileExtension(fileName);
    return ext && extensions.count(*ext) > 0;
  }
  bool OpenEngineWindow() override {
    ++windowOpens;
    return windowOk;
  }
  void CloseEngineWindow() override { ++windowCloses; }
  int32_t RunTaskHandler(ConvertTask &task) override {
    ran.push_back(task);
    if (abortAfterTasks != 0 && ran.size() >= abortAfterTasks) abort = true;
    return handlerResult;
  }
};

}  // namespace fx::engine::test
