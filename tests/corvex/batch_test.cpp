// Source expansion over real folder trees, batch files and the command-line
// flow (a selection of files runs from a list in memory).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_hooks.h"
#include "ferrox/platform.h"
#include "ferrox/test/files.h"
#include "lang/batch.h"

using namespace fx::platform;

namespace fx::engine {
namespace {

namespace fs = std::filesystem;
using test::FakeHooks;
using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string Captured(const std::function<void()> &fn) { return test::Reported(fn); }

void Touch(const fs::path &p, const std::string &text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    root_ = folder_.Path();
    root_.pop_back();  // the tests add "/name"
    in_ = root_ + "/in";
    out_ = root_ + "/out";
    prog_ = root_ + "/prog/";
    fs::create_directories(prog_);
    fs::create_directories(out_);
    fx::platform::SetProgramFolder(prog_);
    // in/ a.ac3 b.ac3 notes.txt .hidden.ac3 sub/c.ac3 sub/deep/d.ac3
    //     sub.ac3/f.ac3 (a folder matching the pattern) .hid/e.ac3
    //     sub/loop -> in (a link loop)
    for (const char *f : {"a.ac3", "b.ac3", "notes.txt", ".hidden.ac3", "sub/c.ac3", "sub/deep/d.ac3",
                          "sub.ac3/f.ac3", ".hid/e.ac3"}) {
      Touch(in_ + "/" + f);
    }
    fs::create_directory_symlink(in_, in_ + "/sub/loop");
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    fx::platform::SetProgramFolder("");
  }

  Pairs Expand(const std::string &command) {
    std::optional<KeyList> list;
    Captured([&] { list = ReadCommand(command, CommandForm::CommandLine, &hooks_); });
    EXPECT_TRUE(list) << command;
    if (!list) return {};
    ConvertTask task = BuildTask(*list, hooks_);
    SourceList sources = ExpandSources(task, hooks_);
    Pairs pairs;
    for (size_t i = 0; i < sources.Count(); ++i) pairs.emplace_back(sources.sources[i], sources.outputs[i]);
    std::sort(pairs.begin(), pairs.end());  // listing order is the file system's
    return pairs;
  }

  std::vector<std::string> RanInputs() {
    std::vector<std::string> v;
    for (const ConvertTask &t : hooks_.ran) v.push_back(t.input);
    std::sort(v.begin(), v.end());
    return v;
  }

