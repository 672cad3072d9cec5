/*
 * Checks the platform layer's module loading and folder lookup. ResolveModuleFile finds a module
 * file in a folder from a bare name, DynLib opens it, resolves exports and can be moved, and
 * ModuleFileName adds the .so suffix once. ProgramFolder defaults to the test executable's folder,
 * and SetProgramFolder overrides it until it is given an empty string. WritableDataFolder and
 * UserStateFolder are steered through XDG_STATE_HOME and TMPDIR. The folder tests change the
 * process environment and the program folder, and put both back at their end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ferrox/plugin_abi.h"
#include "ferrox/platform.h"
#include "ferrox/test/files.h"

using namespace fx::platform;

namespace {

TEST(DynLib, LoadsModuleAndResolvesExport) {
  std::string path = fx::platform::ResolveModuleFile(FX_TEST_MODULE_DIR, "testmodule");
  // The bare name testmodule resolves to TestModule.so, so neither the letter case nor the suffix
  // has to match the file.
  ASSERT_EQ(path, std::string(FX_TEST_MODULE_DIR) + "TestModule.so");
  fx::platform::DynLib lib(path);
  ASSERT_TRUE(lib.IsOpen()) << lib.Error();
  // The exported registration function returns the module's static record, whose version and
  // extension are those set in test_module.c.
  auto reg = lib.Get<FxRegisterCompressModuleFn>(FX_EXPORT_COMPRESS);
  ASSERT_NE(reg, nullptr);
  CompressModule *m = reg();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->version, FX_COMPRESS_VERSION);
  EXPECT_STREQ(m->extension, "TST");
  // An absent export gives null, not an error.
  EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);

  // Moving hands over the open library, and the moved-from object reports closed.
  fx::platform::DynLib moved(std::move(lib));
  EXPECT_FALSE(lib.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
}

TEST(DynLib, MissingFileGivesError) {
  fx::platform::DynLib lib;
  EXPECT_FALSE(lib.Open("/nonexistent/Nothing.so"));
  EXPECT_FALSE(lib.Error().empty());
  EXPECT_EQ(fx::platform::ResolveModuleFile(FX_TEST_MODULE_DIR, "absent"), "");
  // A name that climbs out of the folder with ../ is refused like an absent one.
  EXPECT_EQ(fx::platform::ResolveModuleFile(FX_TEST_MODULE_DIR, "../modules/TestModule"), "");
}

TEST(DynLib, ModuleFileNames) {
  EXPECT_EQ(fx::platform::ModuleFileName("Wavry"), "Wavry.so");
  EXPECT_EQ(fx::platform::ModuleFileName("Wavry.so"), "Wavry.so");
  EXPECT_EQ(fx::platform::ModuleFileName("in_mp3.so"), "in_mp3.so");
}

TEST(Folders, ProgramFolderIsTheExecutablesFolder) {
  std::string folder = fx::platform::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The program folder holds the test_platform binary itself, as an executable.
  EXPECT_EQ(access((folder + "test_platform").c_str(), X_OK), 0) << folder;
  fx::platform::SetProgramFolder("/opt/x");
  EXPECT_EQ(fx::platform::ProgramFolder(), "/opt/x/");
  fx::platform::SetProgramFolder("");
  EXPECT_EQ(fx::platform::ProgramFolder(), folder);
}

// The folder for files written beside the program (the exclusion file): the
// program folder when writable, else the state folder, else a folder of the
// user's own below $TMPDIR; when none works the failure names each folder.
TEST(Folders, WritableDataFolderFallsBackToTheStateAndTemporaryFolders) {
  const fx::test::TempFolder folder("fxdata");
  ASSERT_FALSE(folder.Path().empty());
  // The trailing slash is dropped so that joined paths get single slashes.
  const std::string root = folder.Path().substr(0, folder.Path().size() - 1);
  fx::platform::SetProgramFolder(root + "/missing/");  // cannot be written: does not exist
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  // The missing program folder is passed over, and the state folder gets a ferrox subfolder.
  EXPECT_EQ(fx::platform::WritableDataFolder(), root + "/state/ferrox/");
  // No state folder either (HOME unset or pointing nowhere).
  setenv("XDG_STATE_HOME", "/proc/no-state", 1);
  setenv("TMPDIR", root.c_str(), 1);
  // The temporary fallback is per user, named by the effective user id, and made with owner-only
  // permissions.
  const std::string temp = root + "/ferrox-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(fx::platform::WritableDataFolder(), temp);
  EXPECT_EQ(std::filesystem::status(temp).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  setenv("TMPDIR", "/proc/no-temp", 1);
  std::string failure;
  EXPECT_EQ(fx::platform::WritableDataFolder(&failure), "");
  // The failure text starts with a fixed prefix and names all three folders tried, each followed
  // by a colon and a space.
  EXPECT_EQ(failure.rfind("no writable folder (", 0), 0u) << failure;
  for (const std::string &tried : {root + "/missing/", std::string("/proc/no-state/ferrox/"),
                                   "/proc/no-temp/ferrox-" + std::to_string(geteuid()) + "/"})
    EXPECT_NE(failure.find(tried + ": "), std::string::npos) << failure;
  unsetenv("TMPDIR");
  unsetenv("XDG_STATE_HOME");
  fx::platform::SetProgramFolder("");
}

TEST(Folders, StateFolderFollowsXdg) {
  const fx::test::TempFolder folder("fxstate");
  ASSERT_FALSE(folder.Path().empty());
  const std::string state = folder.Path().substr(0, folder.Path().size() - 1);  // no trailing '/'
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // UserStateFolder appends ferrox/ and creates that folder so that it can be written.
  EXPECT_EQ(fx::platform::UserStateFolder(), state + "/ferrox/");
  EXPECT_EQ(access((state + "/ferrox").c_str(), W_OK), 0);
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
