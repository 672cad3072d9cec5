// The console program's demux and create commands: help, usage errors,
// failures on standard error with a non-zero status, and real runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>

#include "ferrox/test/ac3_frames.h"
#include "ferrox/test/files.h"

#include "ferrox/workbench/demux.h"
#include "ferrox/workbench/drc.h"
#include "wbcreate_util.h"

using namespace fx::workbench;
using namespace fx::workbench::test;
using fx::test::RunOnTerminal;

namespace {

// args is raw shell text, so callers must Quote every path; out and err are filled only when
// given.
int Workbench(const std::string &args, std::string *out = nullptr, std::string *err = nullptr) {
  return RunShell(Quote(WorkbenchProgram()) + " " + args, out, err);
}

// Each command's --help exits 0, prints its usage on standard output and leaves standard error
// empty. The top-level --help must name both commands.
TEST(WorkbenchCli, HelpPerCommand) {
  for (const char *cmd : {"demux", "create"}) {
    std::string out, err;
    EXPECT_EQ(Workbench(std::string(cmd) + " --help", &out, &err), 0) << cmd;
    EXPECT_NE(out.find(std::string("usage: ferrox-workbench ") + cmd), std::string::npos) << out;
    EXPECT_TRUE(err.empty()) << err;
  }
  std::string out;
  EXPECT_EQ(Workbench("--help", &out), 0);
  EXPECT_NE(out.find("demux"), std::string::npos);
  EXPECT_NE(out.find("create"), std::string::npos);
}

TEST(WorkbenchCli, UsageErrorsAndFailures) {
  const std::string dir = TempFolder("cli_errors");
  // A 0.2 s stereo stream without LFE, so asking for the C channel fails at run time with status 1
  // rather than as a usage error.
  fx::ac3::test::WriteFile(dir + "/st.ac3", MakeAc3(2, 0, 48000, 192, 0.2));
  // A 0.1 s mono WAV (4800 samples at 48 kHz), so the ":right" suffix on it fails with "is mono".
  WriteWav16(dir + "/m.wav", 48000, 1, Tone(440, 48000, 4800, 5000));
  struct Case {
    std::string args;
    int status;
    std::string message;  // part of standard error
  };
  // Status 2 marks errors in the arguments themselves; status 1 marks failures found while
  // running, such as a missing file, an absent channel or an unreadable WAV.
  const std::vector<Case> cases = {
      {"demux", 2, "no source given"},
      {"demux " + Quote(dir + "/st.ac3"), 2, "no output folder"},
      {"demux " + Quote(dir + "/st.ac3") + " -o " + Quote(dir + "/o") + " --channels L,X", 2, "unknown channel"},
      {"demux " + Quote(dir + "/st.ac3") + " -o " + Quote(dir + "/o") + " --channels C", 1, "has no center channel"},
      {"demux " + Quote(dir + "/st.ac3") + " -o " + Quote(dir + "/o") + " --prefix 'a:b'", 2, "prefix"},
      {"demux " + Quote(dir + "/st.ac3") + " -o " + Quote(dir + "/o") + " --drc loud", 2, "unknown --drc mode 'loud'"},
      {"demux " + Quote(dir + "/st.ac3") + " -o " + Quote(dir + "/o") + " --drc", 2, "missing mode after --drc"},
      {"analyze --drc loud " + Quote(dir + "/st.ac3"), 2, "unknown --drc mode 'loud'"},
      {"analyze " + Quote(dir + "/st.ac3") + " --drc", 2, "missing mode after --drc"},
      {"demux " + Quote(dir + "/missing.ac3") + " -o " + Quote(dir + "/o"), 1, "not correct AC3 file"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode stereo --L " + Quote(dir + "/m.wav"), 2, "needs a source for --R"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode 5.1", 2, "unknown mode"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode stereo --bitrate 96 --L " + Quote(dir + "/m.wav") +
           " --R " + Quote(dir + "/m.wav"), 2, "outside the bounds"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --bitrate 192.5 --L " + Quote(dir + "/m.wav"), 2,
       "bit rate 192.5 is not one of the AC-3 rates"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --rate 22050 --L " + Quote(dir + "/m.wav"), 2,
       "sample rate must be"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --L " + Quote(dir + "/m.wav") + " --R " +
           Quote(dir + "/m.wav"), 2, "--R is not a channel of mode mono"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --L " + Quote(dir + "/m.wav:right"), 1, "is mono"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --L " + Quote(dir + "/none.wav"), 1,
       "create: \n Can't open " + dir + "/none.wav file for reading! \n\n"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --lfe --L " + Quote(dir + "/m.wav"), 2, "--lfe needs"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --preamp 1,2,3 --L " + Quote(dir + "/m.wav"), 2, "--preamp"},
      {"create -o " + Quote(dir + "/x.ac3") + " --mode mono --silence 1 --L " + Quote(dir + "/m.wav"), 2, "--silence"},
  };
  // Every failing case must leave standard output empty and must include its message on standard
  // error.
  for (const Case &c : cases) {
    std::string out, err;
    EXPECT_EQ(Workbench(c.args, &out, &err), c.status) << c.args << "\n" << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << "\n" << err;
    EXPECT_TRUE(out.empty()) << c.args;
  }
  // After all cases the folder holds only the two inputs. No output folder "o" and no x.ac3 were
  // left by any failed run.
  EXPECT_EQ(ListFiles(dir), (std::vector<std::string>{"m.wav", "st.ac3"}));
}

// A write that fails (here a small file-size limit, as a full disk)
// names the output file and the system's cause, and leaves no file.
TEST(WorkbenchCli, AFailedWriteNamesTheFileAndTheCause) {
  const std::string dir = TempFolder("cli_full");
  // A one-second 3/2+LFE stream at 448 kbps, large enough that the first demux output goes past
  // the file-size limit.
  fx::ac3::test::WriteFile(dir + "/film.ac3", MakeAc3(7, 1, 48000, 448, 1.0));
  WriteWav16(dir + "/m.wav", 48000, 1, Tone(440, 48000, 96000, 5000));
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"demux " + Quote(dir + "/film.ac3") + " -o " + Quote(dir + "/out") + " --channels L",
       "Can't write " + dir + "/out/film/channel[left].wav: File too large"},
      {"create -o " + Quote(dir + "/new.ac3") + " --mode mono --bitrate 192 --L " + Quote(dir + "/m.wav"),
       "Can't write " + dir + "/new.ac3: File too large"},
  };
  for (const Case &c : cases) {
    std::string out, err;
    // trap '' XFSZ ignores SIGXFSZ, so a write past the `ulimit -f 16` cap fails with "File too
    // large" instead of killing the process. exec makes the exit status the program's own, which
    // must be 1 with no "Internal error".
    EXPECT_EQ(RunShell("trap '' XFSZ; ulimit -f 16; exec " + Quote(WorkbenchProgram()) + " " + c.args, &out, &err), 1)
        << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << "\n" << err;
    EXPECT_EQ(err.find("Internal error"), std::string::npos) << err;
  }
  // The expected listing has no "out" entry, so even the output folder the failed demux created is
  // gone.
  EXPECT_EQ(ListFiles(dir), (std::vector<std::string>{"film.ac3", "m.wav"}));  // no file below out/ either
}

