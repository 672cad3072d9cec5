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
#include "ferrox/messages.h"
#include "lang/hooks.h"
#include "lang/task.h"

namespace fx::engine::test {

// A report as the console host shows it: the message table's text (a raw
// text as it is) with plain line feeds, ended by a line feed unless raw.
inline std::string ConsoleForm(int32_t id, const char *argument) {
  std::string text;
  for (char c : FormatMessage(id, argument))
    if (c != '\r') text += c;
  if (id != FX_MSG_RAW_TEXT && (text.empty() || text.back() != '\n')) text += '\n';
  return text;
}

// Every report that any FakeHooks received as a console shows it,
// information and errors in the order they came.
inline std::string &Transcript() {
  static std::string transcript;
  return transcript;
}

// What fn reported to the host, as a console shows it; nothing may reach
// standard output (the host decides where texts go).
inline std::string Reported(const std::function<void()> &fn) {
  Transcript().clear();
  ::testing::internal::CaptureStdout();
  fn();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  return Transcript();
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

  using EngineHooks::Error;
  using EngineHooks::Message;
  void Message(int32_t id, const char *argument) override {
    messages.emplace_back(id, argument ? argument : "");
    Transcript() += ConsoleForm(id, argument);
  }
  void Error(int32_t id, const char *argument) override {
    errors.emplace_back(id, argument ? argument : "");
    Transcript() += ConsoleForm(id, argument);
  }
  // The errors as a console shows them, joined.
  std::string ErrorText() const {
    std::string text;
    for (const auto &e : errors) text += ConsoleForm(e.first, e.second.c_str());
    return text;
  }
  // The raw texts (no message id) reported as errors, joined.
  std::string RawErrors() const {
    std::string text;
    for (const auto &e : errors)
      if (e.first == FX_MSG_RAW_TEXT) text += e.second;
    return text;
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
