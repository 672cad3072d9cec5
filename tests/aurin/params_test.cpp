// The decoder parameter text through SetParams / ResetParams / GetParams of
// the plug-in's extension record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness.h"

using namespace fx::aurin::test;

namespace {

// The report after Init with v:0 set: standard mode and every key in lower case. Rows whose text
// changes nothing expect exactly this.
const std::string kDefaults = "m:1 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:0 b:0 h:0 n:0";

// Builds a matrix-mode report: "e:2", then the six L coefficients, the six R coefficients, the
// D/S/A keys, and the four gain keys, joined by single spaces. The gain keys default to all zero.
std::string MatrixReport(const std::string &l, const std::string &r, const std::string &rest,
                         const std::string &gain = "r:0 b:0 h:0 n:0") {
  return "e:2 " + l + " " + r + " " + rest + " " + gain;
}
// All-zero left and right coefficients, printed with six decimals as the report prints them.
const std::string kZeroL =
    "L:1:0.000000 L:2:0.000000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:0.000000";
const std::string kZeroR =
    "R:1:0.000000 R:2:0.000000 R:3:0.000000 R:4:0.000000 R:5:0.000000 R:6:0.000000";

// One row of the table. setup is null or a text that must return 1; text may be null; accepted is
// the expected SetParams result (1 or 0); report is the expected GetParams text afterwards.
struct TextCase {
  const char *setup;  // applied first (must be accepted), or null
  const char *text;
  int accepted;
  std::string report;
};

TEST(AurinParams, TextTable) {
  // 4 + 252 = 256 characters. Its row expects a rejection with the defaults unchanged, so even the
  // leading m:0 is not applied: the length is refused before any token.
  const std::string longText = "m:0 " + std::string(252, ' ');  // 256 characters
  // A complete matrix report used as input. Its row expects it to be accepted and read back
  // unchanged, so the report format must parse as its own input.
  const std::string roundTrip = MatrixReport(kZeroL, kZeroR, "D:1:5 D:2:0 D:3:0 S:1:0 S:2:0 A:1", "r:100 b:100 h:0 n:-24");
  // Partial application shows in "r:50 b:101 h:1". r:50 is kept, b:101 is out of range and stops
  // the parse, and h:1 never runs, so the report has r:50 b:0 h:0.
  const TextCase cases[] = {
      {nullptr, "m:0 a:150 f:5000", 1, "m:0 l:1 w:0 a:150 f:5000 s:7071 c:10000 d:40 x:0 v:0 r:0 b:0 h:0 n:0"},
      {nullptr, "m:ds", 1, "m:0 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:0 b:0 h:0 n:0"},
      {nullptr, "M:7 A:-80 S:5000 C:9000 D:25 X:30 L:0 W:1 V:2", 1,
       "m:1 l:0 w:1 a:-80 f:4142 s:5000 c:9000 d:25 x:30 v:2 r:0 b:0 h:0 n:0"},
      {nullptr, "  m:0    l:0  ", 1, "m:0 l:0 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:0 b:0 h:0 n:0"},
      {nullptr, "\"a:120\" \"d:3 5\" w:1", 1, "m:1 l:1 w:1 a:120 f:4142 s:7071 c:10000 d:3 x:0 v:0 r:0 b:0 h:0 n:0"},
      {nullptr, nullptr, 1, kDefaults},
      {nullptr, "e:0 a:90", 1, "m:1 l:1 w:0 a:90 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:0 b:0 h:0 n:0"},
      // Dynamic range and dialogue level: any case in standard mode.
      {nullptr, "r:100 b:50 h:1 n:-27", 1, "m:1 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:100 b:50 h:1 n:-27"},
      {nullptr, "R:30 B:0 H:7 N:-31 m:0", 1, "m:0 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:30 b:0 h:1 n:-31"},
      {"r:40 b:60 h:1 n:-20", "a:90", 1, "m:1 l:1 w:0 a:90 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:40 b:60 h:1 n:-20"},
      {nullptr, "r:50 b:101 h:1", 0, "m:1 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:50 b:0 h:0 n:0"},
      {nullptr, "r:-1", 0, kDefaults},
      {nullptr, "n:-32", 0, kDefaults},
      {nullptr, "n:6", 0, kDefaults},
      // Rejections: tokens before the bad one stay applied.
      {nullptr, "m:", 0, kDefaults},
      {nullptr, "m:0 q:1 a:50", 0, "m:0 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:0 b:0 h:0 n:0"},
      {nullptr, "m:0 a", 0, "m:0 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:0 r:0 b:0 h:0 n:0"},
      {nullptr, longText.c_str(), 0, kDefaults},
      // Matrix mode: the block is replaced as a whole, comma decimals.
      {"e:2 L:1:0.3 L:2:0.3 D:1:9 A:1", "e:2 L:1:0,5 R:3:0,5", 1,
       MatrixReport("L:1:0.500000 L:2:0.000000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:0.000000",
                    "R:1:0.000000 R:2:0.000000 R:3:0.500000 R:4:0.000000 R:5:0.000000 R:6:0.000000",
                    "D:1:0 D:2:0 D:3:0 S:1:0 S:2:0 A:0")},
      {nullptr, "e:2 L:6:-1.25 R:1:2.5e-1 D:1:-30 D:3:8 S:2:7 A:1 L:7:1 R:0:1 D:4:1 S:3:1", 1,
       MatrixReport("L:1:0.000000 L:2:0.000000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:-1.250000",
                    "R:1:0.250000 R:2:0.000000 R:3:0.000000 R:4:0.000000 R:5:0.000000 R:6:0.000000",
                    "D:1:30 D:2:0 D:3:8 S:1:0 S:2:7 A:1")},
      // A rejected matrix text keeps the old block and leaves the mode on.
      {"e:2 L:2:0.75", "e:2 q:1", 0,
       MatrixReport("L:1:0.000000 L:2:0.750000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:0.000000",
                    kZeroR, "D:1:0 D:2:0 D:3:0 S:1:0 S:2:0 A:0")},
      {"e:2 L:2:0.75", "e:2 l:1:0.5", 0,
       MatrixReport("L:1:0.000000 L:2:0.750000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:0.000000",
                    kZeroR, "D:1:0 D:2:0 D:3:0 S:1:0 S:2:0 A:0")},
      {"e:2 L:2:0.75", "e:2 A:", 0,
       MatrixReport("L:1:0.000000 L:2:0.750000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:0.000000",
                    kZeroR, "D:1:0 D:2:0 D:3:0 S:1:0 S:2:0 A:0")},
      // In matrix mode the gain keys are written in lower case; a matrix
      // report reads back as itself.
      {nullptr, "e:2 L:1:1 r:80 h:1 R:3:1 n:-20", 1,
       MatrixReport("L:1:1.000000 L:2:0.000000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:0.000000",
                    "R:1:0.000000 R:2:0.000000 R:3:1.000000 R:4:0.000000 R:5:0.000000 R:6:0.000000",
                    "D:1:0 D:2:0 D:3:0 S:1:0 S:2:0 A:0", "r:80 b:0 h:1 n:-20")},
      {nullptr, roundTrip.c_str(), 1, roundTrip},
      {"e:2 L:2:0.75", "e:2 L:1:1 N:-20", 0,
       MatrixReport("L:1:0.000000 L:2:0.750000 L:3:0.000000 L:4:0.000000 L:5:0.000000 L:6:0.000000",
                    kZeroR, "D:1:0 D:2:0 D:3:0 S:1:0 S:2:0 A:0")},
      // Any later text turns the matrix mode off first.
      {"e:2 L:2:0.75", "d:12", 1, "m:1 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:12 x:0 v:0 r:0 b:0 h:0 n:0"},
      {"e:2 L:2:0.75", "e:2", 1, MatrixReport(kZeroL, kZeroR, "D:1:0 D:2:0 D:3:0 S:1:0 S:2:0 A:0")},
  };
  Plugin &p = Plugin::Get();
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    // Each row starts from Init, so no row inherits the previous row's block or mode.
    p.in->Init();
    // Init does not reset the stream index, so v is set to 0 here. Otherwise a v value left by
    // another test would show in every report.
    ASSERT_EQ(p.ex->SetParams("v:0"), 1);  // the stream index outlives Init
    if (c.setup != nullptr) {
      // ASSERT stops the row if the setup fails, instead of comparing against a wrong starting
      // state.
      ASSERT_EQ(p.ex->SetParams(c.setup), 1);
    }
    // The null-text row expects 1 and the defaults.
    EXPECT_EQ(p.ex->SetParams(c.text), c.accepted);
    EXPECT_EQ(p.Params(), c.report);
  }
}

