// The console host `corvex`, run as a process from a program folder of its
// own (a copy of the program and the engine beside the test plug-ins).
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "ac3_test_util.h"
#include "engine_fixture.h"
#include "ferrox/product.h"
#include "ferrox/test/ac3_frames.h"
#include "ferrox/test/media.h"
#include "ferrox/test/process.h"

using namespace fx::engine::test;
using fx::platform::PathKind;
using fx::platform::PathKindOf;

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class ConsoleTest : public EngineTest {
 protected:
  bool StartEngine() override { return false; }

  void SetUp() override {
    EngineTest::SetUp();
    for (const char *f : {"corvex", "libcorvex.so"})
      fs::copy_file(std::string(FX_BIN_DIR) + f, dir_ + f);
  }

  // Runs corvex in the work folder; `env` is put in front of the command
  // ("HOME=/x", "env -u HOME", ...).
  Outcome Corvex(const std::string &args, const std::string &env = "") {
    return Wait(Start(args, env));
  }

  // Starts corvex in the work folder without waiting; the pid is corvex's own.
  pid_t Start(const std::string &args, const std::string &env = "") {
    std::string cmd = "cd " + dir_ + "work && exec " + env + " " + dir_ + "corvex " + args + " >" + dir_ +
                      "out.txt 2>" + dir_ + "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid;
  }

  Outcome Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ + "out.txt"), ReadText(dir_ + "err.txt")};
  }

  // The files of a folder, sorted.
  static std::vector<std::string> Listing(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The shipped AC-3 decoder and WAV writer in the program folder; false
  // when they were not built.
  bool LinkAc3Modules() {
    const std::string aurin = std::string(FX_BIN_DIR) + "plugins/in/Aurin.so";
    const std::string wavry = std::string(FX_BIN_DIR) + "plugins/out/Wavry.so";
    if (!fs::exists(aurin) || !fs::exists(wavry)) return false;
    fs::create_symlink(aurin, dir_ + "plugins/in/Aurin.so");
    fs::create_symlink(wavry, dir_ + "plugins/out/Wavry.so");
    return true;
  }

  // Waits until `path` exists (the conversion is under way); false after 10 s.
  static bool AppearsWithin10s(const std::string &path) {
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

}  // namespace

TEST_F(ConsoleTest, ConvertsListsAndReportsThroughTheMessageTable) {
  // A base name with a dot of its own still gets the module's extension.
  auto data = WriteWav(Work("a-5.1.tin"), 44100, 2, 10000);
  Outcome o = Corvex("-I a-5.1.tin -O out/ -ENC TestPcm");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(ReadFile(Work("out/a-5.1.tst")), data);
  EXPECT_NE(o.out.find("Encoder name : TestPcm\n"), std::string::npos);
  EXPECT_NE(o.out.find("Completed ;-)"), std::string::npos);
  o = Corvex("-LISTENC");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find(" Module name: TestPcm"), std::string::npos);
  o = Corvex("--string \"-i |a-5.1.tin| -o |b.tst| -enc |TestPcm|\"");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
}

TEST_F(ConsoleTest, FailuresGiveNonZeroStatusAndErrorsOnStandardError) {
  Outcome o = Corvex("-I 'missing*.xyz' -O x.tst");
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.err.find("ERROR: No input file found..."), std::string::npos);
  o = Corvex("--string \"\"");
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.err.find("Wrong task arguments. Task aborted"), std::string::npos);
  EXPECT_EQ(o.out.find("Wrong task arguments"), std::string::npos);
  o = Corvex("-HELP");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("Usage: corvex"), std::string::npos);
  o = Corvex("-HELP CPU");
  EXPECT_NE(o.out.find("-CPU <value>"), std::string::npos);
  fs::remove(dir_ + "plugins/tagora.so");
  o = Corvex("-LISTENC");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("Can't init main engine!"), std::string::npos);
}

// ------------------------------------------------------------------ outputs and signals

TEST_F(ConsoleTest, OutputThatIsTheInputIsRefusedAndTheSourceKept) {
  WriteWav(Work("s.tin"), 44100, 2, 10000);
  const auto data = ReadFile(Work("s.tin"));
  fs::create_symlink("s.tin", Work("link.tin"));
  for (const char *args : {"-I s.tin -O s.tin -ENC TestPcm", "-I s.tin -O link.tin -ENC TestPcm",
                           "-I s.tin -O link.tin -ENC TestPcm -DELSOURCE", "-I link.tin -O s.tin -ENC TestPcm -DELSOURCE"}) {
    SCOPED_TRACE(args);
    Outcome o = Corvex(args);
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("the output file is the input file; nothing written"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Cannot open"), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(Work("s.tin")), data);
    EXPECT_TRUE(fs::is_symlink(Work("link.tin")));
    EXPECT_EQ(Listing(dir_ + "work"), (std::vector<std::string>{"link.tin", "s.tin"}));
  }
}

TEST_F(ConsoleTest, FailedConversionLeavesAnOlderOutputAsItWas) {
  WriteWav(Work("f.tin"), 44100, 2, 300000);
  std::ofstream(Work("f.tfw")) << "older file";
  Outcome o = Corvex("-I f.tin -O f.tfw -ENC TestFailWrite");
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(ReadText(Work("f.tfw")), "older file");
  // The module wrote, and failed, under the partial name only, which is gone.
  EXPECT_EQ(Listing(dir_ + "work"), (std::vector<std::string>{"f.tfw", "f.tin"}));
  // A completed conversion replaces it.
  auto data = WriteWav(Work("g.tin"), 44100, 2, 10000);
  std::ofstream(Work("g.tst")) << "older file";
  o = Corvex("-I g.tin -O g.tst -ENC TestPcm");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(Work("g.tst")), data);
  EXPECT_EQ(Listing(dir_ + "work"), (std::vector<std::string>{"f.tfw", "f.tin", "g.tin", "g.tst"}));
}

