// The tag tasks and the tag steps of a conversion, run through the tag
// module that InitCorvex_DLL loaded: show the tags of a file, set tags from a
// tag string, copy the tags of a conversion's input into its output.
#include <dlfcn.h>

#include <cctype>
#include <string>

#include "ferrox/messages.h"
#include "ferrox/plugin_abi.h"
#include "host.h"
#include "tasks.h"

namespace fx::engine {
namespace {

// The loaded tag module when it has every entry the tag tasks call (a null
// entry means "not supported" and is never called), else null.
TagModule *Tags() {
  TagModule *m = Host().tagModule;
  if (!m || !m->IsSupportedFile || !m->ReadFromFile || !m->UpdateToFile || !m->ClearTags ||
      !m->GetTag || !m->CopyIDTag || !m->SetTagString || !m->HasTag || !m->FreeString)
    return nullptr;
  return m;
}

// Reports why the module's last read found no tag: the cause it names
// (optional export FxTagReadError), as an error, and returns true; else,
// when `noTagMessage` is set, the message that the file holds no tag.
bool ReportReadFailure(TagModule *m, bool noTagMessage) {
  auto cause = m->hModule != nullptr
                   ? reinterpret_cast<FxTagReadErrorFn>(dlsym(m->hModule, FX_EXPORT_TAG_READ_ERROR))
                   : nullptr;
  const char *argument = nullptr;
  const int32_t id = cause != nullptr ? cause(&argument) : 0;
  if (id != 0) {
    Error(id, argument != nullptr ? argument : "");
    return true;
  }
  if (noTagMessage) Message(FX_MSG_NO_TAG);
  return false;
}

// Reports one field when the module has a value for it.
void ReportField(TagModule *m, int32_t field, int32_t version, int32_t message) {
  char *value = nullptr;
  if (m->GetTag(&value, field, version) == 1 && value) Message(message, value);
  m->FreeString(&value);
}

int32_t ShowTags(const ConvertTask &task) {
  Message(FX_MSG_INPUT_FILE, task.input);
  TagModule *m = Tags();
  if (!m) {
    Message(FX_RESULT_DISABLED);
    return FX_RESULT_DISABLED;
  }
  if (m->IsSupportedFile(task.input.c_str()) == 0) {
    Message(FX_MSG_NO_TAG);
    return FX_RESULT_COMPLETED;
  }
  if (m->ReadFromFile(task.input.c_str()) == 0)
    return ReportReadFailure(m, true) ? FX_RESULT_FAILED : FX_RESULT_COMPLETED;
  const bool v1 = m->HasTag(1) != 0;
  const bool v2 = m->HasTag(0) != 0;
  if (v1) {
    Message(FX_MSG_TAG_V1_HEADER);
    static const int32_t kV1[][2] = {{0, 78}, {2, 77}, {1, 76}, {4, 75}, {5, 73}, {8, 72}, {6, 74}};
    for (const auto &row : kV1) ReportField(m, row[0], 1, row[1]);
  }
  if (v2) {
    Message(FX_MSG_TAG_V2_HEADER);
    static const int32_t kV2[][2] = {{0, 78}, {2, 77}, {3, 70}, {1, 76}, {4, 75},
                                     {5, 73}, {8, 72}, {6, 74}, {12, 71}};
    for (const auto &row : kV2) ReportField(m, row[0], 0, row[1]);
  }
  if (!v1 && !v2) Message(FX_MSG_NO_TAG);
  return FX_RESULT_COMPLETED;
}

int32_t SetTags(const ConvertTask &task, const std::string &target) {
  if (target.empty()) return FX_RESULT_FAILED;
  TagModule *m = Tags();
  if (!m) {
    Message(FX_RESULT_DISABLED);
    return FX_RESULT_DISABLED;
  }
  if (m->IsSupportedFile(target.c_str()) == 0) {
    Message(FX_MSG_UPDATE_TAG_FILE, target);
    Error(FX_MSG_TAGS_UNSUPPORTED);
    return FX_RESULT_COMPLETED;
  }
  // "safe" before the tag string: merge into the file's present tags.
  std::string text = task.tagString;
  bool safe = false;
  if (text.size() > 5) {
    std::string head = text.substr(0, 4);
    for (char &c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "SAFE") {
      safe = true;
      text.erase(0, 4);
    }
  }
  if (safe) {
    m->ClearTags();
    m->ReadFromFile(target.c_str());
  }
  if (text.empty() || m->SetTagString(text.c_str(), safe ? 1 : 0) == 0) {
    Error(FX_MSG_TAG_STRING_ERROR);
    return FX_RESULT_FAILED;
  }
  Message(FX_MSG_UPDATE_TAG_FILE, target);
  if (m->UpdateToFile(target.c_str(), 1, 1) != 0) {
    Message(FX_MSG_WRITE_TAGS_DONE);
    return FX_RESULT_COMPLETED;
  }
  Error(FX_MSG_WRITE_TAGS_FAILED);
  return FX_RESULT_FAILED;
}

// The side of a -COPYID argument: 1 (version 1.x), 2 (version 2.x), 3 (both),
// 0 when invalid.
int32_t CopySide(char c) {
  switch (c) {
    case '1': return 1;
    case '2': return 2;
    case 'a':
    case 'A': return 3;
    default: return 0;
  }
}

void CopyTags(const ConvertTask &task) {
  TagModule *m = Tags();
  if (!m || m->IsSupportedFile(task.input.c_str()) == 0) return;
  const int32_t kind = m->IsSupportedFile(task.output.c_str());
  if (kind == 0) return;
  if (m->ReadFromFile(task.input.c_str()) == 0) {
    ReportReadFailure(m, false);
    return;
  }
  int32_t source = 3, destination = 3;
  const std::string &arg = task.copyTagsArg;
  if (!arg.empty()) {
    source = arg.size() == 3 && arg[1] == ':' ? CopySide(arg[0]) : 0;
    destination = arg.size() == 3 && arg[1] == ':' ? CopySide(arg[2]) : 0;
    if (source == 0 || destination == 0) {
      Message(FX_MSG_COPY_TAG_PARAMS_ERROR);
      return;
    }
  }
  const bool h1 = m->HasTag(1) != 0;
  const bool h2 = m->HasTag(0) != 0;
  if (source == 1 && h1) m->CopyIDTag(1);
  if (source == 2 && h2) m->CopyIDTag(0);
  int32_t write1 = destination & 1;
  int32_t write2 = (destination & 2) >> 1;
  if (destination == 3 && kind > 5 && !h2 && h1) m->CopyIDTag(1);
  if (kind > 1) write2 = 1;
  m->UpdateToFile(task.output.c_str(), write1, write2);
  Message(FX_MSG_COPY_TAG_DONE);
}

}  // namespace

int32_t RunShowTagsTask(const ConvertTask &task) {
  CopyHostCallbacks();
  return ShowTags(task);
}

int32_t RunSetTagsTask(const ConvertTask &task) {
  CopyHostCallbacks();
  const std::string &target = task.output.empty() ? task.input : task.output;
  if (target.empty()) return FX_RESULT_FAILED;
  return SetTags(task, target);
}

void RunCopyTagsStep(const ConvertTask &task) { CopyTags(task); }

int32_t RunSetTagsStep(const ConvertTask &task, const std::string &target) { return SetTags(task, target); }

}  // namespace fx::engine
