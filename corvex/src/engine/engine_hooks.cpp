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

TaskArgs ToArgs(const fx::engine::ConvertTask &t) {
  TaskArgs a;
  a.input = t.input;
  a.output = t.output;
  a.encoder = t.encoder;
  a.encoderParams = t.encoderParams;
  a.decoderParams = t.decoderParams;
  a.decoder = t.decoder;
  a.tagString = t.tagString;
  a.copyTagsArg = t.copyTagsArg;
  a.setTags = t.setTags != 0;
  a.copyTags = t.copyTags != 0;
  a.safe = t.safe != 0;
  a.deleteSource = t.deleteSource != 0;
  a.stream = t.stream != 0;
  a.priority = t.priority;
  a.frequencyMode = t.frequencyMode;
  a.preview = t.preview;
  a.silence = t.silence;
  return a;
}

class EngineHooksImpl final : public fx::engine::EngineHooks {
 public:
  void Message(int32_t id, const char *argument) override {
    CopyHostCallbacks();
    engine::Message(id, argument);
  }
  void Error(int32_t id, const char *argument) override {
    CopyHostCallbacks();
    engine::Error(id, argument);
  }
  void GeneralUsage() override { engine::GeneralUsage(); }
  bool AbortRequested() override { return AbortFlag().load() != 0; }
  void SetLastResult(int32_t result) override { LastResult().store(result); }
  void SetWinampFolder(const std::string &folder) override { engine::WinampFolder() = folder; }
  std::string WinampFolder() override { return engine::WinampFolder(); }
  void LoadWinampModules() override { LoadWinampListIfNeeded(); }
  bool HasInputModuleFor(const std::string &fileName) override {
    return InputModuleForFile(fileName).has_value();
  }
  bool OpenEngineWindow() override {
    window_ = std::make_unique<EngineWindow>();
    return true;
  }
  void CloseEngineWindow() override { window_.reset(); }

  int32_t RunTaskHandler(fx::engine::ConvertTask &task) override {
    CopyHostCallbacks();
    TaskArgs args = ToArgs(task);
    switch (task.taskType) {
      case fx::engine::kTaskConvert: return RunConvertTask(args);
      case fx::engine::kTaskListEncoders: ListEncoders(); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskListDecoders: ListDecoders(); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskShowTags: RunShowTagsTask(args); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskSetTags: return RunSetTagsTask(args);
      case fx::engine::kTaskTestEncoder: return RunTestEncoderTask(args);
      case fx::engine::kTaskEncoderHelp: EncoderHelp(task.encoder); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskPlay: RunPlayTask(args); return FX_RESULT_COMPLETED;
      case fx::engine::kTaskShowInfo: RunShowInfoTask(args); return FX_RESULT_COMPLETED;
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
