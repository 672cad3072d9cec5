// The version stamp, the programs' --version, the library list and the
// manual's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ferrox/corvex.h"
#include "ferrox/product.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

namespace {

namespace fs = std::filesystem;
using fx::test::ReadText;
using fx::test::RunProgram;
using fx::test::ShellQuote;
using fx::test::TempFolder;
using fx::test::WriteFile;

// Text up to the first newline; with no newline, find gives npos and substr keeps the whole
// string.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Version() must be four dotted numbers that start with the project version widened to three
// parts; VersionText() adds " (git <description>)" only when the description is non-empty, and the
// exported C function returns the same string as Version().
TEST(Version, IsTheProjectVersionWithABuildNumber) {
  const std::string version = fx::product::Version();
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
  // "0.96" -> "0.96.0.<build>", "1.2.3" -> "1.2.3.<build>".
  std::string project = FX_PROJECT_VERSION;
  // Only a two-part project version gets ".0"; a three-part one already has the form that comes
  // before the build number.
  if (std::count(project.begin(), project.end(), '.') == 1) project += ".0";
  EXPECT_EQ(version.rfind(project + ".", 0), 0u) << version;
  const std::string description = fx::product::GitDescription();
  EXPECT_EQ(fx::product::VersionText(), description.empty() ? version : version + " (git " + description + ")");
  EXPECT_EQ(std::string(GetCorvexVersion_DLL()), version);
}

// FX_BIN_DIR is joined to each name directly, so it must end in a slash; the GUI program is
// checked only when FX_HAVE_GUI is defined.
TEST(Version, EveryProgramShowsIt) {
  const std::vector<std::string> programs = {"corvex", "ac3dec", "ferrox-workbench",
#ifdef FX_HAVE_GUI
                                             "ferrox"
#endif
  };
  for (const std::string& program : programs) {
    for (const char* option : {"--version", "-V"}) {
      int status = -1;
      // No display: --version answers before the GUI starts.
      const std::string out = RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY " +
                                         ShellQuote(FX_BIN_DIR + program) + " " + option + " 2>&1", &status);
      EXPECT_EQ(status, 0) << program << option;
      EXPECT_EQ(FirstLine(out), program + " (Ferrox Pro) " + fx::product::VersionText()) << out;
    }
  }
}

