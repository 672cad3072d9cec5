// The engine's tag tasks end to end through the console host `corvex`, run
// from a program folder of the test's own: the real engine, tag module and
// MP3 module, and the engine tests' WAV input module (which takes WAV data
// named *.mp3).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tagset.h"
#include "test_util.h"

namespace fs = std::filesystem;
using namespace fx::tagora;
using fx::tagora::test::Bytes;
using fx::tagora::test::Probe;

namespace {

// Most significant byte first. For example, 0x0000012C becomes the bytes 00 00 01 2C, the layout
// of ID3v2.3 frame sizes and of the decompressed-size prefix.
std::string BigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A 477-byte MP3: an ID3v2.3 tag whose comment frame is zlib-compressed
// (frame flag 0x0080, the decompressed size before the data), then two
// silent MPEG-1 layer III frames (32 kbit/s, 32 kHz, mono).
std::string CompressedFrameMp3() {
  // Builds one ID3v2.3 frame: a 4-byte id, a 4-byte big-endian payload size, two flag bytes, then
  // the payload. A compressed frame's size counts its 4-byte length prefix plus the zlib data.
  auto frame = [](const char *id, const std::string &body, bool compress) {
    std::string payload = body;
    if (compress) {
      // compressBound gives the worst-case output size. compress2 at level 9 sets size to the
      // bytes it really wrote, and the buffer is cut to that.
      uLongf size = compressBound(body.size());
      std::string packed(size, '\0');
      EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                          reinterpret_cast<const Bytef *>(body.data()), body.size(), 9),
                Z_OK);
      packed.resize(size);
      payload = BigEndian32(static_cast<uint32_t>(body.size())) + packed;
    }
    return std::string(id) + BigEndian32(static_cast<uint32_t>(payload.size())) +
           (compress ? std::string("\x00\x80", 2) : std::string(2, '\0')) + payload;
  };
  // Each body starts with text encoding byte 0. The comment body then has the language "eng" and
  // an empty description ended by a zero byte.
  const std::string frames =
      frame("TIT2", std::string(1, '\0') + "Packed song", false) +
      frame("COMM", std::string("\0eng\0", 5) + "A comment kept in a compressed frame", true);
  std::string audio;
  // Makes two 144-byte frames, each a 4-byte header and 140 zero bytes, giving 288 bytes of audio
  // that the compressed-frame test compares after the rewrite.
  for (int i = 0; i < 2; ++i) audio += std::string("\xff\xfb\x18\xc0", 4) + std::string(140, '\0');
  // 477 minus the 10-byte header and the 288 audio bytes leaves 179 bytes for the frames and their
  // padding.
  const size_t tagSize = 477 - 10 - audio.size();
  std::string tag = frames + std::string(tagSize - frames.size(), '\0');  // padding
  // "ID3", version 3.0 and no flags, then the size in seven-bit bytes: 179 is 1·128 + 51, so the
  // bytes are 0, 0, 1, 51.
  const std::string header = std::string("ID3\x03\x00\x00", 6) +
                             std::string{static_cast<char>(tagSize >> 21 & 0x7f),
                                         static_cast<char>(tagSize >> 14 & 0x7f),
                                         static_cast<char>(tagSize >> 7 & 0x7f),
                                         static_cast<char>(tagSize & 0x7f)};
  return header + tag + audio;
}

// status stays -1 unless Run fills it in.
struct RunResult {
  int status = -1;
  std::string out;  // standard output and standard error
};

class EngineTags : public ::testing::Test {
 protected:
  static fs::path Bin() { return FX_BIN_DIR; }

  void SetUp() override {
    // The WAV input module is taken from the engine tests' output, two folders above the binary
    // folder.
    const fs::path testIn = fs::path(FX_BIN_DIR).parent_path().parent_path() / "tests-bin" /
                            "engine-plugins" / "TestIn.so";
    // Each row pairs a built file with its place relative to the program folder, keeping the
    // plugins/ layout the host runs from.
    const fs::path parts[][2] = {
        {Bin() / "corvex", "corvex"},
        {Bin() / "libcorvex.so", "libcorvex.so"},
        {Bin() / "librondel.so", "librondel.so"},
        {Bin() / "plugins/tagora.so", "plugins/tagora.so"},
        {Bin() / "plugins/out/Loudex.so", "plugins/out/Loudex.so"},
        {Bin() / "plugins/out/lame/lame3100.so", "plugins/out/lame/lame3100.so"},
        {testIn, "plugins/in/TestIn.so"},
    };
    // Every part is checked before anything is copied, so a partial build skips the test instead
    // of running a host without its modules.
    for (const auto &part : parts)
      if (!fs::exists(part[0])) GTEST_SKIP() << "not built: " << part[0];
    ASSERT_FALSE(folder_.Path().empty());
    root_ = folder_.Path();
    for (const auto &part : parts) {
      fs::create_directories((root_ / part[1]).parent_path());
      fs::copy_file(part[0], root_ / part[1]);
    }
    fs::create_directories(root_ / "data");
    // Resets the tag set of the library linked into the test itself, which
    // ConversionCopiesThenSets fills directly.
    ClearTags();
  }