  fx::test::TempFolder folder_{"fx-batch"};
  std::string root_, in_, out_, prog_, oldCwd_;
  FakeHooks hooks_;
};

TEST_F(BatchTest, ExpandsPatternsWithAndWithoutRecursion) {
  EXPECT_EQ(Expand("-I " + in_ + "/*.ac3 -O " + out_ + "/*.wav"),
            (Pairs{{in_ + "/a.ac3", out_ + "/a.wav"}, {in_ + "/b.ac3", out_ + "/b.wav"}}));
  // -RECURSIVE: every match below the folder, once each, all into the output folder.
  EXPECT_EQ(Expand("-I " + in_ + "/*.ac3 -O " + out_ + "/*.wav -RECURSIVE"),
            (Pairs{{in_ + "/a.ac3", out_ + "/a.wav"},
                   {in_ + "/b.ac3", out_ + "/b.wav"},
                   {in_ + "/sub.ac3/f.ac3", out_ + "/f.wav"},
                   {in_ + "/sub/c.ac3", out_ + "/c.wav"},
                   {in_ + "/sub/deep/d.ac3", out_ + "/d.wav"}}));
  // -RECURSIVE copy mirrors the subfolders in the output folder.
  EXPECT_EQ(Expand("-I " + in_ + "/*.ac3 -O " + out_ + "/*.wav -RECURSIVE copy"),
            (Pairs{{in_ + "/a.ac3", out_ + "/a.wav"},
                   {in_ + "/b.ac3", out_ + "/b.wav"},
                   {in_ + "/sub.ac3/f.ac3", out_ + "/sub.ac3/f.wav"},
                   {in_ + "/sub/c.ac3", out_ + "/sub/c.wav"},
                   {in_ + "/sub/deep/d.ac3", out_ + "/sub/deep/d.wav"}}));
  // "*.*" visits the subfolders in the first pass; files without an input module are left out.
  EXPECT_EQ(Expand("-I " + in_ + "/*.* -O " + out_ + "/ -RECURSIVE COPY").size(), 5u);
  // An output folder gives the source's base name.
  EXPECT_EQ(Expand("-I " + in_ + "/a.ac3 -O " + out_ + "/"), (Pairs{{in_ + "/a.ac3", out_ + "/a"}}));
}

TEST_F(BatchTest, TagTasksSkipTheInputModuleCheck) {
  Pairs pairs = Expand("-I " + in_ + "/*.* -SHOWID");
  std::vector<std::string> sources;
  for (auto &p : pairs) sources.push_back(p.first);
  EXPECT_EQ(sources, (std::vector<std::string>{in_ + "/a.ac3", in_ + "/b.ac3", in_ + "/notes.txt"}));
}

// A selection runs from the list in memory: names no batch line could hold
// convert like any other. Only -CREATEBATCH leaves them out, and counts each
// as a failed file.
TEST_F(BatchTest, NamesNoBatchLineCanHoldConvertAndFailOnlyInABatchFile) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(in_ + "/x|y.ac3");
  Touch(in_ + "/nl\nname.ac3");
  const std::vector<std::string> odd = {in_ + "/nl\nname.ac3", in_ + "/x|y.ac3"};
  int32_t r = 0;
  Captured([&] { r = RunCommandLine("-I " + in_ + "/*.ac3 -O " + out_ + "/*.wav", hooks_); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(RanInputs(), (std::vector<std::string>{in_ + "/a.ac3", in_ + "/b.ac3", odd[0], odd[1]}));
  EXPECT_TRUE(hooks_.errors.empty());
  EXPECT_EQ(hooks_.tally.converted, 4);

  FakeHooks hooks;
  Captured([&] { r = RunCommandLine("-CREATEBATCH x.txt -I " + in_ + "/*.ac3 -O " + out_ + "/*.wav", hooks); });
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(hooks.ran.empty());
  EXPECT_EQ(hooks.tally.failed, 2);
  std::vector<std::pair<int32_t, std::string>> skipped = hooks.errors;
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::pair<int32_t, std::string>>{{FX_MSG_NAME_NOT_FOR_BATCH, odd[0]},
                                                                    {FX_MSG_NAME_NOT_FOR_BATCH, odd[1]}}));
  std::istringstream text(fx::test::ReadText(root_ + "/x.txt"));
  size_t lines = 0;
  for (std::string l; std::getline(text, l);) ++lines;
  EXPECT_EQ(lines, 2u);  // a.ac3 and b.ac3
}

