// Tokenising, grouping, key checks and compatibility rules.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_hooks.h"
#include "lang/command.h"

namespace fx::engine {
namespace {

using test::FakeHooks;
using Strings = std::vector<std::string>;

// Exercises the engine's command reader stage by stage. Tokenise cuts a string command at bars.
// ParseCommand (string or command-line form) and ReadArguments (a program's arguments) turn tokens
// into a key list, and their checks report each bad key or argument through the hooks.
// ApplyCompatibilityRules then decides whether the keys fit together and may append "-ENC AUTO".
// ReadCommand bounds the whole text, and LoudnessParameter parses the -LOUDNESS value. Captured
// runs a callable and returns the text test::Reported gives for it, so a case can compare what was
// printed with what the FakeHooks recorded.
std::string Captured(const std::function<void()> &fn) { return test::Reported(fn); }

// Every refused -LOUDNESS argument gives this same text, whether the target, the ceiling or the
// comma was wrong. It ends in a blank line like the other error texts.
constexpr const char *kWrongLoudness =
    "ERROR: wrong parameter for key -LOUDNESS: a target loudness from -70 to 0 LUFS, optionally a true-peak "
    "ceiling from -20 to 0 dBTP after a comma (-LOUDNESS -16 or -LOUDNESS -16,-2).\n\n";

// Positions are pinned because the order of the table is part of what is tested: 35 entries, with
// -DELSOURCE first and -LOUDNESS last.
TEST(KeyTable, HoldsTheKeysInOrderWithTheirRules) {
  const auto &t = KeyTable();
  ASSERT_EQ(t.size(), 35u);
  EXPECT_STREQ(t.front().key, "-DELSOURCE");
  EXPECT_STREQ(t[3].key, "-I");
  EXPECT_EQ(t[3].separator, '"');
  EXPECT_STREQ(t[20].key, "-DSPPARAM");
  EXPECT_EQ(t[20].separator, ':');
  EXPECT_STREQ(t[33].key, "-TRACK");
  EXPECT_STREQ(t.back().key, "-LOUDNESS");
  // Help topics are read through FindKey rather than by index, so these checks hold wherever a key
  // sits in the table.
  EXPECT_EQ(FindKey("-loudness")->helpTopic, 25);
  // Keys match in any letter case; partial keys do not match.
  EXPECT_EQ(FindKey("-cpu"), FindKey("-CPU"));
  EXPECT_EQ(FindKey("-CP"), nullptr);
  EXPECT_EQ(FindKey("-RESUME")->helpTopic, -1);
  EXPECT_EQ(FindKey("-DECPARAM")->helpTopic, 16);
  EXPECT_EQ(FindKey("-track")->helpTopic, 24);
}

TEST(Tokenise, StringCommands) {
  struct Case {
    const char *text;
    // Expected tokens, without the bars that delimited them.
    Strings tokens;
  } cases[] = {
      {"-i |/a b/x.ac3| -o |/out/x.mp3|", {"-i", "/a b/x.ac3", "-o", "/out/x.mp3"}},
      {"  -I   |a|   |b|  ", {"-I", "a", "b"}},
      // Spaces inside the bars are kept exactly.
      {"-I |/my  dir/x.wav| -O y", {"-I", "/my  dir/x.wav", "-O", "y"}},
      {"-I | lead| -O |trail |", {"-I", " lead", "-O", "trail "}},
      {"-I |x|y -O z", {"-I", "x|y -O z"}},  // begins but does not end with a bar: runs to the next bar
      {"-I |x|y -O |z|", {"-I", "x|y -O ", "z|"}},
      {"-I |a b", {"-I", "a b"}},                   // no closing bar: to the end
      {"-I ||", {"-I", ""}},
      {"", {}},
      {"-SETID |id: TITL=a b|", {"-SETID", "id: TITL=a b"}},
  };
  // A bar closes a token only where the next bar follows it. In "-I |x|y -O |z|", the bar after x
  // is not a closing one, so the token runs on to the next bar and gives "x|y -O "; what remains,
  // "z|", is a token of its own.
  for (const Case &c : cases) EXPECT_EQ(Tokenise(c.text), c.tokens) << c.text;
}

TEST(Parse, StringCommandKeyLists) {
  FakeHooks hooks;
  struct Case {
    const char *text;
    // ParseCommand returns an empty list for a text it refuses, so these cases compare the list
    // directly.
    Strings list;  // empty: invalid
  } cases[] = {
      {"-I |a| |b| -O |c|", {"-I", "b", "-O", "c"}},  // the last argument token counts
      {"-i |/a b/x.ac3| -o |/out/x.mp3|", {"-i", "/a b/x.ac3", "-o", "/out/x.mp3"}},
      {"-I |a| || -O |c|", {"-I", "a"}},              // an empty token ends the walk
      {"|a| -I |b|", {}},                             // begins with an argument
      {"", {}},
      {"-DEBUG -LISTENC", {"-DEBUG", "-LISTENC"}},
  };
  // These texts are either accepted or refused quietly (a leading argument, an empty text), so
  // nothing may be printed. An empty token after "-I |a|" stops the walk; the list is kept, but
  // "-O |c|" is lost.
  for (const Case &c : cases) {
    std::string out = Captured([&] { EXPECT_EQ(ParseCommand(c.text, CommandForm::StringCommand, &hooks), c.list) << c.text; });
    EXPECT_EQ(out, "") << c.text;  // none of these prints anything
  }
}

TEST(Parse, CommandLineJoinsWordsAndQuotedNames) {
  FakeHooks hooks;
  struct Case {
    const char *text;
    Strings list;
  } cases[] = {
      {"-SETID id: TITL=x", {"-SETID", "id: TITL=x"}},
      {"-I \"/my dir/a b.wav\" -O out.mp3", {"-I", "/my dir/a b.wav", "-O", "out.mp3"}},
      {"-I \"/my   dir/a.wav\" -O o", {"-I", "/my dir/a.wav", "-O", "o"}},  // words joined by one space
      {"-DSPPARAM name:value -LISTENC", {"-DSPPARAM", "name:\"value\"", "-LISTENC"}},
      {"-I a\"b -O c", {"-I", "a\"\"b\"", "-O", "c"}},
      {"-I \" -O c", {}},  // a lone quote is no argument: -I misses it
      {"-LISTENC x -LISTDEC", {"-LISTENC"}},  // no-argument key: the walk ends there
  };
  // In this form, unquoted words after a key join into one argument. A word after a key that takes
  // no argument ends the walk, so "-LISTDEC" after "x" is never read.
  for (const Case &c : cases) {
    Captured([&] { EXPECT_EQ(ParseCommand(c.text, CommandForm::CommandLine, &hooks), c.list) << c.text; });
  }
}

// A program's arguments reach the key list as they are: spaces, quotes and
// separators inside one argument stay in it.
TEST(Group, ProgramArgumentsAreOneTokenEach) {
  FakeHooks hooks;
  struct Case {
    Strings args;
    // nullopt means ReadArguments refused the arguments. A value is the list after the rules, so
    // lists with -I and -O but no -ENC carry an appended "-ENC AUTO".
    std::optional<Strings> list;  // nullopt: refused
  } cases[] = {
      {{"-I", "a.ac3", "-O", "a.mp3", "-ENC", "Loudex", "-ENCPARAM", "f:48000 b:192"},
       Strings{"-I", "a.ac3", "-O", "a.mp3", "-ENC", "Loudex", "-ENCPARAM", "f:48000 b:192"}},
      {{"-I", "/my \"dir\"/a  b.ac3", "-O", "o|p.wav", "-ENC", "Wavry"},
       Strings{"-I", "/my \"dir\"/a  b.ac3", "-O", "o|p.wav", "-ENC", "Wavry"}},
      {{"-I", "a.ac3", "-SETID", "id:", "TITL=\"My song\""}, Strings{"-I", "a.ac3", "-SETID", "id: TITL=\"My song\""}},
      {{"-I", "a.ac3", "-BOGUS", "x"}, std::nullopt},
      // A number with a minus is an argument, not a key.
      {{"-I", "a.ac3", "-O", "a.wav", "-LOUDNESS", "-16"},
       Strings{"-I", "a.ac3", "-O", "a.wav", "-LOUDNESS", "-16", "-ENC", "AUTO"}},
      {{"-I", "a.ac3", "-O", "a.wav", "-LOUDNESS", "-23.5,-2", "-CPU", "2"},
       Strings{"-I", "a.ac3", "-O", "a.wav", "-LOUDNESS", "-23.5,-2", "-CPU", "2", "-ENC", "AUTO"}},
  };
  // The hooks are shared across cases; only the list is compared, not the errors.
  for (const Case &c : cases) {
    std::optional<KeyList> list;
    Captured([&] { list = ReadArguments(c.args, &hooks); });
    // Streaming args[1] names the case; every case has at least two arguments.
    EXPECT_EQ(list, c.list) << c.args[1];
  }
}

TEST(Check, ReportsItsReasonsAsErrors) {
  struct Case {
    const char *text;
    CommandForm form;
    const char *out;
    // Number of usage requests the hooks expect; only an unknown key raises any, and in a command
    // line it is met twice.
    int usage;
  } cases[] = {
      {"-XYZ |a|", CommandForm::StringCommand, "ERROR: unknown key -XYZ\n\n", 1},
      {"-I", CommandForm::StringCommand, "ERROR: missing argument for key -I\n\n", 0},
      {"-LISTENC |x|", CommandForm::StringCommand, "ERROR: key -LISTENC must be used without an argument\n\n", 0},
      {"-I |a| -RECURSIVE |x|", CommandForm::StringCommand, "ERROR: wrong parameter for key -RECURSIVE.\n\n", 0},
      {"-I a -RECURSIVE x", CommandForm::CommandLine, "ERROR: wrong parameter for key -RECURSIVE.\n\n", 0},
      // Both problems of a list are reported; the walk goes on after each.
      {"-CPU -LISTENC |a|", CommandForm::StringCommand,
       "ERROR: missing argument for key -CPU\n\nERROR: key -LISTENC must be used without an argument\n\n", 0},
      // In a command line the unknown key is met when its argument is normalised
      // and again by the checks.
      {"-XYZ a", CommandForm::CommandLine, "ERROR: unknown key -XYZ\n\nERROR: unknown key -XYZ\n\n", 2},
      // -LOUDNESS: a number in range, an optional ceiling after a comma.
      {"-I |a| -LOUDNESS |loud|", CommandForm::StringCommand, kWrongLoudness, 0},
      {"-I a -LOUDNESS -71", CommandForm::CommandLine, kWrongLoudness, 0},
      {"-I a -LOUDNESS 1", CommandForm::CommandLine, kWrongLoudness, 0},
      {"-I a -LOUDNESS -16,1", CommandForm::CommandLine, kWrongLoudness, 0},
      {"-I a -LOUDNESS -16,-21", CommandForm::CommandLine, kWrongLoudness, 0},
      {"-I a -LOUDNESS -16,", CommandForm::CommandLine, kWrongLoudness, 0},
      {"-I a -LOUDNESS", CommandForm::CommandLine, "ERROR: missing argument for key -LOUDNESS\n\n", 0},
  };
  // Each case uses fresh hooks, so the error and usage counts belong to that text alone.
  for (const Case &c : cases) {
    FakeHooks hooks;
    std::string out = Captured([&] { EXPECT_TRUE(ParseCommand(c.text, c.form, &hooks).empty()) << c.text; });
    EXPECT_EQ(out, c.out) << c.text;
    // The printed text and the errors the hooks recorded must match exactly, so every printed
    // reason went through a message id and none came as raw text.
    EXPECT_EQ(hooks.ErrorText(), c.out) << c.text;  // reasons are errors, each with its message id
    EXPECT_EQ(hooks.RawErrors(), "") << c.text;
    EXPECT_EQ(hooks.usageRequests, c.usage) << c.text;
  }
  // -RECURSIVE takes "copy" in either case, or no argument at all. These lists must come back
  // non-empty with nothing printed.
  for (const char *ok : {"-I |a| -RECURSIVE |copy|", "-I |a| -RECURSIVE |COPY|", "-I |a| -RECURSIVE"}) {
    FakeHooks hooks;
    EXPECT_EQ(Captured([&] { EXPECT_FALSE(ParseCommand(ok, CommandForm::StringCommand, &hooks).empty()); }), "")
        << ok;
  }
}

TEST(Rules, DecideValidityAndReportTheirTexts) {
  const std::string nonCompatible = "ERROR: non compatible keys used. Please read manual.\n\n";
  const std::string missing = "ERROR: missing important keys\n\n";
  struct Case {
    const char *text;
    bool valid;
    std::string out;
    // True when the rules must leave "-ENC AUTO" in a valid list; it is checked only for valid
    // cases.
    bool encAuto;  // "-ENC AUTO" appended
  } cases[] = {
      {"-I |a| -O |b|", true, "", true},
      {"-I |a| -O |b| -ENC |Loudex|", true, "", false},
      {"-I |x| -O |y| -LISTENC", false, nonCompatible, false},
      {"-I |x|", false, missing + missing, true},  // once per pass of the last rule
      {"-SHOWID", false, nonCompatible + missing, true},
      {"-I |x| -SHOWID", true, "", false},
      {"-I |x| -O |y| -PLAY", false, nonCompatible, false},
      {"-ENC |x| -I |a|", false, missing, false},
      {"-SETID |id: TITL=x| -O |b|", false, missing, false},
      {"-I |a.ac3| -SETID |id: TITL=x|", true, "", false},
      {"-I |a| -O |b| -SETID |id: TITL=x|", true, "", false},  // the task still gets encoder AUTO
      {"-LISTENC", true, "", false},
      {"-HELP |CPU|", true, "", false},
      {"-BATCH |x.dbt|", true, "", false},
      {"-CREATEBATCH |x| -I |a| -O |b|", true, "", true},
  };
  // Each text has to pass parsing first, so any output or error here comes from
  // ApplyCompatibilityRules alone.
  for (const Case &c : cases) {
    FakeHooks hooks;
    KeyList list = ParseCommand(c.text, CommandForm::StringCommand, &hooks);
    ASSERT_FALSE(list.empty()) << c.text;
    bool valid = false;
    // For "-I |x|", the missing-keys text appears twice, because the last rule reports once per
    // pass. "-SHOWID" alone breaks one rule of each kind.
    std::string out = Captured([&] { valid = ApplyCompatibilityRules(list, &hooks); });
    EXPECT_EQ(valid, c.valid) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(hooks.ErrorText(), c.out) << c.text;
    EXPECT_EQ(hooks.RawErrors(), "") << c.text;
    if (c.valid) {
      // KeyArgument returns the argument of "-ENC" as an optional, so comparing it with "AUTO"
      // also covers the case where the key is absent.
      EXPECT_EQ(KeyArgument(list, "-ENC") == std::optional<std::string>("AUTO"), c.encAuto) << c.text;
    }
  }
}

TEST(ReadCommand, RefusesTextsLongerThanTheWorkingBuffer) {
  FakeHooks hooks;
  // "-I |" is 4 characters and "| -O |b|" is 8, so 12 plus kMaxCommandText - 12 letters gives a
  // text exactly kMaxCommandText long. One trailing space then makes it too long.
  std::string longest = "-I |" + std::string(kMaxCommandText - 12, 'a') + "| -O |b|";
  ASSERT_EQ(longest.size(), kMaxCommandText);
  EXPECT_TRUE(ReadCommand(longest, CommandForm::StringCommand, &hooks).has_value());
  std::string tooLong = longest + " ";
  std::string out = Captured([&] { EXPECT_FALSE(ReadCommand(tooLong, CommandForm::StringCommand, &hooks)); });
  EXPECT_EQ(out, "ERROR: command text is longer than 4095 characters\n\n");
}

}  // namespace
TEST(Loudness, ParameterAndNegativeNumbersAsArguments) {
  struct Case {
    const char *text;
    std::optional<double> target, ceiling;
  } cases[] = {
      {"-16", -16.0, -1.0},        {"-23.5", -23.5, -1.0},   {"0", 0.0, -1.0},      {"-70", -70.0, -1.0},
      {"-16,-2", -16.0, -2.0},     {"-16,0", -16.0, 0.0},    {"-16,-20", -16.0, -20.0},
      {"-70.1", {}, {}},           {"0.1", {}, {}},          {"-16,0.5", {}, {}},   {"-16,-20.5", {}, {}},
      {"", {}, {}},                {"-", {}, {}},            {"-.", {}, {}},        {"--16", {}, {}},
      {"-16 ", {}, {}},            {"-16,", {}, {}},         {",-2", {}, {}},       {"-16,-2,-3", {}, {}},
      {"-1e1", {}, {}},            {"nan", {}, {}},          {"-inf", {}, {}},      {"-16;-2", {}, {}},
      {"-0000000000000016", {}, {}},
  };
  // Accepted forms are a plain decimal target from -70 to 0 and an optional ceiling from -20 to 0
  // after one comma. Without a comma, the ceiling comes back as -1.0. Exponents, nan, inf, stray
  // spaces, an empty part, a second comma and "-0000000000000016" are all refused.
  for (const Case &c : cases) {
    const std::optional<LoudnessTarget> t = LoudnessParameter(c.text);
    ASSERT_EQ(t.has_value(), c.target.has_value()) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->targetLufs, *c.target) << c.text;
    EXPECT_EQ(t->ceilingDbtp, *c.ceiling) << c.text;
  }
  // Keys begin with '-' and a letter; numbers with a minus are arguments.
  for (const char *key : {"-I", "-LOUDNESS", "-x", "-"}) EXPECT_TRUE(IsKeyToken(key)) << key;
  for (const char *arg : {"-16", "-.5", "-3,-1", "16", "", "a-"}) EXPECT_FALSE(IsKeyToken(arg)) << arg;
  FakeHooks hooks;
  // Both forms must give the same list, with the "-16" kept as the argument of -LOUDNESS. No "-ENC
  // AUTO" is added, because ParseCommand alone does not apply the compatibility rules.
  for (const auto &[text, form] : {std::pair{"-I |a| -O |b| -LOUDNESS |-16|", CommandForm::StringCommand},
                                   std::pair{"-I a -O b -LOUDNESS -16", CommandForm::CommandLine}}) {
    EXPECT_EQ(ParseCommand(text, form, &hooks), (Strings{"-I", "a", "-O", "b", "-LOUDNESS", "-16"})) << text;
  }
}

}  // namespace fx::engine
