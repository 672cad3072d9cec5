// ferrox-workbench analyze on real files: exit status, the analysis file, the
// table, and errors on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"
#include "ferrox/workbench/analysis.h"

using namespace fx::workbench;

namespace {

// Status starts at -1, a value no case expects, so a run that leaves it unset fails every status
// check; out is the program's standard output and err is what it wrote to standard error.
struct RunResult {
  int status = -1;
  std::string out, err;
};

class AnalyzeCommand : public fx::workbench::test::ScratchFolder {
 protected:
  // Runs ferrox-workbench in the scratch folder, standard error to a file.
  RunResult Workbench(const std::vector<std::string> &args) {
    using fx::test::ShellQuote;
    // The command first changes into the scratch folder, so relative source names such as
    // "film.ac3" resolve there. FX_BIN_DIR is joined to the program name with no separator, so it
    // must end in one.
    std::string command = "cd " + ShellQuote(dir_) + " && " + ShellQuote(std::string(FX_BIN_DIR) + "ferrox-workbench");
    for (const std::string &a : args) command += " " + ShellQuote(a);
    RunResult r;
    // Standard error goes to err.txt in the scratch folder and is overwritten on every run, so
    // r.err holds only this run's messages.
    r.out = fx::test::RunProgram(command + " 2>" + ShellQuote(Path("err.txt")), &r.status);
    r.err = fx::test::ReadText(Path("err.txt"));
    return r;
  }
};

TEST_F(AnalyzeCommand, AnalysesWritesTheAnalysisFileAndPrintsTheTable) {
  fx::ac3::test::EncodeRequest req;
  // The encoder gets acmod 7 with lfeon, which is 3/2 plus LFE, at 448 kbps for two seconds. This
  // gives every level slot something to measure.
  req.acmod = 7;
  req.lfeon = 1;
  req.bitRateKbps = 448;
  req.seconds = 2;
  const std::string src = WriteStream("film.ac3", req);

  // A relative path: the analysis file records the full path, as the GUI opens it.
  const RunResult r = Workbench({"analyze", "film.ac3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
  // The analysis file must be exactly kStatFileSize bytes, whatever the length of the stream.
  ASSERT_EQ(std::filesystem::file_size(src + ".stat"), kStatFileSize);
  auto data = std::make_unique<AnalysisData>();
  // LoadAnalysis is given the source path, not the .stat path, and fills the same AnalysisData the
  // command wrote.
  ASSERT_TRUE(LoadAnalysis(src, data.get()));

  // The frame count in the table must match the count stored in the analysis file, so the table
  // and the file describe the same run.
  EXPECT_NE(r.out.find("Frames: " + std::to_string(data->frames) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Broken frames: 0\n"), std::string::npos) << r.out;
  for (int slot = 0; slot < kLevelSlots; ++slot) {
    char level[16], upper[16];
    // Levels are stored in tenths of a dB and printed with one decimal. For example, -123 tenths
    // becomes "-12.3", and the table cell must be exactly that text.
    std::snprintf(level, sizeof level, "%.1f", LevelTenthsDb(data->results[slot].level) / 10.0);
    std::snprintf(upper, sizeof upper, "%.1f", LevelTenthsDb(data->results[slot].upperLevel) / 10.0);
    // The whole output is scanned again for each slot, so the order of the table's rows does not
    // matter.
    std::istringstream lines(r.out);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
      std::istringstream cells(line);
      std::string label, l, u, peak;
      // A row matches only if it has at least four whitespace-separated cells and its first cell
      // is this slot's label. Header and summary lines that fail extraction are skipped.
      if (cells >> label >> l >> u >> peak && label == LevelSlotLabel(slot)) {
        found = true;
        EXPECT_EQ(l, level) << line;
        EXPECT_EQ(u, upper) << line;
        // Every slot's peak cell must parse as a number below 0, so the encoded tone stays below
        // full scale.
        EXPECT_LT(std::stod(peak), 0.0) << line;
      }
    }
    EXPECT_TRUE(found) << LevelSlotLabel(slot) << "\n" << r.out;
  }
}

TEST_F(AnalyzeCommand, UsageAndErrors) {
  // 5000 bytes that all hold one value give a file that exists but has no header, which is the
  // last error case.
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
  // The last argument names the case in failure messages. An empty expected text means that stream
  // must be completely empty.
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
  // A failed analysis leaves no analysis file for either the unreadable source or the missing one.
  EXPECT_FALSE(std::filesystem::exists(Path("noise.ac3.stat")));
  EXPECT_FALSE(std::filesystem::exists(Path("missing.ac3.stat")));
}

// With standard error on a terminal the command shows its progress there.
TEST_F(AnalyzeCommand, ProgressOnATerminal) {
  fx::ac3::test::EncodeRequest req;
  req.seconds = 3;
  const std::string src = WriteStream("clip.ac3", req);
  int status = -1;
  // RunOnTerminal gives standard error a terminal and returns what was shown there. Standard
  // output goes to out.txt, so the table can be checked apart from the progress.
  const std::string terminal =
      fx::test::RunOnTerminal({std::string(FX_BIN_DIR) + "ferrox-workbench", "analyze", src}, Path("out.txt"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(terminal.find("analyze: 100%"), std::string::npos) << terminal;
  EXPECT_NE(fx::test::ReadText(Path("out.txt")).find("Frames: "), std::string::npos);
}

TEST_F(AnalyzeCommand, NoStatOptionLeavesTheFolderAlone) {
  fx::ac3::test::EncodeRequest req;
  // Half a second of audio is enough, because this test checks only that no analysis file is
  // written.
  req.seconds = 0.5;
  const std::string src = WriteStream("clip.ac3", req);
  const RunResult r = Workbench({"analyze", "--no-stat", src});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Frames: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(src + ".stat"));
}

}  // namespace