  // Runs one string command; status 0 when the task's result was 97.
  RunResult Corvex(const std::string &command) {
    RunResult r;
    // The shell first changes into the program folder, so ./corvex runs the copied host beside its
    // copied libraries. 2>&1 also puts error messages into out.
    r.out = fx::tagora::test::Run(
        "cd '" + root_.string() + "' && ./corvex --string '" + command + "' 2>&1", &r.status);
    return r;
  }

  fs::path Data(const std::string &name) const { return root_ / "data" / name; }

  // Writes one second of a 440 Hz stereo sine through ffmpeg, with codecArgs choosing the codec
  // and container. A failed command is reported, but the path is returned anyway.
  fs::path MakeAudio(const std::string &name, const std::string &codecArgs) {
    const fs::path path = Data(name);
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 2 " +
                            codecArgs + " '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }

  fx::test::TempFolder folder_{"tagora-engine"};
  fs::path root_;
};

TEST_F(EngineTags, SetShowAndSafeSetOnAnMp3) {
  // ffmpeg writes no ID3v2 tag and no Xing header, so any tag found afterwards comes from the
  // host.
  const fs::path mp3 = MakeAudio("a.mp3", "-c:a libmp3lame -id3v2_version 0 -write_xing 0");
  RunResult r = Corvex("-I |" + mp3.string() + "| -SETID |id: TITL=x AUTH=\"Some One\"|");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Update ID file : " + mp3.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Writing ID tags : Done"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Completed ;-)"), std::string::npos) << r.out;
  std::string probe = Probe(mp3);
  EXPECT_NE(probe.find("title=x"), std::string::npos) << probe;
  EXPECT_NE(probe.find("artist=Some One"), std::string::npos) << probe;
  const std::string bytes = Bytes(mp3);
  // The last 128 bytes are the ID3v1 block: "TAG" followed at once by the title x.
  EXPECT_EQ(bytes.substr(bytes.size() - 128, 4), "TAGx");

  r = Corvex("-I |" + mp3.string() + "| -SHOWID");
  EXPECT_EQ(r.status, 0) << r.out;
  const size_t v1 = r.out.find("ID tag information version 1.x");
  const size_t v2 = r.out.find("ID tag information version 2.x");
  ASSERT_NE(v1, std::string::npos) << r.out;
  ASSERT_NE(v2, std::string::npos) << r.out;
  // The version 1 section is printed first. The searches below start from each section's offset,
  // so each match comes from the right section.
  EXPECT_LT(v1, v2);
  EXPECT_NE(r.out.find("Input file : " + mp3.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Title : x", v1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Artist : Some One", v2), std::string::npos) << r.out;

  // "safe" merges into what the file holds.
  r = Corvex("-I |" + mp3.string() + "| -SETID |SAFE idv2: ALBM=z|");
  EXPECT_EQ(r.status, 0) << r.out;
  probe = Probe(mp3);
  EXPECT_NE(probe.find("title=x"), std::string::npos) << probe;
  EXPECT_NE(probe.find("album=z"), std::string::npos) << probe;

  // A tag string with an unknown code fails and writes nothing.
  const std::string before = Bytes(mp3);
  r = Corvex("-I |" + mp3.string() + "| -SETID |id: FOO=1|");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Error in ID tag string. Skipped..."), std::string::npos) << r.out;
  // The whole file is compared, so even a partial write would fail here.
  EXPECT_EQ(Bytes(mp3), before);
}

