/*
 * Covers the reply layer: ReplyProgress decides whether raw bytes are a whole reply, still partial
 * or broken once the connection closed; ReplyBody and ReplyStatus take out the body and its code;
 * and the sites, query and read parsers turn bodies into results or reject them by status and
 * form.
 */
#include <gtest/gtest.h>

#include "reply.h"
#include "test_data.h"

namespace {

using namespace fx::rondel;

// Headers end at the blank line; ReplyBody returns what follows it.
const std::string kHead = "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n";

TEST(RondelReply, WhenAReplyIsWhole) {
  struct Case {
    std::string raw;
    bool closed;
    ReplyState state;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n", false, ReplyState::kIncomplete},
      {"HTTP/1.0 200 OK\r\n", true, ReplyState::kBroken},
      {kHead + "210 sites\r\nsite http 80 /x\r\n", false, ReplyState::kIncomplete},
      {kHead + "210 sites\r\nsite http 80 /x\r\n", true, ReplyState::kBroken},
      {kHead + "210 sites\r\nsite http 80 /x\r\n.\r\n", false, ReplyState::kComplete},
      {kHead + "200 rock 12345678 Band / Album\r\n", false, ReplyState::kComplete},
      {kHead + "202 No match\r\n", true, ReplyState::kComplete},
      {kHead + "202 No ma", false, ReplyState::kIncomplete},
      {kHead + "202 No ma", true, ReplyState::kBroken},
      {kHead, true, ReplyState::kBroken},
  };
  // A 210 list is whole only at ".\r\n", while one-line replies such as 200 or 202 are whole at
  // their line end; partial while open, broken once closed, headers alone included.
  for (const Case &c : cases)
    EXPECT_EQ(ReplyProgress(c.raw, c.closed), c.state) << c.raw << " closed=" << c.closed;
}

TEST(RondelReply, BodyFollowsTheHeadersAndEndsAtTheTerminator) {
  // Text after the terminator is dropped, and without a blank line there is no body.
  EXPECT_EQ(ReplyBody(kHead + "210 x\r\na\r\n.\r\ntrailing"), "210 x\r\na\r\n.\r\n");
  EXPECT_EQ(ReplyBody(kHead + "202 none\r\n"), "202 none\r\n");
  EXPECT_EQ(ReplyBody("no headers"), "");
  // Three leading digits are needed; "21" or text gives -1.
  EXPECT_EQ(ReplyStatus("211 x"), 211);
  EXPECT_EQ(ReplyStatus("21"), -1);
  EXPECT_EQ(ReplyStatus("<html>"), -1);
}

TEST(RondelReply, SitesKeepsHttpSitesOnly) {
  // Only lines with the http protocol, in either case, a port up to 65535 and a path are kept, and
  // nothing after "." is read.
  auto sites = ParseSitesReply(
      "210 OK, site information follows (until terminating `.')\r\n"
      "gnudb.gnudb.org cddbp 8880 - N000.00 W000.00 Random server\r\n"
      "gnudb.gnudb.org http 80 /~cddb/cddb.cgi N000.00 W000.00 Random server\r\n"
      "mirror.example HTTP 8080 /cgi/cddb.cgi S010.00 E020.00 Second\r\n"
      "bad.port http 99999 /x - - -\r\n"
      "no.path http 80\r\n"
      ".\r\n"
      "after.end http 80 /x - - -\r\n");
  ASSERT_TRUE(sites);
  ASSERT_EQ(sites->size(), 2u);
  EXPECT_EQ((*sites)[0].host, "gnudb.gnudb.org");
  EXPECT_EQ((*sites)[0].port, 80);
  EXPECT_EQ((*sites)[0].path, "/~cddb/cddb.cgi");
  EXPECT_EQ((*sites)[0].rest, "N000.00 W000.00 Random server");
  EXPECT_EQ((*sites)[1].host, "mirror.example");
  EXPECT_EQ((*sites)[1].port, 8080);

  EXPECT_TRUE(ParseSitesReply("210 OK\r\n.\r\n")->empty());
  // An empty list is a result; a non-210 status or garbage is no result at all.
  EXPECT_FALSE(ParseSitesReply("401 No site information available.\r\n"));
  EXPECT_FALSE(ParseSitesReply("garbage"));
}

TEST(RondelReply, QueryMatchesByStatusCode) {
  // 200 gives one match, 202 an empty list, 210 and 211 a list with malformed lines skipped; other
  // codes fail.
  auto one = ParseQueryReply("200 rock b60d770f Test Band / Test Album\r\n");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].category, "rock");
  EXPECT_EQ((*one)[0].disc_id, 0xb60d770fu);
  EXPECT_EQ((*one)[0].title, "Test Band / Test Album");

  // The title is what follows the id, even when the category reads the same.
  auto same = ParseQueryReply("200 abc abc  abc Title\r\n");
  ASSERT_TRUE(same);
  ASSERT_EQ(same->size(), 1u);
  EXPECT_EQ((*same)[0].disc_id, 0xabcu);
  // The extra space after the id is dropped before the title.
  EXPECT_EQ((*same)[0].title, "abc Title");

  auto none = ParseQueryReply("202 No match for disc ID b60d770f.\r\n");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  for (const char *code : {"210", "211"}) {
    auto several = ParseQueryReply(std::string(code) +
                                   " Found inexact matches, list follows (until terminating `.')\r\n"
                                   "misc b60d7710 First / One\r\n"
                                   "broken-line\r\n"
                                   "rock b60d770f Second / Two\r\n"
                                   ".\r\n");
    ASSERT_TRUE(several) << code;
    ASSERT_EQ(several->size(), 2u) << code;
    EXPECT_EQ((*several)[0].category, "misc");
    EXPECT_EQ((*several)[0].disc_id, 0xb60d7710u);
    EXPECT_EQ((*several)[1].title, "Second / Two");
  }
  EXPECT_FALSE(ParseQueryReply("403 Database entry is corrupt.\r\n"));
  EXPECT_FALSE(ParseQueryReply("500 Command syntax error.\r\n"));
}

TEST(RondelReply, ReadGivesTheRecordThatFollows) {
  auto record = ParseReadReply("210 rock b60d770f CD database entry follows (until terminating `.')\r\n" +
                               fx::rondel::test::DiscRecordText() + ".\r\n");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->title, "Test Album");
  EXPECT_EQ(record->track_titles.size(), 15u);
  // A line that only starts with a dot is no terminator.
  record = ParseReadReply("210 x\r\n# xmcd\r\nDISCID=1\r\nTTITLE0=.hidden\r\n.\r\n");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->track_titles.at(0), ".hidden");

  // A missing terminator, an empty record, a body that isn't xmcd text or a non-210 status each
  // give no record.
  EXPECT_FALSE(ParseReadReply("210 rock b60d770f follows\r\n"));           // no following line
  EXPECT_FALSE(ParseReadReply("210 rock b60d770f follows\r\n.\r\n"));      // empty record
  EXPECT_FALSE(ParseReadReply("210 rock b60d770f\r\nnot an xmcd record\r\n.\r\n"));
  EXPECT_FALSE(ParseReadReply("401 rock b60d770f No such CD entry in database.\r\n"));
}

}  // namespace