TEST_F(BatchTest, CommandLineWritesAbsoluteLinesAndRunsThem) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(root_ + "/in.wav");
  int32_t r = 0;
  Captured([&] { r = RunCommandLine("-I in.wav -O out.mp3 -CPU 3", hooks_); });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(hooks_.ran.size(), 1u);
  const std::string cwd = filenames::GetCurPathName();
  EXPECT_EQ(hooks_.ran[0].commandText,
            "|-I| |" + cwd + "in.wav| |-O| |" + cwd + "out.mp3| |-ENC| |AUTO| |-CPU| |3|");
  EXPECT_EQ(hooks_.ran[0].taskType, kTaskConvert);
  EXPECT_EQ(hooks_.lastResult, 97);
  // The batch file of the run is gone afterwards.
  EXPECT_TRUE(fs::is_empty(prog_));

  hooks_.ran.clear();
  Captured([&] { r = RunCommandLine("-I " + in_ + "/*.ac3 -O " + out_ + "/*.wav -RECURSIVE copy", hooks_); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(RanInputs(), (std::vector<std::string>{in_ + "/a.ac3", in_ + "/b.ac3", in_ + "/sub.ac3/f.ac3",
                                                   in_ + "/sub/c.ac3", in_ + "/sub/deep/d.ac3"}));
  for (const ConvertTask &t : hooks_.ran) {
    EXPECT_EQ(t.recursion, 0);  // lines carry single files
    EXPECT_EQ(t.encoder, "AUTO");
    if (t.input == in_ + "/sub/c.ac3") {
      EXPECT_EQ(t.output, out_ + "/sub/c.wav");
    }
  }
  // Tasks without a file run the same way.
  hooks_.ran.clear();
  Captured([&] { r = RunCommandLine("-LISTENC", hooks_); });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(hooks_.ran.size(), 1u);
  EXPECT_EQ(hooks_.ran[0].taskType, kTaskListEncoders);
}

TEST_F(BatchTest, CommandLinesRunWithoutABatchFile) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(in_ + "/x|y.ac3");
  struct Case {
    std::string command;
    std::vector<std::string> inputs;
  } cases[] = {
      {"-I " + in_ + "/a.ac3 -O " + out_ + "/", {in_ + "/a.ac3"}},
      {"-I " + in_ + "/x|y.ac3 -O " + out_ + "/*.wav", {in_ + "/x|y.ac3"}},
      {"-I " + in_ + "/a.ac3 -SHOWID", {in_ + "/a.ac3"}},
      {"-HELPENC Loudex", {""}},
      {"-I " + in_ + "/a*.ac3 -O " + out_ + "/", {in_ + "/a.ac3"}},
      {"-I " + in_ + "/sub/c.ac3 -O " + out_ + "/ -RECURSIVE", {in_ + "/sub/c.ac3"}},
  };
  for (const Case &c : cases) {
    FakeHooks hooks;
    hooks.duringRun = [&] { EXPECT_TRUE(fs::is_empty(prog_)); };
    int32_t r = 0;
    Captured([&] { r = RunCommandLine(c.command, hooks); });
    EXPECT_EQ(r, 1) << c.command;
    std::vector<std::string> inputs;
    for (const ConvertTask &t : hooks.ran) inputs.push_back(t.input);
    EXPECT_EQ(inputs, c.inputs) << c.command;
    EXPECT_EQ(hooks.lastResult, 97) << c.command;
    EXPECT_TRUE(fs::is_empty(prog_)) << c.command;
  }
  // A file of a selection runs as that file named alone would; -DEBUG shows
  // the command of each file.
  FakeHooks single, selection;
  Captured([&] { RunCommandLine("-I " + in_ + "/a.ac3 -O " + out_ + "/*.wav -DEBUG", single); });
  Captured([&] { RunCommandLine("-I " + in_ + "/a*.ac3 -O " + out_ + "/*.wav -DEBUG", selection); });
  ASSERT_EQ(single.ran.size(), 1u);
  ASSERT_EQ(selection.ran.size(), 1u);
  const std::string text = "|-I| |" + in_ + "/a.ac3| |-O| |" + out_ + "/a.wav| |-ENC| |AUTO| |-DEBUG|";
  EXPECT_EQ(single.ran[0].commandText, text);
  EXPECT_EQ(selection.ran[0].commandText, text);
  EXPECT_EQ(selection.ran[0].output, out_ + "/a.wav");
  const auto debug = std::make_pair(int32_t{FX_MSG_DEBUG_COMMAND}, text);
  EXPECT_NE(std::find(selection.messages.begin(), selection.messages.end(), debug), selection.messages.end());
}

TEST_F(BatchTest, CommandLineFailures) {
  struct Case {
    std::string command;
    int32_t error;  // 0: refused by the parser, nothing reported
    bool window;
  } cases[] = {
      {"-I " + in_ + "/*.txt -O " + out_ + "/", 13, true},    // only files without an input module
      {"-I " + in_ + "/none.ac3 -O " + out_ + "/", 11, true},   // named: the system's reason
      {"-I " + in_ + "/*.ac3 -O " + out_ + "/", 12, false},   // no engine window
      {"-I " + in_ + "/a.ac3", 0, true},
  };
  for (const Case &c : cases) {
    FakeHooks hooks;
    hooks.windowOk = c.window;
    int32_t r = -1;
    std::string out = Captured([&] { r = RunCommandLine(c.command, hooks); });
    EXPECT_EQ(r, 0) << c.command;
    EXPECT_TRUE(hooks.ran.empty()) << c.command;
    if (c.error != 0) {
      EXPECT_EQ(out.rfind("Error...\n", 0), 0u) << c.command;
      const std::string why = c.error == 11 ? in_ + "/none.ac3: No such file or directory" : "";
      EXPECT_EQ(hooks.errors,
                (std::vector<std::pair<int32_t, std::string>>{{FX_MSG_COMMAND_FAILED, ""}, {c.error, why}}))
          << c.command;
      if (c.window) {
        EXPECT_EQ(hooks.windowOpens, hooks.windowCloses) << c.command;
      }
    } else {
      // Only the parser's reasons (its last rule, once per pass).
      EXPECT_EQ(hooks.errors, (std::vector<std::pair<int32_t, std::string>>{{FX_MSG_MISSING_KEYS, ""},
                                                                             {FX_MSG_MISSING_KEYS, ""}}));
    }
  }
  EXPECT_TRUE(fs::is_empty(prog_));
}

