// The updater's arguments, and the start of the updater: the password in its
// environment, never on its command line.
#include <sys/stat.h>

#include <QFile>

#include <filesystem>
#include <fstream>

#include "ferrox/gui/update_dialog.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

// Builds Settings with the proxy turned on; a null argument leaves that field unset, which is how
// "user without password" differs from "user with empty password".
Settings Proxy(const char* server, const char* port, int auth, const char* user, const char* pass) {
  Settings s;
  s.noProxy = 0;
  if (server) s.proxyServer = server;
  if (port) s.proxyPort = port;
  s.proxyAuthentication = auth;
  if (user) s.proxyUser = user;
  if (pass) s.proxyPass = pass;
  return s;
}

// Every launch ends in -m verysilent; without a usable proxy (noProxy 1, an empty port or no
// server) it passes -b false instead of -proxy server:port; -puser and -ppassenv are added only
// when authentication is 1 and the user and password are both non-empty, and the password itself
// comes back only in launch.password.
TEST(UpdaterArguments, FollowTheDocumentedOrder) {
  struct Case {
    const char* what;
    Settings settings;
    QStringList arguments;
    QString password;
  };
  Settings direct;  // NoProxy 1
  Settings directWithProxyText = Proxy("h", "80", 1, "u", "p");
  directWithProxyText.noProxy = 1;
  const Case cases[] = {
      {"direct connection", direct, {"-b", "false", "-m", "verysilent"}, ""},
      {"NoProxy 1 ignores the proxy texts", directWithProxyText, {"-b", "false", "-m", "verysilent"}, ""},
      {"proxy without authentication", Proxy("proxy.lan", "3128", 0, "u", "p"),
       {"-proxy", "proxy.lan:3128", "-m", "verysilent"}, ""},
      {"empty port", Proxy("proxy.lan", "", 0, nullptr, nullptr), {"-b", "false", "-m", "verysilent"}, ""},
      {"no server", Proxy(nullptr, "3128", 0, nullptr, nullptr), {"-b", "false", "-m", "verysilent"}, ""},
      {"authentication", Proxy("proxy.lan", "3128", 1, "ann smith", "pa ss\"word"),
       {"-proxy", "proxy.lan:3128", "-puser", "ann smith", "-ppassenv", "REFRESCO_PROXY_PASS", "-m", "verysilent"},
       "pa ss\"word"},
      {"empty user", Proxy("proxy.lan", "3128", 1, "", "p"), {"-proxy", "proxy.lan:3128", "-m", "verysilent"}, ""},
      {"user with empty password", Proxy("proxy.lan", "3128", 1, "ann", ""),
       {"-proxy", "proxy.lan:3128", "-m", "verysilent"}, ""},
      {"user without password", Proxy("proxy.lan", "3128", 1, "ann", nullptr),
       {"-proxy", "proxy.lan:3128", "-m", "verysilent"}, ""},
  };
  for (const Case& c : cases) {
    const UpdaterLaunch launch = BuildUpdaterLaunch(c.settings);
    EXPECT_EQ(launch.arguments, c.arguments) << c.what << ": " << launch.arguments.join(' ').toStdString();
    EXPECT_EQ(launch.password, c.password) << c.what;
  }
}

// A stand-in `refresco` on PATH that records its arguments and environment.
class UpdaterStart : public ::testing::Test {
 protected:
  // A private bin folder goes first on PATH so that StartUpdater finds the fake script; /usr/bin
  // and /bin stay so that sh, printf and mv resolve, and TearDown restores the old PATH.
  void SetUp() override {
    bin_ = fx::gui::test::TestFolder() + "updater-bin/";
    std::filesystem::create_directories(bin_);
    record_ = bin_ + "record.txt";
    std::filesystem::remove(record_);
    oldPath_ = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin_) + ":/usr/bin:/bin");
  }
  void TearDown() override { qputenv("PATH", oldPath_); }
  void InstallFake() {
    std::ofstream script(bin_ + "refresco");
    // The script writes to a .tmp file and renames it at the end, so record.txt appears only once
    // complete and the polling test never reads half a record.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record_ << ".tmp'\n"
           << "printf 'env=%s\\n' \"$REFRESCO_PROXY_PASS\" >> '" << record_ << ".tmp'\n"
           << "mv '" << record_ << ".tmp' '" << record_ << "'\n";
    script.close();
    // Without the executable bits the script on PATH could not be started.
    chmod((bin_ + "refresco").c_str(), 0755);
  }
  std::string Record() {
    std::ifstream in(record_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string bin_, record_;
  QByteArray oldPath_;
};

// The record lists each argument on its own line and then the variable's value, so "top-secret"
// has to appear only on the env= line.
TEST_F(UpdaterStart, PasswordGoesThroughTheEnvironment) {
  InstallFake();
  Settings s = Proxy("proxy.lan", "3128", 1, "ann", "top-secret");
  ASSERT_TRUE(StartUpdater(s));
  // StartUpdater returns without waiting for the child process, so the test turns the event loop
  // until the record file exists.
  ASSERT_TRUE(fx::gui::test::WaitFor([&] { return std::filesystem::exists(record_); }));
  const std::string record = Record();
  EXPECT_EQ(record,
            "-proxy\nproxy.lan:3128\n-puser\nann\n-ppassenv\nREFRESCO_PROXY_PASS\n-m\nverysilent\nenv=top-secret\n");
}

// With autoUpdate 0 StartUpdater returns false and the script never runs; the 200 ms pause gives a
// wrongly started child time to write. With the script removed, autoUpdate 1 also returns false
// and prints nothing to stdout or stderr.
TEST_F(UpdaterStart, AutoUpdateZeroNeverStartsItAndAMissingUpdaterIsIgnored) {
  InstallFake();
  Settings s;
  s.autoUpdate = 0;
  EXPECT_FALSE(StartUpdater(s));
  QApplication::processEvents();
  usleep(200000);
  EXPECT_FALSE(std::filesystem::exists(record_));
  std::filesystem::remove(bin_ + "refresco");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  s.autoUpdate = 1;
  EXPECT_FALSE(StartUpdater(s));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace fx::gui
