// The engine's task handlers: the tasks that touch audio (conversion, play,
// extended information, encoder test) and the tag module's tasks and steps.
// Every handler takes the task record the command language built
// (ConvertTask) and returns a message id (97 on success).
#pragma once

#include <cstdint>
#include <string>

#include "lang/task.h"

namespace fx::engine {

int32_t RunConvertTask(const ConvertTask &task);
int32_t RunPlayTask(const ConvertTask &task);
int32_t RunShowInfoTask(const ConvertTask &task);
int32_t RunTestEncoderTask(const ConvertTask &task);

// The tag tasks and steps, through the tag module InitCorvex_DLL loaded.
// Without a tag module that has every entry they call, the tasks report
// message 93 and give 93, the copy step does nothing and the set step gives
// 93.
int32_t RunShowTagsTask(const ConvertTask &task);
int32_t RunSetTagsTask(const ConvertTask &task);
// The steps after a successful conversion (the task's output is the name the
// conversion wrote).
void RunCopyTagsStep(const ConvertTask &task);
int32_t RunSetTagsStep(const ConvertTask &task, const std::string &target);

}  // namespace fx::engine
