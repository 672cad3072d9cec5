// Batch files: expanding a source pattern into (source, output) pairs,
// writing a task as a batch file, running batch files, and the two command
// entry flows (string command and command line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/task.h"

namespace fx::engine {

class EngineHooks;

// Lines of a batch file hold at most 2047 characters with their line feed.
constexpr size_t kMaxBatchLine = 2047;
// A batch file with no line end within this many characters holds no lines:
// reading it stops there.
constexpr size_t kMaxSkippedLine = 1 << 20;

struct SourceList {
  std::vector<std::string> sources;
  std::vector<std::string> outputs;
  size_t Count() const { return sources.size(); }
};

// Expands the task's input pattern (with its recursion) into pairs whose
// output names come from the task's output mask. Sources need an input
// module for their extension, except for ShowTags and SetTags. Hidden files
// and folders (names beginning with '.') are skipped; '.' and '..' are never
// entered, nor a folder twice.
SourceList ExpandSources(const ConvertTask &task, EngineHooks &hooks);

// Makes a name absolute: a name that does not begin at the root gets the
// current folder in front. "" stays "".
std::string MakeAbsolute(const std::string &name);

// Writes a CreateBatch task's selection as its batch file, one string
// command per file. A file whose name no line can hold is left out and
// counts as a failed file, as does a file whose command is longer than a
// line. Returns 0, 12 (no engine window), 13 (no source
// file) or 98 (cannot create or write; a partly written file is removed).
// The task is modified (names made absolute, recursion 0, CreateBatch
// becomes Convert).
int32_t WriteBatchFile(ConvertTask &task, EngineHooks &hooks);

// Runs every line of a batch file as a string command; stops after a line
// when the host's abort flag is set. Lines are read with a bound: an
// over-long line is skipped and counts as failed, and a file without a line
// end in its first kMaxSkippedLine characters is not read further (failed).
// 0, or 7 when the file cannot be opened.
int32_t RunBatchFile(const std::string &fileName, EngineHooks &hooks);

// Runs the batch files matching a pattern ("zbt" is added to a name without
// extension) in listing order. 0, or 7 when nothing matches.
int32_t RunBatchFiles(const std::string &pattern, EngineHooks &hooks);

// One string command (DoStringCommand_DLL): 16 for an invalid command;
// otherwise the task runs, its result goes to the last-result field and the
// message callback, and the call returns 0 when aborted or completed (97),
// else the result.
int32_t RunStringCommand(std::string_view text, EngineHooks &hooks);

// One command line (DoCommand_DLL). A command that names one file (no
// wildcard, no recursion) or none runs at once; a selection of files is
// expanded into a list that runs file by file (any name, also one no batch
// line could hold); -CREATEBATCH writes the selection as a batch file,
// -BATCH runs existing ones. 1 on success, 0 on failure (also when any file
// or batch line failed).
int32_t RunCommandLine(std::string_view text, EngineHooks &hooks);

// The same for a program's arguments, each one token (DoCommandArgs_DLL).
// Also 0 when any file or batch line of the run failed.
int32_t RunArguments(const std::vector<std::string> &args, EngineHooks &hooks);

// One file of a command, as a command of its own.
struct PlannedFile {
  std::vector<std::string> args;  // its keys and arguments, one token each
  std::string source, output;     // absolute names (a tag task's output is its source)
};

// The files a program's arguments would run one by one, each as a command of
// its own that selects that file alone (for a host that runs them in worker
// processes), in the order the command would run them. Nothing runs and
// nothing is reported. Empty when the command does not split into files: not
// a conversion, tag or -SHOWINFO task, a stream, a batch file, a selection
// that fails (running the command reports why), or a name or value that a
// command of its own could not carry as it is (wildcard characters in a
// name, an argument beginning with '-').
std::vector<PlannedFile> PlanArguments(const std::vector<std::string> &args, EngineHooks &hooks);

}  // namespace fx::engine
