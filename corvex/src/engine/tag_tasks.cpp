// The hook through which the tag module's tasks and steps are run.
#include <mutex>

#include "ferrox/messages.h"
#include "host.h"
#include "tasks.h"

namespace fx::engine {
namespace {

std::mutex g_hooksMutex;
TagTaskHooks g_hooks;

TagTaskHooks Hooks() {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  return g_hooks;
}

}  // namespace

void SetTagTaskHooks(const TagTaskHooks &hooks) {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  g_hooks = hooks;
}

int32_t RunShowTagsTask(const ConvertTask &task) {
  CopyHostCallbacks();
  if (auto fn = Hooks().showTags) return fn(task);
  Message(FX_RESULT_DISABLED);
  return FX_RESULT_DISABLED;
}

int32_t RunSetTagsTask(const ConvertTask &task) {
  CopyHostCallbacks();
  const std::string &target = task.output.empty() ? task.input : task.output;
  if (target.empty()) return FX_RESULT_FAILED;
  return RunSetTagsStep(task, target);
}

void RunCopyTagsStep(const ConvertTask &task) {
  if (auto fn = Hooks().copyTags) fn(task);
}

int32_t RunSetTagsStep(const ConvertTask &task, const std::string &target) {
  if (auto fn = Hooks().setTags) return fn(task, target);
  Message(FX_RESULT_DISABLED);
  return FX_RESULT_DISABLED;
}

}  // namespace fx::engine
