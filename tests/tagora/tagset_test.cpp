// The tag set rules and the tag-string grammar, as tables.
#include <gtest/gtest.h>

#include <cstring>

#include "backends.h"
#include "tagset.h"
#include "text.h"

using namespace fx::tagora;

namespace {

std::string V1Text(int32_t field) { return GetTagText(field, 1).value_or("<none>"); }
std::string V2Text(int32_t field) { return GetTagText(field, 0).value_or("<none>"); }

TEST(TagStringTokens, QuotedValuesAndSeparators) {
  struct Case {
    const char *text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"idv1: TITL=\"A Song\" YEAR=1999", {"idv1:", "TITL", "A Song", "YEAR", "1999"}},
      {"  TITL==x  ", {"TITL", "x"}},
      {"TITL=\"\"", {"TITL", ""}},
      {"TITL=\"a=b c\" X", {"TITL", "a b c", "X"}},  // first separator '=' becomes a space
      {"TITL=\"A  B\"", {"TITL", "A  B"}},            // inner spaces kept
      {"TITL=\" lead\"", {"TITL", " lead"}},
      {"TITL=\"open", {"TITL", "open"}},
      {"TITL=\"open end", {"TITL", "open end"}},
      {"TITL value", {"TITL", "value"}},
      {"", {}},
  };
  // The tokenizer trims, skips repeated separators and keeps an empty quoted value as an empty
  // token. An unclosed quote runs to the end of the text.
  for (const Case &c : cases) EXPECT_EQ(Tokenize(c.text), c.tokens) << c.text;
}

TEST(TagString, ParsesSectionsAndFields) {
  struct Case {
    const char *text;
    int result;
    std::string v1Title, v1Year, v2Title, v2Artist;
  } cases[] = {
      {"idv1: TITL=\"A Song\" YEAR=1999 idv2: AUTH=\"X\"", 1, "A Song", "1999", "<none>", "X"},
      {"id: TITL=Both", 1, "Both", "<none>", "Both", "<none>"},
      {"idv2: titl=lower", 1, "<none>", "<none>", "lower", "<none>"},
      {"IDV1: TITL value", 1, "value", "<none>", "<none>", "<none>"},
      {"TITL=x", 0, "<none>", "<none>", "<none>", "<none>"},              // no section
      {"idv1:TITL=x", 0, "<none>", "<none>", "<none>", "<none>"},         // prefix needs a separator
      {"idv1: TITL=a FOO=1 YEAR=2", 0, "a", "<none>", "<none>", "<none>"}, // earlier fields kept
      {"idv2: AUTH", 0, "<none>", "<none>", "<none>", "<none>"},           // missing value
  };
  for (const Case &c : cases) {
    // Each call passes keep 0, so the previous case's tags are gone. A failed parse keeps the
    // fields set before the bad one: TITL=a survives FOO, and YEAR after it is dropped. Field
    // names match in any case, and "id:" fills both halves.
    EXPECT_EQ(ParseTagString(c.text, 0), c.result == 1) << c.text;
    EXPECT_EQ(V1Text(kTitle), c.v1Title) << c.text;
    EXPECT_EQ(V1Text(kYear), c.v1Year) << c.text;
    EXPECT_EQ(V2Text(kTitle), c.v2Title) << c.text;
    EXPECT_EQ(V2Text(kArtist), c.v2Artist) << c.text;
  }
}

TEST(TagString, KeepMergesAndPrefixesSetFlags) {
  ASSERT_TRUE(ParseTagString("idv2: TITL=one", 0));
  ASSERT_TRUE(ParseTagString("idv2: AUTH=two", 1));
  EXPECT_EQ(V2Text(kTitle), "one");
  EXPECT_EQ(V2Text(kArtist), "two");
  // Keep 0 replaces the list, so the TITL set by the first call is gone.
  ASSERT_TRUE(ParseTagString("idv2: AUTH=three", 0));
  EXPECT_EQ(V2Text(kTitle), "<none>");

  // A prefix alone: the ID3v1 record stays empty but is marked for writing,
  // the list stays empty but is marked changed.
  ASSERT_TRUE(ParseTagString("idv1:", 0));
  EXPECT_TRUE(Tags().v1Present);
  EXPECT_FALSE(HasTag(1));
  ASSERT_TRUE(ParseTagString("idv2:", 0));
  EXPECT_TRUE(Tags().listChanged);
  EXPECT_FALSE(HasTag(0));
  // The "idv2:" parse with keep 0 also clears the v1Present flag set by the "idv1:" parse.
  EXPECT_FALSE(Tags().v1Present);
}

