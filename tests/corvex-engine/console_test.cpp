// The console host `corvex`, run as a process from a program folder of its
// own (a copy of the program and the engine beside the test plug-ins).
#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "engine_fixture.h"

using namespace fx::engine::test;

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

  Outcome Corvex(const std::string &args) {
    std::string cmd = "cd " + dir_ + "work && " + dir_ + "corvex " + args + " >" + dir_ + "out.txt 2>" +
                      dir_ + "err.txt";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ + "out.txt"), ReadText(dir_ + "err.txt")};
  }
};

}  // namespace

TEST_F(ConsoleTest, ConvertsListsAndReportsThroughTheMessageTable) {
  // A base name with a dot of its own still gets the module's extension.
  auto data = WriteWav(Work("a-5.1.tin"), 44100, 2, 10000);
  Outcome o = Corvex("-I a-5.1.tin -O out/ -ENC TestPcm");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(ReadFile(Work("out/a-5.1.TST")), data);
  EXPECT_NE(o.out.find("Encoder name : TestPcm\n"), std::string::npos);
  EXPECT_NE(o.out.find("Completed ;-)"), std::string::npos);
  o = Corvex("-LISTENC");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find(" Module name: TestPcm"), std::string::npos);
  o = Corvex("--string \"-i |a-5.1.tin| -o |b.tst| -enc |TestPcm|\"");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
}

TEST_F(ConsoleTest, FailuresGiveNonZeroStatusAndErrorsOnStandardError) {
  Outcome o = Corvex("-I missing.xyz -O x.tst");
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

namespace {

// One console run: the arguments as the shell passes them (shell syntax),
// what the run must give, and the files it must leave.
struct ConsoleCase {
  const char *args;
  int status;
  const char *out;     // found on standard output ("" for no check)
  const char *err;     // found on standard error ("" for no check)
  std::vector<std::string> present;  // files below work/ afterwards
  std::vector<std::string> absent;
};

}  // namespace

TEST_F(ConsoleTest, CommandLineAsALinuxUserWritesIt) {
  WriteWav(Work("a.tin"), 22050, 2, 20000);
  WriteWav(Work("b.tin"), 22050, 2, 20000);
  WriteWav(Work("c d.tin"), 22050, 2, 20000);
  fs::create_directories(Work("od"));
  { std::ofstream(Work("keep.tst")) << "old"; }
  { std::ofstream(Work("bad.zbt")) << "garbage line\n-BOGUS |x|\n"; }
  const ConsoleCase cases[] = {
      // Each argument is one value: all keys of a quoted parameter text arrive.
      {"-I 'c d.tin' -O 'o p.tst' -ENC TestPcm -ENCPARAM 'f:22050 b:8 c:5'", 0,
       "Encoder parameters : f:22050 b:8 c:2", "Incorrect values were changed", {"o p.tst"}, {}},
      // Names the shell expanded: one conversion each, then the summary.
      {"-I a.tin b.tin -O out/ -ENC TestPcm", 0, "Summary: 2 converted, 0 failed, 0 skipped", "",
       {"out/a.TST", "out/b.TST"}, {}},
      {"-I a.tin missing.tin -O out2/ -ENC TestPcm", 1, "Summary: 1 converted, 1 failed, 0 skipped",
       "No input file found", {"out2/a.TST"}, {}},
      {"-I a.tin b.tin -O x.tst -ENC TestPcm", 1, "", "need an output folder or mask", {}, {"x.tst", "x.TST"}},
      // An -O naming an existing folder writes into it.
      {"-I a.tin -O od -ENC TestPcm", 0, "Completed", "", {"od/a.TST"}, {"od.TST"}},
      // Overwrite policy: -n keeps the file and skips, -y (the default) replaces.
      {"-n -I a.tin -O keep.tst -ENC TestPcm", 0, "Skipped: the output file exists", "", {"keep.tst"}, {}},
      {"-I a.tin -O keep2.tst -ENC TestPcm -y", 0, "Completed", "", {"keep2.tst"}, {}},
      // A batch whose lines all fail is a failed run.
      {"-BATCH bad.zbt", 1, "Summary: 0 converted, 2 failed, 0 skipped", "Wrong task arguments", {}, {}},
      // Values that would silently read as 0.
      {"-I a.tin -O p.tst -PREVIEW abc", 1, "", "-PREVIEW needs a whole number of seconds", {}, {"p.tst", "p.TST"}},
      {"-I a.tin -O p.tst -FIXFREQ 7", 1, "", "-FIXFREQ takes 0, 1, 2 or 3", {}, {"p.tst", "p.TST"}},
      // Help, version and usage.
      {"--help", 0, "--no-clobber", "", {}, {}},
      {"-h", 0, "Usage: corvex", "", {}, {}},
      {"--version", 0, "corvex (Ferrox Pro) " FX_CORVEX_VERSION, "", {}, {}},
      {"-V", 0, "engine libcorvex.so " FX_CORVEX_VERSION, "", {}, {}},
      {"", 2, "", "Usage: corvex", {}, {}},
      {"-HELP SILENCE", 0, "-SILENCE <tenths of a second>", "", {}, {}},
      {"-HELP DEBUG", 0, "-DEBUG", "", {}, {}},
      {"-HELP STRING", 0, "--string", "", {}, {}},
      {"-HELP PREVIEW", 0, "<seconds>", "", {}, {}},
      // A sound device that cannot be opened is a failed play.
      {"-I a.tin -PLAY", 1, "Error. Task aborted", "Cannot open the sound device for playback", {}, {}},
  };
  setenv("FERROX_ALSA_DEVICE", "fx-no-such-device", 1);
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
  EXPECT_EQ(ReadText(Work("out/a.TST")), ReadText(Work("od/a.TST")));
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