// Ctrl+C, SIGTERM and SIGHUP stop demux and create, also with --force over
// older files: every older file stays as it was, no partial file is left,
// and the exit status is 128 + the signal.
TEST(WorkbenchCli, SignalsKeepTheOlderFilesAndLeaveNoPartialFile) {
  const std::string dir = TempFolder("cli_signals");
  // 600 copies of a one-second stereo stream make about ten minutes of audio, so the job is still
  // running when the signal arrives.
  const Bytes second = MakeAc3(2, 0, 48000, 192, 1.0);
  Bytes stream;
  for (int i = 0; i < 600; ++i) stream.insert(stream.end(), second.begin(), second.end());
  fx::ac3::test::WriteFile(dir + "/long.ac3", stream);
  WriteWav16(dir + "/m.wav", 48000, 1, Tone(440, 48000, 4800, 5000));
  // out ends in '/', so older file names are appended to it directly.
  const std::string out = dir + "/out/", err = dir + "/err.txt";
  struct Job {
    std::vector<std::string> args;
    std::vector<std::string> older;
  };
  // With --prefix c, demux writes c[left].wav and c[right].wav, the same names as the older files,
  // and --force lets it replace them. Create's output x.ac3 likewise already exists.
  const Job jobs[] = {
      {{WorkbenchProgram(), "demux", dir + "/long.ac3", "-o", out, "--prefix", "c", "--force"},
       {"c[left].wav", "c[right].wav"}},
      {{WorkbenchProgram(), "create", "-o", out + "x.ac3", "--mode", "mono", "--L", dir + "/m.wav", "--silence",
        "0,9999", "--force"},
       {"x.ac3"}},
  };
  for (const Job &job : jobs) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(job.args[1] + " " + std::to_string(sig));
      // Each signal starts from a fresh output folder that holds only the three-byte older files.
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      for (const std::string &name : job.older) fx::ac3::test::WriteFile(out + name, Bytes{'o', 'l', 'd'});
      // The snapshot records names and contents, so both a changed older file and a leftover extra
      // file make the final comparison fail.
      const auto was = fx::test::FolderSnapshot(out);
      fx::test::BackgroundProgram run(job.args, err);
      // Count names only: reading the growing partial files on every poll
      // would take longer than the whole demux on a fast machine.
      const auto entries = [&] {
        std::error_code ec;
        const auto it = std::filesystem::directory_iterator(out, ec);
        return ec ? size_t{0} : size_t(std::distance(it, std::filesystem::directory_iterator()));
      };
      // An entry count above the snapshot's means the job has started writing under a name other
      // than the older files. The signal then lands in the middle of a write.
      ASSERT_TRUE(fx::test::WaitUntil([&] { return entries() > was.size(); }));
      run.Signal(sig);
      // The exit status must be 128 plus the signal number. For example, SIGINT (2) gives 130 and
      // SIGTERM (15) gives 143.
      EXPECT_EQ(run.Wait(), 128 + sig);
      EXPECT_NE(fx::test::ReadText(err).find("interrupted; nothing"), std::string::npos) << fx::test::ReadText(err);
      // The folder must match the snapshot exactly: the older contents stay and the partial file
      // is removed.
      EXPECT_EQ(fx::test::FolderSnapshot(out), was);
    }
  }
}

