// Task builder, command texts, running a task, help and priority names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_hooks.h"
#include "ferrox/messages.h"
#include "lang/batch.h"
#include "lang/task.h"

namespace fx::engine {
namespace {

using test::FakeHooks;

// Drives the command language from text to task: commands are read and built into tasks through
// FakeHooks, checked field by field, written back as command text and read again, and run through
// RunStringCommand to see results, handler calls and reports. Help topics are looked up by key and
// checked against the key table, and priority numbers are named. Captured returns what a call
// reported to the host and fails the test if anything reached standard output.
std::string Captured(const std::function<void()> &fn) { return test::Reported(fn); }

// Reads text in the given form and builds a task, so settings that reading stores in the hooks,
// such as the Winamp folder, persist across calls on the same hooks; a failed read is flagged and
// yields a default ConvertTask.
ConvertTask Build(const std::string &text, FakeHooks &hooks, CommandForm form = CommandForm::StringCommand) {
  std::optional<KeyList> list;
  Captured([&] { list = ReadCommand(text, form, &hooks); });
  EXPECT_TRUE(list.has_value()) << text;
  return list ? BuildTask(*list, hooks) : ConvertTask();
}

TEST(BuildTask, TypesAndFieldsForEachRule) {
  FakeHooks hooks;
  {
    // A plain convert with only input and output gets the defaults: encoder AUTO, priority 1 and
    // no recursion.
    ConvertTask t = Build("-i |/a b/x.ac3| -o |/out/x.mp3|", hooks);
    EXPECT_EQ(t.taskType, kTaskConvert);
    EXPECT_EQ(t.input, "/a b/x.ac3");
    EXPECT_EQ(t.output, "/out/x.mp3");
    EXPECT_EQ(t.encoder, "AUTO");
    EXPECT_EQ(t.priority, 1);
    EXPECT_EQ(t.recursion, 0);
  }
  // Keys are matched without regard to case, as -cpu and -i show.
  EXPECT_EQ(Build("-I |a| -O |b| -cpu |3|", hooks).priority, 3);
  EXPECT_EQ(Build("-I |a| -O |b| -CPU |9|", hooks).priority, 9);  // kept; named "Lowest [5]" when run
  // A priority that is not a number becomes 0.
  EXPECT_EQ(Build("-I |a| -O |b| -CPU |x|", hooks).priority, 0);
  {
    // Setting tags without an output makes a tag-setting task instead of a conversion.
    ConvertTask t = Build("-I |a.ac3| -SETID |id: TITL=x|", hooks);
    EXPECT_EQ(t.taskType, kTaskSetTags);
    EXPECT_EQ(t.input, "a.ac3");
    EXPECT_EQ(t.setTags, 1);
    EXPECT_EQ(t.tagString, "id: TITL=x");
  }
  {
    // In command-line form arguments have no bars, yet -SETID still takes "id:" and "TITL=x" as
    // one tag string; with an output present the task stays a conversion that both copies and sets
    // tags.
    ConvertTask t = Build("-I a -O b -COPYID 1:2 -SETID id: TITL=x", hooks, CommandForm::CommandLine);
    EXPECT_EQ(t.taskType, kTaskConvert);
    EXPECT_EQ(t.copyTags, 1);
    EXPECT_EQ(t.copyTagsArg, "1:2");
    EXPECT_EQ(t.setTags, 1);
    EXPECT_EQ(t.tagString, "id: TITL=x");
  }
  {
    // An output folder ending in a slash gets "*" appended, and -RECURSIVE |copy| gives recursion
    // 2 where a bare -RECURSIVE gives 1.
    ConvertTask t = Build("-I |a| -O |/out/| -RECURSIVE |copy| -DELSOURCE -PREVIEW |30| -SILENCE |5| -FIXFREQ |2| "
                          "-ENCPARAM |b:128| -DECPARAM |m:ds| -DEC |Aurin| -STREAM",
                          hooks);
    EXPECT_EQ(t.output, "/out/*");
    EXPECT_EQ(t.recursion, 2);
    EXPECT_EQ(t.deleteSource, 1);
    EXPECT_EQ(t.preview, 30);
    EXPECT_EQ(t.silence, 5);
    EXPECT_EQ(t.frequencyMode, 2);
    EXPECT_EQ(t.encoderParams, "b:128");
    EXPECT_EQ(t.decoderParams, "m:ds");
    EXPECT_EQ(t.decoder, "Aurin");
    EXPECT_EQ(t.stream, 1);
  }
  EXPECT_EQ(Build("-I |a| -O |b| -RECURSIVE", hooks).recursion, 1);
  {
    ConvertTask t = Build("-I |/in/| -SHOWID -RECURSIVE", hooks);
    EXPECT_EQ(t.taskType, kTaskShowTags);
    EXPECT_EQ(t.input, "/in/*");
    EXPECT_EQ(t.recursion, 1);
  }
  {
    // -CREATEBATCH sets the task type even when the convert keys follow it, and -COPYID without an
    // argument leaves copyTagsArg empty.
    ConvertTask t = Build("-CREATEBATCH |x.txt| -I |a| -O |b| -COPYID", hooks);
    EXPECT_EQ(t.taskType, kTaskCreateBatch);
    EXPECT_EQ(t.batchFile, "x.txt");
    EXPECT_EQ(t.copyTags, 1);
    EXPECT_EQ(t.copyTagsArg, "");
  }
  EXPECT_EQ(Build("-LISTENC", hooks).taskType, kTaskListEncoders);
  EXPECT_EQ(Build("-LISTDEC", hooks).taskType, kTaskListDecoders);
  {
    ConvertTask t = Build("-TESTENC -I |a| -O |/tests/| -ENC |Loudex|", hooks);
    EXPECT_EQ(t.taskType, kTaskTestEncoder);
    EXPECT_EQ(t.output, "/tests/");  // no "*" for the encoder test
    EXPECT_EQ(t.encoder, "Loudex");
  }
  {
    ConvertTask t = Build("-HELPENC |Wavry|", hooks);
    EXPECT_EQ(t.taskType, kTaskEncoderHelp);
    EXPECT_EQ(t.encoder, "Wavry");
  }
  EXPECT_EQ(Build("-HELP |CPU|", hooks).helpKey, "CPU");
  {
    // A batch folder is widened with "*" like the input folders above.
    ConvertTask t = Build("-BATCH |/b/|", hooks);
    EXPECT_EQ(t.taskType, kTaskRunBatch);
    EXPECT_EQ(t.input, "/b/*");
  }
  {
    ConvertTask t = Build("-I |a| -PLAY -DEC |d| -DECPARAM |p| -STREAM", hooks);
    EXPECT_EQ(t.taskType, kTaskPlay);
    EXPECT_EQ(t.decoder, "d");
    EXPECT_EQ(t.decoderParams, "p");
    EXPECT_EQ(t.stream, 1);
  }
  {
    ConvertTask t = Build("-I |a| -SHOWINFO -DEC |d|", hooks);
    EXPECT_EQ(t.taskType, kTaskShowInfo);
    EXPECT_EQ(t.decoder, "d");
  }
  // -WINAMP goes into the engine's setting and stays there.
  Build("-LISTDEC -WINAMP |/opt/winamp/|", hooks);
  EXPECT_EQ(hooks.winamp, "/opt/winamp/");
}

TEST(CommandText, WrittenBackPerTaskType) {
  struct Case {
    const char *command;
    const char *text;
  } cases[] = {
      {"-I |/in/a.wav| -O |/out/a.mp3| -ENC |Loudex| -CPU |3|",
       "|-I| |/in/a.wav| |-O| |/out/a.mp3| |-ENC| |Loudex| |-CPU| |3|"},
      {"-I |a| -O |b| -ENCPARAM |b:1 c:2| -DECPARAM |m:ds| -DEC |Aurin| -COPYID |1:2| -RECURSIVE |copy| "
       "-DELSOURCE -STREAM -DEBUG -FIXFREQ |1| -PREVIEW |30| -SILENCE |4|",
       "|-I| |a| |-O| |b| |-ENC| |AUTO| |-ENCPARAM| |b:1 c:2| |-DECPARAM| |m:ds| |-DEC| |Aurin| |-COPYID| |1:2| "
       "|-RECURSIVE| |copy| |-DELSOURCE| |-STREAM| |-DEBUG| |-FIXFREQ| |1| |-PREVIEW| |30| |-SILENCE| |4|"},
      // Copy and set together: both are written so a batch line keeps the tag string.
      {"-I |a| -O |b| -COPYID -SETID |id: TITL=x|", "|-I| |a| |-O| |b| |-ENC| |AUTO| |-COPYID| |-SETID| |id: TITL=x|"},
      {"-LISTENC", "|-LISTENC|"},
      {"-LISTDEC -CPU |0|", "|-LISTDEC| |-CPU| |0|"},
      {"-I |a| -SHOWID -RECURSIVE", "|-I| |a| |-SHOWID| |-RECURSIVE|"},
      {"-I |a| -SETID |id: TITL=x|", "|-I| |a| |-SETID| |id: TITL=x|"},
      {"-CREATEBATCH |j| -I |a| -O |b| -DELSOURCE",
       "|-CREATEBATCH| |j| |-I| |a| |-O| |b| |-ENC| |AUTO| |-DELSOURCE|"},
      {"-BATCH |x.dbt|", "|-BATCH| |x.dbt|"},
      {"-TESTENC -I |a| -O |b| -ENC |Loudex|", "|-TESTENC| |-I| |a| |-O| |b| |-ENC| |Loudex|"},
      {"-HELPENC |Wavry|", "|-HELPENC| |Wavry|"},
      {"-HELP", "|-HELP|"},
      {"-HELP |CPU|", "|-HELP| |CPU|"},
      {"-I |a| -PLAY -DEC |d| -DECPARAM |p| -SILENCE |9|", "|-I| |a| |-DEC| |d| |-DECPARAM| |p| |-PLAY|"},
      {"-I |a| -SHOWINFO -STREAM", "|-I| |a| |-SHOWINFO| |-STREAM|"},
      {"-I |/my  dir/ x| -O | y|", "|-I| |/my  dir/ x| |-O| | y| |-ENC| |AUTO|"},
      // A negative number stands in bars and reads back as the argument.
      {"-I |a| -O |b| -LOUDNESS |-16,-2|", "|-I| |a| |-O| |b| |-ENC| |AUTO| |-LOUDNESS| |-16,-2|"},
  };
  // Each case checks the written-back text: every token stands in bars, keys come in a fixed order
  // whatever the input order, convert and batch-creating tasks gain -ENC |AUTO|, the default
  // priority is omitted, and keys that do not apply, such as -SILENCE for -PLAY, are dropped.
  for (const Case &c : cases) {
    FakeHooks hooks;
    ConvertTask t = Build(c.command, hooks);
    EXPECT_EQ(t.commandText, c.text) << c.command;
    // A written-back command reads back into the same task.
    ConvertTask again = Build(t.commandText, hooks);
    EXPECT_EQ(again.commandText, t.commandText) << c.command;
  }
  FakeHooks hooks;
  hooks.winamp = "/opt/wa/";
  // A Winamp folder set in the hooks is appended to the written command.
  EXPECT_EQ(Build("-LISTENC", hooks).commandText, "|-LISTENC| |-WINAMP| |/opt/wa/|");
}

TEST(CommandText, RefusesTextsThatCannotStandInBars) {
  ConvertTask t;
  t.taskType = kTaskConvert;
  t.input = "/in/a|b.wav";
  t.output = "/out/x";
  // A bar inside a field cannot be written; the write fails and commandText stays empty.
  EXPECT_FALSE(WriteCommandText(t, ""));
  EXPECT_EQ(t.commandText, "");
  t.input = "/in/a\nb.wav";
  EXPECT_FALSE(WriteCommandText(t, ""));
  t.input = "/in/a b.wav";
  t.encoderParams = "-DELSOURCE";  // would read back as a key
  EXPECT_FALSE(WriteCommandText(t, ""));
  // A leading space keeps the parameter from reading back as a key, so this one is written.
  t.encoderParams = " -x";
  EXPECT_TRUE(WriteCommandText(t, ""));
}

TEST(BuildTask, DebugReportsTheCommandText) {
  FakeHooks hooks;
  auto list = ReadCommand("-I |a| -O |b| -DEBUG", CommandForm::StringCommand, &hooks);
  ASSERT_TRUE(list);
  // With -DEBUG, building reports the written command text between a "Debug:" line and a dashed
  // line, as an information message.
  std::string out = Captured([&] { BuildTask(*list, hooks); });
  EXPECT_EQ(out, "Debug:\n|-I| |a| |-O| |b| |-ENC| |AUTO| |-DEBUG|\n------\n");
  EXPECT_TRUE(hooks.errors.empty());  // information, not an error
  EXPECT_EQ(hooks.messages.back().first, FX_MSG_DEBUG_COMMAND);
}

TEST(Help, LooksUpTopicsByKey) {
  struct Case {
    const char *key;
    std::string text;  // after the topic's text
    std::string error;
    int usage;
    int topic;  // -1: no topic text
  } cases[] = {
      {"CPU", "\n\n", "", 0, 13},
      {"cpu", "\n\n", "", 0, 13},
      {"RESUME", "No additional help for this command available.\n", "", 0, -1},
      {"XYZ", "", "Unknown argument for help command\n\n", 1, -1},
      {"", "", "", 1, -1},
      {"O", "\n\n", "", 0, 0},
      {"SILENCE", "\n\n", "", 0, 21},
      {"debug", "\n\n", "", 0, 22},
      {"loudness", "\n\n", "", 0, 25},
      {"STRING", "\n\n", "", 0, kStringHelpTopic},
  };
  // Each key is looked up case-insensitively; a found topic is reported as one raw text with id 0
  // followed by a blank line, RESUME has no topic and gets a fixed notice, an unknown key adds an
  // error and asks for general usage, and an empty key only asks for usage.
  for (const Case &c : cases) {
    FakeHooks hooks;
    std::string out = Captured([&] { PrintHelp(c.key, hooks); });
    const std::string topic = c.topic < 0 ? "" : HelpText(c.topic);
    EXPECT_EQ(out, topic + c.text + c.error) << c.key;
    EXPECT_EQ(hooks.ErrorText(), c.error) << c.key;
    EXPECT_EQ(hooks.RawErrors(), "") << c.key;
    EXPECT_EQ(hooks.usageRequests, c.usage) << c.key;
    if (c.topic >= 0) {
      ASSERT_FALSE(hooks.messages.empty()) << c.key;
      EXPECT_EQ(hooks.messages[0], std::make_pair(0, topic)) << c.key;  // the topic as one raw text
    }
  }
  // Texts that are copied into commands: this system's module names, working
  // examples, no misspelt units.
  for (int topic = 0; HelpText(topic) != nullptr; ++topic) {
    // Topics are numbered from 0 without gaps; the loop stops at the first number with no text.
    const std::string text = HelpText(topic);
    EXPECT_EQ(text.find("PCM_Wave"), std::string::npos) << topic;
    EXPECT_EQ(text.find("secound"), std::string::npos) << topic;
    EXPECT_EQ(text.find("TITL=My song"), std::string::npos) << topic;
  }
  EXPECT_NE(std::string(HelpText(13)).find("nice 19"), std::string::npos);
  // Every topic a key names has a text that starts with a space and its syntax.
  for (const KeyInfo &k : KeyTable()) {
    // Keys without a topic carry a negative helpTopic and are skipped.
    if (k.helpTopic < 0) continue;
    const char *text = HelpText(k.helpTopic);
    ASSERT_NE(text, nullptr) << k.key;
    EXPECT_EQ(text[0], ' ') << k.key;
    EXPECT_NE(std::string(text).find(k.key), std::string::npos) << k.key;
    EXPECT_NE(std::string(text).find("Example"), std::string::npos) << k.key;
  }
  EXPECT_NE(std::string(HelpText(kStringHelpTopic + 2)).find("dBTP"), std::string::npos);
  EXPECT_EQ(HelpText(kStringHelpTopic + 3), nullptr);  // -LOUDNESS's topic is the last
}

TEST(RunTask, DispatchesAndReportsThroughTheStringCommandFlow) {
  struct Case {
    const char *text;
    int32_t returned;
    int32_t result;
    size_t handled;
  } cases[] = {
      {"-BATCH |x.dbt|", 93, 93, 0},
      {"-CREATEBATCH |x| -I |a| -O |b|", 93, 93, 0},
      {"-HELP |RESUME|", 0, 97, 0},
      {"-LISTENC", 0, 97, 1},
      {"-I |a| -O |b|", 0, 97, 1},
      {"", 16, -1, 0},
  };
  // A result of 97 is returned as 0 while batch results of 93 are returned as they are; batch and
  // help tasks never call the handler, listing and converting call it once, and an empty command
  // fails with 16 without setting a last result.
  for (const Case &c : cases) {
    FakeHooks hooks;
    int32_t r = 0;
    std::string out = Captured([&] { r = RunStringCommand(c.text, hooks); });
    EXPECT_EQ(r, c.returned) << c.text;
    EXPECT_EQ(hooks.lastResult, c.result) << c.text;
    EXPECT_EQ(hooks.ran.size(), c.handled) << c.text;
    // A set result is also the last message, with no argument; a failed read instead gives only
    // the wrong-arguments error.
    if (c.result >= 0) {
      ASSERT_FALSE(hooks.messages.empty());
      EXPECT_EQ(hooks.messages.back(), std::make_pair(c.result, std::string()));
    } else {
      EXPECT_EQ(out, "Wrong task arguments. Task aborted\n");
      EXPECT_EQ(hooks.errors, (std::vector<std::pair<int32_t, std::string>>{{FX_MSG_WRONG_TASK_ARGUMENTS, ""}}));
    }
  }
  // A failing task returns its result; an aborted one returns 0.
  FakeHooks hooks;
  hooks.handlerResult = 95;
  EXPECT_EQ(RunStringCommand("-I |a| -O |b|", hooks), 95);
  hooks.abort = true;
  // With abort raised the run returns 0, and the last result stays 95.
  EXPECT_EQ(RunStringCommand("-I |a| -O |b|", hooks), 0);
  EXPECT_EQ(hooks.lastResult, 95);
  // Too long a command is refused with a clear text.
  std::string out = Captured([&] { EXPECT_EQ(RunStringCommand(std::string(5000, 'x'), hooks), 16); });
  EXPECT_EQ(out, "ERROR: command text is longer than 4095 characters\n\nWrong task arguments. Task aborted\n");
}

TEST(PriorityName, NamesAndClamping) {
  EXPECT_STREQ(PriorityName(0), "High [0]");
  EXPECT_STREQ(PriorityName(1), "Normal [1]");
  EXPECT_STREQ(PriorityName(2), "Below Normal [2]");
  EXPECT_STREQ(PriorityName(3), "Low [3]");
  EXPECT_STREQ(PriorityName(4), "Lower [4]");
  EXPECT_STREQ(PriorityName(5), "Lowest [5]");
  // Numbers above 5 are clamped to the lowest priority's name.
  EXPECT_STREQ(PriorityName(9), "Lowest [5]");
}

}  // namespace
}  // namespace fx::engine
