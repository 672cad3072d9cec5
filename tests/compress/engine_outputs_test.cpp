// FLAC and Ogg Opus files made by the console host from an AC-3 stream, as a
// user makes them: `corvex -I x.ac3 -O x.flac -SETID ...` (the module found by
// the extension), checked against the WAV the same host writes, by the
// format's own tools (flac, metaflac, opusinfo) and by ffprobe; and the tags
// of a file another encoder wrote, merged by `-SETID safe`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ferrox/test/compress_cases.h"
#include "ferrox/test/compress_module.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

using namespace fx::test;
namespace fs = std::filesystem;

namespace {

// Runs the console host with one string command; output and errors.
std::string Corvex(const std::string &command, int *status) {
  // In a sanitizer build the child reports errors, not the leaks of other
  // modules (their tests' business).
  const char *asan = std::getenv("ASAN_OPTIONS");
  const std::string env =
      "ASAN_OPTIONS=" + ShellQuote((asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0");
  return RunProgram(env + " " + ShellQuote(std::string(FX_BIN_DIR) + "corvex") + " --string " +
                        ShellQuote(command) + " 2>&1",
                    status);
}

std::string Pcm16(const std::string &path) {
  return RunProgram("ffmpeg -v error -i " + ShellQuote(path) + " -f s16le -");
}

class EngineOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(std::string(FX_BIN_DIR) + "corvex")) return;
    // 3 s of the test signal, made AC-3 by ffmpeg, and the WAV the host
    // decodes it to: the reference of every output.
    folder_ = new TempFolder("engine-outputs");
    const std::string &dir = folder_->Path();
    ASSERT_TRUE(WriteSignalWav(dir + "signal.wav", MakePcmFormat(48000, 2, 16), 3.0));
    int status = -1;
    const std::string out = RunProgram("ffmpeg -v error -y -i " + ShellQuote(dir + "signal.wav") +
                                           " -c:a ac3 -b:a 448k " + ShellQuote(dir + "x.ac3") + " 2>&1",
                                       &status);
    ASSERT_EQ(status, 0) << out;
    const std::string log = Corvex("-i |" + dir + "x.ac3| -o |" + dir + "ref.wav| -enc |Wavry| -encparam |f:48000 b:16 c:2|",
                                   &status);
    ASSERT_EQ(status, 0) << log;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (folder_ == nullptr) GTEST_SKIP() << "no console host in " << FX_BIN_DIR;
  }
  static std::string Dir() { return folder_->Path(); }

  static TempFolder *folder_;
};

TempFolder *EngineOutputs::folder_ = nullptr;

struct OutputCase {
  const char *name;       // output file
  const char *encparam;
  const char *check;      // the format's own test command, before the file name
  const char *tag_reader; // lists the Vorbis comments, before the file name
  bool lossless;          // decodes to the WAV's samples
};

