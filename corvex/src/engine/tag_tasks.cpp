// The hook through which the tag module's tasks and steps are run.
#include <mutex>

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

int32_t RunShowTagsTask(const TaskArgs &task) {
  CopyHostCallbacks();
  if (auto fn = Hooks().showTags) return fn(task);
  Message(93);
  return 93;
}

int32_t RunSetTagsTask(const TaskArgs &task) {
  CopyHostCallbacks();
  const std::string &target = task.output.empty() ? task.input : task.output;
  if (target.empty()) return 95;
  return RunSetTagsStep(task, target);
}

void RunCopyTagsStep(const TaskArgs &task) {
  if (auto fn = Hooks().copyTags) fn(task);
}

int32_t RunSetTagsStep(const TaskArgs &task, const std::string &target) {
  if (auto fn = Hooks().setTags) return fn(task, target);
  Message(93);
  return 93;
}

}  // namespace fx::engine
