#include "engine_hooks.h"

#include <memory>

#include "ferrox/platform.h"
#include "host.h"
#include "lang/task.h"
#include "registry.h"
#include "tasks.h"

namespace fx::engine {
namespace {

TaskArgs ToArgs(const fx::corvex::ConvertTask &t) {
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

class EngineHooksImpl final : public fx::corvex::EngineHooks {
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

  int32_t RunTaskHandler(fx::corvex::ConvertTask &task) override {
    CopyHostCallbacks();
    TaskArgs args = ToArgs(task);
    switch (task.taskType) {
      case fx::corvex::kTaskConvert: return RunConvertTask(args);
      case fx::corvex::kTaskListEncoders: ListEncoders(); return 97;
      case fx::corvex::kTaskListDecoders: ListDecoders(); return 97;
      case fx::corvex::kTaskShowTags: RunShowTagsTask(args); return 97;
      case fx::corvex::kTaskSetTags: return RunSetTagsTask(args);
      case fx::corvex::kTaskTestEncoder: return RunTestEncoderTask(args);
      case fx::corvex::kTaskEncoderHelp: EncoderHelp(task.encoder); return 97;
      case fx::corvex::kTaskPlay: RunPlayTask(args); return 97;
      case fx::corvex::kTaskShowInfo: RunShowInfoTask(args); return 97;
      default: return 98;
    }
  }

 private:
  std::unique_ptr<EngineWindow> window_;
};

}  // namespace

fx::corvex::EngineHooks &Hooks() {
  static EngineHooksImpl hooks;
  return hooks;
}

}  // namespace fx::engine