void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class EngineOutput : public EngineOutputs, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(EngineOutput, ConvertsAndTagsByTheExtension) {
  const OutputCase &c = GetParam();
  const std::string out = Dir() + c.name;
  int status = -1;
  const std::string log =
      Corvex("-i |" + Dir() + "x.ac3| -o |" + out + "| -encparam |" + c.encparam +
                 "| -SETID |id: TITL=\"T\xc3\xaftle\" AUTH=Artist ALBM=Album YEAR=2009 GENR=Rock COMT=Words TRCK=7|",
             &status);
  ASSERT_EQ(status, 0) << log;
  EXPECT_NE(log.find("Writing ID tags : Done"), std::string::npos) << log;
  for (const std::string &name : Listing(Dir())) EXPECT_EQ(name.find(".part"), std::string::npos) << name;

  const std::string test = RunProgram(std::string(c.check) + " " + ShellQuote(out) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << test;
  const std::string probe = Ffprobe("-show_entries format_tags:stream_tags -of default=nw=1", out);
  const std::string comments = RunProgram(std::string(c.tag_reader) + " " + ShellQuote(out));
  for (const char *tag : {"TITLE=T\xc3\xaftle", "ARTIST=Artist", "ALBUM=Album", "YEAR=2009", "GENRE=Rock",
                          "COMMENT=Words", "TRACKNUMBER=7"}) {
    EXPECT_NE(comments.find(tag), std::string::npos) << tag << "\n" << comments;
    EXPECT_NE(probe.find(std::string(tag).substr(std::string(tag).find('='))), std::string::npos) << probe;
  }

  const std::string reference = Pcm16(Dir() + "ref.wav");
  const std::string decoded = Pcm16(out);
  ASSERT_FALSE(reference.empty());
  if (c.lossless) {
    EXPECT_TRUE(decoded == reference);
  } else {
    // the pre-skip and end trim give the source's length within one 20 ms frame
    EXPECT_NEAR(double(decoded.size()) / 4, double(reference.size()) / 4, 960);
  }
}

const OutputCase kOutputCases[] = {
    {"x.flac", "l:5 b:16", "flac -t -s", "metaflac --export-tags-to=-", true},
    {"x.opus", "b:96 v:1", "opusinfo", "opusinfo", false},
};

INSTANTIATE_TEST_SUITE_P(Formats, EngineOutput, ::testing::ValuesIn(kOutputCases));

TEST_F(EngineOutputs, SafeSetKeepsOtherCommentsAndTheCover) {
  // A one-pixel PNG, attached as the front cover by the formats' own encoders.
  const std::string png = Dir() + "cover.png";
  const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00,
      0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01,
      0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  ASSERT_TRUE(WriteFile(png, kPng, sizeof kPng));
  const std::string wav = Dir() + "signal.wav";
  const std::string picture = "3|image/png|cover|1x1x24|" + png;
  struct {
    std::string file, make, covers;
  } cases[] = {
      {"peer.flac", "flac -s -f -T REPLAYGAIN_TRACK_GAIN=-2.5 -T TITLE=Old --picture=" + ShellQuote(picture) +
                        " -o " + ShellQuote(Dir() + "peer.flac") + " " + ShellQuote(wav),
       "metaflac --list --block-type=PICTURE"},
      {"peer.opus", "opusenc --quiet --comment REPLAYGAIN_TRACK_GAIN=-2.5 --title Old --picture " +
                        ShellQuote(picture) + " " + ShellQuote(wav) + " " + ShellQuote(Dir() + "peer.opus"),
       "opusinfo"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    int status = -1;
    const std::string made = RunProgram(c.make + " 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string path = Dir() + c.file;
    const std::string pcm = Pcm16(path);
    const std::string log = Corvex("-i |" + path + "| -SETID |safe id: TITL=New AUTH=Someone|", &status);
    ASSERT_EQ(status, 0) << log;
    const std::string probe = Ffprobe("-show_entries format_tags:stream_tags -of default=nw=1", path);
    for (const char *tag : {"=New", "=Someone", "REPLAYGAIN_TRACK_GAIN=-2.5"})
      EXPECT_NE(probe.find(tag), std::string::npos) << tag << "\n" << probe;
    EXPECT_EQ(probe.find("=Old"), std::string::npos) << probe;
    const std::string covers = RunProgram(c.covers + " " + ShellQuote(path) + " 2>&1");
    EXPECT_NE(covers.find(c.file.ends_with(".flac") ? "MIME type: image/png" : "METADATA_BLOCK_PICTURE"),
              std::string::npos)
        << covers;
    EXPECT_TRUE(Pcm16(path) == pcm);
  }
}

TEST_F(EngineOutputs, ListedWithTheirHelp) {
  int status = -1;
  const std::string list = Corvex("-LISTENC", &status);
  EXPECT_EQ(status, 0) << list;
  for (const char *entry : {"Module name: Flanor", "FLAC lossless audio file (*.flac)", "Module name: Opalon",
                            "Ogg Opus file (*.opus)"})
    EXPECT_NE(list.find(entry), std::string::npos) << entry << "\n" << list;
  EXPECT_NE(Corvex("-HELPENC Flanor", &status).find("L - compression level"), std::string::npos);
  EXPECT_NE(Corvex("-HELPENC Opalon", &status).find("V - rate control"), std::string::npos);
}

}  // namespace