TEST_F(ConsoleTest, SignalsAbortLeaveOlderOutputAndNoTemporaryFiles) {
  struct Case {
    std::vector<int> signals;  // sent one after the other
    int status;
  };
  const Case cases[] = {{{SIGINT}, 130}, {{SIGTERM}, 143}, {{SIGHUP}, 129}, {{SIGINT, SIGINT}, 130}};
  WriteWav(Work("a.tin"), 44100, 2, 4000000);
  WriteWav(Work("b.tin"), 44100, 2, 10000);  // may run first: listing order
  for (const Case &c : cases) {
    for (const char *input : {"a.tin", "'*.tin'"}) {  // a direct run, and one through a batch file
      SCOPED_TRACE(std::to_string(c.signals[0]) + " x" + std::to_string(c.signals.size()) + " " + input);
      fs::remove_all(Work("out"));
      fs::create_directories(Work("out"));
      std::ofstream(Work("out/a.tst")) << "older file";
      fs::remove(Log());
      pid_t pid = Start(std::string("-I ") + input + " -O 'out/*.tst' -ENC TestPcm", "env FX_TEST_SLOW_MS=5 FX_TEST_CHUNK=4096");
      ASSERT_TRUE(AppearsWithin10s(Log()));  // a conversion is under way
      // The batch file is gone from every folder while the run goes on.
      for (const auto &e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().rfind("temp-", 0), std::string::npos) << e.path();
      for (int sig : c.signals) kill(pid, sig);
      Outcome o = Wait(pid);
      EXPECT_EQ(o.status, c.status) << o.out << o.err;
      EXPECT_EQ(ReadText(Work("out/a.tst")), "older file");
      if (c.signals.size() == 1) {  // the abort ran: the partial file is gone too
        for (const std::string &name : Listing(Work("out"))) EXPECT_NE(name[0], '.') << name;
        EXPECT_EQ(o.err.find("Completed"), std::string::npos);
      }
      EXPECT_TRUE(fs::exists(Work("a.tin")) && fs::exists(Work("b.tin")));
      for (const auto &e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().rfind("temp-", 0), std::string::npos) << e.path();
    }
  }
}

// ------------------------------------------------------------------ parallel runs (-JOBS)

namespace {

// Every file below a folder and its contents, by the name below the folder.
std::map<std::string, std::string> Snapshot(const std::string &folder) {
  std::map<std::string, std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadText(e.path().string());
  return files;
}

// The pids of the running workers of the corvex in `folder`.
std::vector<pid_t> Workers(const std::string &folder) {
  const std::string program = fs::canonical(folder + "corvex").string() + std::string(1, '\0') + "--worker";
  std::vector<pid_t> pids;
  for (const auto &e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadText(e.path().string() + "/cmdline").rfind(program, 0) == 0) pids.push_back(std::stoi(name));
  }
  return pids;
}

}  // namespace

// A parallel run gives what the serial run gives: the same outputs and
// sources left, the same reports in the same order, summary and status.
// Under -n two sources with one output name (in/a.tin, in/sub/a.tin) still
// give the first one's output; a file that fails is counted.
TEST_F(ConsoleTest, ParallelRunsGiveWhatTheSerialRunGives) {
  struct Case {
    std::string args;
    int status;
    std::string summary;
  };
  const Case cases[] = {
      {"-n -I 'in/*.tin' -RECURSIVE -O 'out/*.tst' -ENC TestPcm", 1, "Summary: 2 converted, 1 failed, 2 skipped"},
      {"-I 'in/*.tin' -RECURSIVE -O 'out/*.tst' -ENC TestPcm", 1, "Summary: 4 converted, 1 failed, 0 skipped"},
      {"-I 'in/*.tin' -O 'out/*.tst' -ENC TestPcm -DELSOURCE", 1, "Summary: 3 converted, 1 failed, 0 skipped"},
      {"-I in/a.tin in/bad.tin in/b.tin -O out/ -ENC TestPcm", 1, "Summary: 2 converted, 1 failed, 0 skipped"},
      // The test tag module refuses to write: each file fails after its conversion.
      {"-I 'in/*.tin' -O 'out/*.tst' -ENC TestPcm -SETID 'id: TITL=x'", 1, "Summary: 0 converted, 4 failed"},
  };
  for (const Case &c : cases) {
    Outcome o[2];
    std::map<std::string, std::string> files[2];
    for (int run = 0; run < 2; ++run) {
      fs::remove_all(Work("in"));
      fs::remove_all(Work("out"));
      fs::create_directories(Work("in/sub"));
      fs::create_directories(Work("out"));
      WriteWav(Work("in/a.tin"), 22050, 2, 20000);
      WriteWav(Work("in/b.tin"), 22050, 2, 30000);
      WriteWav(Work("in/c.tin"), 22050, 2, 40000);
      WriteWav(Work("in/sub/a.tin"), 22050, 2, 50000);
      std::ofstream(Work("in/bad.tin")) << "not a wave file";
      std::ofstream(Work("out/c.tst")) << "older file";
      o[run] = Corvex((run == 0 ? "-JOBS 1 " : "-jobs 3 ") + c.args);
      files[run] = Snapshot(Work(""));
    }
    SCOPED_TRACE(c.args + "\n" + o[1].out + o[1].err);
    EXPECT_EQ(o[0].status, c.status);
    EXPECT_EQ(o[1].status, c.status);
    EXPECT_EQ(o[1].out, o[0].out);
    EXPECT_EQ(o[1].err, o[0].err);
    EXPECT_NE(o[1].out.find(c.summary), std::string::npos);
    EXPECT_EQ(files[1], files[0]);
  }
}