TEST(TagSet, EmptyTitleTrackAndGenreRules) {
  ASSERT_TRUE(ParseTagString("id: TITL=\"\"", 0));
  EXPECT_TRUE(HasTag(1));  // the record holds a tag even though the title is empty
  // Byte 3, the first title byte of the record, stays 0.
  EXPECT_EQ(Tags().v1[3], 0);
  ASSERT_EQ(Tags().items.size(), 1u);
  EXPECT_FALSE(Tags().items[0].text);
  // An item without text and an empty record give nothing to list, so no string is built.
  EXPECT_FALSE(BuildTagString());

  struct TrackCase {
    const char *value;
    int v1;
    std::string item;
  } tracks[] = {{"5", 5, "5"}, {"98", 98, "98"}, {"99", 0, "99"}, {"0", 0, "0"}, {"7/12", 7, "7/12"}};
  for (const TrackCase &c : tracks) {
    ClearTags();
    AddSetTag(c.value, kTrack, 1);
    AddSetTag(c.value, kTrack, 0);
    EXPECT_EQ(Tags().v1[126], c.v1) << c.value;
    // "98" fits the record's track byte, while "99" and "0" store 0 there. "7/12" stores the
    // leading 7, and the list item always keeps the full text.
    EXPECT_EQ(HasTag(1), c.v1 != 0) << c.value;  // a track that stored 0 makes no tag
    EXPECT_EQ(V2Text(kTrack), c.item) << c.value;
  }

  struct GenreCase {
    const char *value;
    int number;
    std::string item;
  } genres[] = {{"Rock", 17, "Rock"},     {"(17)", 17, "Rock"},  {"rock", 17, "Rock"},
                {"(17)Rock", 17, "Rock"}, {"Top 40", 40, "Alt. Rock"},
                {"Blues", 0, "Blues"},    {"0", 0, "Blues"},     {"Phychedelic", 67, "Phychedelic"},
                {"POWER BALLAD", 117, "power Ballad"},           {"273", 17, "Rock"},
                {"200", 200, "Unknown"},  {"Polka Rock", 255, "<none>"}};
  // Names match in any case, and "(17)", "(17)Rock" and "273" all store 17. The list item takes
  // the table spelling of the stored number. An unknown name stores 255 and adds no item.
  for (const GenreCase &c : genres) {
    ClearTags();
    AddSetTag(c.value, kGenre, 1);
    AddSetTag(c.value, kGenre, 0);
    EXPECT_EQ(Tags().v1[127], c.number) << c.value;
    EXPECT_EQ(V2Text(kGenre), c.item) << c.value;
  }
  // Genre 0 is returned by GetTag but not listed in the idv1 section.
  ClearTags();
  AddSetTag("Blues", kGenre, 1);
  EXPECT_EQ(V1Text(kGenre), "Blues");
  // The only value set is genre 0 in the record, and the list is empty, so no string results.
  EXPECT_FALSE(BuildTagString());
}

TEST(TagSet, GenreTableSpellings) {
  EXPECT_STREQ(GenreName(0), "Blues");
  // The names are compared exactly as the table spells them. Numbers 148 to 277 read "Unknown",
  // and 278 or more gives null.
  EXPECT_STREQ(GenreName(67), "Phychedelic");
  EXPECT_STREQ(GenreName(90), "Avantegarde");
  EXPECT_STREQ(GenreName(131), "indie");
  EXPECT_STREQ(GenreName(140), "Comteporary Christian");
  EXPECT_STREQ(GenreName(147), "Synth Pop");
  EXPECT_STREQ(GenreName(148), "Unknown");
  EXPECT_STREQ(GenreName(277), "Unknown");
  EXPECT_EQ(GenreName(278), nullptr);
}

