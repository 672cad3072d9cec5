// The task record a valid command becomes, the task builder, the command text
// of a task, running a task, help and the priority names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/command.h"

namespace fx::engine {

class EngineHooks;

enum TaskType : int32_t {
  kTaskNone = 0,
  kTaskConvert = 1,
  kTaskListEncoders = 2,
  kTaskListDecoders = 3,
  kTaskShowTags = 4,
  kTaskSetTags = 5,
  kTaskCreateBatch = 6,
  kTaskRunBatch = 7,
  kTaskTestEncoder = 8,
  kTaskEncoderHelp = 9,
  kTaskHelp = 10,
  kTaskPlay = 11,
  kTaskShowInfo = 12,
};

// One task. Strings are owned copies; an empty string means "none".
struct ConvertTask {
  std::string commandText;
  int32_t taskType = kTaskNone;
  std::string input;          // -I, or the -BATCH argument for RunBatch
  std::string output;         // -O
  std::string batchFile;      // -CREATEBATCH
  std::string encoder;        // -ENC (AUTO when none was given), or -HELPENC
  std::string encoderParams;  // -ENCPARAM
  std::string decoderParams;  // -DECPARAM
  std::string decoder;        // -DEC
  int32_t setTags = 0;
  int32_t copyTags = 0;
  std::string tagString;      // -SETID
  std::string copyTagsArg;    // -COPYID
  int32_t safe = 0;
  int32_t deleteSource = 0;
  int32_t debug = 0;
  int32_t recursion = 0;      // 0 none, 1 -RECURSIVE, 2 -RECURSIVE copy
  int32_t priority = 1;       // -CPU
  int32_t frequencyMode = 0;  // -FIXFREQ
  std::string helpKey;        // -HELP
  int32_t stream = 0;
  int32_t preview = 0;        // seconds, 0 = no limit
  int32_t silence = 0;        // tenths of a second

  // Frees the strings, zeroes the record, priority 1.
  void Clear() { *this = ConvertTask(); }
};

// Builds the task of a valid key list: reads -WINAMP into the engine's
// setting, sets the fields, writes the command text and prints it under
// -DEBUG (as a text to the host).
ConvertTask BuildTask(const KeyList &list, EngineHooks &hooks);

// Writes the task back as a string command into task.commandText (clears the
// silence of a Play task first). False when a text of the task cannot be
// written inside vertical bars (it holds '|' or a line break, or an argument
// begins with '-'); the command text is then left empty. With `tokens`, the
// command's keys and arguments also go there one each (the program-argument
// form of the same command, which can hold any name; empty when an argument
// begins with '-').
bool WriteCommandText(ConvertTask &task, const std::string &winampFolder,
                      std::vector<std::string> *tokens = nullptr);

// True when a text can stand inside vertical bars of a string command.
bool IsQuotable(std::string_view text);

// Runs a task: Help here, CreateBatch and RunBatch give 93, the rest goes to
// the engine's handlers. Returns the result message id.
int32_t RunTask(ConvertTask &task, EngineHooks &hooks);

// Help on a key written without its dash ("CPU"); "" asks the host for its
// general usage text.
void PrintHelp(const std::string &helpKey, EngineHooks &hooks);

// The help topic of "STRING" (the console's --string, no key of the table).
constexpr int kStringHelpTopic = 23;

// The text of a help topic (0 to 23), or null.
const char *HelpText(int topic);

// "High [0]" ... "Lowest [5]"; values above 5 name 5, below 0 name 0.
const char *PriorityName(int32_t priority);

}  // namespace fx::engine
