// ferrox-workbench analyze on real files: exit status, the analysis file, the
// table, and errors on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "ferrox/workbench/analysis.h"

extern char **environ;

using namespace fx::workbench;

namespace {

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AnalyzeCommand : public fx::workbench::test::ScratchFolder {
 protected:
  // Runs ferrox-workbench in the scratch folder, standard output and error to files.
  RunResult Workbench(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(FX_BIN_DIR) + "ferrox-workbench");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, Path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    RunResult r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = Slurp(Path("out.txt"));
    r.err = Slurp(Path("err.txt"));
    return r;
  }
};

TEST_F(AnalyzeCommand, AnalysesWritesTheAnalysisFileAndPrintsTheTable) {
  fx::ac3::test::EncodeRequest req;
  req.acmod = 7;
  req.lfeon = 1;
  req.bitRateKbps = 448;
  req.seconds = 2;
  const std::string src = WriteStream("film.ac3", req);

  // A relative path: the analysis file records the full path, as the GUI opens it.
  const RunResult r = Workbench({"analyze", "film.ac3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
  ASSERT_EQ(std::filesystem::file_size(src + ".stat"), kStatFileSize);
  auto data = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(src, data.get()));

  EXPECT_NE(r.out.find("Frames: " + std::to_string(data->frames) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Broken frames: 0\n"), std::string::npos) << r.out;
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    char level[16], upper[16];
    std::snprintf(level, sizeof level, "%.1f", LevelTenthsDb(data->results[slot].level) / 10.0);
    std::snprintf(upper, sizeof upper, "%.1f", LevelTenthsDb(data->results[slot].upperLevel) / 10.0);
    std::istringstream lines(r.out);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
      std::istringstream cells(line);
      std::string label, l, u, peak;
      if (cells >> label >> l >> u >> peak && label == LevelSlotLabel(slot)) {
        found = true;
        EXPECT_EQ(l, level) << line;
        EXPECT_EQ(u, upper) << line;
        EXPECT_LT(std::stod(peak), 0.0) << line;
      }
    }
    EXPECT_TRUE(found) << LevelSlotLabel(slot) << "\n" << r.out;
  }
}

TEST_F(AnalyzeCommand, UsageAndErrors) {
  fx::ac3::test::WriteFile(Path("noise.ac3"), fx::ac3::test::Bytes(5000, 0x11));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *out;  // expected in standard output ("" = empty)
    const char *err;  // expected in standard error ("" = empty)
  };
  const Case cases[] = {
      {{"analyze", "--help"}, 0, "usage: ferrox-workbench analyze", ""},
      {{"analyze"}, 2, "", "no source given"},
      {{"analyze", "--bogus", "x.ac3"}, 2, "", "unknown option '--bogus'"},
      {{"analyze", "a.ac3", "b.ac3"}, 2, "", "one source only"},
      {{"analyze", "missing.ac3"}, 1, "", "Can't find source file!"},
      {{"analyze", "noise.ac3"}, 1, "", "Can't get header from source file!"},
  };
  for (const Case &c : cases) {
    const RunResult r = Workbench(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, c.status);
    if (*c.out == '\0') {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("noise.ac3.stat")));
  EXPECT_FALSE(std::filesystem::exists(Path("missing.ac3.stat")));
}

// With standard error on a terminal the command shows its progress there.
TEST_F(AnalyzeCommand, ProgressOnATerminal) {
  fx::ac3::test::EncodeRequest req;
  req.seconds = 3;
  const std::string src = WriteStream("clip.ac3", req);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string program = std::string(FX_BIN_DIR) + "ferrox-workbench", analyze = "analyze", path = src;
  char *argv[] = {program.data(), analyze.data(), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  std::string terminal;
  char buf[512];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);  // EIO once the child has gone
    if (n <= 0) break;
    terminal.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(terminal.find("analyze: 100%"), std::string::npos) << terminal;
  EXPECT_NE(Slurp(Path("out.txt")).find("Frames: "), std::string::npos);
}

TEST_F(AnalyzeCommand, NoStatOptionLeavesTheFolderAlone) {
  fx::ac3::test::EncodeRequest req;
  req.seconds = 0.5;
  const std::string src = WriteStream("clip.ac3", req);
  const RunResult r = Workbench({"analyze", "--no-stat", src});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Frames: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(src + ".stat"));
}

}  // namespace
