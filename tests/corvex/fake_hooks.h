// A recording stand-in for the engine behind the command language: host
// callbacks, registry answer, engine window and task handlers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/filenames.h"
#include "lang/hooks.h"
#include "lang/task.h"

namespace fx::engine::test {

// Every raw text (id 0) that any FakeHooks received, information and errors
// in the order they came.
inline std::string &RawTranscript() {
  static std::string transcript;
  return transcript;
}

// The raw texts that fn reported to the host; nothing may reach standard
// output (the host decides where texts go).
inline std::string Reported(const std::function<void()> &fn) {
  RawTranscript().clear();
  ::testing::internal::CaptureStdout();
  fn();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  return RawTranscript();
}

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
  std::function<void()> duringRun;                 // called as each task runs

  void Message(int32_t id, const char *argument) override {
    messages.emplace_back(id, argument ? argument : "");
    if (id == FX_MSG_RAW_TEXT && argument) RawTranscript() += argument;
  }
  void Error(int32_t id, const char *argument) override {
    errors.emplace_back(id, argument ? argument : "");
    if (id == FX_MSG_RAW_TEXT && argument) RawTranscript() += argument;
  }
  // The raw texts reported as errors, joined.
  std::string RawErrors() const {
    std::string text;
    for (const auto &e : errors)
      if (e.first == FX_MSG_RAW_TEXT) text += e.second;
    return text;
  }
  // The errors with a message id of the table (not raw texts).
  std::vector<std::pair<int32_t, std::string>> IdErrors() const {
    std::vector<std::pair<int32_t, std::string>> ids;
    for (const auto &e : errors)
      if (e.first != FX_MSG_RAW_TEXT) ids.push_back(e);
    return ids;
  }
  void GeneralUsage() override { ++usageRequests; }
  bool AbortRequested() override { return abort; }
  void SetLastResult(int32_t result) override { lastResult = result; }
  void SetWinampFolder(const std::string &folder) override { winamp = folder; }
  std::string WinampFolder() override { return winamp; }
  void LoadWinampModules() override { ++winampLoads; }
  bool HasInputModuleFor(const std::string &fileName, const std::string &) override {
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
    if (duringRun) duringRun();
    if (abortAfterTasks != 0 && ran.size() >= abortAfterTasks) abort = true;
    return handlerResult;
  }
};

}  // namespace fx::engine::test