TEST(TagSet, V1SlotsCutAndConvertText) {
  ClearTags();
  AddSetTag("123456789012345678901234567890XYZ", kTitle, 1);
  AddSetTag("2024-05-01", kYear, 1);
  AddSetTag("Caf\xc3\xa9 \xe6\x97\xa5", kArtist, 1);  // é fits ISO-8859-1, the CJK sign does not
  // The title slot keeps 30 bytes and the year slot 4.
  EXPECT_EQ(V1Text(kTitle), "123456789012345678901234567890");
  EXPECT_EQ(V1Text(kYear), "2024");
  EXPECT_EQ(Tags().v1[33 + 3], 0xE9);
  // The record stores ISO-8859-1, which reads back as UTF-8; a character with no ISO-8859-1 form
  // becomes '?'.
  EXPECT_EQ(V1Text(kArtist), "Caf\xc3\xa9 ?");
  AddSetTag("   ", kTitle, 1);  // no value clears the slot
  EXPECT_EQ(V1Text(kTitle), "<none>");
  AddSetTag("x", kOrigArtist, 1);  // no ID3v1 slot
  EXPECT_EQ(V1Text(kOrigArtist), "<none>");
}

TEST(TagSet, BuildTagStringExampleAndRoundTrip) {
  ClearTags();
  AddSetTag("Song", kTitle, 1);
  AddSetTag("Song", kTitle, 0);
  AddSetTag("Band", kArtist, 0);
  // The output lists the idv2 section and then idv1, quotes every value, and puts a space after
  // each field.
  EXPECT_EQ(BuildTagString().value_or(""), "idv2: TITL=\"Song\" AUTH=\"Band\" idv1: TITL=\"Song\" ");

  ASSERT_TRUE(ParseTagString(
      "idv2: TITL=\"A  Song\" AUTH=Band ALBM=\"Caf\xc3\xa9\" GENR=rock TRCK=12 URLC=\"http://x/\" "
      "ORIG=o ENCD=e MCDI=m idv1: TITL=\"V one\" AUTH=a ALBM=b COMT=\"c c\" YEAR=2001 TRCK=3 GENR=Jazz",
      0));
  // Round trip: parse, build, then parse the built string again; the second build and the record
  // bytes must equal the first.
  const std::string first = BuildTagString().value_or("");
  const std::vector<TagItem> items = Tags().items;
  uint8_t v1[kV1Size];
  std::memcpy(v1, Tags().v1, sizeof v1);
  ASSERT_TRUE(ParseTagString(first.c_str(), 0));
  EXPECT_EQ(BuildTagString().value_or(""), first);
  EXPECT_EQ(std::memcmp(v1, Tags().v1, sizeof v1), 0);
  for (const TagItem &item : items) {
    // URLC is stored under the writers' URL field, so its item does not compare by its own field.
    if (item.field != kUrlWriter) {
      EXPECT_EQ(V2Text(item.field), *item.text) << item.field;
    }
  }
  // The URL goes into the writers' field, which the string does not list.
  EXPECT_EQ(first.find("XXXX"), std::string::npos);
  EXPECT_EQ(V2Text(kUrlWriter), "http://x/");
}

