// Real MP3, WAV, WMA, Ogg Vorbis, FLAC and Ogg Opus files, written by peer
// tools, tagged by the back-ends and checked by reading back and by an
// independent reader (ffprobe, or TagLib for WMA attribute types and for the
// pictures of FLAC and Opus files).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backends.h"
#include "tagset.h"
#include "test_util.h"

using namespace fx::tagora;
using fx::tagora::test::Bytes;
using fx::tagora::test::Probe;
using fx::tagora::test::Run;
namespace fs = std::filesystem;

namespace {

// Hashes and timestamps of every audio packet, as ffprobe reads them.
std::string PacketHashes(const fs::path &path) {
  // Gives one CSV row per packet of the first audio stream, with its timestamp, duration and MD5.
  // Two calls compare equal only if every packet kept its bytes and timing.
  return Run("ffprobe -v error -select_streams a:0 -show_packets -show_data_hash MD5 "
             "-show_entries packet=pts,duration,data_hash -of csv '" + path.string() + "'");
}

// Takes the MD5 of the first audio stream decoded to 16-bit PCM, so equal values mean the same
// sound even when tag data moved the audio within the file.
std::string DecodedPcm(const fs::path &path) {
  return Run("ffmpeg -v error -i '" + path.string() + "' -map 0:a:0 -f s16le - | md5sum");
}

std::string V2(int32_t field) { return GetTagText(field, 0).value_or("<none>"); }
std::string V1(int32_t field) { return GetTagText(field, 1).value_or("<none>"); }

// The tag set lives in the library, not in the fixture, so each test starts from ClearTags in a
// temporary folder of its own.
class TagFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    ClearTags();
  }

  // Writes one second of a 440 Hz stereo sine with ffmpeg. codecArgs picks the codec and
  // container, and an empty string lets the file name choose.
  fs::path Make(const std::string &name, const std::string &codecArgs) {
    const fs::path path = dir_ / name;
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 2 " +
                            codecArgs + " '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
  fs::path MakeMp3(const std::string &name) {
    // No ID3v2 tag and no Xing header are written, so the file is bare audio frames and its size
    // is the baseline for the 128-byte checks.
    return Make(name, "-c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0");
  }
  fs::path MakeOgg(const std::string &name, const std::string &comments) {
    // oggenc takes a WAV as input, so one is made first and removed afterwards, leaving only the
    // Ogg file for FileCount.
    const fs::path wav = Make(name + ".wav", "");
    const fs::path ogg = dir_ / name;
    const std::string cmd =
        "oggenc -Q " + comments + " -o '" + ogg.string() + "' '" + wav.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::remove(wav);
    return ogg;
  }
  fs::path MakeFlac(const std::string &name) { return Make(name, "-c:a flac"); }
  fs::path MakeOpus(const std::string &name) { return Make(name, "-c:a libopus -b:a 64k"); }
  // Counts every entry in the folder. Tests compare the count with the files they made, to find
  // temporary files left behind.
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fx::test::TempFolder folder_{"tagora-test"};
  fs::path dir_;
};

TEST_F(TagFiles, Id3v1AppendedOnceThenOverwrittenAndRemoved) {
  const fs::path path = MakeMp3("a.mp3");
  const auto size = fs::file_size(path);
  ASSERT_TRUE(ParseTagString("idv1: TITL=First AUTH=Band TRCK=5 GENR=Rock", 0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 0), 1);
  // The ID3v1 block adds exactly 128 bytes at the end.
  EXPECT_EQ(fs::file_size(path), size + 128);
  ASSERT_TRUE(ParseTagString("idv1: TITL=\"Second title\" YEAR=2002", 0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 0), 1);
  // The second write overwrites the block in place: the size stays size + 128 instead of growing
  // by another 128.
  EXPECT_EQ(fs::file_size(path), size + 128);

  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V1(kTitle), "Second title");
  EXPECT_EQ(V1(kYear), "2002");
  // A tag string that is not merged replaces the whole tag, so the first write's artist is gone.
  EXPECT_EQ(V1(kArtist), "<none>");
  const std::string tail = Bytes(path).substr(size);
  // The title field begins directly after "TAG".
  EXPECT_EQ(tail.substr(0, 15), "TAGSecond title");
  EXPECT_NE(Probe(path).find("title=Second title"), std::string::npos);

  // "idv1:" alone removes the tag.
  ASSERT_TRUE(ParseTagString("idv1:", 0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 0), 1);
  EXPECT_EQ(fs::file_size(path), size);
  // With the block gone the file has no tag, so the read returns 0.
  EXPECT_EQ(ReadFromFile(path.c_str()), 0);
}

