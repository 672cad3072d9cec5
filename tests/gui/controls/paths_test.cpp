// Path and duration helpers.
#include "ferrox/gui/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fx::gui {
namespace {

// Hours appear only from 3600 s on, with minutes and seconds padded to two digits after them;
// negative input prints as zero.
TEST(FormatDurationTest, Table) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},       {5, "0:05"},       {59, "0:59"},     {60, "1:00"},
      {65, "1:05"},      {3599, "59:59"},   {3600, "1:00:00"}, {3725, "1:02:05"},
      {36061, "10:01:01"}, {-5, "0:00"},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(FormatDuration(text, c.seconds), c.text) << c.seconds;
  }
  // A non-empty string keeps its prefix, because the formatted time is appended after what it
  // already holds.
  std::string text = "Duration: ";
  FormatDuration(text, 65);
  EXPECT_EQ(text, "Duration: 1:05");
}

// Only the last extension after the final slash is swapped; an extension that matches the wanted
// one in any case keeps the path's own spelling.
TEST(ReplaceExtensionTest, Table) {
  const struct {
    const char* path;
    const char* ext;
    const char* result;
  } cases[] = {
      {"/music/movie.wav", "mp3", "/music/movie.mp3"},
      {"/music/movie.MP3", "mp3", "/music/movie.MP3"},   // same extension, other case
      {"/music/movie", "mp3", "/music/movie"},           // no extension: left alone
      {"movie.wav", "wma", "movie.wma"},                 // no folder
      {"a.wa", "mp3", "a.wa"},                           // 4 characters or fewer
      {"/x.y/movie", "mp3", "/x.y/movie"},               // the dot is in a folder name
      {"/x/song.tar.gz", "mp3", "/x/song.tar.mp3"},      // only the last extension
      {"/x/.profile", "mp3", "/x/.profile"},             // a hidden name has no extension
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceExtension(c.path, c.ext), c.result) << c.path;
}

// Unlike ReplaceExtension, a different extension stays and the wanted one is added after it, so
// only a case-insensitive match leaves the path as given.
TEST(EnsureExtensionTest, SaveDialogCompletion) {
  EXPECT_EQ(EnsureExtension("/o/movie.MP3", "mp3"), "/o/movie.MP3");
  EXPECT_EQ(EnsureExtension("/o/movie", "mp3"), "/o/movie.mp3");
  EXPECT_EQ(EnsureExtension("/o/movie.wav", "mp3"), "/o/movie.wav.mp3");
}

// A null expectation stands for an empty optional; folders keep their trailing slash, and a path
// ending in a slash has an empty file and base name.
TEST(PathPartsTest, Table) {
  const struct {
    const char* path;
    const char* file;
    const char* base;
    const char* ext;     // nullptr: none
    const char* folder;  // nullptr: none
  } cases[] = {
      {"/music/a/song.ac3", "song.ac3", "song", "ac3", "/music/a/"},
      {"/song.wav", "song.wav", "song", "wav", "/"},
      {"song", "song", "song", nullptr, nullptr},
      {"rel/x.tar.gz", "x.tar.gz", "x.tar", "gz", "rel/"},
      {"/d.x/noext", "noext", "noext", nullptr, "/d.x/"},
      {"/d/", "", "", nullptr, "/d/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNameOf(c.path), c.file);
    EXPECT_EQ(BaseNameOf(c.path), c.base);
    EXPECT_EQ(ExtensionOf(c.path), c.ext ? std::optional<std::string>(c.ext) : std::nullopt);
    EXPECT_EQ(FolderOf(c.path), c.folder ? std::optional<std::string>(c.folder) : std::nullopt);
  }
  // Empty input stays empty rather than becoming a root slash.
  EXPECT_EQ(EnsureTrailingSlash("/a/b"), "/a/b/");
  EXPECT_EQ(EnsureTrailingSlash("/a/b/"), "/a/b/");
  EXPECT_EQ(EnsureTrailingSlash(""), "");
}

// Each test gets its own temporary folder, named by process id and test name so that concurrent
// runs and separate tests do not share files.
class PathFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("fx_gui_paths_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Removes the folder with everything the test wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PathFilesTest, FileExistsOnlyForReadableFiles) {
  const auto file = dir_ / "a.wav";
  // The temporary stream writes and closes the file before the check runs.
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file.string()));
  EXPECT_FALSE(FileExists(dir_.string()));  // a folder is not a file
  EXPECT_FALSE(FileExists((dir_ / "missing.wav").string()));
}

TEST_F(PathFilesTest, CreateFolderPathMakesEveryLevel) {
  const auto deep = dir_ / "one" / "two" / "three";
  EXPECT_TRUE(CreateFolderPath(deep.string()));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(CreateFolderPath(deep.string() + "/"));  // existing: fine
  // A relative path is refused, and the next check confirms nothing was created in the working
  // folder.
  EXPECT_FALSE(CreateFolderPath("relative/folder"));
  EXPECT_FALSE(std::filesystem::exists("relative"));
  // A file in the way is reported.
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(CreateFolderPath((dir_ / "file" / "sub").string()));
}

}  // namespace
}  // namespace fx::gui