TEST(TagSet, CopyBetweenHalves) {
  ASSERT_TRUE(ParseTagString("idv1: TITL=t AUTH=a YEAR=1990 GENR=Rock TRCK=4 COMT=c", 0));
  // CopyIDTag(1) copies record to list: set slots become items, empty slots become items without
  // text.
  CopyIDTag(1);
  EXPECT_EQ(V2Text(kTitle), "t");
  EXPECT_EQ(V2Text(kGenre), "Rock");
  EXPECT_EQ(V2Text(kTrack), "4");
  EXPECT_EQ(V2Text(kAlbum), "<none>");  // empty slot: item without text

  ASSERT_TRUE(ParseTagString("idv2: TITL=x TRCK=120 GENR=Jazz URLC=u", 0));
  // CopyIDTag(0) copies list to record without setting v1Present. TRCK=120 leaves no track, and
  // the genre name is mapped into the record.
  CopyIDTag(0);
  EXPECT_FALSE(Tags().v1Present);
  EXPECT_EQ(V1Text(kTitle), "x");
  EXPECT_EQ(V1Text(kTrack), "<none>");
  EXPECT_EQ(V1Text(kGenre), "Jazz");
}

TEST(TagSet, V1RecordWithTwentyNinthCommentCharacter) {
  ClearTags();
  uint8_t rec[kV1Size] = {'T', 'A', 'G'};
  std::memset(rec + 97, 'c', 28);
  rec[125] = 'z';
  rec[126] = 7;
  rec[127] = 17;
  // A nonzero byte 125 means the v1.0 layout: a 29-character comment and no track, so byte 126 is
  // not read as a track.
  ASSERT_EQ(fx::tagora::LoadId3v1Record(rec, sizeof rec), 1);
  EXPECT_EQ(V1Text(kTrack), "<none>");
  EXPECT_EQ(V1Text(kComment), std::string(28, 'c') + "z");
  // Setting a track number turns the record into the v1.1 layout.
  AddSetTag("3", kTrack, 1);
  EXPECT_EQ(V1Text(kComment), std::string(28, 'c'));
  EXPECT_EQ(V1Text(kTrack), "3");
}

TEST(TagSet, UrlNormalisation) {
  ClearTags();
  NormalizeUrl();
  EXPECT_TRUE(Tags().items.empty());
  AddSetTag("copy", kUrlCopyright, 0);
  NormalizeUrl();
  EXPECT_EQ(V2Text(kUrlWriter), "copy");
  AddSetTag("second", kUrlSecond, 0);
  NormalizeUrl();
  EXPECT_EQ(V2Text(kUrlWriter), "second");
}

TEST(FileKinds, ByExtension) {
  struct Case {
    const char *path;
    int kind;
  } cases[] = {{"song.mp3", 5}, {"/m/x.MP2", 5}, {"ab.mpg", 5},   {"/m/b.mp1", 5},
               {"/m/c.wma", 3}, {"a.wma", 0},    {"/m/c.wav", 1}, {" /m/c.ogg ", 4},
               {"/cd/Track01.cda", 6}, {"noext", 0}, {"/m/x.", 0}, {"/m/x.flac", 7},
               {"m", 0},        {"", 0},         {"/m.d/file", 0}};
  // The extension matches in any case, with surrounding spaces trimmed; a dot in a directory name
  // does not count. "a.wma" with no directory gives 0 while "/m/c.wma" gives 3.
  for (const Case &c : cases) EXPECT_EQ(GetTagEngine(c.path), c.kind) << c.path;
  EXPECT_EQ(GetTagEngine(nullptr), 0);
  EXPECT_EQ(FindTagName("titl"), kTitle);
  // FindTagName ignores case, and the name "XXXX" maps to kUrlSecond.
  EXPECT_EQ(FindTagName("XXXX"), kUrlSecond);
  EXPECT_EQ(FindTagName("FOO"), kNoField);
}

TEST(Text, Conversions) {
  EXPECT_EQ(Latin1ToUtf8("\xe9"), "\xc3\xa9");
  EXPECT_EQ(Utf8ToLatin1("\xc3\xa9\xe2\x82\xac"), "\xe9?");
  EXPECT_EQ(SanitizeUtf8("a\xe9z"), "a\xc3\xa9z");  // a stray byte read as ISO-8859-1
  EXPECT_TRUE(FitsLatin1("caf\xc3\xa9"));
  EXPECT_FALSE(FitsLatin1("\xe2\x82\xac"));
}

}  // namespace