// WAV tags are a LIST/INFO chunk inside the RIFF data, whatever the ID3
// choices: ffprobe reads every field, the audio is untouched, and the RIFF
// size covers the file, for plain, odd-sized (pad byte), float and RF64 files.
TEST_F(TagFiles, WavTagsAreAnInfoChunkThatFfprobeReads) {
  // Four layouts: plain 16-bit; odd.wav, 8-bit mono at 8001 Hz, where one second makes 8001 data
  // bytes and so needs a pad byte; 32-bit float; and RF64.
  const struct {
    const char *name;
    const char *codec;
  } files[] = {
      {"s16.wav", "-c:a pcm_s16le"},
      {"odd.wav", "-c:a pcm_u8 -ac 1 -ar 8001"},
      {"float.wav", "-c:a pcm_f32le"},
      {"big.wav", "-c:a pcm_s16le -rf64 always"},
  };
  const std::string title = "Sn\xc3\xb8 \xe2\x98\x83 man";
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    const fs::path path = Make(f.name, f.codec);
    const std::string pcm = DecodedPcm(path);
    ASSERT_TRUE(ParseTagString(("id: TITL=\"" + title +
                                "\" AUTH=Band ALBM=\"Caf\xc3\xa9\" YEAR=2004 GENR=rock "
                                "COMT=\"a comment\" TRCK=7")
                                   .c_str(),
                               0));
    // options 0 gives the flags (0, 0) and options 3 gives (1, 1): bit 0 feeds the second argument
    // and bit 1 the third.
    for (const int options : {0, 3}) {  // neither ID3 version chosen, both
      ASSERT_EQ(UpdateToFile(path.c_str(), options & 1, options >> 1), 1);
      const std::string probe = Probe(path);
      for (const std::string &want : {"title=" + title, std::string("artist=Band"), std::string("album=Caf\xc3\xa9"),
                                      std::string("date=2004"), std::string("genre=Rock"),
                                      std::string("comment=a comment"), std::string("track=7")})
        EXPECT_NE(probe.find(want), std::string::npos) << want << "\n" << probe;
      // The decoded sound must be the same after each write.
      EXPECT_EQ(DecodedPcm(path), pcm);
      const std::string bytes = Bytes(path);
      // No ID3v1 trailer is added to a WAV, even when both flags are set.
      EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");
      if (bytes.compare(0, 4, "RIFF") == 0) {
        // The RIFF size is little-endian in bytes 4 to 7 and leaves out the 8-byte RIFF header, so
        // size + 8 must equal the file length.
        const uint32_t riff = uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8 | uint8_t(bytes[6]) << 16 |
                              uint32_t(uint8_t(bytes[7])) << 24;
        EXPECT_EQ(riff + 8u, bytes.size());
      } else {
        // Only the RF64 file may lack a RIFF header.
        EXPECT_EQ(bytes.substr(0, 4), "RF64");
      }
    }
    // Cleared first, so the values checked below come from the file and not from the parsed
    // string.
    ClearTags();
    ASSERT_EQ(ReadFromFile(path.c_str()), 1);
    EXPECT_EQ(V2(kTitle), title);
    EXPECT_EQ(V2(kAlbum), "Caf\xc3\xa9");
    EXPECT_EQ(V2(kGenre), "Rock");
    EXPECT_EQ(V2(kTrack), "7");
    // Even after the write with both flags set, the read finds no ID3v1 half.
    EXPECT_FALSE(HasTag(1));
  }
  EXPECT_EQ(FileCount(), std::size(files));  // no temporary file left
}