TEST_F(EngineTags, CompressedFrameIsShownAndKeptBySafeSet) {
  const fs::path mp3 = Data("packed.mp3");
  const std::string bytes = CompressedFrameMp3();
  // Checks the builder's arithmetic, because the 288-byte tail comparison below depends on this
  // exact layout.
  ASSERT_EQ(bytes.size(), 477u);
  std::ofstream(mp3, std::ios::binary) << bytes;

  RunResult r = Corvex("-I |" + mp3.string() + "| -SHOWID");
  EXPECT_EQ(r.status, 0) << r.out;
  const size_t v2 = r.out.find("ID tag information version 2.x");
  ASSERT_NE(v2, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Title : Packed song", v2), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("A comment kept in a compressed frame", v2), std::string::npos) << r.out;

  r = Corvex("-I |" + mp3.string() + "| -SETID |safe idv2: ALBM=Added|");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Writing ID tags : Done"), std::string::npos) << r.out;
  const std::string probe = Probe(mp3);
  EXPECT_NE(probe.find("title=Packed song"), std::string::npos) << probe;
  EXPECT_NE(probe.find("comment=A comment kept in a compressed frame"), std::string::npos) << probe;
  EXPECT_NE(probe.find("album=Added"), std::string::npos) << probe;
  const std::string after = Bytes(mp3);
  // The last 288 bytes are the two audio frames built by CompressedFrameMp3.
  EXPECT_EQ(after.substr(after.size() - 288), bytes.substr(bytes.size() - 288));  // audio as it was
}

TEST_F(EngineTags, UnsupportedKindIsSkippedWithResult97) {
  const fs::path other = Data("a.ac3");
  std::ofstream(other) << "not audio";
  const RunResult r = Corvex("-I |" + other.string() + "| -SETID |id: TITL=x|");
  // Status 0 stands for result 97: a kind that cannot hold tags is skipped, not failed, and the
  // file keeps its bytes.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Update ID file : " + other.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("WARNING: This file cannot contain ID tags"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Completed ;-)"), std::string::npos) << r.out;
  EXPECT_EQ(Bytes(other), "not audio");
}

TEST_F(EngineTags, ConversionCopiesThenSets) {
  // The engine tests' input module reads WAV data under the name *.mp3, a
  // kind that carries tags.
  const fs::path wav = MakeAudio("in.mp3", "-c:a pcm_s16le -f wav");
  // The source gets its tag from the in-process library before the host runs, with the same flags
  // the ID3v1-only tests pass.
  ASSERT_TRUE(ParseTagString("idv1: TITL=FromSource YEAR=1999", 0));
  ASSERT_EQ(UpdateToFile(wav.c_str(), 1, 0), 1);

  const fs::path out = Data("out.mp3");
  // -COPYID runs before -SETID, so the merged artist is added to the copied title and year instead
  // of replacing them.
  RunResult r = Corvex("-I |" + wav.string() + "| -O |" + out.string() +
                       "| -ENC |Loudex| -COPYID |1:2| -SETID |safe idv2: AUTH=Later|");
  EXPECT_EQ(r.status, 0) << r.out;
  const size_t copied = r.out.find("Copy ID info : Done");
  const size_t set = r.out.find("Writing ID tags : Done");
  ASSERT_NE(copied, std::string::npos) << r.out;
  ASSERT_NE(set, std::string::npos) << r.out;
  // The copy message must come before the write message in the output.
  EXPECT_LT(copied, set);
  const std::string probe = Probe(out);
  EXPECT_NE(probe.find("title=FromSource"), std::string::npos) << probe;
  EXPECT_NE(probe.find("date=1999"), std::string::npos) << probe;
  EXPECT_NE(probe.find("artist=Later"), std::string::npos) << probe;
  const std::string bytes = Bytes(out);
  EXPECT_EQ(bytes.substr(0, 3), "ID3");
  EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");  // destination 2.x only

  // A bad -COPYID argument skips the copy; the conversion still completes.
  const fs::path out2 = Data("out2.mp3");
  // 1:x is not a valid COPYID argument, so the copy is skipped while the encoding goes on.
  r = Corvex("-I |" + wav.string() + "| -O |" + out2.string() + "| -ENC |Loudex| -COPYID |1:x|");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Error in COPYID parameters. The ID tags are not copied"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Completed ;-)"), std::string::npos) << r.out;
  EXPECT_EQ(Probe(out2).find("FromSource"), std::string::npos);
}

// A CD track whose description the CD database cannot give: -SHOWID names
// the cause (here: no disc in the drive) instead of "no tag", and fails.
TEST_F(EngineTags, CdTrackFailureNamesTheCause) {
  const fs::path cda = Data("Track01.cda");
  std::string header(44, '\0');
  header[22] = 1;
  std::ofstream(cda, std::ios::binary) << header;
  const std::string device = Data("no-drive").string();
  // The drive device is a path inside the data folder that is never created.
  setenv("FERROX_CDROM_DEVICE", device.c_str(), 1);
  setenv("XDG_CACHE_HOME", Data("cache").c_str(), 1);
  const RunResult r = Corvex("-I |" + cda.string() + "| -SHOWID");
  // Only the device variable is unset afterwards; XDG_CACHE_HOME stays pointed at the data folder.
  unsetenv("FERROX_CDROM_DEVICE");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("CD database: no audio CD can be read in the drive " + device), std::string::npos) << r.out;
  // The cause replaces the generic no-tag message instead of being printed beside it.
  EXPECT_EQ(r.out.find("File does not contain ID tag information"), std::string::npos) << r.out;
}

}  // namespace