// A signal during a parallel run reaches every worker: each discards its
// partial file, the older outputs stay, and no worker runs on after the
// program ends.
TEST_F(ConsoleTest, SignalsStopEveryWorkerOfAParallelRun) {
  fs::create_directories(Work("in"));
  for (int i = 0; i < 4; ++i) WriteWav(Work("in/" + std::to_string(i) + ".tin"), 44100, 2, 4000000);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove_all(Work("out"));
    fs::create_directories(Work("out"));
    for (int i = 0; i < 4; ++i) std::ofstream(Work("out/" + std::to_string(i) + ".tst")) << "older file";
    pid_t pid = Start("-JOBS 2 -I 'in/*.tin' -O 'out/*.tst' -ENC TestPcm", "env FX_TEST_SLOW_MS=5 FX_TEST_CHUNK=4096");
    bool both = false;
    for (int i = 0; i < 1000 && !both; ++i) {
      both = Workers(dir_).size() == 2 && fs::exists(Log());
      if (!both) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(both);  // two conversions under way
    kill(pid, sig);
    Outcome o = Wait(pid);
    EXPECT_EQ(o.status, 128 + sig) << o.out << o.err;
    EXPECT_TRUE(Workers(dir_).empty());
    EXPECT_EQ(o.out.find("Completed"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Summary: 0 converted, 2 failed, 0 skipped"), std::string::npos) << o.out;
    for (const std::string &name : Listing(Work("out"))) {
      EXPECT_NE(name[0], '.') << name;
      EXPECT_EQ(ReadText(Work("out/" + name)), "older file") << name;
    }
    fs::remove(Log());
  }
  EXPECT_EQ(Listing(Work("in")), (std::vector<std::string>{"0.tin", "1.tin", "2.tin", "3.tin"}));
}

// Without -JOBS a run uses as many workers as the cores it may run on: on
// one core (taskset) it converts one file after the other, in itself.
TEST_F(ConsoleTest, DefaultJobsAreTheCoresTheProgramMayUse) {
  if (std::system("taskset -c 0 true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
  fs::create_directories(Work("in"));
  for (int i = 0; i < 2; ++i) WriteWav(Work("in/" + std::to_string(i) + ".tin"), 44100, 2, 400000);
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  struct Case {
    std::string pin;
    bool workers;
  };
  std::vector<Case> cases = {{"taskset -c 0", false}};
  if (CPU_COUNT(&set) >= 2) cases.push_back({"", true});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pin);
    fs::remove_all(Work("out"));
    pid_t pid = Start("-I 'in/*.tin' -O 'out/*.tst' -ENC TestPcm", "env FX_TEST_SLOW_MS=5 FX_TEST_CHUNK=4096 " + c.pin);
    bool seen = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      seen = seen || !Workers(dir_).empty();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(seen, c.workers);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Listing(Work("out")), (std::vector<std::string>{"0.tst", "1.tst"}));
  }
}

// A tag-only task (-SETID without -O, as the help shows it) writes into the
// named file itself, for one file and for a selection.
TEST_F(ConsoleTest, TagOnlyTasksActOnTheNamedFile) {
  const std::string tagora = std::string(FX_BIN_DIR) + "plugins/tagora.so";
  if (!fs::exists(tagora)) GTEST_SKIP() << "tagora.so not built";
  fs::remove(dir_ + "plugins/tagora.so");
  fs::create_symlink(tagora, dir_ + "plugins/tagora.so");  // the shipped tag module
  struct Case {
    std::string file, input, title;
  };
  const Case cases[] = {{"song.wav", "song.wav", "One"}, {"sel.wav", "'se*.wav'", "Two"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    WriteWav(Work(c.file), 22050, 2, 20000);
    Outcome set = Corvex("-I " + c.input + " -SETID 'id: TITL=\"" + c.title + "\"'");
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_NE(set.out.find("Writing ID tags : Done"), std::string::npos) << set.out;
    EXPECT_EQ(set.err.find("cannot contain ID tags"), std::string::npos) << set.err;
    Outcome show = Corvex("-I " + c.file + " -SHOWID");
    EXPECT_NE(show.out.find("Title : " + c.title), std::string::npos) << show.out;
  }
  EXPECT_EQ(Listing(dir_ + "work"), (std::vector<std::string>{"sel.wav", "song.wav"}));
}

// What stands at the output's name decides: a FIFO or a device is refused
// (looked at, never opened or replaced); under -n a file that appears while
// the conversion runs is kept, the conversion skipped; a name at the
// file-name limit is written (the partial name is short).
TEST_F(ConsoleTest, OutputNameRules) {
  WriteWav(Work("a.tin"), 44100, 2, 10000);
  ASSERT_EQ(mkfifo(Work("fifo.tst").c_str(), 0600), 0);
  std::vector<std::pair<std::string, std::string>> special = {{"fifo.tst", "a FIFO"}};
  if (mknod(Work("full.tst").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0)  // a private /dev/full
    special.push_back({"full.tst", "a character device"});
  for (const auto &[name, kind] : special) {
    SCOPED_TRACE(name);
    Outcome o = Corvex("-I a.tin -O " + name + " -ENC TestPcm");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(Work(name) + ": cannot write the output file: it is " + kind + ", not a regular file"),
              std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("Completed"), std::string::npos) << o.out;
    EXPECT_EQ(PathKindOf(Work(name)), name == "fifo.tst" ? PathKind::kFifo : PathKind::kCharDevice);
  }

  const std::string longest = std::string(251, 'n') + ".tst";
  Outcome o = Corvex("-I a.tin -O " + longest + " -ENC TestPcm");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fs::file_size(Work(longest)), 10000u);

  // -n: the name is free at the start and taken before the end.
  WriteWav(Work("slow.tin"), 44100, 2, 400000);
  fs::remove(Log());
  pid_t pid = Start("-n -I slow.tin -O race.tst -ENC TestPcm", "env FX_TEST_SLOW_MS=5 FX_TEST_CHUNK=4096");
  ASSERT_TRUE(AppearsWithin10s(Log()));
  std::ofstream(Work("race.tst")) << "theirs";
  o = Wait(pid);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("Skipped: the output file exists"), std::string::npos) << o.out;
  EXPECT_EQ(ReadText(Work("race.tst")), "theirs");
  for (const std::string &name : Listing(dir_ + "work")) EXPECT_NE(name[0], '.') << name;
}