// A plain tag string replaces the INFO chunk; a merged one ("safe") changes
// the named fields and keeps the file's other items. An ID3v1 block that an
// earlier version appended is read, taken into the INFO chunk and removed.
TEST_F(TagFiles, WavTagReplacesOrMergesAndTakesOverAnOldId3v1Block) {
  const fs::path path = Make("a.wav", "-c:a pcm_s16le -metadata title=Old -metadata copyright=Mine");
  const std::string pcm = DecodedPcm(path);
  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTitle), "Old");
  ASSERT_TRUE(ParseTagString("idv2: ALBM=Added", 1));
  ASSERT_EQ(UpdateToFile(path.c_str(), 0, 1), 1);
  std::string probe = Probe(path);
  EXPECT_NE(probe.find("title=Old"), std::string::npos) << probe;
  EXPECT_NE(probe.find("album=Added"), std::string::npos) << probe;
  EXPECT_NE(probe.find("copyright=Mine"), std::string::npos) << probe;

  ASSERT_TRUE(ParseTagString("id: TITL=New", 0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);
  probe = Probe(path);
  EXPECT_NE(probe.find("title=New"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("Added"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("Mine"), std::string::npos) << probe;
  const std::string bytes = Bytes(path);
  // The first and last LIST are the same one, so the old chunk was replaced, not kept beside the
  // new one.
  EXPECT_EQ(bytes.find("LIST"), bytes.rfind("LIST"));  // one LIST chunk

  // An empty tag removes the chunk.
  ASSERT_TRUE(ParseTagString("id:", 0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);
  EXPECT_EQ(Bytes(path).find("INFO"), std::string::npos);
  EXPECT_EQ(ReadFromFile(path.c_str()), 0);

  // Tagged the old way: an ID3v1 block after the RIFF data.
  ASSERT_TRUE(ParseTagString("idv1: TITL=\"From v1\" YEAR=1999", 0));
  // WriteId3v1 appends the 128-byte block after the RIFF data.
  ASSERT_EQ(WriteId3v1(path.c_str()), 1);
  ASSERT_EQ(Bytes(path).substr(fs::file_size(path) - 128, 3), "TAG");
  ClearTags();
  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V1(kTitle), "From v1");
  // The string is merged, so the title and year read from the ID3v1 block go into the new INFO
  // chunk together with the artist.
  ASSERT_TRUE(ParseTagString("idv2: AUTH=Band", 1));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);
  probe = Probe(path);
  EXPECT_NE(probe.find("title=From v1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("date=1999"), std::string::npos) << probe;
  EXPECT_NE(probe.find("artist=Band"), std::string::npos) << probe;
  const std::string after = Bytes(path);
  // The old block's bytes are no longer anywhere in the file.
  EXPECT_EQ(after.find("TAGFrom"), std::string::npos);
  EXPECT_EQ(DecodedPcm(path), pcm);
  // Only a.wav remains: no temporary file and no side file.
  EXPECT_EQ(FileCount(), 1u);
}

// A .wav that is not a whole RIFF file is not rewritten: it stays byte for
// byte, and no temporary file is left.
TEST_F(TagFiles, WavFilesThatCannotBeRewrittenStayAsTheyAre) {
  const fs::path good = Make("good.wav", "-c:a pcm_s16le");
  const std::string wav = Bytes(good);
  const size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  // cut drops the last 1000 bytes, so the data chunk's size claims more than the file holds. badId
  // puts four bytes that are no chunk name in place of the data chunk's id.
  std::string cut = wav.substr(0, wav.size() - 1000);  // the data chunk runs past the end
  std::string badId = wav;
  badId.replace(data, 4, std::string("\x01\x02\x03\x04", 4));
  const struct {
    const char *name;
    std::string bytes;
  } files[] = {
      {"text.wav", "not a wave file at all"},
      {"cut.wav", cut},
      {"bad_chunk.wav", badId},
      {"short.wav", "RIFF"},
  };
  ASSERT_TRUE(ParseTagString("id: TITL=x", 0));
  for (const auto &f : files) {
    const fs::path path = dir_ / f.name;
    std::ofstream(path, std::ios::binary) << f.bytes;
    // Each write is refused with 0, and the bytes stay as written.
    EXPECT_EQ(UpdateToFile(path.c_str(), 1, 1), 0) << f.name;
    EXPECT_EQ(Bytes(path), f.bytes) << f.name;
  }
  // The four damaged files plus good.wav and nothing else, so no temporary file stayed behind.
  EXPECT_EQ(FileCount(), std::size(files) + 1);
}

TEST_F(TagFiles, Id3v2WrittenIsSeenByFfprobe) {
  const fs::path path = MakeMp3("song.mp3");
  const std::string audio = Bytes(path);
  const std::string title = "Sn\xc3\xb8 \xe2\x98\x83 man";  // needs a Unicode frame
  // One string carries both halves: the idv1: part sets only the ID3v1 title.
  ASSERT_TRUE(ParseTagString(("idv2: TITL=\"" + title +
                              "\" AUTH=Band ALBM=\"Caf\xc3\xa9\" GENR=rock TRCK=7 "
                              "COMT=\"h\xc3\xa9llo \xe2\x98\x83\" "
                              "YEAR=2001 ORIG=Orig URLC=http://example.org/ idv1: TITL=v1")
                                 .c_str(),
                             0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);

  const std::string probe = Probe(path);
  EXPECT_NE(probe.find("title=" + title), std::string::npos) << probe;
  EXPECT_NE(probe.find("artist=Band"), std::string::npos) << probe;
  EXPECT_NE(probe.find("album=Caf\xc3\xa9"), std::string::npos) << probe;
  EXPECT_NE(probe.find("genre=Rock"), std::string::npos) << probe;
  EXPECT_NE(probe.find("track=7"), std::string::npos) << probe;
  // A UTF-16 comment with its byte-order mark and a language code.
  EXPECT_NE(probe.find("comment=h\xc3\xa9llo \xe2\x98\x83"), std::string::npos) << probe;
  // The byte-order mark must not leak into the text ffprobe reports.
  EXPECT_EQ(probe.find("BOM"), std::string::npos) << probe;
  const std::string tagged = Bytes(path);
  const size_t comm = tagged.find("COMM");
  ASSERT_NE(comm, std::string::npos);
  // COMM + 10 skips the 10-byte frame header. The body's first bytes hold the text encoding, the
  // language XXX and the byte-order mark.
  EXPECT_EQ(tagged.substr(comm + 10, 6), std::string("\x01XXX\xff\xfe", 6));

  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTitle), title);
  EXPECT_EQ(V2(kAlbum), "Caf\xc3\xa9");
  EXPECT_EQ(V2(kGenre), "Rock");
  EXPECT_EQ(V2(kTrack), "7");
  EXPECT_EQ(V2(kComment), "h\xc3\xa9llo \xe2\x98\x83");
  EXPECT_EQ(V2(kYear), "2001");
  EXPECT_EQ(V2(kOrigArtist), "Orig");
  EXPECT_EQ(V2(kUrlCopyright), "http://example.org/");
  EXPECT_EQ(V1(kTitle), "v1");

  // "idv2:" alone removes the ID3v2 tag and writes none; ID3v1 stays.
  ASSERT_TRUE(ParseTagString("idv2:", 0));
  // With the flags (0, 1), the ID3v1 block is left as it was.
  ASSERT_EQ(UpdateToFile(path.c_str(), 0, 1), 1);
  const std::string after = Bytes(path);
  EXPECT_NE(after.substr(0, 3), "ID3");
  // The file starts with the original audio bytes, so the ID3v2 tag was removed whole, padding
  // included.
  EXPECT_EQ(after.substr(0, audio.size()), audio);
  // Only the 128-byte ID3v1 block remains beyond the audio.
  EXPECT_EQ(after.size(), audio.size() + 128);
  EXPECT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_FALSE(HasTag(0));
  EXPECT_TRUE(HasTag(1));
}

TEST_F(TagFiles, Id3v2Utf16FramesOfAnotherWriterAreRead) {
  // ffmpeg writes ID3v2.3 text that does not fit ISO-8859-1 as UTF-16 with a
  // byte-order mark.
  const fs::path path = Make("peer.mp3",
                             "-c:a libmp3lame -id3v2_version 3 -metadata title=\"\xe6\x97\xa5\xe6\x9c\xac "
                             "Sn\xc3\xb8\" -metadata artist=Plain -metadata genre=Jazz");
  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTitle), "\xe6\x97\xa5\xe6\x9c\xac Sn\xc3\xb8");
  EXPECT_EQ(V2(kArtist), "Plain");
  EXPECT_EQ(V2(kGenre), "Jazz");
}

