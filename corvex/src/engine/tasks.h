// The engine's task handlers for the tasks that touch audio (conversion,
// play, extended information, encoder test) and the hook through which the
// tag module's tasks are run. Every handler takes the task record the
// command language built (ConvertTask).
#pragma once

#include <cstdint>
#include <string>

#include "lang/task.h"

namespace fx::engine {

// Each returns a message id (97 on success).
int32_t RunConvertTask(const ConvertTask &task);
int32_t RunPlayTask(const ConvertTask &task);
int32_t RunShowInfoTask(const ConvertTask &task);
int32_t RunTestEncoderTask(const ConvertTask &task);

// The tag steps and tasks, provided by the tag-task code through
// SetTagTaskHooks. Until hooks are installed the tag tasks report message 93
// and give 93, the copy step does nothing and the set step gives 93.
struct TagTaskHooks {
  int32_t (*showTags)(const ConvertTask &task) = nullptr;
  int32_t (*setTags)(const ConvertTask &task, const std::string &target) = nullptr;
  void (*copyTags)(const ConvertTask &task) = nullptr;
};
void SetTagTaskHooks(const TagTaskHooks &hooks);
int32_t RunShowTagsTask(const ConvertTask &task);
int32_t RunSetTagsTask(const ConvertTask &task);
// The steps after a successful conversion (the task's output is the name the
// conversion wrote).
void RunCopyTagsStep(const ConvertTask &task);
int32_t RunSetTagsStep(const ConvertTask &task, const std::string &target);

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
