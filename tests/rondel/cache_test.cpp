/*
 * Exercises XmcdCache, which keeps disc records as xmcd text in one folder per category, with
 * several ids sharing a file named by the range of first bytes it covers. Each test gets a fresh
 * temporary folder and a cache created below it at ferrox/CDDB/. The tests cover store and look-up
 * round trips, in-place replacement, hand-written range files, genre names turned into single
 * folder names, and failure where a folder can't be made.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cache.h"
#include "ferrox/test/files.h"
#include "test_data.h"
#include "text.h"

namespace {

using namespace fx::rondel;
namespace fs = std::filesystem;

class RondelCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    root_ = folder_.Path();
    // Folder() is joined to relative names directly, which is why the path given here ends in a
    // slash.
    cache_ = std::make_unique<XmcdCache>(root_ + "ferrox/CDDB/");
    ASSERT_TRUE(cache_->Create());
  }

  static DiscRecord MakeRecord(const std::string &title, const std::string &genre = "Rock") {
    DiscRecord r;
    // Id 0 is a placeholder; tests that look a record up set their own id.
    r.disc_ids = {0};
    r.artist = "Band";
    r.title = title;
    r.genre = genre;
    r.track_titles = {"One", "Two"};
    return r;
  }
  std::string Read(const std::string &path) { return fx::test::ReadText(cache_->Folder() + path); }
  // Every file below the cache folder, relative to it.
  std::vector<std::string> Files() {
    std::vector<std::string> files;
    // Walks the whole temporary folder but prints paths relative to the cache, so a stray file
    // outside the cache still shows up, as "../…".
    for (const auto &e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), cache_->Folder()).string());
    std::sort(files.begin(), files.end());
    return files;
  }

  fx::test::TempFolder folder_{"rondel-cache"};
  std::string root_;
  std::unique_ptr<XmcdCache> cache_;
};

TEST_F(RondelCache, CreatesAPrivateFolder) {
  struct stat st;
  ASSERT_EQ(stat(cache_->Folder().c_str(), &st), 0);
  // 0700: only the owner may read, write or enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RondelCache, StoreThenLookUp) {
  EXPECT_FALSE(cache_->Lookup(0xa5000102));
  DiscRecord r = MakeRecord("Album");
  r.disc_ids = {0xa5000102};
  ASSERT_TRUE(cache_->Store(r, 0xa5000102));
  // Id 0xa5000102 has first byte a5, so it lands in a file covering a5 to a5 in the category's
  // folder.
  EXPECT_EQ(Files(), std::vector<std::string>{"Rock/A5TOA5"});
  EXPECT_TRUE(StartsWith(Read("Rock/A5TOA5"), "#FILENAME=A5000102\n# xmcd CD database file\n"));

  auto found = cache_->Lookup(0xa5000102);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->category, "Rock");
  EXPECT_EQ(found->record.title, "Album");
  EXPECT_EQ(found->record.track_titles, (std::vector<std::string>{"One", "Two"}));
  // 0xa5000103 would share the file but was never stored; 0xa6000102 falls in another range.
  EXPECT_FALSE(cache_->Lookup(0xa5000103));
  EXPECT_FALSE(cache_->Lookup(0xa6000102));
}

TEST_F(RondelCache, ExistingEntryIsReplacedInPlaceAndNewIdsAppended) {
  for (uint32_t id : {0x10000001u, 0x10000002u, 0x10000003u}) {
    DiscRecord r = MakeRecord(Format("Album %08X", id));
    r.disc_ids = {id};
    ASSERT_TRUE(cache_->Store(r, id));
  }
  DiscRecord changed = MakeRecord("Changed");
  changed.disc_ids = {0x10000002};
  ASSERT_TRUE(cache_->Store(changed, 0x10000002));

  std::string text = Read("Rock/10TO10");
  std::vector<std::string> entries;
  for (std::string_view line : SplitLines(text))
    if (StartsWith(line, "#FILENAME=")) entries.emplace_back(line);
  EXPECT_EQ(entries, (std::vector<std::string>{"#FILENAME=10000001", "#FILENAME=10000002",
                                              "#FILENAME=10000003"}));
  EXPECT_EQ(text.find("Album 10000002"), std::string::npos);
  // "Changed" before the third entry shows the old entry was rewritten where it stood, not dropped
  // and appended.
  EXPECT_LT(text.find("Changed"), text.find("#FILENAME=10000003"));
  EXPECT_EQ(cache_->Lookup(0x10000002)->record.title, "Changed");
  EXPECT_EQ(cache_->Lookup(0x10000003)->record.title, "Album 10000003");
  EXPECT_EQ(Files(), std::vector<std::string>{"Rock/10TO10"});  // no temporary file left
}

TEST_F(RondelCache, RangeFilesCoverTheirFirstBytes) {
  fs::create_directories(cache_->Folder() + "jazz");
  {
    // A space breaks the range form, so this file is never read or written.
    std::ofstream out(cache_->Folder() + "jazz/a0to af");  // not a range name
    std::ofstream range(cache_->Folder() + "jazz/a0toaf");
    range << "#FILENAME=A5123456\n# xmcd\nDISCID=a5123456\nDTITLE=Kept\nTTITLE0=x\n"
          << "#FILENAME=A6000000\n# xmcd\nDISCID=a6000000\nDTITLE=Other\n";
  }
  auto found = cache_->Lookup(0xa5123456);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->category, "jazz");
  EXPECT_EQ(found->record.title, "Kept");
  EXPECT_EQ(found->record.track_titles.size(), 1u);

  // A new id in the covered range goes into the existing file.
  DiscRecord r = MakeRecord("New", "jazz");
  r.disc_ids = {0xaf000001};
  // First byte af lies within a0 to af, so the record joins the existing file instead of starting
  // an AFTOAF one.
  ASSERT_TRUE(cache_->Store(r, 0xaf000001));
  EXPECT_EQ(Files(), (std::vector<std::string>{"jazz/a0to af", "jazz/a0toaf"}));
  EXPECT_EQ(cache_->Lookup(0xaf000001)->record.title, "New");
  EXPECT_EQ(cache_->Lookup(0xa6000000)->record.title, "Other");

  struct Case {
    const char *name;
    uint32_t id;
    bool covers;
  } cases[] = {{"00to0F", 0x0f000000, true}, {"00TO0f", 0x10000000, false},
               {"A5TOA5", 0xa5ffffff, true}, {"A5TOA5", 0xa4ffffff, false},
               {"a5toa5x", 0xa5000000, false}, {"g0toff", 0xa5000000, false}};
  // Hex digits and "to" match in either case, the range takes in every id of the last first byte,
  // and trailing or non-hex characters reject the name.
  for (const Case &c : cases) EXPECT_EQ(RangeCovers(c.name, c.id), c.covers) << c.name;
}

TEST_F(RondelCache, GenreFromTheServerBecomesOneSafeFolderName) {
  struct Case {
    const char *genre, *folder;
  } cases[] = {
      {"Rock", "Rock"},           {"", "Unknown"},        {"   ", "Unknown"},
      {"..", "_."},               {".", "_"},             {"../../etc", "_._.._etc"},
      {"a/b\\c", "a_b_c"},        {"tab\there", "tab_here"}, {"Hip Hop", "Hip Hop"},
  };
  // Blank names become "Unknown", slashes, backslashes and tabs become "_", and a leading dot
  // becomes "_", so no result is "." or "..".
  for (const Case &c : cases) EXPECT_EQ(SafeCategoryName(c.genre), c.folder) << c.genre;
  EXPECT_EQ(SafeCategoryName(std::string(200, 'x')).size(), 64u);
  // Cut at a character boundary: 63 bytes and a two-byte character.
  EXPECT_EQ(SafeCategoryName(std::string(63, 'x') + "\xc3\xa9"), std::string(63, 'x'));

  DiscRecord evil = MakeRecord("Evil", "../../../escaped");
  ASSERT_TRUE(cache_->Store(evil, 0x01020304));
  EXPECT_EQ(Files(), std::vector<std::string>{"_._.._.._escaped/01TO01"});
  EXPECT_EQ(cache_->Lookup(0x01020304)->record.title, "Evil");
}

TEST_F(RondelCache, StoreFailsWhereNoFolderCanBeMade) {
  // A file stands where the category folder belongs.
  std::ofstream(cache_->Folder() + "Rock") << "not a folder";
  EXPECT_FALSE(cache_->Store(MakeRecord("Album"), 0x22000001));
  EXPECT_EQ(Files(), std::vector<std::string>{"Rock"});
  EXPECT_FALSE(cache_->Lookup(0x22000001));

  XmcdCache blocked(cache_->Folder() + "Rock/CDDB/");
  // The path runs through a regular file, so the cache folder can't be created.
  EXPECT_FALSE(blocked.Create());
}

}  // namespace