TEST_F(TagFiles, WmaTrackIsZeroBasedAndAttributesReadByPeers) {
  const fs::path path = Make("a.wma", "-c:a wmav2 -b:a 64k");
  {
    TagLib::ASF::File f(path.c_str());
    ASSERT_TRUE(f.isValid());
    // TagLib stores 4 as a DWORD attribute, the zero-based form the module reads.
    f.tag()->setAttribute("WM/Track", TagLib::ASF::Attribute(4u));
    f.tag()->setTitle("Old");
    ASSERT_TRUE(f.save());
  }
  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  // The stored 4 is read as track 5: one is added on reading.
  EXPECT_EQ(V2(kTrack), "5");
  EXPECT_EQ(V2(kTitle), "Old");

  ASSERT_TRUE(ParseTagString("idv2: TRCK=5 TITL=\"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\" AUTH=Me GENR=blues "
                             "URLC=http://u/",
                             0));
  // TRCK=5 goes back to the file as the DWORD 4, with the genre text in WM/Genre and URLC in
  // WM/PromotionURL, as checked below.
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);
  {
    TagLib::ASF::File f(path.c_str());
    ASSERT_TRUE(f.isValid());
    const auto track = f.tag()->attribute("WM/Track");
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track.front().type(), TagLib::ASF::Attribute::DWordType);
    EXPECT_EQ(track.front().toUInt(), 4u);
    EXPECT_EQ(f.tag()->attribute("WM/GenreID").front().toString(), "0");
    EXPECT_EQ(f.tag()->attribute("WM/Genre").front().toString(), "Blues");
    EXPECT_EQ(f.tag()->attribute("WM/PromotionURL").front().toString(), "http://u/");
  }
  const std::string probe = Probe(path);
  EXPECT_NE(probe.find("title=Gr\xc3\xbc\xc3\x9f \xe2\x82\xac"), std::string::npos) << probe;
  EXPECT_NE(probe.find("artist=Me"), std::string::npos) << probe;
  // ffprobe shows the stored zero-based value, not the track number the tag string gave.
  EXPECT_NE(probe.find("WM/Track=4"), std::string::npos) << probe;

  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTrack), "5");
  EXPECT_EQ(V2(kTitle), "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
  // URLC written to WM/PromotionURL reads back under kUrlWriter.
  EXPECT_EQ(V2(kUrlWriter), "http://u/");

  // Only an ID3v1 half: it is copied into the list before writing.
  ASSERT_TRUE(ParseTagString("idv1: TITL=FromV1 TRCK=2", 0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);
  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTitle), "FromV1");
  // The ID3v1 string replaced the earlier tag, so the artist is gone.
  EXPECT_EQ(V2(kArtist), "<none>");
  EXPECT_EQ(V2(kTrack), "2");
}