TEST_F(BatchTest, StreamInputIsTakenAsGiven) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  int32_t r = 0;
  Captured([&] { r = RunCommandLine("-I http://radio/x -O out.wav -STREAM", hooks_); });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(hooks_.ran.size(), 1u);
  EXPECT_EQ(hooks_.ran[0].input, "http://radio/x");
  EXPECT_EQ(hooks_.ran[0].output, filenames::GetCurPathName() + "out.wav");
  EXPECT_EQ(hooks_.windowOpens, 0);
}

TEST_F(BatchTest, CreateBatchWritesTheFileAndRunsNothing) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  int32_t r = 0;
  std::string out = Captured([&] {
    r = RunCommandLine("-CREATEBATCH x.txt -I " + in_ + "/*.ac3 -O " + out_ + "/*.mp3 -ENC Loudex -RECURSIVE "
                       "-COPYID 1:2 -SETID id: TITL=a b",
                       hooks_);
  });
  EXPECT_EQ(r, 1);
  const std::string file = filenames::GetCurPathName() + "x.txt";
  EXPECT_EQ(out, "Batch file created:\n" + file + "\n");
  EXPECT_TRUE(hooks_.errors.empty());
  EXPECT_TRUE(hooks_.ran.empty());
  std::vector<std::string> lines;
  std::istringstream text(fx::test::ReadText(file));
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "|-I| |" + in_ + "/a.ac3| |-O| |" + out_ +
                          "/a.mp3| |-ENC| |Loudex| |-COPYID| |1:2| |-SETID| |id: TITL=a b|");
  // Running the file later gives the same conversions.
  Captured([&] { r = RunCommandLine("-BATCH x.txt", hooks_); });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(hooks_.ran.size(), 5u);
  EXPECT_EQ(hooks_.ran[0].taskType, kTaskConvert);
  EXPECT_EQ(hooks_.ran[0].tagString, "id: TITL=a b");
}