// ResetParams restores the defaults but keeps v:3. After a rejected matrix text it also keeps
// matrix mode. Init then returns to standard mode while v stays 3.
TEST(AurinParams, ResetKeepsStreamIndexAndMatrixModeInitClearsBoth) {
  Plugin &p = Plugin::Get();
  p.in->Init();
  ASSERT_EQ(p.ex->SetParams("v:3 m:0 a:20 r:100 b:100 h:1 n:-20"), 1);
  p.ex->ResetParams();
  EXPECT_EQ(p.Params(), "m:1 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:3 r:0 b:0 h:0 n:0");

  ASSERT_EQ(p.ex->SetParams("e:2 R:4:1"), 1);
  ASSERT_EQ(p.ex->SetParams("e:2 q:1"), 0);
  // The rejected "e:2 q:1" left matrix mode on. The reset keeps it, so the report still starts
  // with "e:2 ".
  p.ex->ResetParams();  // the engine's reaction to a rejected text
  EXPECT_EQ(p.Params().substr(0, 4), "e:2 ");

  p.in->Init();
  EXPECT_EQ(p.Params(), "m:1 l:1 w:0 a:100 f:4142 s:7071 c:10000 d:40 x:0 v:3 r:0 b:0 h:0 n:0");
  // Sets v back to 0 for the tests that follow, since Init does not clear it.
  ASSERT_EQ(p.ex->SetParams("v:0"), 1);
}

TEST(AurinParams, ReportNeverOverrunsTheCallersBuffer) {
  Plugin &p = Plugin::Get();
  p.in->Init();
  // Coefficients of ±1e9 print with many digits each, making the matrix report longer than
  // FX_PARAMS_BUFFER.
  ASSERT_EQ(p.ex->SetParams("e:2 L:1:1e9 L:2:-1e9 L:3:1e9 L:4:1e9 L:5:1e9 L:6:1e9 R:1:1e9 R:2:1e9 "
                            "R:3:1e9 R:4:1e9 R:5:1e9 R:6:1e9"),
            1);
  char buf[FX_PARAMS_BUFFER + 16];
  // Filling with 'x' shows any byte GetParams writes beyond its limit.
  std::memset(buf, 'x', sizeof buf);
  p.ex->GetParams(buf);
  // The report is cut to FX_PARAMS_BUFFER - 1 characters plus the terminator. The byte at index
  // FX_PARAMS_BUFFER must still be 'x'.
  EXPECT_EQ(std::strlen(buf), FX_PARAMS_BUFFER - 1u);
  EXPECT_EQ(buf[FX_PARAMS_BUFFER], 'x');
  EXPECT_EQ(std::string(buf).substr(0, 23), "e:2 L:1:1000000000.0000");
  // Init leaves matrix mode so later tests start in standard mode.
  p.in->Init();
}

}  // namespace