TEST_F(TagFiles, OggRewriteKeepsAudioAndReplacesComments) {
  const fs::path path = MakeOgg("a.ogg", "-t Old -c FOO=bar -c ARTIST=Someone");
  // Mode 0640 is set before the rewrite and checked after it, so the rewritten file must keep its
  // permissions.
  chmod(path.c_str(), 0640);
  const std::string packets = PacketHashes(path);
  const std::string pcm = DecodedPcm(path);
  ASSERT_FALSE(packets.empty());
  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTitle), "Old");
  EXPECT_EQ(V2(kArtist), "Someone");

  ASSERT_TRUE(ParseTagString("idv2: TITL=\"Neu \xc3\xa4\" TRCK=3 URLC=http://u/", 0));
  ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);
  const std::string probe = Probe(path);
  // The new comments replace the old ones: FOO and the artist are dropped, and the back-end adds
  // an ENCODER comment.
  EXPECT_NE(probe.find("TAG:TITLE=Neu \xc3\xa4"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:ENCODER=KolbTools Pro"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:track=3"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("FOO"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("Someone"), std::string::npos) << probe;
  // Every audio packet keeps its bytes and timing; only the comment header is rewritten.
  EXPECT_EQ(PacketHashes(path), packets);
  EXPECT_EQ(DecodedPcm(path), pcm);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // One file remains, the Ogg, since MakeOgg removed its WAV and the rewrite left no temporary
  // file.
  EXPECT_EQ(FileCount(), 1u);  // no temporary file left

  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTitle), "Neu \xc3\xa4");
  EXPECT_EQ(V2(kTrack), "3");
  EXPECT_EQ(V2(kUrlWriter), "http://u/");  // URLC and the writers' URL: "URL" twice
  EXPECT_EQ(V2(kArtist), "<none>");
}

TEST_F(TagFiles, OggFurtherStreamsAreCopiedUnchanged) {
  const fs::path first = MakeOgg("one.ogg", "-t One");
  const fs::path second = MakeOgg("two.ogg", "-t Two");
  const std::string tail = Bytes(second);
  const fs::path chained = dir_ / "chain.ogg";
  {
    std::ofstream out(chained, std::ios::binary);
    // Two complete Ogg files written back to back form a chained stream.
    out << Bytes(first) << tail;
  }
  const std::string pcm = DecodedPcm(chained);
  ASSERT_TRUE(ParseTagString("idv2: TITL=Chained", 0));
  ASSERT_EQ(UpdateToFile(chained.c_str(), 1, 1), 1);
  const std::string after = Bytes(chained);
  ASSERT_GE(after.size(), tail.size());
  // Only the first stream's comments change; the second stream is copied byte for byte to the end.
  EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
  EXPECT_EQ(DecodedPcm(chained), pcm);
  ASSERT_EQ(ReadFromFile(chained.c_str()), 1);
  EXPECT_EQ(V2(kTitle), "Chained");
}

TEST_F(TagFiles, BadOggFilesAreLeftUnchanged) {
  const fs::path good = MakeOgg("good.ogg", "-t T");
  const std::string whole = Bytes(good);
  // FLAC audio in a file named .ogg, used below as the Ogg-but-not-Vorbis case.
  const fs::path flac = Make("flac.ogg", "-c:a flac");
  const fs::path two = dir_ / "two.ogg";  // two interleaved Vorbis streams
  // Both inputs are mapped, so the file holds two audio streams at once.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=1 -f lavfi -i "
                         "sine=frequency=880:duration=1 -map 0 -map 1 -c:a libvorbis '" +
                         two.string() + "'").c_str()),
            0);
  // Each case is written to disk as is and must be refused without change: a Vorbis file cut at
  // 300 bytes, an empty file, plain text, FLAC in Ogg and two interleaved Vorbis streams.
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"truncated.ogg", whole.substr(0, 300)},  // inside the header packets
      {"empty.ogg", ""},
      {"text.ogg", std::string(5000, 'x')},
      {"flac.ogg", Bytes(flac)},  // Ogg, but not Vorbis
      {"two.ogg", Bytes(two)},    // interleaved streams
  };
  for (const Case &c : cases) {
    const fs::path path = dir_ / c.name;
    {
      std::ofstream out(path, std::ios::binary);
      out << c.bytes;
    }
    // Counted per case, so a temporary file left by any one write shows up at once.
    const size_t files = FileCount();
    ASSERT_TRUE(ParseTagString("idv2: TITL=x", 0));
    EXPECT_EQ(UpdateToFile(path.c_str(), 1, 1), 0) << c.name;
    EXPECT_EQ(Bytes(path), c.bytes) << c.name;
    EXPECT_EQ(FileCount(), files) << c.name;
    // For two.ogg only the write is checked, not the read.
    if (c.name != "two.ogg") {
      EXPECT_EQ(ReadFromFile(path.c_str()), 0) << c.name;
    }
  }
  // A folder that cannot take the temporary file: the write fails cleanly.
  if (geteuid() != 0) {
    // The folder becomes read-only, so no temporary file can be made beside good.ogg and the write
    // has to fail before touching the file.
    chmod(dir_.c_str(), 0555);
    ASSERT_TRUE(ParseTagString("idv2: TITL=x", 0));
    EXPECT_EQ(UpdateToFile(good.c_str(), 1, 1), 0);
    chmod(dir_.c_str(), 0755);
    // good.ogg is compared only after the folder is writable again.
    EXPECT_EQ(Bytes(good), whole);
  }
}

