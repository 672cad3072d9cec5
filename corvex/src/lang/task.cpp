// Task builder, command text of a task, task dispatch and priority names.
#include "lang/task.h"

#include <strings.h>

#include <cstdint>
#include <vector>

#include "ferrox/filenames.h"
#include "ferrox/messages.h"
#include "ferrox/numbers.h"
#include "lang/hooks.h"

namespace fx::engine {
namespace {

// Items of a command text: "|key| " and "|argument| " each.
class CommandTextWriter {
 public:
  // A key with no argument is a single item.
  void Key(std::string_view key) { Item(key); }
  // An empty argument is dropped and only the key is written, so an empty -I or -O reads back as a
  // key without an argument.
  void Key(std::string_view key, std::string_view argument) {
    Item(key);
    if (argument.empty()) return;
    // An argument that begins with '-' would read back as a key.
    if (argument[0] == '-') ok_ = tokensOk_ = false;
    Item(argument);
  }
  // Numbers go through Key, so a negative value such as -CPU -1 begins with '-'. That clears both
  // Ok and TokensOk and leaves the task without command text.
  void Number(std::string_view key, int32_t value) { Key(key, std::to_string(value)); }
  bool Ok() const { return ok_; }
  // Joins the items, each between bars, with one space between items: the items -I and a.wav give
  // "|-I| |a.wav|". No item is escaped, which is why Item checks IsQuotable.
  std::string Text() const {
    std::string text;
    for (const std::string &item : items_) {
      if (!text.empty()) text += ' ';
      text += '|';
      text += item;
      text += '|';
    }
    return text;
  }
  // The items as program arguments: these need no quoting, only no argument
  // that reads as a key.
  bool TokensOk() const { return tokensOk_; }
  const std::vector<std::string> &Items() const { return items_; }