// A FIFO at an output name is looked at, never opened (without a reader that
// would block): both commands refuse it at once, with or without --force,
// and leave it as it was.
TEST(WorkbenchCli, AFifoAtTheOutputNameIsRefusedWithoutBlocking) {
  const std::string dir = TempFolder("cli_fifo");
  fx::ac3::test::WriteFile(dir + "/st.ac3", MakeAc3(2, 0, 48000, 192, 0.2));
  WriteWav16(dir + "/m.wav", 48000, 1, Tone(440, 48000, 4800, 5000));
  // The FIFO sits at c[right].wav, which is demux's second output with prefix c and also the path
  // given to create with -o.
  const std::string fifo = dir + "/out/c[right].wav", err = dir + "/err.txt";
  std::filesystem::create_directories(dir + "/out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> demux = {WorkbenchProgram(), "demux", dir + "/st.ac3", "-o", dir + "/out",
                                          "--prefix", "c"};
  const std::vector<std::string> create = {WorkbenchProgram(), "create", "-o", fifo, "--mode", "mono",
                                           "--L", dir + "/m.wav"};
  // Both commands run with and without --force, four runs in all, each against the same untouched
  // FIFO.
  for (const auto &base : {demux, create}) {
    for (const bool force : {false, true}) {
      std::vector<std::string> args = base;
      if (force) args.push_back("--force");
      SCOPED_TRACE(args[1] + (force ? " --force" : ""));
      fx::test::BackgroundProgram run(args, err);
      // The run must end with status 1 within the wait given here.
      EXPECT_EQ(run.Wait(20), 1);
      EXPECT_NE(fx::test::ReadText(err).find(fifo + " is a FIFO or a device, not a regular file"), std::string::npos)
          << fx::test::ReadText(err);
      // The FIFO is the only entry afterwards, so demux wrote not even c[left].wav before refusing
      // c[right].wav.
      EXPECT_EQ(fx::test::FolderSnapshot(dir + "/out"), (std::map<std::string, std::string>{{"c[right].wav", "<fifo>"}}));
    }
  }
}

