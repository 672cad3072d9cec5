// The console host `corvex`, run as a process from a program folder of its
// own (a copy of the program and the engine beside the test plug-ins).
#include <sys/wait.h>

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