// A file whose command no batch line can hold is left out of the batch file
// and counted as failed; every other file gets its line.
TEST_F(BatchTest, CreateBatchLeavesOutAFileWhoseLineIsTooLong) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const std::string deep = in_ + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                           std::string(200, 'f') + "/" + std::string(200, 'g') + "/" + std::string(200, 'h');
  Touch(deep + "/long.ac3");
  int32_t r = 0;
  std::string out = Captured([&] {
    r = RunCommandLine("-CREATEBATCH y.txt -I " + in_ + "/*.ac3 -O " + out_ + "/*.mp3 -RECURSIVE copy", hooks_);
  });
  EXPECT_EQ(r, 0);
  EXPECT_NE(out.find("ERROR: the command is too long for a batch file line (2047 characters):\n|-I| |" + deep),
            std::string::npos);
  EXPECT_NE(out.find("Batch file created:\n" + root_ + "/y.txt"), std::string::npos);
  ASSERT_EQ(hooks_.errors.size(), 1u);
  EXPECT_EQ(hooks_.errors[0].first, FX_MSG_BATCH_LINE_TOO_LONG);
  EXPECT_EQ(hooks_.tally.failed, 1);
  std::istringstream text(fx::test::ReadText(root_ + "/y.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  EXPECT_EQ(lines.size(), 5u);  // a, b, sub/c, sub/deep/d, sub.ac3/f
  for (const std::string &l : lines) EXPECT_EQ(l.find("long.ac3"), std::string::npos) << l;

  // Without a batch file the same selection converts every file, the long name too.
  FakeHooks all;
  Captured([&] { r = RunCommandLine("-I " + in_ + "/*.ac3 -O " + out_ + "/*.mp3 -RECURSIVE copy", all); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(all.tally.converted, 6);
  EXPECT_TRUE(all.errors.empty());
}

TEST_F(BatchTest, RunsBatchFilesByPattern) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(root_ + "/jobs.zbt",
        "|-I| |/x/1.ac3| |-O| |/y/1.wav|\r\n"
        "a\n"  // shorter than 3 with its line feed: skipped
        "\n"
        "|-I| |/x/2.ac3| |-O| |/y/2.wav|\n"
        "-BOGUS\n"
        "|-I| |/x/3.ac3| |-O| |/y/3.wav|");
  int32_t r = 0;
  std::string out = Captured([&] { r = RunCommandLine("-BATCH jobs", hooks_); });
  // The refused line fails the run; the good lines still run and count.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(hooks_.tally.failed, 1);
  EXPECT_EQ(hooks_.tally.converted, 3);
  EXPECT_EQ(RanInputs(), (std::vector<std::string>{"/x/1.ac3", "/x/2.ac3", "/x/3.ac3"}));
  EXPECT_EQ(out.rfind("Opening batch file :\n" + root_ + "/jobs.zbt\n\n", 0), 0u);
  EXPECT_NE(out.find("ERROR: unknown key -BOGUS"), std::string::npos);
  // Only the bad line is refused; the short and empty lines are not run at all.
  const std::string refused = "Wrong task arguments. Task aborted\n";
  EXPECT_NE(out.find(refused), std::string::npos);
  EXPECT_EQ(out.find(refused), out.rfind(refused));

  // A pattern runs every match; folders are passed over.
  fs::create_directories(root_ + "/b/dir.dbt");
  Touch(root_ + "/b/one.dbt", "|-I| |/x/4.ac3| |-O| |/y/4.wav|\n");
  Touch(root_ + "/b/two.dbt", "|-I| |/x/5.ac3| |-O| |/y/5.wav|\n");
  hooks_.ran.clear();
  hooks_.tally = RunTally{};
  Captured([&] { r = RunCommandLine("-BATCH " + root_ + "/b/*.dbt", hooks_); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(RanInputs(), (std::vector<std::string>{"/x/4.ac3", "/x/5.ac3"}));

  hooks_.errors.clear();
  out = Captured([&] { r = RunCommandLine("-BATCH nothere", hooks_); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out, "Cannot find batch file : nothere.zbt\n");
  EXPECT_EQ(hooks_.errors, (std::vector<std::pair<int32_t, std::string>>{{FX_MSG_NO_BATCH_FILE, "nothere.zbt"}}));
  EXPECT_EQ(RunBatchFile(root_ + "/missing.zbt", hooks_), 7);
}

TEST_F(BatchTest, AbortStopsAfterTheCurrentLine) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(root_ + "/b/one.dbt", "|-I| |/x/1.ac3| |-O| |/y/1.wav|\n|-I| |/x/2.ac3| |-O| |/y/2.wav|\n");
  Touch(root_ + "/b/two.dbt", "|-I| |/x/3.ac3| |-O| |/y/3.wav|\n");
  hooks_.abortAfterTasks = 1;
  Captured([&] { RunCommandLine("-BATCH " + root_ + "/b/*.dbt", hooks_); });
  EXPECT_EQ(hooks_.ran.size(), 1u);
}

TEST_F(BatchTest, OverlongLinesAreSkippedWhole) {
  const std::string longLine = "|-I| |/x/" + std::string(2100, 'a') + ".ac3| |-O| |/y/z.wav|";
  Touch(root_ + "/long.zbt", longLine + "\n|-I| |/x/ok.ac3| |-O| |/y/ok.wav|\n");
  std::string out = Captured([&] { EXPECT_EQ(RunBatchFile(root_ + "/long.zbt", hooks_), 0); });
  EXPECT_EQ(RanInputs(), (std::vector<std::string>{"/x/ok.ac3"}));
  EXPECT_EQ(out.rfind("ERROR: batch file line longer than 2047 characters. Skipped...\n", 0), 0u);
  EXPECT_EQ(hooks_.errors, (std::vector<std::pair<int32_t, std::string>>{{FX_MSG_BATCH_LINE_SKIPPED, "2047"}}));
  // The skipped line counts as a failed file: a run of it is a failed run.
  EXPECT_EQ(hooks_.tally.failed, 1);
  EXPECT_EQ(hooks_.tally.converted, 1);
  hooks_.tally = RunTally{};
  Touch(root_ + "/long.zbt", longLine + "\n");
  Captured([&] { EXPECT_EQ(RunCommandLine("-BATCH " + root_ + "/long.zbt", hooks_), 0); });
}

// Lines are read with a bound: a long line is skipped whole and the next one
// runs; a file with no line end (a device of endless zeros, a huge file of
// one line) is given up after the bound instead of being read into memory.
TEST_F(BatchTest, LinesAreReadWithABound) {
  const std::string ok = "|-I| |/x/ok.ac3| |-O| |/y/ok.wav|\n";
  std::ofstream(root_ + "/huge-line.zbt") << std::string(kMaxSkippedLine - 10, 'a') << "\n" << ok;
  std::ofstream(root_ + "/no-line-end.zbt") << std::string(kMaxSkippedLine + 10, 'a') << "\n" << ok;
  struct Case {
    std::string file;
    std::vector<std::string> ran;
    std::vector<std::pair<int32_t, std::string>> errors;
  };
  const Case cases[] = {
      {root_ + "/huge-line.zbt", {"/x/ok.ac3"}, {{FX_MSG_BATCH_LINE_SKIPPED, "2047"}}},
      {root_ + "/no-line-end.zbt", {},
       {{FX_MSG_BATCH_NO_LINE_END, MessageFields({root_ + "/no-line-end.zbt", "1048576"})}}},
      {"/dev/zero", {}, {{FX_MSG_BATCH_NO_LINE_END, MessageFields({"/dev/zero", "1048576"})}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    FakeHooks hooks;
    Captured([&] { EXPECT_EQ(RunBatchFile(c.file, hooks), 0); });
    std::vector<std::string> ran;
    for (const ConvertTask &t : hooks.ran) ran.push_back(t.input);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(hooks.errors, c.errors);
    EXPECT_EQ(hooks.tally.failed, 1);
  }
}


// A plan gives each file of a command a command of its own: read back as a
// program's arguments it is the task the run itself gives that file (names
// no batch line can hold included), in the run's order. Planning runs and
// reports nothing.
TEST_F(BatchTest, APlanGivesEachFileTheTaskTheRunGivesIt) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(in_ + "/x|y.ac3");
  const std::vector<std::vector<std::string>> commands = {
      {"-I", in_ + "/*.ac3", "-O", out_ + "/*.wav", "-ENC", "Wavry", "-DELSOURCE", "-RECURSIVE", "copy", "-CPU", "3"},
      {"-I", in_ + "/*.ac3", "-SHOWID"},
      {"-I", "in/a.ac3", "-O", "out/x.wav", "-COPYID", "-SETID", "id: TITL=a"},
      {"-I", in_ + "/*.ac3", "-SHOWINFO"},
  };
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    FakeHooks planner, runner;
    std::vector<PlannedFile> files;
    EXPECT_EQ(Captured([&] { files = PlanArguments(args, planner); }), "");
    EXPECT_TRUE(planner.ran.empty());
    EXPECT_EQ(planner.tally.converted + planner.tally.failed + planner.tally.skipped, 0);
    Captured([&] { RunArguments(args, runner); });
    EXPECT_FALSE(files.empty());
    ASSERT_EQ(files.size(), runner.ran.size());
    for (size_t i = 0; i < files.size(); ++i) {
      const ConvertTask &ran = runner.ran[i];
      EXPECT_EQ(files[i].source, ran.input);
      EXPECT_EQ(files[i].output, ran.taskType == kTaskShowTags ? ran.input : ran.output);
      FakeHooks again;
      Captured([&] { RunArguments(files[i].args, again); });
      ASSERT_EQ(again.ran.size(), 1u) << files[i].source;
      EXPECT_EQ(again.ran[0].commandText, ran.commandText);
      EXPECT_EQ(again.ran[0].taskType, ran.taskType);
    }
  }
}

// Commands that are not a run of files, or whose files a command of its own
// could not name as they are, give no plan (the run goes as it is).
TEST_F(BatchTest, CommandsThatDoNotSplitGiveNoPlan) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(root_ + "/w/a.ac3");
  Touch(root_ + "/w/b*.ac3");  // a name that would select more than itself
  const std::vector<std::vector<std::string>> commands = {
      {"-LISTENC"},
      {"-BATCH", "x.zbt"},
      {"-I", in_ + "/a.ac3", "-PLAY"},
      {"-CREATEBATCH", "x.zbt", "-I", in_ + "/*.ac3", "-O", out_ + "/"},
      {"-I", in_ + "/missing*.ac3", "-O", out_ + "/"},
      {"-I", in_ + "/notes.txt", "-O", out_ + "/"},
      {"-I", root_ + "/w/*.ac3", "-O", out_ + "/"},
      {"-BOGUS", "x"},
  };
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    FakeHooks hooks;
    std::vector<PlannedFile> files;
    EXPECT_EQ(Captured([&] { files = PlanArguments(args, hooks); }), "");
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(hooks.ran.empty());
  }
  EXPECT_TRUE(fs::exists(root_ + "/w/a.ac3") && !fs::exists(root_ + "/x.zbt"));
}

}  // namespace
}  // namespace fx::engine