// The stamp script on a checkout of a few commits, the same checkout with a
// change, a copy of the tree without git, and without the git program.
TEST(Version, StampFromGitAndWithoutIt) {
  TempFolder temp("fx-stamp");
  const std::string repo = temp / "repo";
  const std::string plain = temp / "plain";
  fs::create_directories(repo);
  fs::create_directories(plain);
  // The identity is passed per command, so the commits succeed where no git user is configured.
  const std::string git = "git -C " + ShellQuote(repo) + " -c user.name=t -c user.email=t@t.invalid ";
  int status = -1;
  // One commit with a file and two empty ones give a history of three commits, which the stamp
  // turns into build number 3.
  RunProgram("git init -q " + ShellQuote(repo) + " && echo a > " + ShellQuote(repo + "/f") + " && " + git +
                 "add f && " + git + "commit -qm 1 && " + git + "commit -q --allow-empty -m 2 && " + git +
                 "commit -q --allow-empty -m 3 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  const std::string hash = FirstLine(RunProgram("git -C " + ShellQuote(repo) + " rev-parse --short=7 HEAD"));

  // Runs the stamp script in CMake's script mode with project version 1.2; the output folder is
  // emptied first so files from an earlier case can't satisfy a later one, and both generated
  // files are joined so a fragment may come from either.
  auto stamp = [&](const std::string& source, const std::string& gitProgram) {
    const std::string out = temp / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    int rc = -1;
    const std::string log = RunProgram(ShellQuote(FX_CMAKE_COMMAND) + " -DFX_SOURCE_DIR=" + ShellQuote(source) +
                                           " -DFX_OUT_DIR=" + ShellQuote(out) +
                                           " -DFX_PROJECT_VERSION=1.2 -DFX_GIT=" + ShellQuote(gitProgram) + " -P " +
                                           ShellQuote(std::string(FX_SOURCE_DIR) + "cmake/version-stamp.cmake") +
                                           " 2>&1",
                                       &rc);
    EXPECT_EQ(rc, 0) << log;
    return ReadText(out + "/version_stamp.cpp") + ReadText(out + "/version.cmake");
  };
  struct Case {
    const char* what;
    std::string source, git;
    std::vector<std::string> expected;
  };
  const std::string gitPath = FirstLine(RunProgram("command -v git"));
  const Case cases[] = {
      {"three commits", repo, gitPath,
       {"Version() { return \"1.2.0.3\"; }", "GitDescription() { return \"" + hash + "\"; }",
        "\"1.2.0.3 (git " + hash + ")\"", "FX_PACKAGE_VERSION \"1.2.0.3+git." + hash + "\""}},
      {"no checkout", plain, gitPath,
       {"Version() { return \"1.2.0.0\"; }", "GitDescription() { return \"\"; }",
        "VersionText() { return \"1.2.0.0\"; }", "FX_PACKAGE_VERSION \"1.2.0.0\""}},
      {"no git program", repo, "", {"Version() { return \"1.2.0.0\"; }", "FX_PACKAGE_VERSION \"1.2.0.0\""}},
  };
  for (const Case& c : cases) {
    const std::string text = stamp(c.source, c.git);
    for (const std::string& e : c.expected) EXPECT_NE(text.find(e), std::string::npos) << c.what << ": " << e << "\n" << text;
  }
  // A changed file marks the build as dirty.
  WriteFile(repo + "/f", std::string("b\n").data(), 2);
  const std::string dirty = stamp(repo, gitPath);
  EXPECT_NE(dirty.find("GitDescription() { return \"" + hash + "-dirty\"; }"), std::string::npos) << dirty;
  EXPECT_NE(dirty.find("FX_PACKAGE_VERSION \"1.2.0.3+git." + hash + ".dirty\""), std::string::npos) << dirty;
}

// The shared objects one binary needs (readelf's NEEDED entries).
std::vector<std::string> Needed(const std::string& path) {
  std::vector<std::string> names;
  std::istringstream lines(RunProgram("readelf -d --wide " + ShellQuote(path) + " 2>/dev/null"));
  // Captures the bracketed name from a dynamic-section line such as "(NEEDED) Shared library:
  // [libz.so.1]"; readelf's errors are dropped, so an unreadable file yields an empty list.
  const std::regex needed(R"(\(NEEDED\).*\[(.+)\])");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, needed)) names.push_back(m[1]);
  }
  return names;
}

bool IsElf(const fs::path& path) {
  const std::string head = ReadText(path.string()).substr(0, 4);
  // The magic is split into two literals because in "\x7fELF" the E and F would be read as more
  // hex digits of one escape; a file under four bytes fails the comparison.
  return head == "\x7f" "ELF";
}

