/*
 * Checks the xmcd code both ways. ParseXmcd turns a record's text into a DiscRecord: it joins
 * values split over several lines, unescapes them, splits DTITLE, takes a genre from an ID3G
 * number and converts Latin-1 text to UTF-8. FormatXmcdEntry writes a DiscRecord back as an entry,
 * with lines cut to a fixed width. The round-trip tests feed that output to ParseXmcd again, so
 * the two must agree on escaping and line splitting.
 */
#include <gtest/gtest.h>

#include "test_data.h"
#include "text.h"
#include "xmcd.h"

namespace {

using namespace fx::rondel;

// Record gives the least text ParseXmcd accepts: the "# xmcd" marker and one valid DISCID. The
// cases below add their own lines after it.
std::string Record(const std::string &lines) { return "# xmcd\nDISCID=12345678\n" + lines; }

TEST(RondelXmcd, ParsesAFullRecord) {
  auto record = ParseXmcd(fx::rondel::test::DiscRecordText());
  ASSERT_TRUE(record);
  ASSERT_EQ(record->frame_offsets.size(), 15u);
  EXPECT_EQ(record->frame_offsets[0], 150);
  EXPECT_EQ(record->frame_offsets[14], 235590);
  EXPECT_EQ(record->disc_length, 3449);
  EXPECT_EQ(record->revision, 3);
  EXPECT_EQ(record->submitter, "CDex 1.51");
  EXPECT_EQ(record->disc_ids, std::vector<uint32_t>{0xb60d770f});
  EXPECT_EQ(record->artist, "Test Band");
  EXPECT_EQ(record->title, "Test Album");
  EXPECT_EQ(record->year, 1999);
  EXPECT_EQ(record->genre, "Rock");
  EXPECT_EQ(record->extended_data, "Recorded live\nin one take");
  ASSERT_EQ(record->track_titles.size(), 15u);
  EXPECT_EQ(record->track_titles[14], "Song 15");
}

TEST(RondelXmcd, ValuesOnSeveralLinesAreJoinedThenUnescaped) {
  // TTITLE0 is joined in order even with a TTITLE1 line between its parts. Its second part ends
  // with a backslash and the third starts with "n", so the escape "\n" only appears after joining.
  // This proves that unescaping runs after the join.
  auto record = ParseXmcd(Record(
      "TTITLE0=A long title that \n"
      "TTITLE1=Second\n"
      "TTITLE0=goes on\\\n"
      "TTITLE0=n here\n"
      "EXTD=tab\\there, slash \\\\n, other \\x\n"
      "DISCID=,9abcdef0\n"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->track_titles[0], "A long title that goes on\n here");
  EXPECT_EQ(record->track_titles[1], "Second");
  // "\t" becomes a tab and "\\" a single backslash, while an unknown escape such as "\x" is kept
  // as written.
  EXPECT_EQ(record->extended_data, "tab\there, slash \\n, other \\x");
  // A second DISCID line adds to the list, and its empty field before the comma is skipped.
  EXPECT_EQ(record->disc_ids, (std::vector<uint32_t>{0x12345678, 0x9abcdef0}));
}

TEST(RondelXmcd, DiscTitleSplitsAtTheFirstSeparator) {
  struct Case {
    const char *dtitle, *artist, *title;
  } cases[] = {
      {"Band / Album", "Band", "Album"},
      {"Album", "Album", "Album"},
      {"AC/DC / Back in Black", "AC/DC", "Back in Black"},
      {"A / B / C", "A", "B / C"},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    auto record = ParseXmcd(Record(std::string("DTITLE=") + c.dtitle + "\n"));
    ASSERT_TRUE(record) << c.dtitle;
    EXPECT_EQ(record->artist, c.artist) << c.dtitle;
    EXPECT_EQ(record->title, c.title) << c.dtitle;
  }
}

TEST(RondelXmcd, Id3GenreInExtendedDataNamesTheGenre) {
  struct Case {
    const char *extd;
    int32_t number;
    const char *genre;
  } cases[] = {
      {"YEAR: 1999 ID3G: 17", 17, "Rock"},
      {"ID3G:17", 17, "Rock"},
      {"ID3G: 0 more", 0, "Blues"},
      {"ID3G: 128", 128, "Club-House"},
      {"ID3G: 129", -1, "Pop"},  // out of range: the DGENRE text stays
      {"ID3G: x", -1, "Pop"},
      {"ID3G:", -1, "Pop"},
  };
  for (const Case &c : cases) {
    auto record = ParseXmcd(Record(std::string("DGENRE=Pop\nEXTD=") + c.extd + "\n"));
    ASSERT_TRUE(record) << c.extd;
    EXPECT_EQ(record->id3_genre, c.number) << c.extd;
    EXPECT_EQ(record->genre, c.genre) << c.extd;
  }
}

TEST(RondelXmcd, TextsThatAreNoRecordAreRefused) {
  const char *texts[] = {
      "",
      "DISCID=12345678\nDTITLE=No marker\n",
      "# xmcd\nDTITLE=No id\n",
      "# xmcd\nDISCID=nothex\n",
      "# xmcd\nDISCID=123456789\n",  // more than 32 bits
  };
  for (const char *text : texts) EXPECT_FALSE(ParseXmcd(text)) << text;
}

TEST(RondelXmcd, TrackNumbersBeyondACdAreIgnored) {
  // Titles stop at 99 entries, indices 0 to 98. TTITLE99 and an index of 2^32 are dropped, so the
  // size stays 99.
  auto record = ParseXmcd(Record("TTITLE98=last\nTTITLE99=beyond\nTTITLE4294967296=x\n"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->track_titles.size(), 99u);
  EXPECT_EQ(record->track_titles[98], "last");
}

TEST(RondelXmcd, Latin1TextBecomesUtf8) {
  // The bytes F6 and E9 are not valid UTF-8, so the text is read as Latin-1 and each becomes a
  // two-byte sequence. Text that is already valid UTF-8 is left unchanged.
  auto record = ParseXmcd(Record("DTITLE=Bj\xf6rk / Hom\xe9genic\n"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->artist, "Bj\xc3\xb6rk");
  EXPECT_EQ(record->title, "Hom\xc3\xa9genic");
  // UTF-8 stays as it is.
  record = ParseXmcd(Record("DTITLE=Bj\xc3\xb6rk\n"));
  EXPECT_EQ(record->title, "Bj\xc3\xb6rk");
}

TEST(RondelXmcd, EntryLinesHoldAtMost75MinusKeyLengthCharacters) {
  DiscRecord record;
  record.disc_ids = {0x12345678};
  record.title = "T";
  // A line holds 75 characters minus the key's length: "TTITLE0" has 7, so 68 remain. 150 = 68 +
  // 68 + 14, so the first title takes three lines, while the 68-character second title fits on
  // one.
  record.track_titles = {std::string(150, 'a'), std::string(68, 'b')};
  std::string entry = FormatXmcdEntry(record, 0x12345678, "RirEVOZ", "1.27");
  std::vector<std::string> ttitle0, ttitle1;
  for (std::string_view line : SplitLines(entry)) {
    if (StartsWith(line, "TTITLE0=")) ttitle0.emplace_back(line.substr(8));
    if (StartsWith(line, "TTITLE1=")) ttitle1.emplace_back(line.substr(8));
  }
  // "TTITLE0" has 7 characters: 68 value characters a line.
  EXPECT_EQ(ttitle0, (std::vector<std::string>{std::string(68, 'a'), std::string(68, 'a'),
                                               std::string(14, 'a')}));
  EXPECT_EQ(ttitle1, std::vector<std::string>{std::string(68, 'b')});
  EXPECT_NE(entry.find("\nDISCID=12345678\n"), std::string::npos);
  EXPECT_NE(entry.find("\nDTITLE=T\n"), std::string::npos);
  // A year that is not set gives no DYEAR line and an empty genre gives no DGENRE line, but EXTD
  // is always written, empty here.
  EXPECT_EQ(entry.find("DYEAR"), std::string::npos);   // year unknown
  EXPECT_EQ(entry.find("DGENRE"), std::string::npos);  // no genre
  EXPECT_NE(entry.find("\nEXTD=\n"), std::string::npos);

  // Lines end at character boundaries; the value reads back whole.
  std::string accents = "a";
  // The title is 1 + 40 × 2 = 81 bytes. A cut at 68 bytes would fall inside the 34th two-byte
  // character, so the first line ends at 67 bytes and the remaining 14 go on the second.
  for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
  record.track_titles = {accents};
  entry = FormatXmcdEntry(record, 0x12345678, "RirEVOZ", "1.27");
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(entry))
    if (StartsWith(line, "TTITLE0=")) lines.emplace_back(line.substr(8));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 67u);
  EXPECT_EQ(lines[0] + lines[1], accents);
  EXPECT_EQ(ParseXmcd(entry)->track_titles[0], accents);
}

TEST(RondelXmcd, EntryReadsBackAsTheSameRecord) {
  DiscRecord record;
  record.disc_ids = {0x0a0b0c0d};
  record.frame_offsets = {150, 20000};
  record.disc_length = 600;
  record.revision = 2;
  record.artist = "Band";
  record.title = "Album\twith tab";
  record.year = 2001;
  record.genre = "Jazz";
  record.extended_data = "line one\nline two \\ " + std::string(120, 'x');
  record.track_titles = {"One", "Two\\n is not a newline"};
  record.track_extended = {"", "notes"};
  record.play_order = "1,0";
  // The id passed here differs from the record's only id, so DISCID lists both. The tab, the
  // newline, the backslashes and the 120-character run all have to survive escaping and line
  // splitting to read back equal.
  std::string entry = FormatXmcdEntry(record, 0xa50b0c0d, "RirEVOZ", "1.27");
  EXPECT_NE(entry.find("DISCID=0a0b0c0d,a50b0c0d\n"), std::string::npos);
  EXPECT_NE(entry.find("# Submitted via: RirEVOZ 1.27\n"), std::string::npos);
  auto back = ParseXmcd(entry);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->disc_ids, (std::vector<uint32_t>{0x0a0b0c0d, 0xa50b0c0d}));
  EXPECT_EQ(back->frame_offsets, record.frame_offsets);
  EXPECT_EQ(back->disc_length, 600);
  EXPECT_EQ(back->revision, 2);
  EXPECT_EQ(back->artist, record.artist);
  EXPECT_EQ(back->title, record.title);
  EXPECT_EQ(back->year, 2001);
  EXPECT_EQ(back->genre, "Jazz");
  EXPECT_EQ(back->extended_data, record.extended_data);
  EXPECT_EQ(back->track_titles, record.track_titles);
  EXPECT_EQ(back->track_extended, record.track_extended);
  EXPECT_EQ(back->play_order, "1,0");
}

TEST(RondelXmcd, DiscTitleWithOnlyOneNameWritesThatName) {
  // DTITLE is "artist / title" only when both differ and neither is empty. Equal names, an empty
  // artist or an empty title give a single name.
  struct Case {
    const char *artist, *title, *line;
  } cases[] = {
      {"Band", "Album", "DTITLE=Band / Album\n"},
      {"Album", "Album", "DTITLE=Album\n"},
      {"", "Album", "DTITLE=Album\n"},
      {"Band", "", "DTITLE=Band\n"},
  };
  for (const Case &c : cases) {
    DiscRecord record;
    record.artist = c.artist;
    record.title = c.title;
    EXPECT_NE(FormatXmcdEntry(record, 1, "c", "v").find(c.line), std::string::npos) << c.line;
  }
}

}  // namespace
