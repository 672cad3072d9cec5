// Settings store: defaults, validity rules, and the proxy password never
// readable in the settings file.
#include <sys/stat.h>

#include <QFile>
#include <QSettings>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ferrox/gui/settings.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

// Gives each test its own folder, named after the test, so one test's INI and key files do not
// reach another. Store() builds a new store over the same two paths on every call, so a Load after
// a Save reads only what reached disk.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash lets later code append file names directly, as in dir_ + "proxy.key".
    dir_ = fx::gui::test::TestFolder() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir_);
    ini_ = QString::fromStdString(dir_ + "Ferrox Pro.ini");
    key_ = QString::fromStdString(dir_ + "proxy.key");
  }
  SettingsStore Store() { return SettingsStore(MakeFileKeySecretStore(key_), ini_); }
  // Writes one raw INI value with QSettings, bypassing the store. Tests use it to plant values the
  // store would not write itself: out-of-range numbers, a clear-text password, tampered
  // ciphertext.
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

// With no INI file at all, every field loads its default. The four proxy strings stay unset rather
// than set to empty text.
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
    // A pointer to member lets one table cover several int32 fields, read in the loop as
    // s.*c.field.
    int32_t Settings::*field;
    QVariant stored;
    int32_t expected;
  };
  // A value outside a field's accepted range, or text that is not a whole number fitting int32,
  // loads as that field's default. In-range values come through. For example, StartAction 5 and -1
  // give 1, while 2 and 0 pass. "4294967296" and "2147483648" do not fit int32 and fall back, but
  // "-2147483648" (INT32_MIN) is kept. DrcCut 101 and DrcBoost -1 fall back to 100, and
  // DialogueTarget keeps -31 but refuses -32 and 1.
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
    // Removing the file first means each case starts from defaults with only its one key present.
    QFile::remove(ini_);
    Write(c.name, c.stored);
    const Settings s = Store().Load();
    // The message names the key and the stored text, so a failing row can be found in the table.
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
  // A 300-character user name is saved and 259 characters come back; this pins the cut length.
  // Every other field returns unchanged.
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

// The saved INI must not show the password, nor the start of its Base64 form. It must carry the
// "aes256gcm:" prefix. The key file must exist with owner read/write only (0600), and a fresh
// store must decrypt the password back.
TEST_F(SettingsTest, PasswordIsNeverReadableInTheSettingsFile) {
  Settings s;
  s.proxyPass = "Sekr3t-Pässwort";
  Store().Save(s);
  const QByteArray raw = RawFile();
  EXPECT_FALSE(raw.contains("Sekr3t")) << raw.toStdString();
  // Searching for the Base64 of the leading "Sekr3t" catches a password that is only encoded
  // rather than encrypted.
  EXPECT_FALSE(raw.contains(QByteArray("Sekr3t").toBase64().left(6)));
  EXPECT_TRUE(raw.contains("aes256gcm:")) << raw.toStdString();
  struct stat st {};
  ASSERT_EQ(stat(key_.toLocal8Bit().constData(), &st), 0);
  // Masking with 0777 drops the file-type bits, so only permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Store().Load().proxyPass, s.proxyPass);

  // Two saves of one password give different values (a fresh nonce each).
  const QString first = QSettings(ini_, QSettings::IniFormat).value("ProxyPass").toString();
  Store().Save(s);
  EXPECT_NE(QSettings(ini_, QSettings::IniFormat).value("ProxyPass").toString(), first);
}

