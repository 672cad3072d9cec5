// The source layer on containers made with ffmpeg: the track list, the
// chosen track's packets, libavcodec decoding against ffmpeg's, the Dolby
// dialogue level, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/source.h"
#include "ferrox/test/files.h"
#include "ferrox/test/media.h"
#include "ferrox/test/process.h"

using namespace fx::source;
using fx::test::Bytes;
using fx::test::Ffmpeg;
using fx::test::ShellQuote;

namespace {

// Built on first call and kept for the whole run, so every test here writes into the same
// temporary folder.
const fx::test::TempFolder &Folder() {
  static const fx::test::TempFolder folder("source_test");
  return folder;
}

// The two-track file of each container, made once.
std::string TwoTracks(const std::string &ext) {
  // Caches the file path per extension, so each container is made by ffmpeg at most once per run
  // however many tests ask for it; callers assert the path is not empty.
  static std::map<std::string, std::string> made;
  auto it = made.find(ext);
  if (it == made.end()) it = made.emplace(ext, fx::test::MakeTwoTrackFile(Folder().Path(), ext)).first;
  return it->second;
}

// Every packet of the chosen track, concatenated.
Bytes AllPackets(Container &c, int track, Status *end) {
  Bytes out;
  // A failed Select only records a test failure; reading still goes on. The loop stops at the
  // first status other than kOk, and that status (kEnd or kError) is left in *end for the caller
  // to check.
  EXPECT_TRUE(c.Select(track));
  Packet p;
  while ((*end = c.ReadPacket(&p)) == Status::kOk) out.insert(out.end(), p.data, p.data + p.size);
  return out;
}

// Both the plain transport stream and its m2ts form go through every container test.
const char *const kContainers[] = {"mkv", "mp4", "ts", "m2ts"};

// An aevalsrc source of eight tones in the 7.1 layout.
std::string Tones71(int rate, double seconds) {
  // Channel c gets a tone of 150 + 110·c Hz at 0.2 of full scale, so c = 0 is 150 Hz and c = 7 is
  // 920 Hz. The terms are joined by "|", which gives aevalsrc one expression per channel.
  std::string e = "aevalsrc=";
  for (int c = 0; c < 8; ++c) e += (c ? "|" : "") + std::string("0.2*sin(") + std::to_string(150 + 110 * c) + "*2*PI*t)";
  return e + ":s=" + std::to_string(rate) + ":c=7.1:d=" + std::to_string(seconds);
}

TEST(SourceContainer, ListsEveryAudioTrackAndDeliversItsPackets) {
  for (const char *ext : kContainers) {
    SCOPED_TRACE(ext);
    const std::string path = TwoTracks(ext);
    ASSERT_FALSE(path.empty());
    const Bytes head = fx::test::ReadFile(path);
    EXPECT_TRUE(Container::LooksLikeContainer(head.data(), head.size()));
    std::string error;
    auto c = Container::Open(path, &error);
    ASSERT_NE(c, nullptr) << error;
    const auto &t = c->Tracks();
    ASSERT_EQ(t.size(), 2u);
    // Only the Matroska file is expected to report track titles; the other containers must give an
    // empty title.
    const bool titles = std::string(ext) == "mkv";
    struct Expect {
      const char *codec, *name, *layout, *language, *title;
      int channels;
      int64_t bitRate;
    } expect[] = {{"eac3", "E-AC-3", "5.1(side)", "eng", "Main", 6, 384000},
                  {"ac3", "AC-3", "stereo", "ger", "Kommentar", 2, 192000}};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const Expect &e = expect[i];
      EXPECT_EQ(t[i].number, i);
      EXPECT_EQ(t[i].codec, e.codec);
      EXPECT_EQ(t[i].codecName, e.name);
      EXPECT_EQ(t[i].layout, e.layout);
      EXPECT_EQ(t[i].channels, e.channels);
      EXPECT_EQ(t[i].positions.size(), static_cast<size_t>(e.channels));
      EXPECT_EQ(t[i].sampleRateHz, 48000);
      EXPECT_EQ(t[i].bitRate, e.bitRate);
      EXPECT_EQ(t[i].language, e.language);
      EXPECT_EQ(t[i].title, titles ? e.title : "");
      EXPECT_TRUE(t[i].decodable);
      EXPECT_EQ(t[i].IsAc3(), i == 1);
      // The container's length of the track is ffmpeg's decode within one frame.
      const fx::test::TrackDecode ref = fx::test::FfmpegDecode(path, i);
      ASSERT_GT(ref.Samples(), 0u);
      // The tolerance is one AC-3 frame: 1536 samples at 48000 Hz, which is 32 ms.
      EXPECT_NEAR(t[i].durationSec, static_cast<double>(ref.Samples()) / ref.rate, 1536.0 / 48000);
    }
    // The track choice, by number or language in any letter case.
    struct Choice {
      TrackChoice choice;
      int track;
      const char *error;
    } choices[] = {
        {{1, ""}, 1, ""},
        {{0, "GER"}, 1, ""},
        {{0, "eng"}, 0, ""},
        {{2, ""}, -1, "track 2 out of range: the file holds 2 audio tracks (0..1)"},
        {{0, "fre"}, -1, "no track in language fre: the file holds 2 audio tracks in eng, ger"},
    };
    // Each choice must return the expected index, or -1 together with the exact message; a
    // successful find leaves the message empty.
    for (const Choice &ch : choices) {
      std::string why;
      EXPECT_EQ(c->Find(ch.choice, &why), ch.track);
      EXPECT_EQ(why, ch.error);
    }
    // The packets are the elementary stream ffmpeg copies out of the track;
    // a second Select starts again from the beginning.
    const char *raw[] = {"eac3", "ac3"};
    // Every track is read twice. The second pass must match byte for byte, which shows that Select
    // starts again from the first packet and does not continue where the last read stopped.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(std::string("packets of track ") + std::to_string(i));
        const std::string copy = Folder() / (std::string(ext) + "." + raw[i]);
        ASSERT_TRUE(Ffmpeg("-i " + ShellQuote(path) + " -map 0:a:" + std::to_string(i) + " -c copy -f " + raw[i] +
                           " " + ShellQuote(copy)));
        Status end = Status::kOk;
        EXPECT_EQ(AllPackets(*c, i, &end), fx::test::ReadFile(copy));
        EXPECT_EQ(end, Status::kEnd) << c->Error();
      }
    // A seek lands on the packet that holds the time.
    ASSERT_TRUE(c->Select(0));
    // The first packet after the seek must start at or before 1.0 s and after 1.0 − 0.064 s, that
    // is, within two 1536-sample frames.
    ASSERT_TRUE(c->Seek(1.0));
    Packet p;
    ASSERT_EQ(c->ReadPacket(&p), Status::kOk);
    EXPECT_LE(p.seconds, 1.0);
    EXPECT_GT(p.seconds, 1.0 - 2 * 1536.0 / 48000);
  }
}

