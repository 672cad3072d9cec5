// The engine's task handlers for the tasks that touch audio (conversion,
// play, extended information, encoder test) and the hook through which the
// tag module's tasks are run. The command language builds a task and hands
// its fields over in a TaskArgs record.
#pragma once

#include <cstdint>
#include <string>

namespace fx::engine {

// The fields of a task that the handlers read.
struct TaskArgs {
  std::string input;
  std::string output;
  std::string encoder;         // "AUTO" picks the module by the output extension
  std::string encoderParams;
  std::string decoderParams;
  std::string decoder;
  std::string tagString;       // -SETID argument
  std::string copyTagsArg;     // -COPYID argument
  bool setTags = false;
  bool copyTags = false;
  bool safe = false;
  bool deleteSource = false;
  bool stream = false;
  int32_t priority = 1;
  int32_t frequencyMode = 0;
  int32_t preview = 0;         // seconds, 0 = no limit
  int32_t silence = 0;         // tenths of a second
};

// Each returns a message id (97 on success).
int32_t RunConvertTask(TaskArgs &task);
int32_t RunPlayTask(const TaskArgs &task);
int32_t RunShowInfoTask(const TaskArgs &task);
int32_t RunTestEncoderTask(TaskArgs &task);

// The tag steps and tasks, provided by the tag-task code through
// SetTagTaskHooks. Until hooks are installed the tag tasks report message 93
// and give 93, the copy step does nothing and the set step gives 93.
struct TagTaskHooks {
  int32_t (*showTags)(const TaskArgs &task) = nullptr;
  int32_t (*setTags)(const TaskArgs &task, const std::string &target) = nullptr;
  void (*copyTags)(const TaskArgs &task) = nullptr;
};
void SetTagTaskHooks(const TagTaskHooks &hooks);
int32_t RunShowTagsTask(const TaskArgs &task);
int32_t RunSetTagsTask(const TaskArgs &task);
// The steps after a successful conversion (the task's output is the name the
// conversion wrote).
void RunCopyTagsStep(const TaskArgs &task);
int32_t RunSetTagsStep(const TaskArgs &task, const std::string &target);

// Stop of the running decode (AbortCommand_DLL) and the calls a host may
// make while a command runs.
void AbortPlay();
int32_t SetDecoderParamsNow(const char *text);
void SeekNow(int32_t position);
int32_t OutputTimeNow();
int32_t WrittenTimeNow();

// The frequency check a compress module calls from its Open.
void FrequencyCheck(int32_t source_rate, int32_t target_rate);
// The rate the check chooses in a mode; returns the input rate when nothing
// changes. Exposed for tests.
int32_t CorrectedRate(int32_t mode, int32_t source_rate, int32_t target_rate, bool *incorrect);

}  // namespace fx::engine
