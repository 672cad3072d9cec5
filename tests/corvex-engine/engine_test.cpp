// Engine tests: registry, conversion pipeline, exports and crash handling,
// with the test plug-ins of plugins/.
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "ferrox/heapstr.h"
#include "ferrox/messages.h"
#include "registry.h"
#include "sinks.h"

using namespace fx::engine::test;

namespace {

// Size of the blocks the conversion sink hands to the compress module's block write; the
// conversion test expects three of these before the remainder goes to the last write.
constexpr int32_t kBlock = 65536;

// The lines of the test modules' log (`log`: EngineTest::Log()).
std::vector<std::string> LogLines(const std::string &log) {
  // Splits on '\n'. A final line without a newline is still kept, and a trailing newline adds no
  // empty line.
  std::vector<std::string> lines;
  std::string text = ReadText(log);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    // When no newline is left, pos jumps to the end so the loop stops after the last piece.
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace

// ------------------------------------------------------------------ registry

TEST_F(EngineTest, StartUpScansOwnInputsAndCompressModulesRefusingVersion15) {
  ASSERT_EQ(fx::engine::OwnInputModules().Count(), 1u);
  EXPECT_EQ(fx::engine::OwnInputModules().Entries()[0].extensionLists,
            (std::vector<std::string>{"TIN;TWB", "MP3"}));
  // Five compress modules are linked in SetUp, but TestOld is refused by the scan (the start-up
  // test expects report 10 for it), leaving four.
  EXPECT_EQ(fx::engine::CompressModules().Count(), 4u);
  EXPECT_EQ(fx::engine::CompressModuleForFile("x.tol"), nullptr);
  EXPECT_TRUE(fx::engine::WinampInputModules().Empty());
}

TEST_F(EngineTest, ListCapsAt255Modules) {
  fs::create_directories(dir_ + "many");
  // 300 links to the same module, so the count shows the scan stops at 255 entries rather than
  // running out of files.
  for (int i = 0; i < 300; ++i)
    fs::create_symlink(PluginFile("TestPcm.so"), dir_ + "many/m" + std::to_string(i) + ".so");
  EXPECT_EQ(fx::engine::ScanCompressFolder(dir_ + "many"), 255);
  EXPECT_EQ(fx::engine::CompressModules().Count(), 255u);
}

TEST_F(EngineTest, WinampScanSkipsReservedNamesAndExcludedPathsCaseSensitively) {
  for (const char *n : {"in_cdda.so", "in_mod.so", "in_wm.so"})
    Link("in_crash.so", std::string("winamp/plugins/") + n);  // would crash when loaded
  std::string plugin = dir_ + "winamp/plugins/in_testwav.so";
  std::string upper = plugin;
  // Ten is the length of "in_testwav". The exclusion line then differs from the real path only in
  // case, so it must not exclude it and the scan still finds one module.
  upper.replace(upper.find("in_testwav"), 10, "IN_TESTWAV");
  {
    std::ofstream(fx::engine::ExclusionFilePath()) << upper << "\n";
  }
  fx::engine::ModuleList list;
  EXPECT_EQ(fx::engine::ScanInputFolder(dir_ + "winamp/plugins", list), 1);
  EXPECT_EQ(list.Entries()[0].description, "[WinAMP] Test Winamp WAV input");
  {
    std::ofstream(fx::engine::ExclusionFilePath()) << plugin << "\n";
  }
  // The exact path in the exclusion file now skips the only module, giving 0.
  EXPECT_EQ(fx::engine::ScanInputFolder(dir_ + "winamp/plugins", list), 0);
}

TEST_F(EngineTest, InputModuleWithoutUsesOutputIsSkipped) {
  // The test Winamp module reads this variable; the scan must then drop it, so the count is 0.
  setenv("FX_TEST_NO_OUTPUT", "1", 1);
  fx::engine::ModuleList list;
  EXPECT_EQ(fx::engine::ScanInputFolder(dir_ + "winamp/plugins", list), 0);
}

TEST_F(EngineTest, LookupsByExtensionAndName) {
  fx::engine::WinampFolder() = dir_ + "winamp";
  fx::engine::LoadWinampListIfNeeded();
  std::string own = dir_ + "plugins/in/TestIn.so";
  std::string winamp = dir_ + "winamp/plugins/in_testwav.so";
  // Extension lookup ignores case. ".tin" and "x." give nothing, so a leading dot alone is not an
  // extension and an empty extension matches no list.
  EXPECT_EQ(fx::engine::InputModuleForFile("x.Tin"), own);
  EXPECT_EQ(fx::engine::InputModuleForFile("x.twb"), own);
  EXPECT_EQ(fx::engine::InputModuleForFile("x.TWA"), winamp);
  // MP3 is listed by both the own module and the Winamp one; the own module comes first.
  EXPECT_EQ(fx::engine::InputModuleForFile("x.mp3"), own);  // own module wins
  EXPECT_FALSE(fx::engine::InputModuleForFile("x."));
  EXPECT_FALSE(fx::engine::InputModuleForFile(".tin"));
  EXPECT_FALSE(fx::engine::InputModuleForFile("x.xyz"));
  EXPECT_EQ(fx::engine::InputModuleByName("TestIn"), own);
  EXPECT_EQ(fx::engine::InputModuleByName("testin"), own);
  EXPECT_EQ(fx::engine::InputModuleByName("in_testwav"), winamp);
  EXPECT_EQ(fx::engine::InputModuleByName(winamp), winamp);
  EXPECT_FALSE(fx::engine::InputModuleByName(dir_ + "nothing.so"));
  ASSERT_NE(fx::engine::CompressModuleForFile("y.tst"), nullptr);
  EXPECT_EQ(fx::engine::CompressModuleForFile("y.tst")->path, dir_ + "plugins/out/TestPcm.so");
  EXPECT_EQ(fx::engine::CompressModuleByName("testpcm", false), dir_ + "plugins/out/TestPcm.so");
}

TEST_F(EngineTest, ListEncodersReportsEveryModuleThenCompleted) {
  EXPECT_EQ(Run("-LISTENC"), 0);
  std::vector<int32_t> ids = Rec().Ids();
  // Four reports per module for four modules (67, 61, 68, 69 each), then a single 97 at the end:
  // 17 in all.
  ASSERT_EQ(ids.size(), 4u * 4u + 1u);
  for (size_t i = 0; i < 16; i += 4)
    EXPECT_EQ(std::vector<int32_t>(ids.begin() + i, ids.begin() + i + 4), (std::vector<int32_t>{67, 61, 68, 69}));
  EXPECT_EQ(ids.back(), 97);
  EXPECT_TRUE(Rec().Has(false, 67, "TestPcm"));
  EXPECT_TRUE(Rec().Has(false, 68, "TST"));
}

TEST_F(EngineTest, ListDecodersIncludesWinampPlugIns) {
  EXPECT_EQ(Run("-LISTDEC -WINAMP |" + dir_ + "winamp|"), 0);
  EXPECT_TRUE(Rec().Has(false, 61, "Test WAV input"));
  EXPECT_TRUE(Rec().Has(false, 61, "[WinAMP] Test Winamp WAV input"));
  // Three extension reports: the own module's two lists ("TIN;TWB" and "MP3") plus the Winamp
  // module's one.
  EXPECT_EQ(Rec().Count(false, 68), 3);
}

TEST_F(EngineTest, EmptyStringCommandReturns16) { EXPECT_EQ(Run(""), 16); }

// ------------------------------------------------------------------ conversion

TEST_F(EngineTest, ConvertPassesExactBlocksAndTheRestToWriteLast) {
  // The test input module writes 1000 bytes at a time, so the sink must regroup them into
  // 65536-byte blocks. 200000 = 3 * 65536 + 3392, so the last write carries 3392 bytes.
  setenv("FX_TEST_CHUNK", "1000", 1);
  auto data = WriteWav(Work("a.tin"), 44100, 2, 200000);
  EXPECT_EQ(Run("-I |" + Work("a.tin") + "| -O |" + Work("out/a.tst") + "| -ENC |TestPcm| -CPU |3|"), 0);
  EXPECT_EQ(host_->lastResult, 97);
  EXPECT_EQ(ReadFile(Work("out/a.tst")), data);
  std::vector<std::string> log = LogLines(Log());
  ASSERT_EQ(log.size(), 6u);
  // The fields are sample rate, channels and bits, then the rate again and the priority given by
  // -CPU |3|.
  EXPECT_EQ(log[0], "open 44100 2 16 rate 44100 priority 3");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(log[i], "block 65536");
  EXPECT_EQ(log[4], "last " + std::to_string(200000 - 3 * kBlock));
  EXPECT_EQ(log[5], "close");
  EXPECT_TRUE(Rec().Has(false, 204, "TestPcm"));
  EXPECT_TRUE(Rec().Has(false, 203, "default settings"));
  EXPECT_TRUE(Rec().Has(false, 14, "Low [3]"));
  EXPECT_TRUE(Rec().Has(false, 206, "default"));
}

TEST_F(EngineTest, OutputFolderGetsSourceNameAndModuleExtensionAndAutoPicksEncoder) {
  auto data = WriteWav(Work("song.tin"), 22050, 1, 5000);
  // An output ending in a separator is a folder; missing subfolders are created and the file takes
  // the source's base name with the module's extension.
  EXPECT_EQ(Run("-I |" + Work("song.tin") + "| -O |" + Work("new/deeper/") + "| -ENC |TestPcm|"), 0);
  EXPECT_EQ(ReadFile(Work("new/deeper/song.tst")), data);
  // Without -ENC the encoder is picked from the output's extension; .tst belongs to TestPcm, while
  // .xyz below has no module and the run returns 95.
  EXPECT_EQ(Run("-I |" + Work("song.tin") + "| -O |" + Work("auto.tst") + "|"), 0);
  EXPECT_TRUE(Rec().Has(false, 204, "TestPcm"));
  EXPECT_EQ(Run("-I |" + Work("song.tin") + "| -O |" + Work("auto.xyz") + "|"), 95);
  EXPECT_TRUE(Rec().Has(true, FX_MSG_NO_ENCODER_FOR_EXTENSION, fx::engine::MessageFields({Work("auto.xyz"), "xyz"})));
}

TEST_F(EngineTest, WritesOfFourBytesAreIgnored) {
  // With this variable the test input module also makes four-byte writes; the output must still
  // equal the data exactly, so those writes add nothing.
  setenv("FX_TEST_TINY", "1", 1);
  auto data = WriteWav(Work("t.tin"), 44100, 2, 10000);
  EXPECT_EQ(Run("-I |" + Work("t.tin") + "| -O |" + Work("t.tst") + "| -ENC |TestPcm|"), 0);
  EXPECT_EQ(ReadFile(Work("t.tst")), data);
}

TEST_F(EngineTest, PreviewDropsTheCrossingWriteAndStillDeletesSource) {
  setenv("FX_TEST_CHUNK", "1000", 1);
  auto data = WriteWav(Work("p.tin"), 44100, 2, 500000);
  EXPECT_EQ(Run("-I |" + Work("p.tin") + "| -O |" + Work("p.tst") + "| -ENC |TestPcm| -PREVIEW |1| -DELSOURCE"), 0);
  EXPECT_EQ(host_->lastResult, 97);
  Bytes out = ReadFile(Work("p.tst"));
  // A one-second preview at 44100 Hz, stereo, 16 bit is 176400 bytes. 176 writes of 1000 bytes
  // fit, and the 177th would cross the limit, so it is dropped whole rather than cut.
  EXPECT_EQ(out.size(), 176000u);  // 176 writes of 1000 bytes fit in 176400
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_FALSE(fs::exists(Work("p.tin")));
  EXPECT_TRUE(Rec().Has(false, 15, Work("p.tin")));
  // The progress range is in seconds once the sink opens with a preview limit.
  EXPECT_NE(std::find(Rec().ranges.begin(), Rec().ranges.end(), 1), Rec().ranges.end());
}

TEST_F(EngineTest, SilenceAppendsTenthsOfSecondsOfZeros) {
  auto data = WriteWav(Work("s.tin"), 44100, 2, 3000);
  EXPECT_EQ(Run("-I |" + Work("s.tin") + "| -O |" + Work("s.tst") + "| -ENC |TestPcm| -SILENCE |15|"), 0);
  Bytes out = ReadFile(Work("s.tst"));
  ASSERT_EQ(out.size(), 3000u + 264600u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 3000, out.end(), [](uint8_t c) { return c == 0; }));
}

TEST_F(EngineTest, AbortGives94And95KeepsSourceAndRemovesPartialOutput) {
  // Each 4096-byte chunk takes 5 ms, so 4000000 bytes need about 977 chunks, roughly 4.9 s. The
  // abort after 300 ms therefore lands mid-run.
  setenv("FX_TEST_SLOW_MS", "5", 1);
  setenv("FX_TEST_CHUNK", "4096", 1);
  WriteWav(Work("ab.tin"), 44100, 2, 4000000);
  std::thread aborter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    AbortCommand_DLL();
  });
  int32_t r = Run("-I |" + Work("ab.tin") + "| -O |" + Work("ab.tst") + "| -ENC |TestPcm| -DELSOURCE");
  aborter.join();
  // Run itself returns 0; the abort shows in lastResult 95, in error 94 with empty text and in 95
  // as the last report. The source survives despite -DELSOURCE.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(host_->lastResult, 95);
  EXPECT_TRUE(Rec().Has(true, 94, ""));
  EXPECT_EQ(Rec().Ids().back(), 95);
  EXPECT_TRUE(fs::exists(Work("ab.tin")));
  EXPECT_FALSE(fs::exists(Work("ab.tst")));
  EXPECT_EQ(CORE_GetOutputTime(), 0);
}