// "safe" as the engine runs it: the file's tags are read, the tag string is
// merged in and the tags are written back.
bool SafeSet(const fs::path &path, const char *tagString) {
  ClearTags();
  ReadFromFile(path.c_str());
  return ParseTagString(tagString, 1) && UpdateToFile(path.c_str(), 1, 1) == 1;
}

// Every frame of the file's ID3v2 tag as rendered, by frame id.
std::multimap<std::string, std::string> Frames(const fs::path &path) {
  std::multimap<std::string, std::string> frames;
  // false skips reading the audio properties; only the tag is needed.
  TagLib::MPEG::File f(path.c_str(), false);
  if (!f.hasID3v2Tag()) return frames;
  for (TagLib::ID3v2::Frame *frame : f.ID3v2Tag()->frameList()) {
    const TagLib::ByteVector id = frame->frameID();
    // render gives each frame's full bytes, header included, so any change to any frame shows in
    // the comparison.
    const TagLib::ByteVector data = frame->render();
    frames.emplace(std::string(id.data(), id.size()), std::string(data.data(), data.size()));
  }
  return frames;
}

TEST_F(TagFiles, SafeSetOfAnMp3ChangesOnlyTheNamedFrames) {
  const fs::path path = MakeMp3("a.mp3");
  {
    namespace v2 = TagLib::ID3v2;
    TagLib::MPEG::File f(path.c_str());
    v2::Tag *tag = f.ID3v2Tag(true);
    auto text = [&](const char *id, const TagLib::String &value) {
      auto *frame = new v2::TextIdentificationFrame(id, TagLib::String::Latin1);
      frame->setText(value);
      tag->addFrame(frame);
    };
    text("TIT2", "Old title");
    text("TPE1", "Old artist");
    text("TIT3", "A description");
    auto *comm = new v2::CommentsFrame();
    comm->setLanguage("eng");
    comm->setText("old comment");
    tag->addFrame(comm);
    auto *described = new v2::CommentsFrame();
    described->setDescription("Description");
    described->setText("about the song");
    tag->addFrame(described);
    auto *picture = new v2::AttachedPictureFrame();
    picture->setMimeType("image/png");
    picture->setType(v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(TagLib::ByteVector("\x89PNG\r\n\x1a\nnot really", 18));
    tag->addFrame(picture);
    for (const char *gain : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_GAIN"}) {
      auto *frame = new v2::UserTextIdentificationFrame();
      frame->setDescription(gain);
      frame->setText("-6.50 dB");
      tag->addFrame(frame);
    }
    auto *mbid = new v2::UserTextIdentificationFrame();
    mbid->setDescription("MusicBrainz Album Id");
    mbid->setText("0f8a4c0e-1111-2222-3333-444455556666");
    tag->addFrame(mbid);
    tag->addFrame(new v2::UniqueFileIdentifierFrame("http://musicbrainz.org", "abcdef"));
    // Saved as ID3v2.3 only, with no tag stripped.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, v2::v3));
  }
  const auto before = Frames(path);
  // TIT2, TPE1, TIT3, two COMM, APIC, three TXXX and UFID make 10 frames.
  ASSERT_EQ(before.size(), 10u);

  // COMT="" clears the comment and AUTH replaces the artist; no other field is named.
  ASSERT_TRUE(SafeSet(path, "idv2: COMT=\"\" AUTH=\"New artist\""));
  auto after = Frames(path);
  EXPECT_EQ(after.count("COMM"), 1u);  // the own comment removed, the described one kept
  ASSERT_EQ(after.count("TPE1"), 1u);
  EXPECT_NE(after.find("TPE1")->second.find("New artist"), std::string::npos);
  auto expected = before;
  for (const char *changed : {"TPE1", "COMM"}) {
    expected.erase(changed);
    after.erase(changed);
  }
  // With the two named ids taken out, every other frame must match its old bytes, the picture and
  // user texts included.
  EXPECT_EQ(after, expected);
  ASSERT_EQ(ReadFromFile(path.c_str()), 1);
  EXPECT_EQ(V2(kTitle), "Old title");
  // The described comment is the one kept, so it is the comment read back.
  EXPECT_EQ(V2(kComment), "about the song");  // the only comment left
}

TEST_F(TagFiles, SafeSetOfAnOggChangesOnlyTheNamedComments) {
  const fs::path path = MakeOgg("a.ogg",
                                "-t Old -a Artist -c REPLAYGAIN_TRACK_GAIN=-3.1 -c "
                                "MUSICBRAINZ_ALBUMID=0f8a4c0e -c DESCRIPTION=words -c TITLE=second");
  // vorbiscomment -l lists each comment as NAME=value on its own line, in file order.
  const std::string list = "vorbiscomment -l '" + path.string() + "'";
  const std::string before = fx::tagora::test::Run(list);
  ASSERT_NE(before.find("MUSICBRAINZ_ALBUMID=0f8a4c0e\n"), std::string::npos) << before;
  const std::string pcm = DecodedPcm(path);

  ASSERT_TRUE(SafeSet(path, "idv2: TITL=New URLC=http://u/"));
  std::string expected = before;
  // oggenc's -t gave the lower-case "title=Old", which the merge removes just like the
  // TITLE=second comment.
  for (const char *gone : {"title=Old\n", "TITLE=second\n"})
    expected.erase(expected.find(gone), std::strlen(gone));
  // The new comments come after all the kept ones, in this order, and URLC is written as URL.
  expected += "TITLE=New\nURL=http://u/\n";
  EXPECT_EQ(fx::tagora::test::Run(list), expected);
  // The audio decodes as it did before.
  EXPECT_EQ(DecodedPcm(path), pcm);
}

// A FLAC or Opus file's Vorbis comments ("NAME=value", sorted) and the
// data of its pictures, as TagLib reads them.
struct XiphTags {
  std::vector<std::string> comments;
  std::vector<std::string> pictures;
};

XiphTags ReadXiph(const fs::path &path) {
  XiphTags tags;
  // Collects every value of every field as NAME=value in UTF-8, plus the raw bytes of each
  // picture. A missing comment block adds no comments.
  auto take = [&](const TagLib::Ogg::XiphComment *xiph, const TagLib::List<TagLib::FLAC::Picture *> &pictures) {
    if (xiph)
      for (const auto &[name, values] : xiph->fieldListMap())
        for (const TagLib::String &value : values) tags.comments.push_back(name.to8Bit(true) + "=" + value.to8Bit(true));
    for (const TagLib::FLAC::Picture *picture : pictures)
      tags.pictures.emplace_back(picture->data().data(), picture->data().size());
  };
  if (path.extension() == ".flac") {
    TagLib::FLAC::File f(path.c_str());
    take(f.xiphComment(), f.pictureList());
  } else {
    TagLib::Ogg::Opus::File f(path.c_str());
    // The tag pointer is checked before pictureList is called, so an Opus file without tags gives
    // an empty list.
    take(f.tag(), f.tag() ? f.tag()->pictureList() : TagLib::List<TagLib::FLAC::Picture *>());
  }
  return tags;
}

// Adds comments and a front cover to a FLAC (picture block) or Opus file
// (picture among the comments), as other taggers write them.
void AddForeignTags(const fs::path &path, const std::string &cover) {
  auto *picture = new TagLib::FLAC::Picture;
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType("image/png");
  picture->setData(TagLib::ByteVector(cover.data(), static_cast<unsigned>(cover.size())));
  auto fill = [](TagLib::Ogg::XiphComment *xiph) {
    xiph->addField("TITLE", "Old");
    xiph->addField("MUSICBRAINZ_ALBUMID", "0f8a4c0e");
    xiph->addField("REPLAYGAIN_TRACK_GAIN", "-3.10 dB");
  };
  if (path.extension() == ".flac") {
    TagLib::FLAC::File f(path.c_str());
    // true creates the comment block if the FLAC file has none.
    fill(f.xiphComment(true));
    f.addPicture(picture);  // the file owns it
    ASSERT_TRUE(f.save());
  } else {
    TagLib::Ogg::Opus::File f(path.c_str());
    fill(f.tag());
    f.tag()->addPicture(picture);
    ASSERT_TRUE(f.save());
  }
}

TEST_F(TagFiles, FlacAndOpusSafeSetKeepsPicturesAndOtherComments) {
  const std::string cover = "\x89PNG\r\n\x1a\nnot really a picture";
  for (const char *name : {"a.flac", "a.opus"}) {
    SCOPED_TRACE(name);
    // Picks FLAC or Opus by the name's ending; both then go through the same checks.
    const fs::path path = std::string(name).ends_with(".flac") ? MakeFlac(name) : MakeOpus(name);
    AddForeignTags(path, cover);
    const std::string pcm = DecodedPcm(path);

    ASSERT_TRUE(SafeSet(path, "idv2: TITL=\"New \xc3\xa4\" TRCK=4"));
    XiphTags tags = ReadXiph(path);
    // Exactly one picture remains, with the cover's bytes.
    EXPECT_EQ(tags.pictures, std::vector<std::string>{cover});
    for (const char *kept : {"MUSICBRAINZ_ALBUMID=0f8a4c0e", "REPLAYGAIN_TRACK_GAIN=-3.10 dB",
                             "TITLE=New \xc3\xa4", "TRACKNUMBER=4"})
      EXPECT_NE(std::find(tags.comments.begin(), tags.comments.end(), kept), tags.comments.end()) << kept;
    // Exactly one TITLE comment: the merge replaced the old title instead of adding a second one.
    EXPECT_EQ(std::count_if(tags.comments.begin(), tags.comments.end(),
                            [](const std::string &c) { return c.rfind("TITLE=", 0) == 0; }),
              1);
    // The decoded sound is unchanged.
    EXPECT_EQ(DecodedPcm(path), pcm);
    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("TITLE=New \xc3\xa4"), std::string::npos) << probe;
    ASSERT_EQ(ReadFromFile(path.c_str()), 1);
    EXPECT_EQ(V2(kTitle), "New \xc3\xa4");
    EXPECT_EQ(V2(kTrack), "4");

    // A tag string that is not merged replaces the whole tag.
    ClearTags();
    ASSERT_TRUE(ParseTagString("id: AUTH=Someone", 0));
    ASSERT_EQ(UpdateToFile(path.c_str(), 1, 1), 1);
    tags = ReadXiph(path);
    // Without merging the picture goes too, leaving only the named artist and the back-end's
    // ENCODER comment.
    EXPECT_TRUE(tags.pictures.empty());
    EXPECT_EQ(tags.comments, (std::vector<std::string>{"ARTIST=Someone", "ENCODER=KolbTools Pro"}));
    EXPECT_EQ(DecodedPcm(path), pcm);
  }
  // Only a.flac and a.opus remain.
  EXPECT_EQ(FileCount(), 2u);
}

