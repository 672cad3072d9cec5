// The desktop files, the MIME type, the icons, the manual and the bash
// completion, checked with the desktop's own tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

namespace {

namespace fs = std::filesystem;
using fx::test::Bytes;
using fx::test::ReadFile;
using fx::test::ReadText;
using fx::test::RunProgram;
using fx::test::ShellQuote;
using fx::test::TempFolder;
using fx::test::WriteFile;

// Checks installed desktop integration with the desktop's own command-line tools: validators on
// the desktop and metainfo files, a private MIME database queried through gio, PNG icon headers
// against their folder names, the manual's links and anchors, and bash completion run in a child
// shell. Paths are built on FX_SHARE_DIR and FX_SOURCE_DIR, and each check runs external programs
// through RunProgram, so those tools must be installed.
const std::string kShare = FX_SHARE_DIR;
const std::string kDesktopFile = kShare + "applications/ferrox.desktop";
const std::string kMetainfo = kShare + "metainfo/com.tavorin.ferrox.metainfo.xml";

TEST(DesktopFiles, PassTheirValidators) {
  const struct {
    const char* what;
    std::string command;
  } cases[] = {
      {"desktop-file-validate", "desktop-file-validate " + ShellQuote(kDesktopFile)},
      {"appstreamcli", "appstreamcli validate --no-net --pedantic --no-color " + ShellQuote(kMetainfo)},
  };
  // Output is merged with stderr so that both a nonzero status and any "W:" warning line appear in
  // the failure message.
  for (const auto& c : cases) {
    int status = -1;
    const std::string out = RunProgram(c.command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << c.what << ":\n" << out;
    EXPECT_EQ(out.find("W:"), std::string::npos) << c.what << ":\n" << out;
  }
  // The metainfo file was configured: no placeholder is left.
  EXPECT_EQ(ReadText(kMetainfo).find('@'), std::string::npos);
}

// A WAV header (44 bytes) with the given format tag, then `data`.
Bytes Wav(uint16_t tag, const Bytes& data) {
  // Appends the low n bytes of v, least significant first.
  auto le = [](Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  Bytes b = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data, so 4000
  // PCM bytes give 4036 and a 4044-byte file.
  le(b, 36 + static_cast<uint32_t>(data.size()), 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  le(b, 16, 4);
  le(b, tag, 2);
  // Two channels at 48000 Hz, 16 bits each: byte rate 48000 × 4 = 192000 and block align 4.
  le(b, 2, 2);
  le(b, 48000, 4);
  le(b, 192000, 4);
  le(b, 4, 2);
  le(b, 16, 2);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  le(b, static_cast<uint32_t>(data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(DesktopFiles, MimeTypesOpenTheSourcesWithFerrox) {
  // A private MIME database with the package's type, over the system's.
  TempFolder home("fx-mime");
  // update-mime-database builds the cache inside the temporary folder, so the package's type is
  // tested without installing it system-wide.
  fs::create_directories(home / "mime/packages");
  fs::copy_file(kShare + "mime/packages/ferrox.xml", home / "mime/packages/ferrox.xml");
  int status = -1;
  const std::string log = RunProgram("update-mime-database " + ShellQuote(home / "mime") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << log;

  const Bytes ac3 = ReadFile(std::string(FX_SOURCE_DIR) + "samples/sample-5.1.ac3");
  ASSERT_GT(ac3.size(), 1000u);
  Bytes pcm(4000, 0);
  // The stream is padded to 2048 bytes with 0xFF after its fixed leading bytes.
  Bytes vob = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  vob.resize(2048, 0xFF);
  const struct {
    const char* name;
    Bytes data;
    const char* type;
  } cases[] = {
      {"film.ac3", ac3, "audio/ac3"},
      // Typed by content (a name ending in .wav is typed audio/x-wav by GLib).
      {"tagged", Wav(0x2000, ac3), "audio/x-ac3-wav"},
      {"spdif", Wav(1, ac3), "audio/x-ac3-wav"},  // PCM tag, data starts with the sync word
      {"music", Wav(1, pcm), "audio/x-wav"},
      {"title.vob", vob, "video/mpeg"},
  };
  const std::string desktop = ReadText(kDesktopFile);
  std::smatch types;
  ASSERT_TRUE(std::regex_search(desktop, types, std::regex("\nMimeType=([^\n]*)")));
  // Each file is typed by gio with XDG_DATA_HOME pointing at the private database and
  // XDG_DATA_DIRS at the system's, and the type must also appear in the desktop file's MimeType
  // list.
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(home / c.name, c.data));
    const std::string out = RunProgram("XDG_DATA_HOME=" + ShellQuote(home.Path()) +
                                           " XDG_DATA_DIRS=/usr/share gio info -a standard::content-type " +
                                           ShellQuote(home / c.name) + " 2>&1");
    EXPECT_NE(out.find(std::string("standard::content-type: ") + c.type + "\n"), std::string::npos)
        << c.name << ":\n" << out;
    // Prefixing ";" lets the first entry match as ";type;" too; each entry must end with ";" to
    // match.
    EXPECT_NE((";" + types[1].str()).find(std::string(";") + c.type + ";"), std::string::npos) << c.type;
  }
}

TEST(DesktopFiles, IconSizesMatchTheirFolders) {
  EXPECT_TRUE(fs::is_regular_file(kShare + "icons/hicolor/scalable/apps/ferrox.svg"));
  int sizes = 0;
  for (const auto& folder : fs::directory_iterator(kShare + "icons/hicolor")) {
    std::smatch m;
    const std::string name = folder.path().filename().string();
    // Only folders named like 48x48 are checked; other folders such as scalable are skipped.
    if (!std::regex_match(name, m, std::regex(R"((\d+)x(\d+))"))) continue;
    const Bytes png = ReadFile((folder.path() / "apps/ferrox.png").string());
    // 24 bytes cover the signature, the IHDR length and name, and both dimensions read below.
    ASSERT_GE(png.size(), 24u) << name;
    // The IHDR chunk follows the 8-byte signature: width and height, big-endian.
    auto be32 = [&](size_t at) {
      return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
    };
    // Bytes 12 to 15 hold the chunk name after the 8-byte signature and the 4-byte chunk length.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR") << name;
    EXPECT_EQ(be32(16), std::stoul(m[1])) << name;
    EXPECT_EQ(be32(20), std::stoul(m[2])) << name;
    ++sizes;
  }
  EXPECT_GE(sizes, 6);
}

TEST(Manual, LinksAndAnchorsResolve) {
  const std::string folder = kShare + "ferrox/manual/";
  const std::regex idPattern(R"re( id="([^"]+)")re");
  const std::regex linkPattern(R"re((href|src)="([^"]*)")re");
  std::map<std::string, std::set<std::string>> ids;  // page -> anchors
  std::map<std::string, std::string> pages;
  // The first pass gathers every page's text and its id anchors, failing on an anchor defined
  // twice in one page.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".html") continue;
    const std::string name = entry.path().filename().string();
    pages[name] = ReadText(entry.path().string());
    const std::string& text = pages[name];
    for (std::sregex_iterator it(text.begin(), text.end(), idPattern), end; it != end; ++it)
      EXPECT_TRUE(ids[name].insert((*it)[1]).second) << name << ": anchor " << (*it)[1] << " twice";
  }
  ASSERT_TRUE(pages.count("index.html"));
  for (const char* page : {"convert.html", "preview.html", "demux.html", "create.html", "update.html", "console.html"})
    EXPECT_NE(pages["index.html"].find(std::string("href=\"") + page), std::string::npos) << page;
  // The second pass checks every href and src: no absolute URLs, the target file exists, and any
  // fragment names an anchor in that file; a link starting with "#" refers to its own page.
  for (const auto& [name, text] : pages) {
    EXPECT_NE(text.find("<title>"), std::string::npos) << name;
    for (std::sregex_iterator it(text.begin(), text.end(), linkPattern), end; it != end;
         ++it) {
      const std::string link = (*it)[2];
      EXPECT_EQ(link.find("://"), std::string::npos) << name << ": the manual works offline: " << link;
      const size_t hash = link.find('#');
      // Without "#" the substring takes the whole link.
      const std::string file = hash == 0 ? name : link.substr(0, hash);
      EXPECT_TRUE(fs::is_regular_file(folder + file)) << name << ": " << link;
      if (hash != std::string::npos)
        EXPECT_TRUE(ids[file].count(link.substr(hash + 1))) << name << ": " << link;
    }
  }
}

// What bash completes for a command line, the cursor at its end.
std::string Complete(const std::string& script, const std::string& function, const std::string& line) {
  // COMP_WORDS is filled by bash's own word splitting, so quoting such as '' yields an empty
  // current word; COMP_CWORD points at the last word, and echo joins COMPREPLY with spaces and
  // ends with a newline.
  const std::string code = "source " + ShellQuote(std::string(FX_SOURCE_DIR) + "completion/" + script) +
                           "; COMP_WORDS=(" + line + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); " + function +
                           " 2>/dev/null; echo \"${COMPREPLY[*]}\"";
  return RunProgram("bash -c " + ShellQuote(code));
}

TEST(Completion, OffersTheProgramsOptions) {
  const struct {
    const char* script;
    const char* function;
    const char* line;
    const char* expected;
  } cases[] = {
      {"ferrox-workbench", "_ferrox_workbench", "ferrox-workbench cr", "create\n"},
      {"ferrox-workbench", "_ferrox_workbench", "ferrox-workbench create --mo", "--mode\n"},
      {"ferrox-workbench", "_ferrox_workbench", "ferrox-workbench create --mode 3", "3/0 3/2\n"},
      {"ferrox-workbench", "_ferrox_workbench", "ferrox-workbench demux --no", "\n"},
      {"ferrox-workbench", "_ferrox_workbench", "ferrox-workbench analyze --no", "--no-stat\n"},
      {"ferrox-workbench", "_ferrox_workbench", "ferrox-workbench create --rate 4", "44100 48000\n"},
      {"corvex", "_corvex", "corvex -CP", "-CPU\n"},
      {"corvex", "_corvex", "corvex -I a.ac3 -CPU ''", "0 1 2 3 4 5\n"},
  };
  // An empty reply still prints the newline, as the demux case expects.
  for (const auto& c : cases) EXPECT_EQ(Complete(c.script, c.function, c.line), c.expected) << c.line;
}

}  // namespace