TEST(WorkbenchCli, DemuxThenCreateFromTheDemuxRun) {
  const std::string dir = TempFolder("cli_run");
  fx::ac3::test::WriteFile(dir + "/film.ac3", MakeAc3(7, 1, 48000, 448, 0.5));
  std::string out, err;
  // Relative output folder, default prefix film/channel.
  ASSERT_EQ(RunShell("cd " + Quote(dir) + " && " + Quote(WorkbenchProgram()) +
                         " demux film.ac3 -o out --channels L,R,C,Ls,Rs,LFE",
                     &out, &err),
            0)
      << err;
  // Standard output lists each written file with its full path, even though -o was given as the
  // relative "out".
  EXPECT_NE(out.find(dir + "/out/film/channel[left].wav\n"), std::string::npos) << out;
  EXPECT_NE(err.find("Total frames: "), std::string::npos) << err;
  EXPECT_EQ(ListFiles(dir + "/out").size(), 6u);

  // Existing outputs are kept unless --force.
  EXPECT_EQ(Workbench("demux " + Quote(dir + "/film.ac3") + " -o " + Quote(dir + "/out"), &out, &err), 1);
  EXPECT_NE(err.find("exists (use --force"), std::string::npos) << err;
  // With --force, rewriting just the LFE output over the existing file succeeds.
  EXPECT_EQ(Workbench("demux " + Quote(dir + "/film.ac3") + " -o " + Quote(dir + "/out") +
                          " --channels lfe --force", &out, &err), 0) << err;

  const std::string left = dir + "/out/film/channel[left].wav";
  // This create is built from the demux output written above, at 44100 Hz and 384 kbps. ffprobe
  // below checks that the stream carries those settings and the 5.1(side) layout.
  ASSERT_EQ(Workbench("create -o " + Quote(dir + "/re.ac3") + " --mode 3/2 --lfe --bitrate 384 --rate 44100 "
                      "--demuxed " + Quote(left) + " --preamp -3,0,1.5,0 --delay 10,20,0 --silence 0.5,0.25",
                      &out, &err),
            0)
      << err;
  // Create prints only the output path on standard output.
  EXPECT_EQ(out, dir + "/re.ac3\n");
  std::string probe;
  ASSERT_EQ(RunShell("ffprobe -v error -show_entries stream=channel_layout,sample_rate,bit_rate -of default=nw=1 " +
                         Quote(dir + "/re.ac3"), &probe), 0);
  EXPECT_EQ(probe, "sample_rate=44100\nchannel_layout=5.1(side)\nbit_rate=384000\n");

  // A stereo file's channels by suffix.
  WriteWav16(dir + "/st.wav", 48000, 2, Interleave({Tone(440, 48000, 9600, 6000), Tone(660, 48000, 9600, 6000)}));
  // The :right and :left suffixes pick one channel each from the stereo WAV, here swapped between
  // L and R.
  EXPECT_EQ(Workbench("create -o " + Quote(dir + "/st.ac3") + " --mode stereo --L " + Quote(dir + "/st.wav:right") +
                      " --R " + Quote(dir + "/st.wav:left"), &out, &err), 0) << err;
  // A second create to the existing st.ac3 without --force fails with status 1, even with a valid
  // :mix source.
  EXPECT_EQ(Workbench("create -o " + Quote(dir + "/st.ac3") + " --mode mono --L " + Quote(dir + "/st.wav:mix"),
                      &out, &err), 1);
  EXPECT_NE(err.find("exists (use --force"), std::string::npos) << err;
}

// --drc applies the stream's gain words: demux writes the decode of each mode
// (off: the audio as coded), analyze measures it and, with the words applied,
// leaves the analysis file (levels as coded) unwritten.
TEST(WorkbenchCli, DrcModesApplyTheStreamsGainWords) {
  const std::string dir = TempFolder("cli_drc");
  std::vector<int> rewritten;
  // Line mode cuts by 6 dB (dynrng 0xE0), heavy mode by 24 dB (compr 0xC0).
  const Bytes words = fx::test::InsertAc3GainWords(MakeAc3(2, 0, 48000, 192, 1.0), [](int) {
    fx::test::Ac3GainWords w;
    w.dynrng[0] = 0xE0;
    w.compr = 0xC0;
    return w;
  }, &rewritten);
  ASSERT_GT(rewritten.size(), 10u);
  const std::string src = dir + "/film.ac3";
  fx::ac3::test::WriteFile(src, words);
  std::vector<std::vector<int16_t>> written;
  std::vector<std::string> tables;
  for (const char *mode : {"off", "line", "heavy"}) {
    SCOPED_TRACE(mode);
    std::string out, err;
    ASSERT_EQ(Workbench("demux " + Quote(src) + " -o " + Quote(dir) + " --prefix " + mode + " --channels L --drc " +
                        mode, &out, &err), 0) << err;
    // The expected samples come from decoding the same stream with the mode's DRC control and
    // converting each sample with DemuxSampleToPcm16, the same conversion demux uses.
    const auto core = fx::ac3::test::DecodeCore(words, 2047, DrcControl(*DrcModeFromName(mode)));
    std::vector<int16_t> expected;
    for (float x : core.slots[0]) expected.push_back(DemuxSampleToPcm16(x));
    written.push_back(ReadWav16(dir + "/" + mode + "[left].wav"));
    EXPECT_EQ(written.back(), expected);
    ASSERT_EQ(Workbench("analyze --drc " + std::string(mode) + " " + Quote(src), &out, &err), 0) << err;
    tables.push_back(out);
    // The analysis file exists only after the "off" run and is removed after each run, so every
    // mode's check starts from no file.
    EXPECT_EQ(std::filesystem::exists(src + ".stat"), std::string(mode) == "off");
    std::filesystem::remove(src + ".stat");
  }
  // Each mode's WAV and table must differ from the previous mode's, so --drc really changes the
  // decode and the measurement.
  EXPECT_NE(written[1], written[0]);
  EXPECT_NE(written[2], written[1]);
  EXPECT_NE(tables[1], tables[0]);
  EXPECT_NE(tables[2], tables[1]);
}

