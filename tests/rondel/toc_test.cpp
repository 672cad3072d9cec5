/*
 * Checks the table-of-contents code. MakeToc turns the drive's rondel_disc_toc into a Toc and
 * refuses unusable tables. LeadOutAfter and MsfToFrames do the minute/second/frame arithmetic
 * behind CddbDiscId, and ReadCdromToc reads a real drive.
 */
#include <gtest/gtest.h>

#include "test_data.h"
#include "toc.h"

namespace {

using namespace fx::rondel;
using fx::rondel::test::DiscToc;
using fx::rondel::test::Msf;

TEST(RondelToc, PublishedDiscIdOfARealDisc) {
  Toc toc;
  ASSERT_TRUE(MakeToc(DiscToc(), toc));
  ASSERT_EQ(toc.TrackCount(), 15);
  // At 75 frames a second, 00:02:00 is 2 × 75 = 150 frames, the first track's offset.
  EXPECT_EQ(MsfToFrames(toc.positions[0]), 150);  // 00:02:00
  EXPECT_EQ(MsfToFrames(toc.LeadOut()), fx::rondel::test::kLeadOut);
  EXPECT_EQ(CddbDiscId(toc), fx::rondel::test::kDiscId);
}

TEST(RondelToc, LeadOutIsStartPlusLengthPlusOneFrame) {
  struct Case {
    rondel_msf start, length, lead_out;
  } cases[] = {
      {{0, 2, 0}, {3, 10, 20}, {3, 12, 21}},
      {{10, 59, 74}, {0, 0, 0}, {11, 0, 0}},    // the extra frame carries twice
      {{5, 30, 50}, {4, 45, 30}, {10, 16, 6}},  // frames and seconds carry
      {{70, 0, 0}, {9, 59, 74}, {80, 0, 0}},
  };
  for (const Case &c : cases) {
    rondel_msf got = LeadOutAfter(c.start, c.length);
    EXPECT_EQ(got.minutes, c.lead_out.minutes);
    EXPECT_EQ(got.seconds, c.lead_out.seconds);
    EXPECT_EQ(got.frames, c.lead_out.frames);
  }
}

TEST(RondelToc, UnusableTablesAreRefused) {
  Toc toc;
  rondel_disc_toc data_only = DiscToc(false);
  EXPECT_FALSE(MakeToc(data_only, toc));

  rondel_disc_toc mixed = DiscToc(false);
  mixed.audio[3] = 1;  // one audio track is enough
  EXPECT_TRUE(MakeToc(mixed, toc));

  rondel_disc_toc none{};
  // An all-zero table has no tracks and is refused, like a count above RONDEL_MAX_TRACKS or a
  // field out of range.
  EXPECT_FALSE(MakeToc(none, toc));
  rondel_disc_toc too_many = DiscToc();
  too_many.track_count = RONDEL_MAX_TRACKS + 1;
  EXPECT_FALSE(MakeToc(too_many, toc));
  rondel_disc_toc bad_seconds = DiscToc();
  bad_seconds.start[2].seconds = 60;
  EXPECT_FALSE(MakeToc(bad_seconds, toc));
  rondel_disc_toc negative = DiscToc();
  negative.last_length.frames = -1;
  EXPECT_FALSE(MakeToc(negative, toc));
}

TEST(RondelToc, IoctlReaderFailsWithoutADrive) {
  rondel_disc_toc toc;
  EXPECT_EQ(ReadCdromToc(nullptr, "/nonexistent/cdrom", &toc), 0);
  // /dev/null opens, but it is not a CD-ROM device, so reading fails at the ioctl and not at open.
  EXPECT_EQ(ReadCdromToc(nullptr, "/dev/null", &toc), 0);  // not a CD-ROM device
}

}  // namespace