TEST(SourceContainer, PacketsCarryTheSamplesAnEditListCuts) {
  // ffmpeg's AC-3 encoder primes 256 samples; MP4's edit list cuts them.
  const std::string mp4 = Folder() / "primed.mp4";
  // Half a second of sine encoded to AC-3 in MP4, so the file carries an edit list.
  ASSERT_TRUE(Ffmpeg("-f lavfi -i 'sine=d=0.5:r=48000' -c:a ac3 " + ShellQuote(mp4)));
  std::string error;
  auto c = Container::Open(mp4, &error);
  ASSERT_NE(c, nullptr) << error;
  ASSERT_TRUE(c->Select(0));
  std::vector<int> skips;
  Packet p;
  while (c->ReadPacket(&p) == Status::kOk) skips.push_back(p.skipSamples);
  ASSERT_GT(skips.size(), 2u);
  // Only the first packet reports skipped samples (256); every later packet must report 0.
  EXPECT_EQ(skips[0], 256);
  EXPECT_EQ(std::count(skips.begin(), skips.end(), 0), static_cast<long>(skips.size()) - 1);
}

TEST(SourceContainer, RawAc3IsNotAContainerButRawEac3Is) {
  const std::string ac3 = Folder() / "raw.ac3", eac3 = Folder() / "raw.eac3";
  const std::string two = TwoTracks("mkv");
  ASSERT_TRUE(Ffmpeg("-i " + ShellQuote(two) + " -map 0:a:1 -c copy -f ac3 " + ShellQuote(ac3)));
  ASSERT_TRUE(Ffmpeg("-i " + ShellQuote(two) + " -map 0:a:0 -c copy -f eac3 " + ShellQuote(eac3)));
  const Bytes a = fx::test::ReadFile(ac3), e = fx::test::ReadFile(eac3);
  // Raw AC-3 is not detected as a container, while raw E-AC-3 is, and it is still not taken for a
  // program stream.
  EXPECT_FALSE(Container::LooksLikeContainer(a.data(), a.size()));
  EXPECT_TRUE(Container::LooksLikeContainer(e.data(), e.size()));
  EXPECT_FALSE(Container::IsProgramStream(e.data(), e.size()));
}