// Demux outputs past 4 GiB (the limit lowered for the test) are RF64: sox
// and ffprobe read every sample, and create takes them back.
TEST(WorkbenchCli, DemuxOutputsPastTheLimitAreRf64) {
  const std::string dir = TempFolder("cli_rf64");
  fx::ac3::test::WriteFile(dir + "/film.ac3", MakeAc3(2, 0, 48000, 192, 0.5));
  std::string out, err;
  // The environment variable lowers the RF64 threshold to 10000 bytes. A 0.5 s mono output is
  // about 24000 16-bit samples, or 48000 bytes, which is well past it.
  ASSERT_EQ(RunShell("FERROX_TEST_RF64_LIMIT=10000 " + Quote(WorkbenchProgram()) + " demux " +
                         Quote(dir + "/film.ac3") + " -o " + Quote(dir) + " --prefix f --channels L,R",
                     &out, &err),
            0)
      << err;
  const std::string left = dir + "/f[left].wav";
  const Bytes file = fx::ac3::test::ReadFile(left);
  ASSERT_GT(file.size(), 82u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RF64");
  // The sample count is the file size minus 82 header bytes, divided by 2 bytes per sample. For
  // example, 48082 bytes give 24000 samples, and ffprobe and sox must report that same count.
  const size_t samples = (file.size() - 82) / 2;
  std::string probe;
  ASSERT_EQ(RunShell("ffprobe -v error -show_entries stream=codec_name,duration_ts -of default=nw=1 " + Quote(left),
                     &probe),
            0);
  EXPECT_EQ(probe, "codec_name=pcm_s16le\nduration_ts=" + std::to_string(samples) + "\n");
  ASSERT_EQ(RunShell("sox --i -s " + Quote(left), &probe), 0);
  EXPECT_EQ(probe, std::to_string(samples) + "\n");
  // Create must accept the RF64 files as sources.
  EXPECT_EQ(Workbench("create -o " + Quote(dir + "/re.ac3") + " --mode stereo --L " + Quote(left) + " --R " +
                          Quote(dir + "/f[right].wav"),
                      &out, &err),
            0)
      << err;
}

TEST(WorkbenchCli, ProgressOnATerminalOnly) {
  const std::string dir = TempFolder("cli_tty");
  fx::ac3::test::WriteFile(dir + "/film.ac3", MakeAc3(2, 0, 48000, 192, 1.0));
  int status = 0;
  std::string shown = RunOnTerminal({WorkbenchProgram(), "demux", dir + "/film.ac3", "-o", dir + "/out"}, "", &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("demux: 100%"), std::string::npos) << shown;
  // This create reads the WAVs the demux run just above wrote, so the two runs must stay in this
  // order.
  shown = RunOnTerminal({WorkbenchProgram(), "create", "-o", dir + "/re.ac3", "--mode", "stereo", "--L",
                         dir + "/out/film/channel[left].wav", "--R", dir + "/out/film/channel[right].wav"},
                        "", &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("create: 100%"), std::string::npos) << shown;
  // Not a terminal: no progress at all.
  std::string err;
  // The run writes to out2 because out already holds the first run's outputs, and without --force
  // that would end in the "exists" error.
  ASSERT_EQ(Workbench("demux " + Quote(dir + "/film.ac3") + " -o " + Quote(dir + "/out2"), nullptr, &err), 0);
  // With standard error not a terminal, no percentage appears there at all.
  EXPECT_EQ(err.find('%'), std::string::npos) << err;
}

}  // namespace