// Checks both directions: every outside library a binary under FX_BIN_DIR needs must map to a list
// entry, and every entry needs a licence, a use and a binary that links it.
TEST(Libraries, NameEveryOutsideLibraryTheProgramFolderLinks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The compiler links a sanitizer's runtime with --no-as-needed, which then
  // holds for every later library: such builds record libraries the shipped
  // build does not link (zlib through TagLib, Qt's OpenGL and D-Bus modules).
  GTEST_SKIP() << "the list is checked against the shipped build's links";
#endif
  // The C and C++ runtime and the sanitizer runtimes are the system's; the
  // engine and the CD database client are the suite's own.
  const std::regex runtime(R"((libc|libm|libstdc\+\+|libgcc_s|ld-linux.*|libasan|libubsan|libdl|libpthread|librt)\.so.*)");
  const std::set<std::string> own = {"libcorvex.so", "librondel.so"};
  std::set<std::string> used;
  int binaries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(FX_BIN_DIR)) {
    if (!entry.is_regular_file() || !IsElf(entry.path())) continue;
    ++binaries;
    for (const std::string& soname : Needed(entry.path().string())) {
      if (own.count(soname) || std::regex_match(soname, runtime)) continue;
      const fx::product::Library* library = fx::product::LibraryOf(soname);
      EXPECT_NE(library, nullptr) << entry.path() << " links " << soname << ", which the library list lacks";
      if (library) used.insert(std::string(library->name));
    }
  }
  // At least ten binaries guard against walking a wrong or empty folder, which would pass every
  // other check vacuously.
  EXPECT_GE(binaries, 10);
  for (const fx::product::Library& library : fx::product::Libraries()) {
    EXPECT_FALSE(library.licence.empty()) << library.name;
    EXPECT_FALSE(library.usedFor.empty()) << library.name;
#ifndef FX_HAVE_GUI
    // Without the GUI nothing links the Qt, QtKeychain or OpenSSL entries, so only their licence
    // and use are checked.
    if (library.sonames.find("Qt") != std::string_view::npos || library.name == "QtKeychain" ||
        library.name.find("OpenSSL") != std::string_view::npos)
      continue;
#endif
    EXPECT_TRUE(used.count(std::string(library.name))) << library.name << " is listed but nothing links it";
  }
}

// "libtagextras.so.1" begins like "libtag.so.1" yet maps to nothing, and a bare "libavcodec" with
// no ".so" maps to nothing, so a soname must match a whole listed name.
TEST(Libraries, SharedObjectNamesMatchWholePrefixes) {
  const struct {
    const char* soname;
    const char* library;  // nullptr: none
  } cases[] = {{"libavcodec.so.59", "FFmpeg (libavcodec, libavformat, libswresample, libavutil)"},
               {"libtag.so.1", "TagLib"},
               {"libQt6Charts.so.6", "Qt Charts"},
               {"libQt6Core.so.6", "Qt 6 (Core, GUI, Widgets, D-Bus)"},
               {"libtagextras.so.1", nullptr},
               {"libavcodec", nullptr},
               {"libfoo.so.1", nullptr}};
  for (const auto& c : cases) {
    const fx::product::Library* library = fx::product::LibraryOf(c.soname);
    if (!c.library) {
      EXPECT_EQ(library, nullptr) << c.soname;
    } else {
      ASSERT_NE(library, nullptr) << c.soname;
      EXPECT_EQ(library->name, c.library);
    }
  }
}

// A program folder two levels below a prefix (lib/ferrox) or one level below it (bin) finds
// <prefix>/share/ferrox/manual, but only when that folder holds index.html; otherwise, or when the
// program folder is missing, the result is "".
TEST(Manual, FolderOfTheInstalledAndTheBuildLayout) {
  TempFolder temp("fx-manual");
  const std::string root = temp.Path();
  auto make = [&](const std::string& folder, bool index) {
    fs::create_directories(root + folder);
    if (index) WriteFile(root + folder + "/index.html", "<html>", 6);
  };
  make("usr/lib/ferrox", false);
  make("usr/share/ferrox/manual", true);
  make("build/bin", false);
  make("build/share/ferrox/manual", true);
  make("bare/lib/ferrox", false);
  make("empty/lib/ferrox", false);
  make("empty/share/ferrox/manual", false);  // no index.html
  const struct {
    const char* program;
    const char* manual;  // "" none
  } cases[] = {{"usr/lib/ferrox", "usr/share/ferrox/manual"},
               {"build/bin", "build/share/ferrox/manual"},
               {"bare/lib/ferrox", ""},
               {"empty/lib/ferrox", ""},
               {"missing/lib/ferrox", ""}};
  for (const auto& c : cases) {
    // The expected path is weakly canonical, so ManualFolder must return its result in that
    // normalized form.
    const std::string expected = *c.manual ? fs::weakly_canonical(root + c.manual).string() : "";
    EXPECT_EQ(fx::product::ManualFolder(root + c.program), expected) << c.program;
  }
  // The build tree has its manual.
  EXPECT_FALSE(fx::product::ManualFolder(FX_BIN_DIR).empty());
}

}  // namespace
