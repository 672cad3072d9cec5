// File-name and mask routines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ferrox/filenames.h"
#include "ferrox/platform.h"

using namespace fx::platform;

namespace {

using std::nullopt;
using std::optional;
using std::string;

TEST(FileNames, MaskExamples) {
  struct Case {
    const char *source, *mask, *result;
  } oneString[] = {
      {"song", "*", "song"}, {"song", "new_*", "new_"}, {"songtitle", "new_*", "new_title"},
      {"song", "a?c", "aoc"}, {"so", "a?c?", "aoc"},  {"ab", "x*yz", "xb"}, {"", "*", ""},
  };
  // The mask keeps its literal characters; a ? takes the source character at the same index and a
  // * takes the source from the star's index on. So new_* on songtitle gives new_title, a?c? on so
  // drops the final ? because it lies past the source's end, and x*yz on ab gives xb because text
  // after the star is dropped.
  for (const Case &c : oneString) EXPECT_EQ(fx::filenames::MakeOneStringMask(c.source, c.mask), c.result) << c.mask;
  // Results are cut to 255 characters.
  EXPECT_EQ(fx::filenames::MakeOneStringMask(string(300, 's'), "*").size(), 255u);

  Case byMask[] = {
      {"song.ac3", "*.mp3", "song.mp3"}, {"song.ac3", "*.*", "song.ac3"}, {"song.ac3", "x_*.wav", "x_ng.wav"},
      {"a.ac3", "*", "a"},               {"song", "*.mp3", "song"},      {"a.b.ac3", "*.wav", "a.b.wav"},
  };
  // Name and extension are masked separately at the last dot: x_*.wav on song.ac3 gives x_ng plus
  // wav, a bare * drops the extension, and a source without an extension gets none even when the
  // mask names one.
  for (const Case &c : byMask) EXPECT_EQ(fx::filenames::GetFileNameByMask(c.source, c.mask), c.result) << c.mask;

  struct PathCase {
    const char *source, *mask;
    optional<string> result;
  } paths[] = {
      {"/in/song.ac3", "/out/*.mp3", "/out/song.mp3"},
      {"/in/a.ac3", "/out/*", "/out/a"},
      {"/in/a.ac3", "*.wav", "a.wav"},
      {"/in/a.ac3", "/out/", nullopt},
      {"/in/", "/out/*", nullopt},
  };
  // The mask's folder replaces the source's, a mask without a folder gives a bare name, and a mask
  // or a source with no file-name part gives nullopt.
  for (const PathCase &c : paths) EXPECT_EQ(fx::filenames::GetPathFileNameByMask(c.source, c.mask), c.result) << c.mask;
}

TEST(FileNames, ExtensionRule) {
  struct Case {
    const char *name;
    optional<string> ext;
  } cases[] = {
      {"song.ac3", "AC3"},     {"SONG.Mp3", "MP3"},  {"  a.wav  ", "WAV"}, {"a", nullopt},
      {".bashrc", nullopt},    {"a.", nullopt},      {"x", nullopt},       {".", nullopt},
      {"a.b.c", "C"},          {"/x.y/file", nullopt}, {"/x.y/f.ac3", "AC3"}, {"", nullopt},
  };
  // The extension is upper-cased and trimmed of surrounding blanks; a name with only a leading
  // dot, a trailing dot and a dot inside a folder name all give none.
  for (const Case &c : cases) EXPECT_EQ(fx::filenames::GetFileExtension(c.name), c.ext) << c.name;

  auto parts = fx::filenames::ExpandNameAndExt("/in/Song.Ac3");
  EXPECT_EQ(parts.base, "/in/Song");
  // Unlike GetFileExtension, the split keeps the extension's case.
  EXPECT_EQ(parts.ext, "Ac3");
  parts = fx::filenames::ExpandNameAndExt("/x.y/file");
  EXPECT_EQ(parts.base, "/x.y/file");
  EXPECT_EQ(parts.ext, nullopt);
}

TEST(FileNames, PartsAndEditing) {
  EXPECT_EQ(fx::filenames::ExtractPathX("/in/sub/a.wav"), "/in/sub");
  // A file at the root gives an empty folder, and a name with no slash gives nullopt.
  EXPECT_EQ(fx::filenames::ExtractPathX("/a.wav"), "");
  EXPECT_EQ(fx::filenames::ExtractPathX("a.wav"), nullopt);
  EXPECT_EQ(fx::filenames::ExtractOnlyFileName("/in/a.wav"), "a.wav");
  EXPECT_EQ(fx::filenames::ExtractOnlyFileName("a.wav"), "a.wav");
  EXPECT_EQ(fx::filenames::ExtractOnlyFileName("/in/"), nullopt);
  EXPECT_EQ(fx::filenames::AddFileExtension("/out/a", "mp3"), "/out/a.mp3");

  const string source = "/in/track.ac3";
  EXPECT_EQ(fx::filenames::AddIfNoExtension("jobs", "zbt"), "jobs.zbt");
  EXPECT_EQ(fx::filenames::AddIfNoExtension("jobs.dbt", "zbt"), "jobs.dbt");
  // A bare folder gets *.ext; given a source, the folder gets the source's name instead, and x_*
  // takes track from index 2, giving x_ack.
  EXPECT_EQ(fx::filenames::AddIfNoExtension("/b/", "zbt"), "/b/*.zbt");
  EXPECT_EQ(fx::filenames::AddIfNoExtension("/out/", "wav", &source), "/out/track.wav");
  EXPECT_EQ(fx::filenames::AddIfNoExtension("/out/x_*", "wav", &source), "/out/x_ack.wav");

  // The inserted path goes before the file-name part, and its leading slash merges with the
  // folder's.
  EXPECT_EQ(fx::filenames::InsertPathInName("/out/*.wav", "/sub/deeper"), "/out/sub/deeper/*.wav");
  EXPECT_EQ(fx::filenames::InsertPathInName("/out/*.wav", ""), "/out/*.wav");
  EXPECT_EQ(fx::filenames::InsertPathInName("*.wav", "sub"), "sub/*.wav");
}

TEST(FileNames, Wildcards) {
  struct Case {
    const char *name, *pattern;
    bool match;
  } cases[] = {
      {"a.ac3", "*.ac3", true},  {"a.AC3", "*.ac3", false}, {"noext", "*.*", true}, {"a.ac3", "a.ac3", true},
      {"ab.ac3", "a?.ac3", true}, {"a.ac3", "a?.ac3", false}, {"a.ac3x", "*.ac3", false}, {"x", "", false},
      {"abcabd", "*abd", true},  {"aaaa", "a*a*a*a*a", false}, {"", "*", true},
      {"*.*x", "*", true},        {"a*b", "a*b", true}, // a star in the name is an ordinary character
  };
  // Matching is case-sensitive and must cover the whole name; *.* also matches a name with no dot,
  // an empty pattern matches nothing, and aaaa fails a*a*a*a*a because the five literal a's need
  // five characters.
  for (const Case &c : cases) EXPECT_EQ(fx::filenames::MatchesWildcard(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(FileNames, CreateMultiLevelFolderMakesEveryPrefix) {
  string root = std::filesystem::temp_directory_path() / ("fx-mkdir-" + std::to_string(getpid()));
  // The last component counts as a file name, so only the folders above it are made.
  fx::filenames::CreateMultiLevelFolder(root + "/a/b/c/out.wav");
  EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
  EXPECT_FALSE(std::filesystem::exists(root + "/a/b/c/out.wav"));
  fx::filenames::CreateMultiLevelFolder(root + "/a/b/c/out.wav");  // existing folders are fine
  fx::filenames::CreateMultiLevelFolder("/a/b");                  // 4 characters: ignored
  std::filesystem::remove_all(root);
}

// The C interface returns heap strings that are released with std::free, gives null for no result
// or a null input, and its in-place editors replace the string they are handed.
TEST(FileNames, CInterfaceOnHeapStrings) {
  char *ext = GetFileExtension("/in/a.ac3");
  EXPECT_STREQ(ext, "AC3");
  std::free(ext);
  EXPECT_EQ(GetFileExtension(nullptr), nullptr);
  EXPECT_EQ(GetFileExtension("noext"), nullptr);
  char *name = GetPathFileNameByMask("/in/song.ac3", "/out/*.mp3");
  EXPECT_STREQ(name, "/out/song.mp3");
  AddFileExtension(&name, "tmp");
  EXPECT_STREQ(name, "/out/song.mp3.tmp");
  std::free(name);
  char *base = nullptr, *e = nullptr;
  ExpandNameAndExt("a.b", &base, &e);
  EXPECT_STREQ(base, "a");
  EXPECT_STREQ(e, "b");
  std::free(base);
  std::free(e);
  char *mask = strdup("/b/");
  AddIfNoExtension(&mask, "zbt", nullptr);
  EXPECT_STREQ(mask, "/b/*.zbt");
  InsertPathInName(&mask, "sub");
  EXPECT_STREQ(mask, "/b/sub/*.zbt");
  std::free(mask);
  char *cwd = GetCurPathName();
  // The current folder ends with a slash.
  EXPECT_EQ(cwd[std::strlen(cwd) - 1], '/');
  std::free(cwd);
  char *prog = GetMainPathName();
  EXPECT_EQ(string(prog), fx::platform::ProgramFolder());
  std::free(prog);
}

}  // namespace
