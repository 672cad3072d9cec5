// Tag part, conversion and preview commands, the output extension an
// encoder gives, overview lines and the dialog's control states.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "ferrox/gui/convert_model.h"
#include "ferrox/gui/paths.h"
#include "ferrox/id3genre.h"
#include "ferrox/test/ac3_frames.h"
#include "ferrox/test/files.h"

namespace {

using fx::gui::BuildConvertCommand;
using fx::gui::ConvertRequest;
using fx::gui::TagFields;

const std::string kDec = "e:2 L:1:3.162278 D:1:0";

// Every case shares this request, so the command head never changes and the cases differ only in
// the tag part that BuildConvertCommand appends last. Both paths contain a space, which passes
// through unquoted because each value sits between bars.
ConvertRequest Request(TagFields tags = {}) {
  ConvertRequest r;
  r.source = "/media/dvd/movie track.ac3";
  r.output = "/home/me/out/movie track.mp3";
  r.decoderParams = kDec;
  r.encoder = "Loudex";
  r.encoderParams = "b:192 q:2";
  r.tags = std::move(tags);
  return r;
}

// Each option value is wrapped in bars and followed by one space. The -dec and -CPU values are not
// set by Request, so they come from the builder.
const std::string kHead =
    "-i |/media/dvd/movie track.ac3| -o |/home/me/out/movie track.mp3| -dec |Aurin| -CPU |0| "
    "-decparam |e:2 L:1:3.162278 D:1:0| -enc |Loudex| -encparam |b:192 q:2| ";

// Turns tags on and sets the two version boxes, leaving every text field empty and the genre at
// its default.
TagFields Tags(bool v1, bool v2) {
  TagFields t;
  t.enabled = true;
  t.idV1 = v1;
  t.idV2 = v2;
  return t;
}

TEST(ConvertCommand, DialogStates) {
  struct Case {
    const char *label;
    TagFields tags;
    std::string tagPart;  // what follows kHead
  };
  // The title's surrounding spaces are trimmed and its double quotes become single quotes. The bar
  // in the comment becomes a slash. Either character would otherwise end the quoted tag value or
  // the barred -SETID value.
  TagFields full = Tags(false, true);
  full.title = "  The \"Best\" Song ";
  full.album = "Live";
  full.artist = "Band";
  full.year = "1999";
  full.comment = "a|b";
  full.track = "7";
  // The combo index is one above the genre number, because item 0 of GenreItems is the empty
  // entry.
  full.genreItem = 18;  // genre 17, "Rock"
  TagFields onlyGenre = Tags(true, false);
  onlyGenre.genreItem = 1;  // genre 0, "Blues"
  // A title of only spaces is empty once trimmed, and item 0 is the empty genre. With nothing left
  // to write, no -SETID part appears even though both boxes are ticked.
  TagFields emptyGenre = Tags(true, true);
  emptyGenre.title = "   ";
  emptyGenre.genreItem = 0;
  // With neither box ticked the prefix is the plain "id:", the same as with both ticked (checked
  // below), so a year alone still gets written.
  TagFields yearOnly = Tags(false, false);
  yearOnly.year = "9";
  // A copy of full with only the flag changed shows that disabling drops every field, not just
  // some of them.
  TagFields disabled = full;
  disabled.enabled = false;
  const Case cases[] = {
      {"no tags", {}, ""},
      {"tags disabled", disabled, ""},
      {"tags enabled, every field empty", Tags(true, true), ""},
      {"blank title and the empty genre entry", emptyGenre, ""},
      {"ID v.2 only, quote and bar replaced",
       full,
       "-SETID |idv2: TITL=\"The 'Best' Song\" ALBM=\"Live\" AUTH=\"Band\" YEAR=\"1999\" "
       "COMT=\"a/b\" TRCK=\"7\" GENR=\"Rock\"| "},
      {"ID v.1 only, genre alone", onlyGenre, "-SETID |idv1: GENR=\"Blues\"| "},
      {"neither box: both versions", yearOnly, "-SETID |id: YEAR=\"9\"| "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const auto command = BuildConvertCommand(Request(c.tags));
    // ASSERT stops the case before the dereference below, which would be undefined on an empty
    // optional.
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, kHead + c.tagPart);
  }
  TagFields both = full;
  both.idV1 = true;
  // The 11 characters cover "-SETID |id:", so this compares only the version prefix that both
  // ticked boxes produce.
  EXPECT_EQ(fx::gui::BuildTagPart(both).substr(0, 11), "-SETID |id:");
}

TEST(ConvertCommand, EmptyEncoderParametersDoNotHideTheTags) {
  // "||" would end the engine's reading of the command before -SETID.
  TagFields tags = Tags(true, true);
  tags.title = "Song";
  ConvertRequest r = Request(tags);
  // With no encoder parameters the whole -encparam option is left out, instead of being written as
  // an empty pair of bars, so -SETID follows -enc directly.
  r.encoderParams.clear();
  EXPECT_EQ(*BuildConvertCommand(r),
            "-i |/media/dvd/movie track.ac3| -o |/home/me/out/movie track.mp3| -dec |Aurin| "
            "-CPU |0| -decparam |e:2 L:1:3.162278 D:1:0| -enc |Loudex| -SETID |id: "
            "TITL=\"Song\"| ");
}

TEST(ConvertCommand, LoudnessTargetFollowsTheEncoderParameters) {
  // The empty string checks that -LOUDNESS goes right after -enc when there is no -encparam.
  // "b:192" checks that it goes after -encparam otherwise.
  for (const char *params : {"", "b:192"}) {
    ConvertRequest r = Request();
    r.encoderParams = params;
    r.loudness = "-16";
    const std::string command = *BuildConvertCommand(r);
    // *params is the first character, so "" picks the form without -encparam.
    const std::string encoder = *params ? "-enc |Loudex| -encparam |b:192|" : "-enc |Loudex|";
    EXPECT_NE(command.find(encoder + " -LOUDNESS |-16| "), std::string::npos) << command;
    r.loudness.clear();
    // An empty loudness writes no LOUDNESS option at all, not an empty value.
    EXPECT_EQ(BuildConvertCommand(r)->find("LOUDNESS"), std::string::npos);
  }
}

// A bar inside a value would close it early. With this output path the text after the bar would
// read as a second -o option, so the builder returns an empty optional instead.
TEST(ConvertCommand, PathsWithABarAreRefused) {
  ConvertRequest r = Request();
  r.output = "/tmp/a| -o |/home/me/.bashrc";
  EXPECT_FALSE(BuildConvertCommand(r).has_value());
  r = Request();
  r.source = "/x|y.ac3";
  EXPECT_FALSE(BuildConvertCommand(r).has_value());
  // r.source still holds the bar here, so the preview builder refuses the same source.
  EXPECT_FALSE(fx::gui::BuildPreviewCommand(r.source, kDec).has_value());
  EXPECT_FALSE(fx::gui::CommandSafePath("a|b"));
  // Spaces and double quotes are allowed in a path; only the bar is refused.
  EXPECT_TRUE(fx::gui::CommandSafePath("/a b/\"c\".ac3"));
}

// A preview uses -play in place of -o and names no encoder. The decoder text goes through as
// given, and its last value ends with a bar and no trailing space.
TEST(PreviewCommand, Exact) {
  EXPECT_EQ(*fx::gui::BuildPreviewCommand("/media/dvd/movie track.ac3", kDec + " A:1"),
            "-i |/media/dvd/movie track.ac3| -play -dec |Aurin| -decparam |e:2 L:1:3.162278 "
            "D:1:0 A:1|");
}

TEST(GenreItems, EmptyEntryThenTheNamedGenres) {
  const auto items = fx::gui::GenreItems();
  // 149 entries are the empty entry plus genres 0 to 147, so genre n sits at index n + 1 (Rock,
  // 17, at 18).
  ASSERT_EQ(items.size(), 149u);
  EXPECT_EQ(items[0], "");
  EXPECT_EQ(items[1], "Blues");
  EXPECT_EQ(items[18], "Rock");
  EXPECT_EQ(items[148], FxId3GenreName(147));
}

// Only the last dot of the final path component counts, the encoder's letter case is kept, and an
// extension equal to the new one apart from case is left untouched.
TEST(OutputExtension, EncoderReplacesIt) {
  struct Case {
    const char *path;
    const char *extension;  // the encoder's first extension
    const char *expected;
  } cases[] = {
      {"/out/movie.wav", "MP3", "/out/movie.MP3"},  // Loudex
      {"/out/movie.mp3", "WMA", "/out/movie.WMA"},  // Wendro
      {"/out/movie.wma", "WAV", "/out/movie.WAV"},  // Wavry
      {"/out/movie.mp3", "MP3", "/out/movie.mp3"},  // same, letter case aside
      {"/out/movie", "MP3", "/out/movie"},          // no extension: left alone
      {"/out.d/movie", "MP3", "/out.d/movie"},      // a dot in a folder is no extension
      {"/out/a.b.wav", "WMA", "/out/a.b.WMA"},
      {"a.wav", "MP3", "a.MP3"},
      {"a.wa", "MP3", "a.wa"},                      // 4 characters or fewer
      {"", "MP3", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fx::gui::ReplaceExtension(c.path, c.extension), c.expected) << c.path;
  }
}

// The fixture supplies the scratch folder and WriteStream, which writes an encoded stream there
// and returns its path.
class OverviewOfStream : public fx::workbench::test::ScratchFolder {};

TEST_F(OverviewOfStream, LinesFromTheProbe) {
  fx::ac3::test::EncodeRequest req;
  // acmod 7 is the 3/2 layout; with lfeon set, the probe reports 5.1.
  req.acmod = 7;
  req.lfeon = 1;
  req.sampleRate = 44100;
  req.bitRateKbps = 448;
  req.seconds = 2.5;
  const std::string path = WriteStream("five.ac3", req);
  fx::ac3::Ac3SourceSummary summary{};
  // ProbeAc3Source reports success as 1, whereas SummarizeAc3Source below is checked against 0.
  ASSERT_EQ(fx::ac3::ProbeAc3Source(path.c_str(), &summary), 1);
  const auto lines = fx::gui::MakeOverviewLines(summary);
  EXPECT_EQ(lines.sampleRate, "44.1 kHz");
  EXPECT_EQ(lines.bitRate, "448 kbit/s");
  EXPECT_EQ(lines.channels, "3/2 + LFE (5.1)");
  // One second of stream is 448 x 1000 / 8 bytes.
  const auto bytes = std::filesystem::file_size(path);
  // At 448 kbit/s a second is 56000 bytes. A 2.5 s stream is about 140000 bytes, which truncates
  // to 2 and gives "0:02", as minutes and two-digit seconds. This form only holds for streams
  // under ten seconds.
  EXPECT_EQ(lines.duration, "0:0" + std::to_string(bytes / (448 * 125)));  // a few seconds, clock form
}

// The Overview's gain-word lines from a real scan of streams whose frames got
// words written into them (dB values chosen exact: dynrng 0x20 +6.02, 0xE0
// -6.02; compr 0xE0 -12.04; dialnorm n is -n dBFS). The encoder writes no
// dual mono, so the second channel's words are left to the decoder's tests.
TEST_F(OverviewOfStream, GainWordLinesFromTheScan) {
  struct Case {
    const char *label;
    int acmod;
    // Called with each frame index, it gives the words to write into that frame.
    std::function<fx::test::Ac3GainWords(int)> words;  // null: the stream as encoded
    const char *dynamicRange;
    const char *dialogue;
  } cases[] = {
      {"no words", 2, nullptr, "", nullptr},
      {"dynrng and compr", 2,
       [](int i) {
         fx::test::Ac3GainWords w;
         // Odd frames get +6.02 dB and even frames -6.02 dB, so the range spans both. Only even
         // frames carry compr, and the line shows its single value.
         w.dynrng[0] = i % 2 ? 0x20 : 0xE0;
         if (i % 2 == 0) w.compr = 0xE0;
         return w;
       },
       "dynrng -6.0..+6.0 dB; compr -12.0 dB", nullptr},
      // Dialogue levels need no room: every frame gets its own.
      {"dialogue level only", 2,
       [](int i) {
         fx::test::Ac3GainWords w;
         // Frames 0 and 1 get 20 and later frames 27. The line lists the lowest level first:
         // -27..-20 dBFS.
         w.dialnorm = i < 2 ? 20 : 27;
         return w;
       },
       "", "-27..-20 dBFS"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    fx::ac3::test::EncodeRequest req;
    req.acmod = c.acmod;
    req.bitRateKbps = 384;  // room at the frames' ends for the words
    const std::string path = WriteStream("words.ac3", req);
    if (c.words) {
      std::vector<int> rewritten;
      const auto bytes = fx::test::InsertAc3GainWords(fx::test::ReadFile(path), c.words, &rewritten);
      // InsertAc3GainWords reports which frames it managed to rewrite; at least two must be
      // rewritten so both alternating patterns exist.
      ASSERT_GE(rewritten.size(), 2u);
      ASSERT_EQ(rewritten[0], 0);  // the first frames hold both patterns
      ASSERT_EQ(rewritten[1], 1);
      ASSERT_TRUE(fx::test::WriteFile(path, bytes));
    }
    fx::ac3::Ac3StreamSummary summary{};
    ASSERT_EQ(fx::ac3::SummarizeAc3Source(path.c_str(), &summary, true), 0);
    const auto lines = fx::gui::MakeGainWordLines(summary);
    EXPECT_EQ(lines.dynamicRange, c.dynamicRange);
    // With no expected text, the stream's own dialogue level still gives a line, so only its unit
    // is checked.
    if (c.dialogue) EXPECT_EQ(lines.dialogue, c.dialogue);
    else EXPECT_TRUE(lines.dialogue.ends_with(" dBFS")) << lines.dialogue;
  }
}

TEST(DialogControls, PreviewNeedsASourceStartAlsoAnOutput) {
  // The first argument is whether a source is set and the second whether an output is: preview
  // needs only the source, while start needs both.
  EXPECT_FALSE(fx::gui::EvaluateDialogControls(false, true).preview);
  EXPECT_FALSE(fx::gui::EvaluateDialogControls(false, true).start);
  EXPECT_TRUE(fx::gui::EvaluateDialogControls(true, false).preview);
  EXPECT_FALSE(fx::gui::EvaluateDialogControls(true, false).start);
  EXPECT_TRUE(fx::gui::EvaluateDialogControls(true, true).start);
}

}  // namespace