// The libavcodec decode of a track equals ffmpeg's, sample for sample: the
// E-AC-3 track (float planes handed through) and a FLAC 7.1 track (16-bit
// integers converted).
TEST(SourceDecoder, DecodesEveryTrackAsFfmpegDoes) {
  const std::string flac = Folder() / "flac71.mka";
  // A 0.5 s FLAC track at 44100 Hz with eight distinct tones, so a swapped channel would not
  // match.
  ASSERT_TRUE(Ffmpeg("-f lavfi -i '" + Tones71(44100, 0.5) + "' -c:a flac " + ShellQuote(flac)));
  struct Case {
    std::string path;
    int track;
    const char *layout;
  } cases[] = {{TwoTracks("mkv"), fx::test::kEac3Track, "5.1(side)"}, {flac, 0, "7.1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    auto container = Container::Open(c.path, &error);
    ASSERT_NE(container, nullptr) << error;
    ASSERT_TRUE(container->Select(c.track));
    auto decoder = Decoder::Open(*container, &error);
    ASSERT_NE(decoder, nullptr) << error;
    const fx::test::TrackDecode ref = fx::test::FfmpegDecode(c.path, c.track);
    ASSERT_EQ(ref.layout, c.layout);
    std::vector<std::vector<float>> ours(ref.channels.size());
    Frame f;
    int frames = 0;
    while (decoder->Next(&f) == Status::kOk) {
      ASSERT_EQ(f.layout->size(), ref.channels.size());
      // A frame's layout is reported as changed only on the first frame; the layout stays the same
      // after that.
      EXPECT_EQ(f.layoutChanged, frames++ == 0);
      for (size_t ch = 0; ch < ours.size(); ++ch) ours[ch].insert(ours[ch].end(), f.planes[ch], f.planes[ch] + f.samples);
    }
    EXPECT_EQ(decoder->BrokenPackets(), 0);
    for (size_t ch = 0; ch < ours.size(); ++ch) {
      ASSERT_EQ(ours[ch].size(), ref.channels[ch].size()) << ch;
      float worst = 0;
      for (size_t i = 0; i < ours[ch].size(); ++i) worst = std::max(worst, std::fabs(ours[ch][i] - ref.channels[ch][i]));
      // The largest absolute difference per channel must be exactly zero, not just small.
      EXPECT_EQ(worst, 0.0f) << "channel " << ch;
    }
  }
}

TEST(SourceDolbyHeader, ReadsTheLevelAndLengthOfAc3AndEac3Frames) {
  const std::string path = Folder() / "dialnorm.mkv";
  ASSERT_TRUE(Ffmpeg("-f lavfi -i 'sine=d=0.2:r=48000' -f lavfi -i 'sine=d=0.2:r=48000' -map 0 -map 1 "
                     "-c:a:0 ac3 -c:a:1 eac3 -ac:a:0 6 -dialnorm -27 " + ShellQuote(path)));
  std::string error;
  auto c = Container::Open(path, &error);
  ASSERT_NE(c, nullptr) << error;
  for (int track : {0, 1}) {
    ASSERT_TRUE(c->Select(track));
    Packet p;
    ASSERT_EQ(c->ReadPacket(&p), Status::kOk);
    const DolbyHeader h = ReadDolbyHeader(p.data, p.size);
    // ffmpeg was given -dialnorm -27, and both the AC-3 and the E-AC-3 track must read back 27.
    EXPECT_EQ(h.dialnorm, 27) << track;
    EXPECT_EQ(h.frameSamples, 1536) << track;
  }
  const uint8_t junk[16] = {0x0B, 0x78};
  // Sixteen bytes in which only the first two are set must give a dialnorm of 0.
  EXPECT_EQ(ReadDolbyHeader(junk, sizeof junk).dialnorm, 0);
}

TEST(SourceContainer, BadInputSaysWhy) {
  const std::string two = TwoTracks("mkv");
  const Bytes mkv = fx::test::ReadFile(two);
  ASSERT_FALSE(mkv.empty());
  auto write = [](const std::string &name, const Bytes &bytes) {
    const std::string path = Folder() / name;
    EXPECT_TRUE(fx::test::WriteFile(path, bytes));
    return path;
  };
  const std::string video = Folder() / "video.mkv";
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=d=0.2:s=32x32 -c:v ffv1 " + ShellQuote(video)));
  const std::string mp4 = TwoTracks("mp4");
  const Bytes mp4Bytes = fx::test::ReadFile(mp4);
  Bytes unknown = mkv;  // the AC-3 track's codec id renamed
  const char *id = "A_AC3";
  // The five-byte codec id is overwritten in place with another five bytes, so the file size and
  // every offset stay unchanged.
  auto at = std::search(unknown.begin(), unknown.end(), id, id + 5);
  ASSERT_NE(at, unknown.end());
  std::memcpy(&*at, "A_QQQ", 5);
  Bytes junk(100000);
  // Deterministic junk: byte i is (i·7919 >> 3) truncated to 8 bits. For example, i = 1 gives 989
  // >> 0 … 989, stored as 221.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>((i * 7919) >> 3);
  Bytes damaged = mkv;  // the Matroska header overwritten
  // Bytes 4 to 199 are set to 0xEE; the first four bytes stay as they were.
  std::fill(damaged.begin() + 4, damaged.begin() + 200, 0xEE);

  struct Case {
    std::string path;
    const char *openError;  // "" when it opens
    int track;
    const char *readError;  // what reading the track ends with ("" for a clean end)
  } cases[] = {
      {Folder() / "missing.mkv", "No such file or directory", 0, ""},
      {video, "no audio track (the container holds 1 other stream)", 0, ""},
      {write("junk.mkv", junk), "not a container that can be read (Invalid data found when processing input)", 0, ""},
      {write("damaged.mkv", damaged), "not a container that can be read (Invalid data found when processing input)", 0,
       ""},
      // MP4 keeps its index at the end: a cut file has none.
      {write("cut.mp4", Bytes(mp4Bytes.begin(), mp4Bytes.begin() + mp4Bytes.size() / 2)),
       "not a container that can be read (Invalid data found when processing input)", 0, ""},
      // Matroska declares the track's length: a cut file ends before it.
      {write("cut.mkv", Bytes(mkv.begin(), mkv.begin() + mkv.size() / 2)), "", 0, "truncated container: the track ends at"},
      {write("unknown.mkv", unknown), "", 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    auto container = Container::Open(c.path, &error);
    EXPECT_EQ(error, c.openError);
    // A failed open must have been expected to fail, so a test case with an empty openError never
    // takes this path.
    if (container == nullptr) {
      EXPECT_NE(std::string(c.openError), "");
      continue;
    }
    Status end = Status::kOk;
    AllPackets(*container, c.track, &end);
    // kError is expected exactly when the case names a read error; otherwise the track must end
    // with kEnd.
    EXPECT_EQ(end, *c.readError != '\0' ? Status::kError : Status::kEnd);
    // rfind(prefix, 0) == 0 checks that Error() starts with readError. An empty readError matches
    // any text, so only the cut Matroska file checks the message.
    EXPECT_EQ(container->Error().rfind(c.readError, 0), 0u) << container->Error();
  }
  // A track whose codec nobody decodes is listed, but no decoder opens.
  std::string error;
  auto c = Container::Open(Folder() / "unknown.mkv", &error);
  ASSERT_NE(c, nullptr);
  // The renamed track is still listed, with codec "none" and marked as not decodable.
  EXPECT_EQ(c->Tracks()[1].codec, "none");
  EXPECT_FALSE(c->Tracks()[1].decodable);
  ASSERT_TRUE(c->Select(1));
  EXPECT_EQ(Decoder::Open(*c, &error), nullptr);
  EXPECT_EQ(error, "unknown codec");
  // A transport stream declares no length: a cut one is a shorter stream.
  const Bytes ts = fx::test::ReadFile(TwoTracks("ts"));
  // Cutting the transport stream in half still opens, yields a non-empty run of packets and ends
  // with kEnd rather than kError.
  auto cutTs = Container::Open(write("cut.ts", Bytes(ts.begin(), ts.begin() + ts.size() / 2)), &error);
  ASSERT_NE(cutTs, nullptr) << error;
  Status end = Status::kOk;
  EXPECT_FALSE(AllPackets(*cutTs, 0, &end).empty());
  EXPECT_EQ(end, Status::kEnd);
}

TEST(SourceContainer, TrackChoiceText) {
  struct Case {
    const char *text;
    bool ok;
    int number;
    const char *language;
  } cases[] = {{"0", true, 0, ""},      {"12", true, 12, ""},        {"eng", true, 0, "eng"},
               {"pt-BR", true, 0, "pt-BR"}, {"", false, 0, ""},         {"-1", false, 0, ""},
               {"1e", false, 0, ""},    {"e n", false, 0, ""},       {"1234567890", false, 0, ""},
               {"abcdefghijklmnop", false, 0, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The choice starts as {7, "x"}, so a successful parse that left a field unset would show up
    // as a mismatch.
    TrackChoice choice{7, "x"};
    EXPECT_EQ(ParseTrackChoice(c.text, &choice), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(choice.number, c.number);
    EXPECT_EQ(choice.language, c.language);
    // Each accepted text must be written back exactly as given. Refused texts include the empty
    // string, a sign, mixed digits and letters, a space, ten digits and sixteen letters.
    EXPECT_EQ(TrackChoiceText(choice), c.text);
  }
}

}  // namespace