// -DELSOURCE deletes the source only when the whole task succeeded: a tag
// step that cannot be done after the audio was written (the test tag module
// writes no tags) keeps it.
TEST_F(ConsoleTest, DeleteSourceOnlyAfterTheWholeTaskSucceeded) {
  const struct {
    const char *tags;
    int status;
    bool sourceKept;
  } cases[] = {{"", 0, false}, {"-SETID 'id: TITL=Title'", 1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tags);
    WriteWav(Work("s.tin"), 44100, 2, 10000);
    Outcome o = Corvex(std::string("-I s.tin -O s.tst -ENC TestPcm -DELSOURCE ") + c.tags);
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_EQ(fs::file_size(Work("s.tst")), 10000u);
    EXPECT_EQ(fs::exists(Work("s.tin")), c.sourceKept);
    fs::remove(Work("s.tst"));
  }
}

// ------------------------------------------------------------------ error texts

TEST_F(ConsoleTest, FailuresNameTheFileAndTheCauseOnce) {
  WriteWav(Work("s.tin"), 44100, 2, 10000);
  std::ofstream(Work("plain")) << "a file, not a folder";
  fs::create_directories(Work("taken/s.tst"));  // a folder holds the output's name
  struct Case {
    std::string args;
    std::string file;   // named once on standard error
    std::string cause;  // after the name
  };
  const std::string work = dir_ + "work/";
  const Case cases[] = {
      {"-I missing.tin -O x.tst -ENC TestPcm", work + "missing.tin", "No such file or directory"},
      {"-I s.tin -O plain/x.tst -ENC TestPcm", work + "plain/x.tst", "cannot create the output file: Not a directory"},
      {"-I plain -O x.tst -ENC TestPcm", work + "plain", ""},
      {"-I s.tin -O 'taken/*.tst' -ENC TestPcm", work + "taken/s.tst", "cannot name the output file: Is a directory"},
      // No encoder named: the output's name must choose one.
      {"-I s.tin -O /dev/null", "/dev/null", "the output name has no extension to choose the encoder by"},
      {"-I s.tin -O x.zzz", work + "x.zzz", "no encoder writes .zzz files"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = Corvex(c.args);
    EXPECT_NE(o.status, 0);
    const size_t at = o.err.find(c.file + (c.cause.empty() ? "" : ": " + c.cause));
    EXPECT_NE(at, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(c.file, at + 1), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Cannot open source file"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(c.file + ":"), std::string::npos) << o.out;
  }
  EXPECT_EQ(Listing(Work("taken")), (std::vector<std::string>{"s.tst"}));  // no partial file left
}

// An output that cannot be written to its end (a small file-size limit
// stands in for a full disk) fails naming the file, and the module's note
// says why; nothing is left behind.
TEST_F(ConsoleTest, AFailedWriteNamesTheFileAndLeavesNothing) {
  if (!LinkAc3Modules()) GTEST_SKIP() << "Aurin.so or Wavry.so not built";
  const std::string wendro = std::string(FX_BIN_DIR) + "plugins/out/Wendro.so";
  if (!fs::exists(wendro)) GTEST_SKIP() << "Wendro.so not built";
  fs::create_symlink(wendro, dir_ + "plugins/out/Wendro.so");
  fs::copy_file(std::string(FX_SOURCE_DIR) + "samples/sample-5.1.ac3", Work("a.ac3"));
  struct Case {
    const char *output;
    const char *cause;  // "" where the module names none
  };
  const Case cases[] = {{"a.wma", "File too large"}, {"a.wav", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    int status = 0;
    const std::string err = fx::test::RunProgram("cd " + dir_ + "work && trap '' XFSZ; ulimit -f 16; exec " + dir_ +
                                                     "corvex -I a.ac3 -O " + c.output + " 2>&1 >/dev/null",
                                                 &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Cannot write next buffer to file. Insufficient disk space?\n " + Work(c.output)),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(c.cause), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot name the output file"), std::string::npos) << err;
    EXPECT_EQ(Listing(dir_ + "work"), (std::vector<std::string>{"a.ac3"}));
  }
}

// With the shipped AC-3 decoder: why an input holds no stream, said once on
// standard error after the file's name; a broken frame is a warning that
// names the file and keeps the source.
TEST_F(ConsoleTest, Ac3InputFailuresSayWhy) {
  if (!LinkAc3Modules()) GTEST_SKIP() << "Aurin.so or Wavry.so not built";
  const auto sample = ReadFile(std::string(FX_SOURCE_DIR) + "samples/sample-5.1.ac3");
  auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(Work(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("empty.ac3", {});
  write("short.ac3", std::vector<uint8_t>(sample.begin(), sample.begin() + 1000));
  std::vector<uint8_t> text;
  while (text.size() < 100000) text.insert(text.end(), {'j', 'u', 'n', 'k', ' '});
  write("junk.ac3", text);
  write("zeros.ac3", std::vector<uint8_t>(1 << 20, 0));
  // E-AC-3 sync frames: the same stream with bitstream id 16 in every header.
  std::vector<uint8_t> eac3 = sample;
  for (size_t i = 0; i + 5 < eac3.size(); ++i)
    if (eac3[i] == 0x0B && eac3[i + 1] == 0x77) eac3[i + 5] = static_cast<uint8_t>((16 << 3) | (eac3[i + 5] & 7));
  write("eac3.ac3", eac3);
  struct Case {
    std::string input, cause;
  };
  const Case cases[] = {
      {"empty.ac3", "file too short"},
      {"short.ac3", "file too short"},
      {"junk.ac3", "invalid data: not an AC-3 stream (no sync word in the first 64 KiB)"},
      {"zeros.ac3", "invalid data: not an AC-3 stream (no sync word in the first 64 KiB)"},
      {"eac3.ac3", "invalid data: E-AC-3 (Dolby Digital Plus) sync words, but no readable E-AC-3 stream"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    Outcome o = Corvex("-I " + c.input + " -O out/ -ENC Wavry");
    EXPECT_NE(o.status, 0);
    const std::string file = dir_ + "work/" + c.input;
    const size_t at = o.err.find(file + ": " + c.cause + "\n");
    EXPECT_NE(at, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(file, at + 1), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(Work("out")));
  }
  // One damaged frame: converted, reported, and -DELSOURCE keeps the source.
  std::vector<uint8_t> damaged = sample;
  damaged[damaged.size() / 2] ^= 0x5A;
  write("damaged.ac3", damaged);
  Outcome o = Corvex("-I damaged.ac3 -O out/ -ENC Wavry -DELSOURCE");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("WARNING: " + dir_ + "work/damaged.ac3: 1 broken frame (replaced by silence); the source is kept"),
            std::string::npos) << o.out;
  EXPECT_TRUE(fs::exists(Work("damaged.ac3")));
  EXPECT_TRUE(fs::exists(Work("out/damaged.wav")));
}

// The decoder's gain keys: a stream's dynamic range words are applied only
// when a key asks for them, so commands and batch lines without the keys (or
// with all of them 0) write the bytes of the same stream without words.
TEST_F(ConsoleTest, StreamGainWordsApplyOnlyWhenTheKeysAskForThem) {
  if (!LinkAc3Modules()) GTEST_SKIP() << "Aurin.so or Wavry.so not built";
  const auto sample = ReadFile(std::string(FX_SOURCE_DIR) + "samples/sample-5.1.ac3");
  const auto words = fx::test::InsertAc3GainWords(sample, [](int i) {
    fx::test::Ac3GainWords w;
    w.dynrng[0] = (i * 37 + 11) & 0xFF;
    w.compr = (i * 53 + 7) & 0xFF;
    return w;
  });
  ASSERT_NE(words, sample);
  fx::test::WriteFile(Work("plain.ac3"), sample);
  fx::test::WriteFile(Work("words.ac3"), words);
  {
    std::ofstream(Work("words.zbt")) << "-I |words.ac3| -O |batch.wav| -ENC |Wavry|\n"
                                        "-I |words.ac3| -O |zeros.wav| -ENC |Wavry| -DECPARAM |r:0 b:0 h:0 n:0|\n";
  }
  for (const char *args : {"-I plain.ac3 -O plain.wav -ENC Wavry", "-I words.ac3 -O command.wav -ENC Wavry",
                           "-BATCH words.zbt", "-I words.ac3 -O line.wav -ENC Wavry -DECPARAM 'r:100 b:100'"}) {
    const Outcome o = Corvex(args);
    ASSERT_EQ(o.status, 0) << args << "\n" << o.out << o.err;
  }
  const auto plain = ReadFile(Work("plain.wav"));
  ASSERT_GT(plain.size(), 100000u);
  for (const char *name : {"command.wav", "batch.wav", "zeros.wav"}) EXPECT_EQ(ReadFile(Work(name)), plain) << name;
  const auto line = ReadFile(Work("line.wav"));
  EXPECT_EQ(line.size(), plain.size());
  EXPECT_NE(line, plain);
}

// -SHOWINFO reports the gain words a stream carries: how many blocks send
// dynrng and frames compr, with their range; dual mono's second channel on
// lines of its own.
TEST_F(ConsoleTest, ShowInfoReportsTheStreamsGainWords) {
  if (!LinkAc3Modules()) GTEST_SKIP() << "Aurin.so or Wavry.so not built";
  const auto sample = ReadFile(std::string(FX_SOURCE_DIR) + "samples/sample-5.1.ac3");
  const auto dual = ReadFile(std::string(FX_SOURCE_DIR) + "tests/fixtures/ac3/dualmono48.nodither.ac3");
  // dynrng -6.02 dB in block 0, compr -24.08 dB; dual mono's second channel
  // dynrng2 +12.04 dB in block 3 and no compr2.
  const auto pattern = [](int) {
    fx::test::Ac3GainWords w;
    w.dynrng[0] = 0xE0;
    w.dynrng2[3] = 0x40;
    w.compr = 0xC0;
    return w;
  };
  std::vector<int> rewritten, rewrittenDual;
  fx::test::WriteFile(Work("plain.ac3"), sample);
  fx::test::WriteFile(Work("words.ac3"), fx::test::InsertAc3GainWords(sample, pattern, &rewritten));
  fx::test::WriteFile(Work("dual.ac3"), fx::test::InsertAc3GainWords(dual, pattern, &rewrittenDual));
  ASSERT_FALSE(rewritten.empty());
  ASSERT_FALSE(rewrittenDual.empty());
  const auto count = [](const std::vector<uint8_t> &s) { return std::to_string(fx::test::Ac3FrameLayouts(s).size()); };
  const auto blocks = [](const std::vector<uint8_t> &s) { return std::to_string(fx::test::Ac3FrameLayouts(s).size() * 6); };
  const std::string n = std::to_string(rewritten.size()), nd = std::to_string(rewrittenDual.size());
  struct Case {
    const char *file;
    std::vector<std::string> lines, absent;
  } cases[] = {
      {"plain.ac3",
       {"Stream: dynamic range words (dynrng): none\n", "Stream: heavy compression words (compr): none\n"},
       {"dynrng2", "dialnorm"}},
      {"words.ac3",
       {"Stream: dynamic range words (dynrng): " + n + " of " + blocks(sample) + " blocks, -6.02 to -6.02 dB\n",
        "Stream: heavy compression words (compr): " + n + " of " + count(sample) + " frames, -24.08 to -24.08 dB\n"},
       {"dynrng2", "dialnorm"}},
      {"dual.ac3",
       {"Stream: dynamic range words (dynrng): " + nd + " of " + blocks(dual) + " blocks, -6.02 to -6.02 dB\n",
        "Stream: dynamic range words (dynrng2): " + nd + " of " + blocks(dual) + " blocks, +12.04 to +12.04 dB\n",
        "Stream: heavy compression words (compr2): none\n", "Stream: dialogue normalisation (dialnorm2) -"},
       {}},
  };
  for (const Case &c : cases) {
    const Outcome o = Corvex(std::string("-I ") + c.file + " -SHOWINFO");
    ASSERT_EQ(o.status, 0) << c.file << "\n" << o.err;
    for (const std::string &line : c.lines) EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    for (const std::string &word : c.absent) EXPECT_EQ(o.out.find("(" + word), std::string::npos) << o.out;
  }
}

// The tracks of containers made with ffmpeg, converted to WAV through
// Aurin and Wavry: each track chosen by t:N (v:N in a VOB) or -TRACK gives the
// samples of ffmpeg's decode of that track (through the mixer's plain
// left/right routing) and its length; bad containers and choices fail with
// the file and the cause, and write nothing.
TEST_F(ConsoleTest, ContainerTracksConvertToFfmpegsDecodeAndBadOnesFailCleanly) {
  if (!LinkAc3Modules()) GTEST_SKIP() << "Aurin.so or Wavry.so not built";
  // The AC-3 streams without dither: two correct decoders then agree up to
  // rounding (the suite's decoder holds 90 dB and more to libavcodec's).
  const std::string work = dir_ + "work/";
  std::map<std::string, std::string> files;
  for (const char *ext : {"mkv", "mp4", "ts", "m2ts"})
    files[ext] = fx::test::MakeTwoTrackFile(work, ext, 2.0, fx::ac3::test::ClearDither);
  files["vob"] = fx::test::MakeTwoAc3Vob(work, 2.0, fx::ac3::test::ClearDither);
  for (const auto &[ext, path] : files) ASSERT_FALSE(path.empty()) << ext;

  struct Case {
    std::string file;
    int track;
    std::string keys;
    int left, right;  // ffmpeg's channels on the output's left and right
  } cases[] = {
      {"mkv", 0, "-DECPARAM \"t:0 e:2 L:1:6 R:3:6\"", 0, 1}, {"mkv", 1, "-DECPARAM t:ger", 0, 1},
      {"mkv", 1, "-TRACK lang:GER", 0, 1},
      {"mp4", 0, "-DECPARAM \"t:eng e:2 L:1:6 R:3:6\"", 0, 1}, {"mp4", 1, "-TRACK 1", 0, 1},
      {"ts", 0, "-DECPARAM \"e:2 L:1:6 R:3:6\" -TRACK 0", 0, 1},  {"ts", 1, "-DECPARAM t:1", 0, 1},
      {"m2ts", 0, "-DECPARAM \"t:0 e:2 L:1:6 R:3:6\"", 0, 1}, {"m2ts", 1, "-TRACK lang:ger", 0, 1},
      {"vob", 0, "-DECPARAM \"v:0 e:2 L:1:6 R:3:6\"", 0, 1}, {"vob", 1, "-DECPARAM v:1", 0, 1},
      {"vob", 1, "-TRACK 1", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file + " " + c.keys);
    const std::string out = "out/" + c.file + std::to_string(c.track) + ".wav";
    fs::remove(Work(out));
    Outcome o = Corvex("-I " + files[c.file] + " -O " + out + " -ENC Wavry -ENCPARAM \"f:48000 b:16 c:2\" " + c.keys);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "");
    FILE *f = std::fopen(Work(out).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fx::wavfile::WavSourceInfo info;
    const uint32_t frames = fx::wavfile::ReadWavHeader(f, &info);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    ASSERT_EQ(std::fread(pcm.data(), 4, frames, f), frames);
    std::fclose(f);
    // Left and right of the track, halved to the core's full scale, in the
    // mixer's 16 bits (clamped to +-0.5, times 65535, truncated).
    const fx::test::TrackDecode ref = fx::test::FfmpegDecode(files[c.file], c.track);
    ASSERT_EQ(frames, ref.Samples());  // the track's length, to the sample
    int worst = 0;
    for (size_t i = 0; i < frames; ++i)
      for (int side = 0; side < 2; ++side) {
        const float v = std::clamp(0.5f * ref.channels[side == 0 ? c.left : c.right][i], -0.5f, 0.5f);
        worst = std::max(worst, std::abs(pcm[2 * i + side] - static_cast<int>(v * 65535.0f)));
      }
    EXPECT_LE(worst, 1);
  }

  // -SHOWINFO lists every track with its language.
  Outcome o = Corvex("-I " + files["mkv"] + " -SHOWINFO");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("[0] eng E-AC-3 5.1(side) (48 kHz, 6 channels) \"Main\""), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Stream [1]: 48000 Hz, 192 kbit/s, 2/0 (2.0), dialogue normalisation -31 dB, 2.016 s (63 frames)"),
            std::string::npos) << o.out;
  EXPECT_NE(o.out.find("[1] ger AC-3 stereo (48 kHz, 2 channels) \"Kommentar\""), std::string::npos) << o.out;

  // Bad containers and choices: the file and the cause, exit 1, no output.
  const auto mkv = ReadFile(files["mkv"]), mp4 = ReadFile(files["mp4"]);
  auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(Work(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return work + name;
  };
  ASSERT_TRUE(fx::test::Ffmpeg("-f lavfi -i testsrc2=d=0.2:s=32x32 -c:v ffv1 " + fx::test::ShellQuote(work + "video.mkv")));
  std::vector<uint8_t> unknown = mkv;  // the E-AC-3 track's codec id renamed
  const std::string id = "A_EAC3";
  auto at = std::search(unknown.begin(), unknown.end(), id.begin(), id.end());
  ASSERT_NE(at, unknown.end());
  std::copy_n("A_QQQQ", 6, at);
  struct Bad {
    std::string file, keys, cause;
  } bad[] = {
      {files["mkv"], "-DECPARAM t:2", "track 2 out of range: the file holds 2 audio tracks (0..1)"},
      {files["mkv"], "-TRACK 2", "track 2 out of range: the file holds 2 audio tracks (0..1)"},
      {files["mkv"], "-DECPARAM t:fre", "no track in language fre: the file holds 2 audio tracks in eng, ger"},
      {files["mkv"], "-TRACK lang:fre", "no track in language fre: the file holds 2 audio tracks in eng, ger"},
      {work + "video.mkv", "", "no audio track (the container holds 1 other stream)"},
      {write("unknown.mkv", unknown), "", "track 0: unknown codec"},
      {write("cut.mp4", std::vector<uint8_t>(mp4.begin(), mp4.begin() + mp4.size() / 2)), "",
       "not a container that can be read (Invalid data found when processing input)"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.cause);
    fs::remove_all(Work("out"));
    o = Corvex("-I " + b.file + " -O out/ -ENC Wavry " + b.keys);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(b.file + ": " + b.cause + "\n"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(Work("out"))) << o.out;
  }
  // A -TRACK argument that is neither a number nor lang:TAG is refused
  // before anything runs.
  for (const char *arg : {"x", "lang:", "1234567890", "lang:9x", "1.5"}) {
    o = Corvex("-I " + files["mkv"] + " -O out/ -ENC Wavry -TRACK " + arg);
    EXPECT_EQ(o.status, 1) << arg;
    EXPECT_NE((o.out + o.err).find("wrong parameter for key -TRACK"), std::string::npos) << arg << o.out << o.err;
    EXPECT_FALSE(fs::exists(Work("out"))) << arg;
  }
  // A Matroska file cut in half fails once its track ends early; the
  // partial output is removed.
  const std::string cut = write("cut.mkv", std::vector<uint8_t>(mkv.begin(), mkv.begin() + mkv.size() / 2));
  fs::create_directories(Work("out"));
  o = Corvex("-I " + cut + " -O out/ -ENC Wavry");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Can't read next buffer data from source file"), std::string::npos) << o.err;
  EXPECT_TRUE(Listing(Work("out")).empty());
}

// HOME unset or pointing nowhere, with a program folder the user cannot
// write (as installed) and no usable temporary folder: a run over a
// selection of files needs no file of its own and converts.
TEST_F(ConsoleTest, SelectionsConvertWithoutAnyWritableDataFolder) {
  WriteWav(Work("h.tin"), 44100, 2, 10000);
  fs::create_directories(Work("tmp"));
  // The runs are another user's when the test runs as root (root may write
  // anywhere); the folders they need are opened to that user.
  const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  for (const char *d : {"work", "work/tmp"}) fs::permissions(dir_ + d, fs::perms::all);
  fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);  // the program folder
  const std::string tmp = "TMPDIR=" + dir_ + "work/tmp ";
  for (const std::string &env : {"env -u HOME " + tmp + "XDG_STATE_HOME= ", "env HOME=/nonexistent " + tmp + "XDG_STATE_HOME= ",
                                 std::string("env -u HOME TMPDIR=/proc/no-temp XDG_STATE_HOME=/proc/no-state ")}) {
    SCOPED_TRACE(env);
    fs::remove_all(Work("out"));
    Outcome o = Corvex("-I '*.tin' -O 'out/*.tst' -ENC TestPcm", env + as);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(fs::exists(Work("out/h.tst"))) << o.err;
    EXPECT_EQ(o.err, "") << o.err;
  }
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
}

namespace {

// One console run: the arguments as the shell passes them (shell syntax),
// what the run must give, and the files it must leave.
struct ConsoleCase {
  const char *args;
  int status;
  std::string out;     // found on standard output ("" for no check)
  std::string err;     // found on standard error ("" for no check)
  std::vector<std::string> present;  // files below work/ afterwards
  std::vector<std::string> absent;
};

}  // namespace

TEST_F(ConsoleTest, CommandLineAsALinuxUserWritesIt) {
  WriteWav(Work("a.tin"), 22050, 2, 20000);
  WriteWav(Work("b.tin"), 22050, 2, 20000);
  WriteWav(Work("c d.tin"), 22050, 2, 20000);
  fs::create_directories(Work("odd"));
  WriteWav(Work("odd/a|b.tin"), 22050, 2, 20000);  // a name no batch line can hold
  WriteWav(Work("odd/c.tin"), 22050, 2, 20000);
  fs::create_directories(Work("od"));
  { std::ofstream(Work("keep.tst")) << "old"; }
  { std::ofstream(Work("bad.zbt")) << "garbage line\n-BOGUS |x|\n"; }
  const ConsoleCase cases[] = {
      // Each argument is one value: all keys of a quoted parameter text arrive.
      {"-I 'c d.tin' -O 'o p.tst' -ENC TestPcm -ENCPARAM 'f:22050 b:8 c:5'", 0,
       "Encoder parameters : f:22050 b:8 c:2", "Incorrect values were changed", {"o p.tst"}, {}},
      // Names the shell expanded: one conversion each, then the summary.
      {"-I a.tin b.tin -O out/ -ENC TestPcm", 0, "Summary: 2 converted, 0 failed, 0 skipped", "",
       {"out/a.tst", "out/b.tst"}, {}},
      {"-I a.tin missing.tin -O out2/ -ENC TestPcm", 1, "Summary: 1 converted, 1 failed, 0 skipped",
       "missing.tin", {"out2/a.tst"}, {}},
      // The engine's wildcard: every match converts, whatever its name; only a
      // batch file cannot hold such a name, and says so.
      {"-I 'odd/*.tin' -O 'oddout/*.tst' -ENC TestPcm", 0, "Summary: 2 converted, 0 failed, 0 skipped", "",
       {"oddout/a|b.tst", "oddout/c.tst"}, {}},
      {"-CREATEBATCH odd.zbt -I 'odd/*.tin' -O 'oddout/*.tst' -ENC TestPcm", 1, "Batch file created",
       "Skipped, the name cannot be written to a batch file:\n" + dir_ + "work/odd/a|b.tin", {"odd.zbt"}, {}},
      {"-I a.tin b.tin -O x.tst -ENC TestPcm", 1, "", "need an output folder or mask", {}, {"x.tst", "x.TST"}},
      // An -O naming an existing folder writes into it.
      {"-I a.tin -O od -ENC TestPcm", 0, "Completed", "", {"od/a.tst"}, {"od.tst", "od/a.TST"}},
      // Overwrite policy: -n keeps the file and skips, -y (the default) replaces.
      {"-n -I a.tin -O keep.tst -ENC TestPcm", 0, "Skipped: the output file exists", "", {"keep.tst"}, {}},
      {"-I a.tin -O keep2.tst -ENC TestPcm -y", 0, "Completed", "", {"keep2.tst"}, {}},
      // A batch whose lines all fail is a failed run.
      {"-BATCH bad.zbt", 1, "Summary: 0 converted, 2 failed, 0 skipped", "Wrong task arguments", {}, {}},
      // -JOBS takes a number of files at once.
      {"-JOBS 0 -I a.tin -O p.tst", 1, "", "-JOBS takes a whole number from 1 to 256, not \"0\"", {}, {"p.tst"}},
      {"-I a.tin -O p.tst -JOBS two", 1, "", "-JOBS takes a whole number", {}, {"p.tst"}},
      {"-I a.tin -O q.tst -ENC TestPcm -JOBS 1", 0, "Completed", "", {"q.tst"}, {}},
      // Values that would silently read as 0.
      {"-I a.tin -O p.tst -PREVIEW abc", 1, "", "-PREVIEW needs a whole number of seconds", {}, {"p.tst", "p.TST"}},
      {"-I a.tin -O p.tst -FIXFREQ 7", 1, "", "-FIXFREQ takes 0, 1, 2 or 3", {}, {"p.tst", "p.TST"}},
      // Help, version and usage.
      {"--help", 0, "--no-clobber", "", {}, {}},
      {"-h", 0, "Usage: corvex", "", {}, {}},
      {"--version", 0, std::string("corvex (Ferrox Pro) ") + fx::product::VersionText() + "\n", "", {}, {}},
      {"-V", 0, std::string("engine libcorvex.so ") + fx::product::Version() + "\n", "", {}, {}},
      {"", 2, "", "Usage: corvex", {}, {}},
      {"-HELP SILENCE", 0, "-SILENCE <tenths of a second>", "", {}, {}},
      {"-HELP DEBUG", 0, "-DEBUG", "", {}, {}},
      {"-HELP STRING", 0, "--string", "", {}, {}},
      {"-help jobs", 0, "Converts up to n files of a run at once", "", {}, {}},
      {"--help", 0, "-JOBS <n>            convert up to n files", "", {}, {}},
      {"-HELP PREVIEW", 0, "<seconds>", "", {}, {}},
      // A sound device that cannot be opened is a failed play.
      {"-I a.tin -PLAY", 1, "Error. Task aborted", "Cannot open the sound device for playback", {}, {}},
  };
  // A card that does not exist: alsa-lib fails cleanly (an unknown device
  // name makes it keep configuration memory that leak checkers report once
  // the output plug-in is unloaded).
  setenv("FERROX_ALSA_DEVICE", "hw:99,0", 1);
  for (const ConsoleCase &c : cases) {
    Outcome o = Corvex(c.args);
    EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.out << o.err;
    EXPECT_NE(o.out.find(c.out), std::string::npos) << c.args << "\n" << o.out;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << c.args << "\n" << o.err;
    for (const std::string &f : c.present) EXPECT_TRUE(fs::exists(Work(f))) << c.args << ": " << f;
    for (const std::string &f : c.absent) EXPECT_FALSE(fs::exists(Work(f))) << c.args << ": " << f;
  }
  EXPECT_EQ(ReadText(Work("keep.tst")), "old");
  EXPECT_EQ(fs::file_size(Work("keep2.tst")), 20000u);
  EXPECT_EQ(ReadText(Work("out/a.tst")), ReadText(Work("od/a.tst")));
  // "secounds" is gone from the help.
  EXPECT_EQ(Corvex("-HELP PREVIEW").out.find("secound"), std::string::npos);
}

// -CPU is the scheduler's priority of the conversion: read the nice level of
// the running conversion's threads from /proc.
TEST_F(ConsoleTest, PriorityIsTheNiceLevelOfTheConversion) {
  WriteWav(Work("long.tin"), 22050, 2, 400000);
  setenv("FX_TEST_SLOW_MS", "5", 1);
  const struct {
    const char *cpu;
    int nice;
  } cases[] = {{"0", 0}, {"1", 5}, {"3", 15}, {"5", 19}};
  for (const auto &c : cases) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir((dir_ + "work").c_str()) != 0) _exit(99);
      std::freopen("/dev/null", "w", stdout);
      const std::string program = dir_ + "corvex";
      execl(program.c_str(), program.c_str(), "-I", "long.tin", "-O", "long.tst", "-ENC", "TestPcm", "-CPU", c.cpu,
            static_cast<char *>(nullptr));
      _exit(98);
    }
    // The highest nice level any thread of the process shows while it runs.
    int seen = -100;
    bool idle = false;
    for (int i = 0; i < 400 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
      std::error_code ec;
      for (const auto &t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string stat = ReadText(t.path().string() + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        // Fields after the name: state is field 3; nice is field 19, policy 41.
        std::vector<std::string> v;
        while (fields >> f) v.push_back(f);
        if (v.size() > 38) {
          seen = std::max(seen, std::stoi(v[16]));
          if (std::stoi(v[38]) == SCHED_IDLE) idle = true;
        }
      }
      usleep(5000);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.cpu;
    EXPECT_EQ(seen, c.nice) << "-CPU " << c.cpu;
    EXPECT_EQ(idle, std::string(c.cpu) == "5") << c.cpu;
  }
}
