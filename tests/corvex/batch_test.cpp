// Source expansion over real folder trees, batch files and the command-line
// flow.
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

// Where a descriptor link (/proc/self/fd/N) points.
std::string Target(const std::string &link) {
  std::error_code ec;
  return fs::read_symlink(link, ec).string();
}

class BatchTest : public ::testing::Test {
 protected:
  // True while this process holds a batch file of the program folder open.
  bool BatchFileOpen() const {
    for (const auto &e : fs::directory_iterator("/proc/self/fd"))
      if (Target(e.path().string()).rfind(prog_ + "temp-", 0) == 0) return true;
    return false;
  }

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

TEST_F(BatchTest, NamesThatCannotBeWrittenBackAreSkipped) {
  Touch(in_ + "/x|y.ac3");
  Touch(in_ + "/nl\nname.ac3");
  Pairs pairs;
  std::string out = Captured([&] {
    ConvertTask task;
    task.taskType = kTaskConvert;
    task.input = in_ + "/*.ac3";
    task.output = out_ + "/*.wav";
    SourceList l = ExpandSources(task, hooks_);
    for (size_t i = 0; i < l.Count(); ++i) pairs.emplace_back(l.sources[i], l.outputs[i]);
  });
  EXPECT_EQ(pairs.size(), 2u);
  EXPECT_NE(out.find("x|y.ac3"), std::string::npos);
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

TEST_F(BatchTest, OnlySelectionsOfFilesGoThroughABatchFile) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // A name that no batch line could hold still runs: one file needs no batch file.
  Touch(in_ + "/x|y.ac3");
  struct Case {
    std::string command;
    bool batchFile;  // a batch file exists while the task runs
    std::vector<std::string> inputs;
  } cases[] = {
      {"-I " + in_ + "/a.ac3 -O " + out_ + "/", false, {in_ + "/a.ac3"}},
      {"-I " + in_ + "/x|y.ac3 -O " + out_ + "/*.wav", false, {in_ + "/x|y.ac3"}},
      {"-I " + in_ + "/a.ac3 -SHOWID", false, {in_ + "/a.ac3"}},
      {"-HELPENC Loudex", false, {""}},
      {"-I " + in_ + "/a*.ac3 -O " + out_ + "/", true, {in_ + "/a.ac3"}},
      {"-I " + in_ + "/sub/c.ac3 -O " + out_ + "/ -RECURSIVE", true, {in_ + "/sub/c.ac3"}},
  };
  for (const Case &c : cases) {
    FakeHooks hooks;
    std::vector<bool> seen;
    hooks.duringRun = [&] {
      seen.push_back(BatchFileOpen());
      EXPECT_TRUE(fs::is_empty(prog_));  // never visible in the folder
    };
    int32_t r = 0;
    Captured([&] { r = RunCommandLine(c.command, hooks); });
    EXPECT_EQ(r, 1) << c.command;
    std::vector<std::string> inputs;
    for (const ConvertTask &t : hooks.ran) inputs.push_back(t.input);
    EXPECT_EQ(inputs, c.inputs) << c.command;
    EXPECT_EQ(seen, std::vector<bool>(c.inputs.size(), c.batchFile)) << c.command;
    EXPECT_EQ(hooks.lastResult, 97) << c.command;
    EXPECT_TRUE(fs::is_empty(prog_)) << c.command;
  }
  // The direct run writes the same output name a batch line would carry.
  FakeHooks hooks;
  Captured([&] { RunCommandLine("-I " + in_ + "/a.ac3 -O " + out_ + "/*.wav", hooks); });
  ASSERT_EQ(hooks.ran.size(), 1u);
  EXPECT_EQ(hooks.ran[0].output, out_ + "/a.wav");
  EXPECT_EQ(hooks.ran[0].commandText, "|-I| |" + in_ + "/a.ac3| |-O| |" + out_ + "/a.wav| |-ENC| |AUTO|");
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
      EXPECT_EQ(out, "Error...\n") << c.command;
      const std::string why = c.error == 11 ? in_ + "/none.ac3: No such file or directory" : "";
      EXPECT_EQ(hooks.errors, (std::vector<std::pair<int32_t, std::string>>{{0, "Error...\n"}, {c.error, why}}))
          << c.command;
      if (c.window) {
        EXPECT_EQ(hooks.windowOpens, hooks.windowCloses) << c.command;
      }
    } else {
      EXPECT_TRUE(hooks.IdErrors().empty());  // only the parser's reasons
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
  EXPECT_EQ(hooks_.RawErrors(), "");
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

TEST_F(BatchTest, CreateBatchWithAnOverlongLineLeavesNoFile) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const std::string deep = in_ + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                           std::string(200, 'f') + "/" + std::string(200, 'g') + "/" + std::string(200, 'h');
  Touch(deep + "/long.ac3");
  int32_t r = 0;
  std::string out = Captured([&] {
    r = RunCommandLine("-CREATEBATCH y.txt -I " + in_ + "/*.ac3 -O " + out_ + "/*.mp3 -RECURSIVE copy", hooks_);
  });
  EXPECT_EQ(r, 0);
  EXPECT_NE(out.find("too long for a batch file line"), std::string::npos);
  EXPECT_EQ(hooks_.IdErrors(), (std::vector<std::pair<int32_t, std::string>>{{98, ""}}));
  EXPECT_NE(hooks_.RawErrors().find("too long for a batch file line"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ + "/y.txt"));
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

  out = Captured([&] { r = RunCommandLine("-BATCH nothere", hooks_); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out, "Cannot find batch file : nothere.zbt");
  EXPECT_EQ(hooks_.RawErrors().find("Cannot find batch file : nothere.zbt") != std::string::npos, true);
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
  EXPECT_EQ(out, "ERROR: batch file line longer than 2047 characters. Skipped...\n");
  // The skipped line counts as a failed file: a run of it is a failed run.
  EXPECT_EQ(hooks_.tally.failed, 1);
  EXPECT_EQ(hooks_.tally.converted, 1);
  hooks_.tally = RunTally{};
  Touch(root_ + "/long.zbt", longLine + "\n");
  Captured([&] { EXPECT_EQ(RunCommandLine("-BATCH " + root_ + "/long.zbt", hooks_), 0); });
}

TEST_F(BatchTest, DefaultBatchFileIsNeverShared) {
  // The batch file of a command line still running in another process.
  auto other = std::make_unique<DefaultBatchFile>();
  ASSERT_TRUE(other->Ok());
  EXPECT_EQ(Target(other->Path()).rfind(prog_, 0), 0u);
  EXPECT_TRUE(fs::is_empty(prog_));  // unlinked at once
  { std::ofstream(other->Path()) << "|-I| |/other/job.ac3| |-O| |/y/z.wav|\n"; }
  {
    DefaultBatchFile mine;
    EXPECT_NE(Target(mine.Path()), Target(other->Path()));
  }

  ASSERT_EQ(chdir(root_.c_str()), 0);
  Captured([&] { EXPECT_EQ(RunCommandLine("-I " + in_ + "/a.ac3 -O " + out_ + "/", hooks_), 1); });
  EXPECT_EQ(fx::test::ReadText(other->Path()), "|-I| |/other/job.ac3| |-O| |/y/z.wav|\n");
  other.reset();
  EXPECT_FALSE(BatchFileOpen());
  EXPECT_TRUE(fs::is_empty(prog_));
}

TEST_F(BatchTest, DefaultBatchFileFallsBackToTheStateFolder) {
  // A program folder that cannot be written (here: one that does not exist).
  fx::platform::SetProgramFolder(root_ + "/missing/");
  setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
  {
    DefaultBatchFile f;
    ASSERT_TRUE(f.Ok());
    EXPECT_EQ(Target(f.Path()).rfind(root_ + "/state/ferrox/", 0), 0u);
  }
  // No state folder either (HOME unset or pointing nowhere): a folder of this
  // user's own below $TMPDIR.
  setenv("XDG_STATE_HOME", "/proc/no-state", 1);
  setenv("TMPDIR", root_.c_str(), 1);
  {
    DefaultBatchFile f;
    ASSERT_TRUE(f.Ok()) << f.Failure();
    const std::string temp = root_ + "/ferrox-" + std::to_string(geteuid()) + "/";
    EXPECT_EQ(Target(f.Path()).rfind(temp, 0), 0u);
    EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // Nothing works: the failure names each folder tried, and why.
  setenv("TMPDIR", "/proc/no-temp", 1);
  {
    DefaultBatchFile f;
    EXPECT_FALSE(f.Ok());
    for (const std::string &folder : {root_ + "/missing/", std::string("/proc/no-state/ferrox/"),
                                     "/proc/no-temp/ferrox-" + std::to_string(geteuid()) + "/"})
      EXPECT_NE(f.Failure().find(folder + ": "), std::string::npos) << f.Failure();
    FakeHooks hooks;
    std::string out = Captured([&] { EXPECT_EQ(RunCommandLine("-I " + in_ + "/a*.ac3 -O " + out_ + "/", hooks), 0); });
    EXPECT_NE(out.find("no writable folder ("), std::string::npos) << out;
    EXPECT_EQ(out.find("Internal error"), std::string::npos) << out;
    EXPECT_TRUE(hooks.ran.empty());
  }
  unsetenv("TMPDIR");
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace fx::engine
