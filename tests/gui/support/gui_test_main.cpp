// Main of the GUI tests: every test process runs offscreen with settings and
// state in a private folder, the shipped language file loaded, and fails
// when any text the windows showed or asked for lacks a translation in one
// of the shipped languages.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>

#include "ferrox/parlex.h"
#include "ferrox/parlex_debug.h"
#include "gui_test.h"

namespace fx::gui::test {
namespace {
std::string g_folder;
}

const std::string& TestFolder() { return g_folder; }

bool UseLanguage(int id) { return _LaSetCurrentLang(id, 0) == 1; }

}  // namespace fx::gui::test

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char tmpl[] = "/tmp/fx-gui-test-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  fx::gui::test::g_folder = std::string(tmpl) + "/";
  for (const char* sub : {"config", "state", "runtime"})
    std::filesystem::create_directories(fx::gui::test::g_folder + sub);
  std::filesystem::permissions(fx::gui::test::g_folder + "runtime", std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (fx::gui::test::g_folder + "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (fx::gui::test::g_folder + "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (fx::gui::test::g_folder + "runtime").c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the password goes to the file key
  unsetenv("DISPLAY");
  // Before a language is chosen the locale's is in force: the tests start
  // in English whatever the machine's locale.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C.UTF-8", 1);
  int result;
  {
    QApplication app(argc, argv);
    _LaInit(FX_BIN_DIR "Ferrox Pro.la", "740301", 0, 0, 0, nullptr, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
    const auto missing = fx::parlex::MissingTexts();
    for (const std::string& text : missing)
      std::fprintf(stderr, "no translation in every shipped language: \"%s\"\n", text.c_str());
    for (const std::string& error : fx::parlex::LoadErrors()) std::fprintf(stderr, "language file: %s\n", error.c_str());
    if (!missing.empty() || !fx::parlex::LoadErrors().empty()) result = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(fx::gui::test::g_folder, ec);
  return result;
}
