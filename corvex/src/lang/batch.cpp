// Batch files, source-pattern expansion and the command entry flows.
#include "lang/batch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "ferrox/filenames.h"
#include "ferrox/messages.h"
#include "ferrox/platform.h"
#include "lang/hooks.h"

using namespace fx::platform;

namespace fx::engine {
namespace {

struct Entry {
  std::string name;
  bool folder = false;
};

bool IsHidden(const std::string &name) { return !name.empty() && name[0] == '.'; }

// The entries of a folder ("" is the current folder) in readdir order,
// without "." and "..".
std::vector<Entry> ListFolder(const std::string &folder) {
  std::vector<Entry> entries;
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return entries;
  while (dirent *d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    Entry e{name, d->d_type == DT_DIR};
    if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
      struct stat st {};
      e.folder = stat((folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(e));
  }
  closedir(dir);
  return entries;
}

class Expander {
 public:
  Expander(const ConvertTask &task, EngineHooks &hooks, SourceList &list)
      : task_(task), hooks_(hooks), list_(list),
        check_(task.taskType != kTaskShowTags && task.taskType != kTaskSetTags) {}

  void Run() {
    std::string folder = filenames::FolderWithSlash(task_.input);
    MarkVisited(folder.empty() ? "." : folder);
    Expand(task_.input, task_.output, "", 0);
  }

 private:
  // Remembers a folder by device and inode; false when it was seen before
  // (a second link to it, or a symbolic link loop).
  bool MarkVisited(const std::string &folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return false;
    return visited_.insert({st.st_dev, st.st_ino}).second;
  }

  void Expand(const std::string &pattern, const std::string &mask, const std::string &subPath, int pass) {
    const std::string folder = filenames::FolderWithSlash(pattern);
    const std::string namePattern = filenames::ExtractOnlyFileName(pattern).value_or("");
    const bool recursive = task_.recursion != 0;
    // Subfolders are entered from pass 1, or from pass 0 when pass 1 does not
    // follow ("*.*"), so that no subfolder is expanded twice.
    const bool allNames = namePattern == "*.*";
    for (const Entry &e : ListFolder(folder)) {
      if (pass == 0 && !filenames::MatchesWildcard(e.name, namePattern)) continue;
      if (e.folder) {
        if (!recursive || IsHidden(e.name) || (pass == 0 && !allNames)) continue;
        if (!MarkVisited(folder + e.name)) continue;
        std::string sub = task_.recursion == 2 ? subPath + "/" + e.name : subPath;
        Expand(folder + e.name + "/" + namePattern, mask, sub, 0);
      } else if (pass == 0 && !IsHidden(e.name)) {
        AddPair(folder + e.name, mask, subPath);
      }
    }
    if (recursive && pass == 0 && !allNames) Expand(pattern, mask, subPath, 1);
  }

  void AddPair(const std::string &source, const std::string &mask, const std::string &subPath) {
    if (check_ && !hooks_.HasInputModuleFor(source, task_.decoder)) return;
    list_.sources.push_back(source);
    // A tag task acts on the file itself.
    if (!check_) {
      list_.outputs.push_back(source);
      return;
    }
    std::string outMask = filenames::InsertPathInName(mask.empty() ? "*" : mask, subPath);
    list_.outputs.push_back(filenames::GetPathFileNameByMask(source, outMask).value_or(""));
  }

  const ConvertTask &task_;
  EngineHooks &hooks_;
  SourceList &list_;
  const bool check_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

bool WriteLine(std::FILE *file, const ConvertTask &task) {
  return std::fputs(task.commandText.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
}

bool IsSingleLineTask(int32_t type) {
  return type == kTaskListEncoders || type == kTaskListDecoders || type == kTaskTestEncoder ||
         type == kTaskEncoderHelp || type == kTaskHelp;
}

// The files a task names, with absolute names: its input and output as given
// for a stream, else the expansion of its input pattern (with the engine
// window open). 0, 12 (no engine window) or 13 (no source file).
int32_t SelectFiles(ConvertTask &task, EngineHooks &hooks, SourceList &list) {
  if (!task.stream) task.input = MakeAbsolute(task.input);
  task.output = MakeAbsolute(task.output);
  if (task.stream) {
    list.sources = {task.input};
    list.outputs = {task.output};
    return 0;
  }
  if (!hooks.WinampFolder().empty()) hooks.LoadWinampModules();
  if (!hooks.OpenEngineWindow()) return FX_MSG_CANNOT_INIT;
  list = ExpandSources(task, hooks);
  hooks.CloseEngineWindow();
  return list.Count() == 0 ? FX_MSG_NO_INPUT_FILE : 0;
}

}  // namespace

SourceList ExpandSources(const ConvertTask &task, EngineHooks &hooks) {
  SourceList list;
  Expander(task, hooks, list).Run();
  return list;
}

std::string MakeAbsolute(const std::string &name) {
  if (name.empty() || name[0] == '/') return name;
  return filenames::GetCurPathName() + name;
}

int32_t WriteBatchFile(ConvertTask &task, EngineHooks &hooks) {
  task.batchFile = MakeAbsolute(task.batchFile);
  SourceList list;
  if (const int32_t error = SelectFiles(task, hooks, list)) return error;

  std::FILE *f = std::fopen(task.batchFile.c_str(), "w");
  if (f == nullptr) return FX_RESULT_INTERNAL_ERROR;
  task.recursion = 0;
  task.taskType = kTaskConvert;
  const std::string winamp = hooks.WinampFolder();
  bool ok = true;
  for (size_t i = 0; i < list.Count(); ++i) {
    task.input = list.sources[i];
    task.output = list.outputs[i];
    // A file whose name no line can hold is left out: a failed file.
    if (!IsQuotable(task.input) || !IsQuotable(task.output)) {
      hooks.Error(FX_MSG_NAME_NOT_FOR_BATCH, task.input);
      ++hooks.tally.failed;
      continue;
    }
    if (!WriteCommandText(task, winamp)) {
      hooks.Error(FX_MSG_NAME_NOT_FOR_BATCH, task.input);
      ok = false;
      continue;
    }
    // A command no line can hold is left out as well: a failed file.
    if (task.commandText.size() + 1 > kMaxBatchLine) {
      hooks.Error(FX_MSG_BATCH_LINE_TOO_LONG, MessageFields({std::to_string(kMaxBatchLine), task.commandText}));
      ++hooks.tally.failed;
      continue;
    }
    if (!WriteLine(f, task)) ok = false;
  }
  ok = std::fclose(f) == 0 && ok;
  // A batch file that misses lines must not look complete.
  if (!ok) std::remove(task.batchFile.c_str());
  return ok ? 0 : FX_RESULT_INTERNAL_ERROR;
}

namespace {

enum class LineRead { kLine, kTooLong, kNoLineEnd, kEnd };

// Reads one line of a batch file with a bound: `text` keeps at most
// kMaxBatchLine characters, the rest of a longer line is read and dropped.
// kNoLineEnd when no line end comes within kMaxSkippedLine characters (a file
// of no lines, such as /dev/zero, is never read whole).
LineRead ReadLine(std::FILE *f, std::string &text) {
  text.clear();
  size_t length = 0;  // characters of the line, its line feed included
  for (int c; (c = getc_unlocked(f)) != EOF;) {
    if (++length <= kMaxBatchLine) text.push_back(static_cast<char>(c));
    if (c == '\n') break;
    if (length > kMaxSkippedLine) return LineRead::kNoLineEnd;
  }
  if (length == 0) return LineRead::kEnd;
  return length > kMaxBatchLine ? LineRead::kTooLong : LineRead::kLine;
}

}  // namespace

int32_t RunBatchFile(const std::string &fileName, EngineHooks &hooks) {
  std::FILE *f = std::fopen(fileName.c_str(), "r");
  if (f == nullptr) return FX_MSG_CANNOT_OPEN_SOURCE;
  std::string text;
  text.reserve(kMaxBatchLine);
  for (LineRead read; (read = ReadLine(f, text)) != LineRead::kEnd;) {
    if (read == LineRead::kNoLineEnd) {
      hooks.Error(FX_MSG_BATCH_NO_LINE_END, MessageFields({fileName, std::to_string(kMaxSkippedLine)}));
      ++hooks.tally.failed;
      break;
    }
    // A line is never cut into pieces: an over-long line is skipped whole.
    if (read == LineRead::kTooLong) {
      hooks.Error(FX_MSG_BATCH_LINE_SKIPPED, std::to_string(kMaxBatchLine));
      ++hooks.tally.failed;
      continue;
    }
    text.resize(std::strlen(text.c_str()));  // up to a zero byte, like any C text
    if (text.size() < 3) continue;
    for (int cut = 0; cut < 2; ++cut) {
      if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    RunStringCommand(text, hooks);
    if (hooks.AbortRequested()) break;
  }
  std::fclose(f);
  return 0;
}

int32_t RunBatchFiles(const std::string &pattern, EngineHooks &hooks) {
  const std::string named = filenames::AddIfNoExtension(pattern, "zbt");
  const std::string folder = filenames::FolderWithSlash(named);
  const std::string namePattern = filenames::ExtractOnlyFileName(named).value_or("");
  std::vector<Entry> matches;
  for (Entry &e : ListFolder(folder)) {
    if (filenames::MatchesWildcard(e.name, namePattern)) matches.push_back(std::move(e));
  }
  if (matches.empty()) {
    hooks.Error(FX_MSG_NO_BATCH_FILE, named);
    return FX_MSG_CANNOT_OPEN_SOURCE;
  }
  for (const Entry &e : matches) {
    if (e.folder) continue;
    const std::string full = MakeAbsolute(folder + e.name);
    hooks.Message(FX_MSG_OPENING_BATCH_FILE, full);
    RunBatchFile(full, hooks);
    // An abort ends the whole run, not only the current file.
    if (hooks.AbortRequested()) break;
  }
  return 0;
}

namespace {

// Runs a built task and reports its result (last-result field and message).
int32_t RunAndReport(ConvertTask &task, EngineHooks &hooks) {
  const int32_t result = RunTask(task, hooks);
  hooks.SetLastResult(result);
  hooks.Message(result, nullptr);
  if (result == FX_RESULT_COMPLETED)
    ++hooks.tally.converted;
  else if (result == FX_RESULT_SKIPPED)
    ++hooks.tally.skipped;
  else
    ++hooks.tally.failed;
  return result;
}

// A command line that names at most one file (no wildcard, no recursion, no
// batch file) runs at once.
bool RunsDirectly(const ConvertTask &task) {
  if (task.taskType == kTaskCreateBatch || task.taskType == kTaskRunBatch) return false;
  if (IsSingleLineTask(task.taskType)) return true;
  return task.recursion == 0 && (task.stream || !filenames::HasWildcard(task.input));
}

// Why a source name without wildcards gave no source: the file cannot be
// reached (11, with the system's reason) or no input module takes it (1).
int32_t NoSourceReason(const std::string &input, std::string &why) {
  struct stat st {};
  if (filenames::HasWildcard(input)) return FX_MSG_NO_INPUT_FILE;
  if (stat(input.c_str(), &st) != 0) {
    why = input + ": " + std::strerror(errno);
    return FX_MSG_FILE_NOT_FOUND;
  }
  if (S_ISDIR(st.st_mode)) {
    why = input + ": " + std::strerror(EISDIR);
    return FX_MSG_FILE_NOT_FOUND;
  }
  why = input;
  return FX_MSG_NO_DECODER_FOR_TYPE;
}

// The one source of a direct command line, chosen by the rules of a
// selection: absolute names, the file must exist, be visible and (except for
// the tag tasks) have an input module; the output mask gives the output.
// 0, 12 (no engine window), 13 (no source file), 11 (the named file cannot be
// reached; `why` holds its name and the cause) or 1 (no input module for the
// named file; `why` holds its name).
int32_t SelectSource(ConvertTask &task, EngineHooks &hooks, std::string &why) {
  if (IsSingleLineTask(task.taskType)) {
    if (!task.stream) task.input = MakeAbsolute(task.input);
    task.output = MakeAbsolute(task.output);
  } else {
    SourceList list;
    const int32_t error = SelectFiles(task, hooks, list);
    if (error == FX_MSG_NO_INPUT_FILE) return NoSourceReason(task.input, why);
    if (error != 0) return error;
    task.input = list.sources[0];
    task.output = list.outputs[0];
  }
  WriteCommandText(task, hooks.WinampFolder());
  return 0;
}

// The task of the i-th selected file alone (no recursion), without its
// command text.
ConvertTask FileTask(const ConvertTask &task, const SourceList &list, size_t i) {
  ConvertTask one = task;
  one.recursion = 0;
  one.input = list.sources[i];
  one.output = list.outputs[i];
  return one;
}

// Runs the task once for each selected file, as single files without
// recursion; stops after a file when the host aborts.
void RunSelection(const ConvertTask &task, const SourceList &list, EngineHooks &hooks) {
  const std::string winamp = hooks.WinampFolder();
  for (size_t i = 0; i < list.Count(); ++i) {
    ConvertTask one = FileTask(task, list, i);
    WriteCommandText(one, winamp);
    if (one.debug) hooks.Message(FX_MSG_DEBUG_COMMAND, one.commandText);
    RunAndReport(one, hooks);
    if (hooks.AbortRequested()) break;
  }
}

}  // namespace

int32_t RunStringCommand(std::string_view text, EngineHooks &hooks) {
  std::optional<KeyList> list = ReadCommand(text, CommandForm::StringCommand, &hooks);
  if (!list) {
    hooks.Error(FX_MSG_WRONG_TASK_ARGUMENTS, nullptr);
    ++hooks.tally.failed;
    return FX_RESULT_INVALID_COMMAND;
  }
  ConvertTask task = BuildTask(*list, hooks);
  const int32_t result = RunAndReport(task, hooks);
  if (hooks.AbortRequested()) return 0;
  return result == FX_RESULT_COMPLETED ? 0 : result;
}

namespace {

// A checked key list of a command line or of a program's arguments.
int32_t RunKeyList(const KeyList &list, EngineHooks &hooks) {
  ConvertTask task = BuildTask(list, hooks);
  const int32_t type = task.taskType;
  // A run in which any file or batch line failed is a failed run.
  if (type == kTaskRunBatch) return RunBatchFiles(task.input, hooks) == 0 && hooks.tally.failed == 0 ? 1 : 0;

  // -CREATEBATCH writes the selection as a batch file; any other selection
  // of files runs from the list in memory, one file after the other.
  const bool direct = type != kTaskCreateBatch && RunsDirectly(task);
  SourceList selection;
  std::string why;
  int32_t error = 0;
  if (type == kTaskCreateBatch)
    error = WriteBatchFile(task, hooks);
  else if (direct)
    error = SelectSource(task, hooks, why);
  else
    error = SelectFiles(task, hooks, selection);
  if (error != 0) {
    hooks.Error(FX_MSG_COMMAND_FAILED, nullptr);
    hooks.Error(error, why.empty() ? nullptr : why.c_str());
    ++hooks.tally.failed;
    return 0;
  }
  if (type == kTaskCreateBatch)
    hooks.Message(FX_MSG_BATCH_FILE_CREATED, task.batchFile);
  else if (direct)
    RunAndReport(task, hooks);
  else
    RunSelection(task, selection, hooks);
  return hooks.tally.failed == 0 ? 1 : 0;
}

}  // namespace

int32_t RunCommandLine(std::string_view text, EngineHooks &hooks) {
  std::optional<KeyList> list = ReadCommand(text, CommandForm::CommandLine, &hooks);
  if (!list) return 0;
  return RunKeyList(*list, hooks);
}

int32_t RunArguments(const std::vector<std::string> &args, EngineHooks &hooks) {
  std::optional<KeyList> list = ReadArguments(args, &hooks);
  if (!list) return 0;
  return RunKeyList(*list, hooks);
}

namespace {

// The engine's hooks with the reports left out: a plan reports nothing.
class QuietHooks : public EngineHooks {
 public:
  explicit QuietHooks(EngineHooks &inner) : inner_(inner) {}
  void Message(int32_t, const char *) override {}
  void Error(int32_t, const char *) override {}
  void GeneralUsage() override {}
  bool AbortRequested() override { return inner_.AbortRequested(); }
  void SetLastResult(int32_t) override {}
  void SetWinampFolder(const std::string &folder) override { inner_.SetWinampFolder(folder); }
  std::string WinampFolder() override { return inner_.WinampFolder(); }
  void LoadWinampModules() override { inner_.LoadWinampModules(); }
  bool HasInputModuleFor(const std::string &fileName, const std::string &decoder) override {
    return inner_.HasInputModuleFor(fileName, decoder);
  }
  bool OpenEngineWindow() override { return inner_.OpenEngineWindow(); }
  void CloseEngineWindow() override { inner_.CloseEngineWindow(); }
  int32_t RunTaskHandler(ConvertTask &) override { return FX_RESULT_DISABLED; }

 private:
  EngineHooks &inner_;
};

bool IsFileTask(int32_t type) {
  return type == kTaskConvert || type == kTaskShowTags || type == kTaskSetTags || type == kTaskShowInfo;
}

}  // namespace

std::vector<PlannedFile> PlanArguments(const std::vector<std::string> &args, EngineHooks &hooks) {
  QuietHooks quiet(hooks);
  std::optional<KeyList> list = ReadArguments(args, nullptr);
  if (!list) return {};
  ConvertTask task = BuildTask(*list, quiet);
  if (!IsFileTask(task.taskType) || task.stream) return {};
  SourceList selection;
  if (RunsDirectly(task)) {
    std::string why;
    if (SelectSource(task, quiet, why) != 0) return {};
    selection.sources = {task.input};
    selection.outputs = {task.output};
  } else if (SelectFiles(task, quiet, selection) != 0) {
    return {};
  }
  std::vector<PlannedFile> files;
  const std::string winamp = quiet.WinampFolder();
  for (size_t i = 0; i < selection.Count(); ++i) {
    ConvertTask one = FileTask(task, selection, i);
    // A name with wildcard characters would select more than itself.
    if (filenames::HasWildcard(one.input) || filenames::HasWildcard(one.output)) return {};
    PlannedFile file;
    WriteCommandText(one, winamp, &file.args);
    if (file.args.empty()) return {};
    file.source = one.input;
    file.output = one.output;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace fx::engine
