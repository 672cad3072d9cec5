// The partial files every writer shares: what stands at an output's name,
// the hidden partial name, and publishing several files all or none.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "ferrox/platform.h"
#include "ferrox/test/files.h"

namespace {

namespace fs = std::filesystem;
using fx::platform::PathKind;
using fx::platform::PathKindOf;
using fx::test::ReadText;
using fx::test::TempFolder;

void Write(const std::string &path, const std::string &text) {
  ASSERT_TRUE(fx::test::WriteFile(path, text.data(), text.size())) << path;
}

TEST(PartFiles, PathKindLooksWithoutOpeningOrFollowing) {
  TempFolder tmp("fx-files");
  const std::string d = tmp.Path();
  Write(d + "file", "x");
  Write(d + "locked", "x");
  // Mode 0 removes every permission, yet the kind is still read as a file.
  chmod((d + "locked").c_str(), 0);
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  // Links are reported as links whatever they point to, so the dangling one and the one to the
  // FIFO are both kLink and neither counts as special.
  fs::create_symlink(d + "nowhere", d + "dangling");
  fs::create_symlink(d + "fifo", d + "to-fifo");
  fs::create_directory(d + "folder");
  struct Case {
    const char *name;
    PathKind kind;
    bool special;
  };
  const Case cases[] = {
      {"none", PathKind::kNone, false},         {"file", PathKind::kFile, false},
      {"locked", PathKind::kFile, false},       {"fifo", PathKind::kFifo, true},
      {"dangling", PathKind::kLink, false},     {"to-fifo", PathKind::kLink, false},
      {"folder", PathKind::kFolder, false},     {"none/below", PathKind::kNone, false},
      {"file/below", PathKind::kNone, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathKindOf(d + c.name), c.kind);
    // Any kind but kNone counts as taken, dangling links included; a name below a plain file reads
    // as kNone rather than as an error.
    EXPECT_EQ(fx::platform::PathTaken(d + c.name), c.kind != PathKind::kNone);
    EXPECT_EQ(fx::platform::SpecialFileAt(d + c.name) != nullptr, c.special);
  }
  EXPECT_STREQ(fx::platform::SpecialFileAt(d + "fifo"), "a FIFO");
  // A character device (a private node; needs the right to make one).
  if (mknod((d + "dev").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0)
    EXPECT_STREQ(fx::platform::SpecialFileAt(d + "dev"), "a character device");
}

TEST(PartFiles, HiddenShortNameLetsAnyLegalNameBeWritten) {
  TempFolder tmp("fx-files");
  // 255 characters is the usual NAME_MAX, so a partial name made by adding to this one would not
  // fit; the partial name must be a short one of its own.
  const std::string longest = tmp.Path() + std::string(255, 'n');
  std::string part;
  const int fd = fx::platform::CreatePartFile(longest, part);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
  // The partial file sits in the output's folder, under a name starting with .fx and shorter than
  // 32 characters.
  EXPECT_EQ(part.rfind(tmp.Path() + ".fx", 0), 0u) << part;
  EXPECT_LT(fs::path(part).filename().string().size(), 32u);
  // Created with the umask's mode, like any output file.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(part.c_str(), &st), 0);
  // The mode is 0666 less the umask: with a umask of 022 the file is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // Publishing leaves just the final name, holding the partial file's empty contents.
  ASSERT_TRUE(fx::platform::PublishPartFile(part, longest, false)) << std::strerror(errno);
  EXPECT_EQ(fx::test::FolderSnapshot(tmp.Path()), (std::map<std::string, std::string>{{std::string(255, 'n'), ""}}));
  // Two partial files of one output never share a name.
  std::string a, b;
  const int fa = fx::platform::CreatePartFile(longest, a), fb = fx::platform::CreatePartFile(longest, b);
  EXPECT_NE(a, b);
  close(fa);
  close(fb);
}

// Three partial files published together; what stood at the names before,
// and what appears there while the job runs, decide. A failure leaves the
// folder as it was once the caller has removed its partial files.
TEST(PartFiles, PublishingIsAllOrNone) {
  struct Case {
    const char *name;
    bool replace;
    std::function<void(const std::string &)> before;  // gets the folder
    bool ok;
    int error;
  };
  auto older = [](const std::string &d) {
    Write(d + "a", "old a");
    Write(d + "b", "old b");
    Write(d + "c", "old c");
  };
  // A name taken by a file, or even by a dangling link, fails with EEXIST when replacing is off; a
  // folder fails with EISDIR and a FIFO with EEXIST even when replacing is on, whichever of the
  // three names it blocks.
  const std::vector<Case> cases = {
      {"fresh names", false, [](const std::string &) {}, true, 0},
      {"fresh names, replacing", true, [](const std::string &) {}, true, 0},
      {"older files replaced", true, older, true, 0},
      {"one older file, no replacing", false, [](const std::string &d) { Write(d + "c", "old c"); }, false, EEXIST},
      {"a dangling link, no replacing", false,
       [](const std::string &d) { fs::create_symlink(d + "nowhere", d + "b"); }, false, EEXIST},
      {"a folder in the way of the last", true,
       [&](const std::string &d) {
         older(d);
         // c becomes a non-empty folder, so a and b could be replaced but the last name still
         // fails, and the old a and b must stay.
         fs::remove(d + "c");
         fs::create_directories(d + "c/inside");
       },
       false, EISDIR},
      {"a folder in the way of the first", true,
       [&](const std::string &d) {
         older(d);
         fs::remove(d + "a");
         // Here the first name fails, before anything has been published.
         fs::create_directories(d + "a");
       },
       false, EISDIR},
      {"a FIFO in the middle", true,
       [&](const std::string &d) {
         older(d);
         fs::remove(d + "b");
         // A FIFO in the middle is a special file and is not replaced.
         mkfifo((d + "b").c_str(), 0600);
       },
       false, EEXIST},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp("fx-files");
    const std::string d = tmp.Path();
    c.before(d);
    // The snapshot taken before publishing is what a failure must leave behind.
    const auto was = fx::test::FolderSnapshot(d);
    std::vector<fx::platform::PartFile> files;
    for (const char *n : {"a", "b", "c"}) {
      std::string part;
      const int fd = fx::platform::CreatePartFile(d + n, part);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "new", 3), 3);
      close(fd);
      files.push_back({part, d + n});
    }
    std::string failed;
    // errno is cleared so the value checked comes from PublishPartFiles.
    errno = 0;
    const bool ok = fx::platform::PublishPartFiles(files, c.replace, &failed);
    const int error = errno;
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(fx::test::FolderSnapshot(d), (std::map<std::string, std::string>{{"a", "new"}, {"b", "new"}, {"c", "new"}}));
    } else {
      EXPECT_EQ(error, c.error) << std::strerror(error);
      EXPECT_FALSE(failed.empty());
      // The partial files remain after a failure, and removing them is the caller's part.
      for (const auto &f : files) unlink(f.part.c_str());
      EXPECT_EQ(fx::test::FolderSnapshot(d), was);
    }
  }
}

}  // namespace