TEST_F(TagFiles, ReadOnlyFilesAreRefused) {
  // The folder may be written, the file may not: as a user other than root
  // when the test runs as root.
  chmod(dir_.c_str(), 0777);
  for (const fs::path &path : {MakeMp3("a.mp3"), MakeOgg("a.ogg", "-t Old"), MakeFlac("a.flac"), MakeOpus("a.opus"),
                               Make("a.wav", "-c:a pcm_s16le")}) {
    chmod(path.c_str(), 0444);
    struct stat st0;
    ASSERT_EQ(stat(path.c_str(), &st0), 0);
    const std::string bytes = Bytes(path);
    int result = -1;
    // Root would pass the file's mode, so the write runs in a child process with user and group
    // 65534.
    if (geteuid() == 0) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Exit status 99 marks a failed drop of rights and fails the check below, which expects 0.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        ParseTagString("id: TITL=New", 0);
        // The child's exit status carries UpdateToFile's result to the parent. _exit ends the
        // child without running exit handlers.
        _exit(UpdateToFile(path.c_str(), 1, 1));
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      result = WEXITSTATUS(status);
    } else {
      ASSERT_TRUE(ParseTagString("id: TITL=New", 0));
      result = UpdateToFile(path.c_str(), 1, 1);
    }
    EXPECT_EQ(result, 0) << path;
    struct stat st1;
    ASSERT_EQ(stat(path.c_str(), &st1), 0);
    // Same inode, group and mode: the file was neither replaced nor changed in its attributes.
    EXPECT_EQ(st1.st_ino, st0.st_ino) << path;
    EXPECT_EQ(st1.st_gid, st0.st_gid) << path;
    EXPECT_EQ(st1.st_mode, st0.st_mode) << path;
    EXPECT_EQ(Bytes(path), bytes) << path;
  }
  // The five files made in the loop; MakeOgg removed its WAV.
  EXPECT_EQ(FileCount(), 5u);  // no temporary file left
}