// A host may seek, read the times and send decoder parameters from another
// thread while a command runs (the GUI's preview polls every 100 ms); the
// task thread meanwhile ends each run and unloads its modules. Under
// ThreadSanitizer any call that reaches a module record being cleared or
// unloaded is reported.
TEST_F(EngineTest, HostCallsFromAnotherThreadRaceNoModuleUnload) {
  setenv("FX_TEST_CHUNK", "1000", 1);
  WriteWav(Work("race.tin"), 22050, 2, 60000);
  std::atomic<bool> done{false};
  std::thread host([&done] {
    while (!done.load()) {
      CORE_Seek(0);
      CORE_GetOutputTime();
      CORE_GetWrittenTime();
      CORE_SetDecParam("x");
    }
  });
  // Conversions (the conversion sink) and plays (the output plug-in).
  for (int i = 0; i < 10; ++i) {
    // Runs 4 and 9 play through the output plug-in; the other eight convert through the sink.
    const std::string command =
        i % 5 == 4 ? "-I |" + Work("race.tin") + "| -PLAY"
                   : "-I |" + Work("race.tin") + "| -O |" + Work("race.tst") + "| -ENC |TestPcm|";
    EXPECT_EQ(Run(command), 0) << command;
  }
  done = true;
  host.join();
}

