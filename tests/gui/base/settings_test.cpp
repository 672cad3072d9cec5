// Settings store: defaults, validity rules, and the proxy password never
// readable in the settings file.
#include <sys/stat.h>

#include <QFile>
#include <QSettings>

#include <filesystem>

#include "ferrox/gui/settings.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fx::gui::test::TestFolder() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir_);
    ini_ = QString::fromStdString(dir_ + "Ferrox Pro.ini");
    key_ = QString::fromStdString(dir_ + "proxy.key");
  }
  SettingsStore Store() { return SettingsStore(MakeFileKeySecretStore(key_), ini_); }
  void Write(const char* name, const QVariant& value) {
    QSettings raw(ini_, QSettings::IniFormat);
    raw.setValue(name, value);
  }
  QByteArray RawFile() {
    QFile f(ini_);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  std::string dir_;
  QString ini_, key_;
};

TEST_F(SettingsTest, MissingValuesLoadTheirDefaults) {
  const Settings s = Store().Load();
  EXPECT_EQ(s.noProxy, 1);
  EXPECT_EQ(s.proxyAuthentication, 0);
  EXPECT_EQ(s.autoUpdate, 1);
  EXPECT_EQ(s.startAction, 1);
  EXPECT_TRUE(s.demuxOutPath.isEmpty());
  EXPECT_FALSE(s.proxyServer || s.proxyPort || s.proxyUser || s.proxyPass);
}

TEST_F(SettingsTest, BadNumbersLoadTheirDefaults) {
  struct Case {
    const char* name;
    int32_t Settings::*field;
    QVariant stored;
    int32_t expected;
  };
  const Case cases[] = {
      {"StartAction", &Settings::startAction, 5, 1},
      {"StartAction", &Settings::startAction, -1, 1},
      {"StartAction", &Settings::startAction, 2, 2},
      {"StartAction", &Settings::startAction, 0, 0},
      {"NoProxy", &Settings::noProxy, "abc", 1},
      {"NoProxy", &Settings::noProxy, "4294967296", 1},
      {"NoProxy", &Settings::noProxy, "1.5", 1},
      {"NoProxy", &Settings::noProxy, 0, 0},
      {"AutoUpdate", &Settings::autoUpdate, "", 1},
      {"AutoUpdate", &Settings::autoUpdate, "-2147483648", INT32_MIN},
      {"ProxyAuthentication", &Settings::proxyAuthentication, "2147483648", 0},
      {"ProxyAuthentication", &Settings::proxyAuthentication, 7, 7},
      {"DrcMode", &Settings::drcMode, 4, 0},
      {"DrcMode", &Settings::drcMode, 3, 3},
      {"DrcCut", &Settings::drcCut, 101, 100},
      {"DrcBoost", &Settings::drcBoost, -1, 100},
      {"DrcBoost", &Settings::drcBoost, 0, 0},
      {"DialogueTarget", &Settings::dialogueTarget, -32, 0},
      {"DialogueTarget", &Settings::dialogueTarget, 1, 0},
      {"DialogueTarget", &Settings::dialogueTarget, -31, -31},
  };
  for (const Case& c : cases) {
    QFile::remove(ini_);
    Write(c.name, c.stored);
    const Settings s = Store().Load();
    EXPECT_EQ(s.*c.field, c.expected) << c.name << " = " << c.stored.toString().toStdString();
  }
}

TEST_F(SettingsTest, ValuesRoundTripAndLongTextsAreCut) {
  Settings s;
  s.demuxOutPath = "/home/u/demux/";
  s.proxyServer = "proxy.example";
  s.proxyPort = "3128";
  s.proxyUser = QString(300, 'u');
  s.proxyPass = "p";
  s.noProxy = 0;
  s.proxyAuthentication = 1;
  s.autoUpdate = 0;
  s.startAction = 2;
  s.drcMode = 3;
  s.drcCut = 40;
  s.drcBoost = 0;
  s.dialogueTarget = -24;
  Store().Save(s);
  const Settings r = Store().Load();
  EXPECT_EQ(r.demuxOutPath, s.demuxOutPath);
  EXPECT_EQ(r.proxyServer, s.proxyServer);
  EXPECT_EQ(r.proxyPort, s.proxyPort);
  EXPECT_EQ(r.proxyUser->size(), 259);
  EXPECT_EQ(r.proxyPass, s.proxyPass);
  EXPECT_EQ(r.noProxy, 0);
  EXPECT_EQ(r.proxyAuthentication, 1);
  EXPECT_EQ(r.autoUpdate, 0);
  EXPECT_EQ(r.startAction, 2);
  EXPECT_EQ(r.drcMode, 3);
  EXPECT_EQ(r.drcCut, 40);
  EXPECT_EQ(r.drcBoost, 0);
  EXPECT_EQ(r.dialogueTarget, -24);
}

TEST_F(SettingsTest, PasswordIsNeverReadableInTheSettingsFile) {
  Settings s;
  s.proxyPass = "Sekr3t-Pässwort";
  Store().Save(s);
  const QByteArray raw = RawFile();
  EXPECT_FALSE(raw.contains("Sekr3t")) << raw.toStdString();
  EXPECT_FALSE(raw.contains(QByteArray("Sekr3t").toBase64().left(6)));
  EXPECT_TRUE(raw.contains("aes256gcm:")) << raw.toStdString();
  struct stat st {};
  ASSERT_EQ(stat(key_.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Store().Load().proxyPass, s.proxyPass);

  // Two saves of one password give different values (a fresh nonce each).
  const QString first = QSettings(ini_, QSettings::IniFormat).value("ProxyPass").toString();
  Store().Save(s);
  EXPECT_NE(QSettings(ini_, QSettings::IniFormat).value("ProxyPass").toString(), first);
}

TEST_F(SettingsTest, ClearTextFromAnOlderFileIsReadAndStoredProtected) {
  Write("ProxyPass", "legacy-clear");
  SettingsStore store = Store();
  Settings s = store.Load();
  EXPECT_EQ(s.proxyPass, QString("legacy-clear"));
  store.Save(s);
  EXPECT_FALSE(RawFile().contains("legacy-clear"));
  EXPECT_EQ(Store().Load().proxyPass, QString("legacy-clear"));
}

TEST_F(SettingsTest, PasswordThatCannotBeDecryptedLoadsAsNone) {
  Settings s;
  s.proxyPass = "secret";
  Store().Save(s);
  const QString stored = QSettings(ini_, QSettings::IniFormat).value("ProxyPass").toString();
  // Another user's key (or a lost key file): no password, never garbage.
  SettingsStore other(MakeFileKeySecretStore(QString::fromStdString(dir_ + "other.key")), ini_);
  EXPECT_FALSE(other.Load().proxyPass.has_value());
  // A changed byte fails the authentication tag.
  QByteArray bytes = QByteArray::fromBase64(stored.mid(10).toLatin1());
  bytes[14] = static_cast<char>(bytes[14] ^ 0x01);
  Write("ProxyPass", "aes256gcm:" + QString::fromLatin1(bytes.toBase64()));
  EXPECT_FALSE(Store().Load().proxyPass.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "other.key")) << "reading must not create a key";
}

}  // namespace
}  // namespace fx::gui