 private:
  // Every item is kept even when it fails IsQuotable; only ok_ drops. That way the token form in
  // Items can still carry names that hold bars or line breaks.
  void Item(std::string_view text) {
    if (!IsQuotable(text)) ok_ = false;
    items_.emplace_back(text);
  }
  std::vector<std::string> items_;
  // ok_ guards the barred text, while tokensOk_ guards only the leading-dash rule. Because the
  // leading-dash check clears both, a false tokensOk_ always means a false ok_.
  bool ok_ = true;
  bool tokensOk_ = true;
};

// -ENC is always written, even when its value is "AUTO"; an empty encoder writes the key alone.
// The other three keys are written only when set.
void EncoderGroup(CommandTextWriter &w, const ConvertTask &t) {
  w.Key("-ENC", t.encoder);
  if (!t.encoderParams.empty()) w.Key("-ENCPARAM", t.encoderParams);
  if (!t.decoderParams.empty()) w.Key("-DECPARAM", t.decoderParams);
  if (!t.decoder.empty()) w.Key("-DEC", t.decoder);
}

// Both tag keys are written when both are set, so that a batch line keeps
// the tag string that follows the copy step.
void TagGroup(CommandTextWriter &w, const ConvertTask &t) {
  if (t.copyTags) w.Key("-COPYID", t.copyTagsArg);
  if (t.setTags) w.Key("-SETID", t.tagString);
}

// Values other than 1 and 2 write nothing.
void RecursionGroup(CommandTextWriter &w, const ConvertTask &t) {
  if (t.recursion == 1) w.Key("-RECURSIVE");
  if (t.recursion == 2) w.Key("-RECURSIVE", "copy");
}

// The keys that every task type ends with. Defaults are left out (priority 1, frequency mode 0, no
// preview and no silence). -WINAMP carries the engine's current folder, which may come from an
// earlier command.
void CommonGroup(CommandTextWriter &w, const ConvertTask &t, const std::string &winamp) {
  if (t.debug) w.Key("-DEBUG");
  if (t.priority != 1) w.Number("-CPU", t.priority);
  if (t.frequencyMode != 0) w.Number("-FIXFREQ", t.frequencyMode);
  if (t.preview > 0) w.Number("-PREVIEW", t.preview);
  if (t.silence > 0) w.Number("-SILENCE", t.silence);
  if (!winamp.empty()) w.Key("-WINAMP", winamp);
}

// Empty both for an absent key and for a key given without an argument.
std::string Arg(const KeyList &list, std::string_view key) {
  return KeyArgument(list, key).value_or(std::string());
}

// The -ENC argument, "AUTO" when none was given.
std::string EncoderName(const KeyList &list) { return KeyArgument(list, "-ENC").value_or("AUTO"); }

// Any argument, not only "copy", gives 2 here.
int32_t Recursion(const KeyList &list) {
  if (!HasKey(list, "-RECURSIVE")) return 0;
  return KeyArgument(list, "-RECURSIVE") ? 2 : 1;
}

// An absent key leaves the field at its ConvertTask default.
void ReadNumber(const KeyList &list, std::string_view key, int32_t &field) {
  if (auto arg = KeyArgument(list, key)) field = platform::LeadingInt(*arg);
}

// -DECPARAM with the track -TRACK chooses (checked by CheckKeys) after it.
std::string DecoderParams(const KeyList &list) {
  std::string params = Arg(list, "-DECPARAM");
  // Example: -DECPARAM x with a track for which TrackParameter gives t yields "x t". A track for
  // which TrackParameter gives nothing adds nothing.
  if (std::optional<std::string> track = KeyArgument(list, "-TRACK")) {
    if (std::optional<std::string> t = TrackParameter(*track)) params += (params.empty() ? "" : " ") + *t;
  }
  return params;
}

// A name that ends in a folder (empty file-name part) gets "*".
void CompleteFolderName(std::string &name) {
  if (!name.empty() && name.back() == '/') name += '*';
}

}  // namespace

bool IsQuotable(std::string_view text) { return text.find_first_of("|\r\n") == std::string_view::npos; }

// The first matching key in the chain below fixes the task type, so a list with both -LISTENC and
// -HELP becomes ListEncoders. A list with none of the chain's keys becomes a conversion.
ConvertTask BuildTask(const KeyList &list, EngineHooks &hooks) {
  ConvertTask t;
  // Done first so that the engine setting, which is read back for the command text at the end,
  // already holds this command's folder.
  if (HasKey(list, "-WINAMP")) hooks.SetWinampFolder(Arg(list, "-WINAMP"));
  ReadNumber(list, "-CPU", t.priority);
  ReadNumber(list, "-PREVIEW", t.preview);
  ReadNumber(list, "-SILENCE", t.silence);
  ReadNumber(list, "-FIXFREQ", t.frequencyMode);

  auto readConversion = [&] {
    t.input = Arg(list, "-I");
    t.output = Arg(list, "-O");
    t.encoder = EncoderName(list);
    t.encoderParams = Arg(list, "-ENCPARAM");
    t.decoderParams = DecoderParams(list);
    t.decoder = Arg(list, "-DEC");
    t.copyTags = HasKey(list, "-COPYID");
    t.copyTagsArg = Arg(list, "-COPYID");
    t.recursion = Recursion(list);
    t.deleteSource = HasKey(list, "-DELSOURCE");
  };

  // -SETID together with -O means tag writing inside a conversion or a batch creation, and it is
  // set up here, before the chain. -SETID without -O becomes a SetTags task below.
  const bool setId = HasKey(list, "-SETID");
  const bool hasOutput = HasKey(list, "-O");
  if (setId && hasOutput) {
    t.setTags = 1;
    t.tagString = Arg(list, "-SETID");
    t.recursion = Recursion(list);
  }
  if (HasKey(list, "-CREATEBATCH")) {
    t.taskType = kTaskCreateBatch;
    t.batchFile = Arg(list, "-CREATEBATCH");
    readConversion();
  } else if (HasKey(list, "-SHOWID")) {
    t.taskType = kTaskShowTags;
    t.input = Arg(list, "-I");
    t.recursion = Recursion(list);
  } else if (setId && !hasOutput) {
    t.taskType = kTaskSetTags;
    t.setTags = 1;
    t.input = Arg(list, "-I");
    t.tagString = Arg(list, "-SETID");
  } else if (HasKey(list, "-LISTENC")) {
    t.taskType = kTaskListEncoders;
  } else if (HasKey(list, "-LISTDEC")) {
    t.taskType = kTaskListDecoders;
  } else if (HasKey(list, "-TESTENC")) {
    t.taskType = kTaskTestEncoder;
    t.input = Arg(list, "-I");
    t.output = Arg(list, "-O");
    t.encoder = EncoderName(list);
  } else if (HasKey(list, "-HELPENC")) {
    t.taskType = kTaskEncoderHelp;
    t.encoder = Arg(list, "-HELPENC");
  } else if (HasKey(list, "-HELP")) {
    t.taskType = kTaskHelp;
    t.helpKey = Arg(list, "-HELP");
  } else if (HasKey(list, "-BATCH")) {
    t.taskType = kTaskRunBatch;
    t.input = Arg(list, "-BATCH");
  } else if (HasKey(list, "-PLAY")) {
    t.taskType = kTaskPlay;
    t.input = Arg(list, "-I");
    t.decoderParams = DecoderParams(list);
    t.decoder = Arg(list, "-DEC");
    t.stream = HasKey(list, "-STREAM");
  } else if (HasKey(list, "-SHOWINFO")) {
    t.taskType = kTaskShowInfo;
    t.input = Arg(list, "-I");
    t.decoder = Arg(list, "-DEC");
    t.stream = HasKey(list, "-STREAM");  // written back with the task, so kept
  } else {
    t.taskType = kTaskConvert;
    readConversion();
    t.stream = HasKey(list, "-STREAM");
  }
  // TestEncoder names keep a trailing '/' exactly as given.
  if (t.taskType != kTaskTestEncoder) {
    CompleteFolderName(t.input);
    CompleteFolderName(t.output);
  }
  // Read before the command text is written so that -DEBUG appears in it. The debug message is
  // sent even when the text came out empty.
  t.debug = HasKey(list, "-DEBUG");
  WriteCommandText(t, hooks.WinampFolder());
  if (t.debug) hooks.Message(FX_MSG_DEBUG_COMMAND, t.commandText);
  return t;
}

// The case chooses the keys and their order for each task type, and every case then gets
// CommonGroup. Help, list and batch tasks therefore also carry -CPU or -WINAMP when those are set.
bool WriteCommandText(ConvertTask &t, const std::string &winampFolder, std::vector<std::string> *tokens) {
  CommandTextWriter w;
  switch (t.taskType) {
    case kTaskConvert:
      w.Key("-I", t.input);
      w.Key("-O", t.output);
      EncoderGroup(w, t);
      TagGroup(w, t);
      RecursionGroup(w, t);
      if (t.deleteSource) w.Key("-DELSOURCE");
      if (t.stream) w.Key("-STREAM");
      break;
    case kTaskListEncoders:
      w.Key("-LISTENC");
      break;
    case kTaskListDecoders:
      w.Key("-LISTDEC");
      break;
    case kTaskShowTags:
      w.Key("-I", t.input);
      w.Key("-SHOWID");
      RecursionGroup(w, t);
      break;
    case kTaskSetTags:
      w.Key("-I", t.input);
      RecursionGroup(w, t);
      TagGroup(w, t);
      break;
    case kTaskCreateBatch:
      w.Key("-CREATEBATCH", t.batchFile);
      w.Key("-I", t.input);
      w.Key("-O", t.output);
      EncoderGroup(w, t);
      TagGroup(w, t);
      RecursionGroup(w, t);
      if (t.deleteSource) w.Key("-DELSOURCE");
      break;
    case kTaskRunBatch:
      w.Key("-BATCH", t.input);
      break;
    case kTaskTestEncoder:
      w.Key("-TESTENC");
      w.Key("-I", t.input);
      w.Key("-O", t.output);
      EncoderGroup(w, t);
      break;
    case kTaskEncoderHelp:
      w.Key("-HELPENC", t.encoder);
      break;
    case kTaskHelp:
      w.Key("-HELP", t.helpKey);
      break;
    case kTaskPlay:
      // Cleared on the task itself, before CommonGroup runs, so a Play task neither writes nor
      // keeps -SILENCE.
      t.silence = 0;
      w.Key("-I", t.input);
      if (!t.decoder.empty()) w.Key("-DEC", t.decoder);
      if (!t.decoderParams.empty()) w.Key("-DECPARAM", t.decoderParams);
      w.Key("-PLAY");
      if (t.stream) w.Key("-STREAM");
      break;
    case kTaskShowInfo:
      w.Key("-I", t.input);
      if (!t.decoder.empty()) w.Key("-DEC", t.decoder);
      w.Key("-SHOWINFO");
      if (t.stream) w.Key("-STREAM");
      break;
    // kTaskNone and any unknown type get only the common keys.
    default:
      break;
  }
  CommonGroup(w, t, winampFolder);
  // On failure the text is emptied rather than left partial. The tokens have their own test and
  // may still be kept.
  t.commandText = w.Ok() ? w.Text() : std::string();
  if (tokens != nullptr) *tokens = w.TokensOk() ? w.Items() : std::vector<std::string>();
  return w.Ok();
}

// Help needs no engine handler, and kTaskNone gives the nothing-to-do result without calling the
// engine.
int32_t RunTask(ConvertTask &task, EngineHooks &hooks) {
  switch (task.taskType) {
    case kTaskHelp:
      PrintHelp(task.helpKey, hooks);
      return FX_RESULT_COMPLETED;
    case kTaskCreateBatch:
    case kTaskRunBatch:
      return FX_RESULT_DISABLED;
    case kTaskNone:
      return FX_RESULT_NOTHING_TO_DO;
    default:
      return hooks.RunTaskHandler(task);
  }
}

void PrintHelp(const std::string &helpKey, EngineHooks &hooks) {
  if (helpKey.empty()) {
    hooks.GeneralUsage();
    return;
  }
  // Table keys are looked up with their dash. "STRING" counts only when no key matches, and it is
  // compared without regard to case.
  const KeyInfo *key = FindKey("-" + helpKey);
  // "STRING": the console's --string, which is no key of the table.
  if (key == nullptr && strcasecmp(helpKey.c_str(), "STRING") == 0) {
    hooks.Message(FX_MSG_RAW_TEXT, HelpText(kStringHelpTopic));
    hooks.Text("\n\n");
    return;
  }
  // An unknown key reports the error and then still shows the general usage.
  if (key == nullptr) {
    hooks.Error(FX_MSG_UNKNOWN_HELP_KEY, nullptr);
    hooks.GeneralUsage();
    return;
  }
  const char *text = HelpText(key->helpTopic);
  // A key whose topic has no text gets the no-help message instead of empty output.
  if (text == nullptr) {
    hooks.Message(FX_MSG_NO_KEY_HELP, nullptr);
    return;
  }
  hooks.Message(FX_MSG_RAW_TEXT, text);
  hooks.Text("\n\n");
}

// Clamps the value into the table's range of 0 to 5: 7 gives "Lowest [5]" and -3 gives "High [0]".
const char *PriorityName(int32_t priority) {
  static const char *const kNames[] = {"High [0]", "Normal [1]", "Below Normal [2]",
                                       "Low [3]",  "Lower [4]",  "Lowest [5]"};
  if (priority < 0) priority = 0;
  if (priority > 5) priority = 5;
  return kNames[priority];
}

}  // namespace fx::engine