TEST_F(TagFiles, MissingFilesAndUnknownKinds) {
  EXPECT_EQ(ReadFromFile((dir_ / "none.mp3").c_str()), 0);
  EXPECT_EQ(ReadFromFile((dir_ / "none.ogg").c_str()), 0);
  EXPECT_EQ(ReadFromFile((dir_ / "none.wma").c_str()), 0);
  EXPECT_EQ(ReadFromFile((dir_ / "none.wav").c_str()), 0);
  ASSERT_TRUE(ParseTagString("id: TITL=x", 0));
  EXPECT_EQ(UpdateToFile((dir_ / "none.mp3").c_str(), 1, 0), 0);
  EXPECT_EQ(UpdateToFile((dir_ / "none.wma").c_str(), 1, 1), 0);
  EXPECT_EQ(UpdateToFile((dir_ / "x.flac").c_str(), 1, 1), 0);
  EXPECT_EQ(UpdateToFile((dir_ / "none.wav").c_str(), 1, 1), 0);
  // A failed write on a missing file does not create it.
  EXPECT_FALSE(fs::exists(dir_ / "none.mp3"));
  EXPECT_FALSE(fs::exists(dir_ / "none.wav"));
  // A .cda that does not exist is also refused.
  EXPECT_EQ(ReadFromFile((dir_ / "Track01.cda").c_str()), 0);
}

}  // namespace