// A ProxyPass written without the prefix loads as clear text. The next Save replaces it with the
// protected form, which a fresh store still loads back to the same text.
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
  // Problems() names the missing key file by its path and the system's error text. The password
  // comes back unset.
  EXPECT_EQ(other.Problems(), QStringList("The key file " + QString::fromStdString(dir_) +
                                          "other.key cannot be read: No such file or directory"));
  // A changed byte fails the authentication tag.
  QByteArray bytes = QByteArray::fromBase64(stored.mid(10).toLatin1());
  bytes[14] = static_cast<char>(bytes[14] ^ 0x01);
  Write("ProxyPass", "aes256gcm:" + QString::fromLatin1(bytes.toBase64()));
  SettingsStore store = Store();
  EXPECT_FALSE(store.Load().proxyPass.has_value());
  EXPECT_EQ(store.Problems(),
            QStringList("The stored proxy password cannot be decrypted with the key file " + key_ + "."));
  // Loading with a missing key leaves no key file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "other.key")) << "reading must not create a key";
}

// A key file that is not a regular file of one key is not used, and opening
// it never blocks (a FIFO there waits for a writer that never comes); the
// stored password is then reported as unreadable, naming the key file.
TEST_F(SettingsTest, KeyFileThatIsNoRegularFileIsReportedWithoutBlocking) {
  Settings s;
  s.proxyPass = "secret";
  // ASSERT, since every case below reuses the ciphertext captured from this save.
  ASSERT_TRUE(Store().Save(s));
  const QVariant stored = QSettings(ini_, QSettings::IniFormat).value("ProxyPass");
  // The real key is moved aside so each case can put something else at its path. It is renamed
  // back after the loop.
  const std::string key = key_.toStdString(), saved = key + ".saved";
  std::filesystem::rename(key, saved);
  const QString notKey = "The key file " + key_ + " is not a regular file holding one key.";
  struct Case {
    const char* what;
    std::function<void()> make;
    QString problem;
  };
  // Each case places a non-key at the key path. A symlink is refused even though it points at the
  // saved real key, and it is reported with the system's error text.
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(key.c_str(), 0600), 0); }, notKey},
      {"folder", [&] { std::filesystem::create_directory(key); }, notKey},
      {"short file", [&] { std::ofstream(key) << "short"; }, notKey},
      {"link to the key", [&] { std::filesystem::create_symlink(saved, key); },
       "The key file " + key_ + " cannot be read: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all clears whatever the previous case left there, whether a file, folder, FIFO or
    // link.
    std::filesystem::remove_all(key);
    c.make();
    Write("ProxyPass", stored);  // a failed save below drops it
    SettingsStore store = Store();
    EXPECT_FALSE(store.Load().proxyPass.has_value());
    EXPECT_EQ(store.Problems(), QStringList(c.problem));
    // Saving a password does not write through it either.
    EXPECT_FALSE(store.Save(s));
    // The failed Save returns false and reports the same cause behind the prefix "The proxy
    // password is not stored: ".
    EXPECT_EQ(store.Problems(), QStringList("The proxy password is not stored: " + c.problem));
  }
  // With the real key and the ciphertext restored, the original password loads and Problems() is
  // empty, so the failed cases left nothing behind.
  std::filesystem::remove_all(key);
  std::filesystem::rename(saved, key);
  Write("ProxyPass", stored);
  SettingsStore store = Store();
  EXPECT_EQ(store.Load().proxyPass, s.proxyPass);
  EXPECT_TRUE(store.Problems().isEmpty());
}

// Settings that cannot be written say so, naming the file and the cause.
TEST_F(SettingsTest, SaveThatCannotWriteTheFileSaysWhy) {
  // A regular file named "blocker" stands where the settings folder would be. The INI path below
  // it then fails with "Not a directory".
  std::ofstream(dir_ + "blocker") << "a file where the settings folder should be";
  const QString ini = QString::fromStdString(dir_ + "blocker/Ferrox Pro.ini");
  SettingsStore store(MakeFileKeySecretStore(key_), ini);
  EXPECT_FALSE(store.Save(Settings{}));
  EXPECT_EQ(store.Problems(), QStringList("The settings cannot be saved in " + ini + ": Not a directory"));
  // The fixture's own path still saves, so the failure above came from that path alone.
  EXPECT_TRUE(Store().Save(Settings{}));
}

}  // namespace
}  // namespace fx::gui
