/*
 * Supplies the engine's one implementation of the command language's hooks. Report calls refresh
 * the copied host callbacks and then go through the engine's report helpers. Registry questions go
 * to the module lists, and RunTaskHandler hands each parsed task to its handler by task type,
 * returning the handler's result to the language layer. One hooks object exists, created on first
 * use by Hooks(), and it owns the engine window between OpenEngineWindow and CloseEngineWindow.
 */
#include "engine_hooks.h"

#include <memory>

#include "ferrox/messages.h"
#include "ferrox/platform.h"
#include "host.h"
#include "lang/task.h"
#include "registry.h"
#include "tasks.h"

using namespace fx::platform;

namespace fx::engine {
namespace {

class EngineHooksImpl final : public fx::engine::EngineHooks {
 public:
  // Refreshing the copy first means a report made outside a task uses the callbacks now in the
  // host's table, not the ones left from the previous task.
  void Message(int32_t id, const char *argument) override {
    CopyHostCallbacks();
    engine::Message(id, argument);
  }
  void Error(int32_t id, const char *argument) override {
    CopyHostCallbacks();
    engine::Error(id, argument);
  }
  void GeneralUsage() override { engine::GeneralUsage(); }
  // Reads the shared abort word atomically; AbortCommand_DLL sets it from the host's thread.
  bool AbortRequested() override { return AbortFlag().load() != 0; }
  void SetLastResult(int32_t result) override { LastResult().store(result); }
  void SetWinampFolder(const std::string &folder) override { engine::WinampFolder() = folder; }
  std::string WinampFolder() override { return engine::WinampFolder(); }
  void LoadWinampModules() override { LoadWinampListIfNeeded(); }
  // True when either the named decoder exists or some input module matches the file name, so an
  // unknown decoder name still passes when the file has a module.
  bool HasInputModuleFor(const std::string &fileName, const std::string &decoder) override {
    return InputModuleByName(decoder).has_value() || InputModuleForFile(fileName).has_value();
  }
  // Assigning to the unique_ptr destroys any earlier window first; this always reports success.
  bool OpenEngineWindow() override {
    window_ = std::make_unique<EngineWindow>();
    return true;
  }
  void CloseEngineWindow() override { window_.reset(); }

  int32_t RunTaskHandler(fx::engine::ConvertTask &task) override {
    CopyHostCallbacks();
    switch (task.taskType) {
      case fx::engine::kTaskConvert: return RunConvertTask(task);
      case fx::engine::kTaskListEncoders: ListEncoders(); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskListDecoders: ListDecoders(); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskShowTags:
        // A tag that cannot be read for a named cause fails the task; a file
        // without tags, or no tag module, does not.
        return RunShowTagsTask(task) == FX_RESULT_FAILED ? FX_RESULT_FAILED : FX_RESULT_COMPLETED;
      case fx::engine::kTaskSetTags: return RunSetTagsTask(task);
      case fx::engine::kTaskTestEncoder: return RunTestEncoderTask(task);
      case fx::engine::kTaskEncoderHelp: EncoderHelp(task.encoder); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskPlay: return RunPlayTask(task);
      case fx::engine::kTaskShowInfo: RunShowInfoTask(task); return FX_RESULT_COMPLETED;
      // An unknown task type gives an internal error rather than counting as completed.
      default: return FX_RESULT_INTERNAL_ERROR;
    }
  }

 private:
  std::unique_ptr<EngineWindow> window_;
};

}  // namespace

fx::engine::EngineHooks &Hooks() {
  static EngineHooksImpl hooks;
  return hooks;
}

}  // namespace fx::engine