TEST_F(EngineTest, TwoPassRunsTheDecodeTwice) {
  auto data = WriteWav(Work("tp.tin"), 44100, 2, 70000);
  EXPECT_EQ(Run("-I |" + Work("tp.tin") + "| -O |" + Work("tp.ttp") + "| -ENC |TestTwoPass|"), 0);
  // Report 205 comes once for the whole two-pass task, while the module log shows two opens
  // because the decode runs twice.
  EXPECT_EQ(Rec().Count(false, 205), 1);
  std::vector<std::string> log = LogLines(Log());
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &l) { return l.rfind("open", 0) == 0; }), 2);
  EXPECT_EQ(ReadFile(Work("tp.ttp")), data);
}

TEST_F(EngineTest, FailuresMapToTheirReportsAndResults) {
  WriteWav(Work("f.tin"), 44100, 2, 300000);
  struct Case {
    std::string command;
    std::vector<std::pair<int32_t, std::string>> errors;
  };
  std::string in = Work("f.tin");
  std::vector<Case> cases = {
      {"-I |" + in + "| -O |" + Work("f.tfo") + "| -ENC |TestFailOpen|", {{8, Work("f.tfo")}}},
      {"-I |" + in + "| -O |" + Work("f.tfw") + "| -ENC |TestFailWrite|", {{9, Work("f.tfw")}, {96, ""}}},
      {"-I |" + in + "| -O |" + Work("f.tst") + "| -ENC |TestOld|", {{4, "TestOld"}}},
      {"-I |" + in + "| -O |" + Work("f.tst") + "| -ENC |Nothing|", {{4, "Nothing"}}},
      {"-I |" + in + "| -O |" + Work("f.tst") + "| -ENC |TestPcm| -ENCPARAM |x:1|", {{5, "x:1"}}},
      {"-I |" + Work("f.xyz") + "| -O |" + Work("f.tst") + "| -ENC |TestPcm|", {{1, Work("f.xyz")}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Run(c.command), 95);
    for (const auto &[id, text] : c.errors) EXPECT_TRUE(Rec().Has(true, id, text)) << id;
  }
  // Run clears the recorder, so after the loop only the last case's reports remain and none is an
  // 8. Running TestFailOpen alone then shows how many 8s it gives.
  EXPECT_EQ(Rec().Count(true, 8), 0);
  EXPECT_FALSE(fs::exists(Work("f.tfw")));  // the failed output is removed
  Run("-I |" + in + "| -O |" + Work("f.tfo") + "| -ENC |TestFailOpen|");
  EXPECT_EQ(Rec().Count(true, 8), 1);  // the module's id, once: the sink adds no second report
}

TEST_F(EngineTest, InputModuleErrors) {
  WriteWav(Work("e.tin"), 44100, 2, 50000);
  std::string cmd = "-I |" + Work("e.tin") + "| -O |" + Work("e.tst") + "| -ENC |TestPcm|";
  // The value set here becomes the id of the input module's error report; the run returns 95.
  setenv("FX_TEST_PLAY_ERROR", "305", 1);
  EXPECT_EQ(Run(cmd), 95);
  EXPECT_TRUE(Rec().Has(true, 305));
  unsetenv("FX_TEST_PLAY_ERROR");
  setenv("FX_TEST_NO_LENGTH", "304", 1);
  // Without a length the run returns the module's code 304 itself and reports error 6 with the
  // file and reason.
  EXPECT_EQ(Run(cmd), 304);
  EXPECT_TRUE(Rec().Has(true, 6, Work("e.tin") + ": invalid data (no stream the decoder can read)"));
  unsetenv("FX_TEST_NO_LENGTH");
  setenv("FX_TEST_READ_ERROR", "1", 1);
  EXPECT_EQ(Run(cmd), 95);
  EXPECT_TRUE(Rec().Has(true, 308, ""));
  unsetenv("FX_TEST_READ_ERROR");
  // A bad decoder parameter is only reported (error 63); the conversion still returns 0. An
  // accepted one is echoed as message 62.
  EXPECT_EQ(Run(cmd + " -DECPARAM |bad|"), 0);
  EXPECT_TRUE(Rec().Has(true, 63, "bad"));
  EXPECT_EQ(Run(cmd + " -DECPARAM |m:ds|"), 0);
  EXPECT_TRUE(Rec().Has(false, 62, "m:ds"));
}

TEST_F(EngineTest, WinampInputWithoutLengthConvertsWithRangeFromGetLength) {
  // 176400 bytes is one second at 44100 Hz stereo 16 bit. The module gives no length from its file
  // info, so the first range, 1000, comes from GetLength in milliseconds.
  auto data = WriteWav(Work("w.twa"), 44100, 2, 176400);
  EXPECT_EQ(Run("-I |" + Work("w.twa") + "| -O |" + Work("w.tst") + "| -ENC |TestPcm| -WINAMP |" + dir_ + "winamp|"), 0);
  EXPECT_EQ(ReadFile(Work("w.tst")), data);
  ASSERT_FALSE(Rec().ranges.empty());
  EXPECT_EQ(Rec().ranges.front(), 1000);
}

TEST_F(EngineTest, FrequencyCheckTable) {
  struct Row {
    int32_t mode, s, t, want;
  };
  // Each row is mode, source rate, target rate and the expected result. Only the returned rate is
  // checked here; the flag is discarded.
  const Row rows[] = {{1, 8000, 11025, 16000},  {1, 48000, 44100, 48000}, {1, 44100, 48000, 44100},
                      {1, 44100, 8000, 11025},  {1, 11025, 16000, 22050}, {1, 22050, 32000, 44100},
                      {1, 48000, 22050, 16000}, {1, 8000, 44100, 8000},
                      {1, 48000, 48000, 48000}, {2, 48000, 44100, 48000}, {2, 44100, 44100, 44100},
                      {3, 44100, 22050, 44100}, {0, 48000, 44100, 44100}};
  for (const Row &r : rows) {
    bool bad = false;
    EXPECT_EQ(fx::engine::CorrectedRate(r.mode, r.s, r.t, &bad), r.want) << r.mode << " " << r.s << " " << r.t;
  }
  WriteWav(Work("q.tin"), 48000, 2, 20000);
  std::string cmd = "-I |" + Work("q.tin") + "| -O |" + Work("q.tst") + "| -ENC |TestPcm| -ENCPARAM |f:44100|";
  // A 48000 Hz source with f:44100 converts and warns with 82 "48000 -> 44100".
  EXPECT_EQ(Run(cmd), 0);
  EXPECT_TRUE(Rec().Has(true, 82, "48000 -> 44100"));
  // The log is removed so its first line below belongs to the second run. Without -CPU that run
  // opens at priority 1.
  fs::remove(Log());
  // With -FIXFREQ |1| the warning is 81 instead of 82, and the module opens at the source's 48000
  // Hz, as the reported settings show.
  EXPECT_EQ(Run("-I |" + Work("q.tin") + "| -O |" + Work("q1.tst") + "| -ENC |TestPcm| -ENCPARAM |f:44100| -FIXFREQ |1|"), 0);
  EXPECT_TRUE(Rec().Has(true, 81));
  EXPECT_FALSE(Rec().Has(true, 82));
  EXPECT_TRUE(Rec().Has(false, 203, "f:48000 b:16 c:2"));
  EXPECT_EQ(LogLines(Log())[0], "open 48000 2 16 rate 48000 priority 1");
}

TEST_F(EngineTest, CorrectedParametersReport92And203) {
  WriteWav(Work("c.tin"), 44100, 2, 2000);
  // c:6 is corrected to two channels: warning 92 and the corrected settings in report 203.
  EXPECT_EQ(Run("-I |" + Work("c.tin") + "| -O |" + Work("c.tst") + "| -ENC |TestPcm| -ENCPARAM |c:6|"), 0);
  EXPECT_TRUE(Rec().Has(true, 92));
  EXPECT_TRUE(Rec().Has(false, 203, "f:44100 b:16 c:2"));
}

TEST_F(EngineTest, TestEncoderConvertsOncePerPreset) {
  WriteWav(Work("te.tin"), 44100, 2, 9000);
  fs::create_directories(Work("presets"));
  EXPECT_EQ(Run("-TESTENC -I |" + Work("te.tin") + "| -O |" + Work("presets") + "| -ENC |TestPcm|"), 0);
  EXPECT_TRUE(fs::exists(Work("presets/8000_8bit_mono.tst")));
  EXPECT_TRUE(fs::exists(Work("presets/22050_16bit_stereo.tst")));
  // Each preset reports its own 97, then the task ends with one more.
  EXPECT_EQ(Rec().Count(false, 97), 3);  // two presets, then the task
}

TEST_F(EngineTest, ShowInfoReportsNonEmptyLines) {
  WriteWav(Work("i.tin"), 44100, 2, 100);
  EXPECT_EQ(Run("-I |" + Work("i.tin") + "| -SHOWINFO"), 0);
  std::vector<int32_t> ids = Rec().Ids();
  // Reports in order: the file, then 206, the info header, two text lines and 58, then the blank
  // line and the task's end.
  std::vector<int32_t> want = {201, 206, 59, 60, 60, 58, 0, 97};  // 0: the blank line after the task
  EXPECT_EQ(ids, want);
  EXPECT_TRUE(Rec().Has(false, 60, "Test line 2"));
}

TEST_F(EngineTest, PlayThroughAlsaNullDevice) {
  WriteWav(Work("pl.tin"), 44100, 2, 40000);
  EXPECT_EQ(Run("-I |" + Work("pl.tin") + "| -PLAY"), 0);
  EXPECT_EQ(host_->lastResult, 97);
  EXPECT_TRUE(Rec().Has(false, 201, Work("pl.tin")));
  EXPECT_FALSE(Rec().Has(true, 4));
  EXPECT_EQ(CORE_GetOutputTime(), 0);
  EXPECT_EQ(CORE_GetWrittenTime(), 0);
}

TEST_F(EngineTest, HelpOfEncoder) {
  // The module's help reaches the host as a raw text, not standard output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run("-HELPENC |TestPcm|"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  bool shown = false;
  for (const Report &r : Rec().Reports())
    shown |= !r.error && r.id == 0 && r.text.find("Test compress module: f:<rate>") != std::string::npos;
  EXPECT_TRUE(shown);
  // An unknown module still returns 0 and is reported with 88.
  EXPECT_EQ(Run("-HELPENC |Nothing|"), 0);
  EXPECT_TRUE(Rec().Has(false, 88, "Nothing"));
}

// ------------------------------------------------------------------ panel and tag module

namespace {

// control must stay the first member: Self casts an FxControl pointer straight back to its
// FakeControl.
struct FakeControl {
  FxControl control;
  std::string text;
  std::vector<std::string> items;
  int32_t selection = -1;
  int32_t enabled = 1;
};

FakeControl *Self(FxControl *c) { return reinterpret_cast<FakeControl *>(c); }
// The lambdas are positional: set text (null as empty), clear items and selection, append an item
// returning its index, select, read the selection, enable.
const FxControlOps kOps = {
    [](FxControl *c, const char *t) { Self(c)->text = t ? t : ""; },
    [](FxControl *c) { Self(c)->items.clear(); Self(c)->selection = -1; },
    [](FxControl *c, const char *t) {
      Self(c)->items.push_back(t);
      return static_cast<int32_t>(Self(c)->items.size() - 1);
    },
    [](FxControl *c, int32_t i) { Self(c)->selection = i; },
    [](FxControl *c) { return Self(c)->selection; },
    [](FxControl *c, int32_t e) { Self(c)->enabled = e; }};

// The nine fake controls fill EncoderControls in slot order, so c[1] is list1 and c[3] is list2.
struct FakePanel {
  FakeControl c[9];
  EncoderControls controls;
  FakePanel() {
    // Every control shares the same operations table; its second field stays null.
    for (auto &f : c) f.control = {&kOps, nullptr};
    FxControl **slots[] = {&controls.label1, &controls.list1, &controls.label2, &controls.list2, &controls.label3,
                           &controls.list3,  &controls.label4, &controls.list4, &controls.extra};
    for (int i = 0; i < 9; ++i) *slots[i] = &c[i].control;
  }
};

}  // namespace

TEST_F(EngineTest, SettingsPanelCalls) {
  FakePanel panel;
  char text[FX_PARAM_STRING_BUFFER] = "x";
  // Before any panel module is loaded, init returns 0 and the parameter text is emptied.
  EXPECT_EQ(GuiInitInterface(&panel.controls), 0);  // no panel module yet
  GetEncParamString_GUI(text, &panel.controls);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(LoadPlugIn_GUI("TestPcm", 0), 1);
  EXPECT_EQ(GuiInitInterface(&panel.controls), 1);
  EXPECT_EQ(panel.c[0].text, "Frequency");
  EXPECT_EQ(panel.c[1].items, (std::vector<std::string>{"8000", "22050", "44100"}));
  GetEncParamString_GUI(text, &panel.controls);
  EXPECT_STREQ(text, "f:44100 b:16 c:2");
  // 22050 is item 1 of the frequency list; b:8 and c:1 select item 0 in lists 2 and 3.
  SetEncParamString_GUI("f:22050 b:8 c:1", &panel.controls);
  EXPECT_EQ(panel.c[1].selection, 1);
  EXPECT_EQ(panel.c[3].selection, 0);
  EXPECT_EQ(panel.c[5].selection, 0);
  char desc[256] = "";
  GetShortDesc_GUI("f:8000 b:8 c:1", desc);
  EXPECT_STREQ(desc, "TEST: 8000Hz, 8bit, mono");
  EXPECT_EQ(SendGUINotification_Module(&panel.controls, 3), 103);
  EXPECT_EQ(ShowGUIAdvancedSettings(), 7);
  // Loading with mode 2 returns 0, after which the advanced settings return 0 as well.
  EXPECT_EQ(LoadPlugIn_GUI("TestPcm", 2), 0);
  EXPECT_EQ(ShowGUIAdvancedSettings(), 0);
  EXPECT_EQ(LoadPlugIn_GUI("TestPcm", 1), 1);
  EXPECT_EQ(UnloadCurrentPlugIn_GUI(), 1);
  // The second unload finds nothing loaded and returns 0.
  EXPECT_EQ(UnloadCurrentPlugIn_GUI(), 0);
}

TEST_F(EngineTest, TagModuleIsLoadedAndReleased) {
  ASSERT_NE(host_->tagModule, nullptr);
  // The tag module is given the engine's own AssignString.
  EXPECT_EQ(host_->tagModule->AssignString, &AssignString);
  EXPECT_NE(host_->tagModule->GetFileExtension, nullptr);
  // The disc id goes through the tag module; after DeInitCorvex_DLL releases it, the same call
  // gives 0.
  EXPECT_EQ(_cx_GetDiscID(3), 0x12340003u);
  DeInitCorvex_DLL();
  EXPECT_EQ(host_->tagModule, nullptr);
  EXPECT_EQ(_cx_GetDiscID(3), 0u);
}

class EngineStartTest : public EngineTest {
 protected:
  // Leaves InitCorvex_DLL to the test, so it can first change the folder.
  bool StartEngine() override { return false; }
};

TEST_F(EngineStartTest, InitFailsWithoutTagModuleOrModules) {
  // Without the tag module, init fails with 101 naming its path, and no module scan happens.
  fs::remove(dir_ + "plugins/tagora.so");
  EXPECT_EQ(InitCorvex_DLL(), 0);
  EXPECT_TRUE(Rec().Has(true, 101, dir_ + "plugins/tagora.so"));
  EXPECT_TRUE(fx::engine::OwnInputModules().Empty());  // no scan without the tag module
  // A library without the tag module's export gives 102 instead.
  Link("TestPcm.so", "plugins/tagora.so");      // a library without the export
  Rec().Clear();
  EXPECT_EQ(InitCorvex_DLL(), 0);
  EXPECT_TRUE(Rec().Has(true, 102));
  fs::remove(dir_ + "plugins/tagora.so");
  Link("tagora.so", "plugins/tagora.so");
  // With the tag module back but no own input module, init still returns 0, yet the compress scan
  // runs and refuses TestOld with message 10.
  fs::remove(dir_ + "plugins/in/TestIn.so");
  Rec().Clear();
  EXPECT_EQ(InitCorvex_DLL(), 0);  // no own input module
  EXPECT_FALSE(Rec().Has(true, 102));
  EXPECT_TRUE(Rec().Has(false, 10, dir_ + "plugins/out/TestOld.so"));  // refused in the scan
  EXPECT_FALSE(fx::engine::CompressModules().Empty());
}

// ------------------------------------------------------------------ crash during a scan

TEST_F(EngineTest, CrashingPlugInIsExcludedAndHostRestartedSilently) {
  Link("in_crash.so", "winamp/plugins/in_crashy.so");
  std::string marker = dir_ + "restarted";
  setenv("FX_TEST_RESTART_MARKER", marker.c_str(), 1);
  // The scan host gets the program folder and the Winamp folder; its standard error goes to a file
  // so the crash text can be checked.
  std::string cmd = std::string(FX_SCAN_HOST) + " " + dir_ + " " + dir_ + "winamp 2>" + dir_ + "stderr.txt";
  int status = std::system(cmd.c_str());
  unsetenv("FX_TEST_RESTART_MARKER");
  EXPECT_TRUE(WIFEXITED(status));
  // The host exits with 128 plus the signal number instead of being killed by it.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
  // The exclusion file sits in the program folder, named after the host binary's base name plus
  // ".exclusion".
  std::string exclusion = dir_ + std::string(FX_SCAN_HOST).substr(std::string(FX_SCAN_HOST).rfind('/') + 1) + ".exclusion";
  EXPECT_EQ(ReadText(exclusion), dir_ + "winamp/plugins/in_crashy.so\n");
  EXPECT_NE(ReadText(dir_ + "stderr.txt").find("Critical Error"), std::string::npos);
  // The restarted host writes the marker; this waits up to about 10 s for it.
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadText(marker), "restarted -silent\n");
  // The next scan skips the excluded module.
  status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
