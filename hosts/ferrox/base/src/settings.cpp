// Settings store over QSettings; the proxy password through the secret
// service or encrypted with a per-user key file.
#include "ferrox/gui/settings.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>

#include "ferrox/gui/text.h"
#include "ferrox/platform.h"

namespace fx::gui {
namespace {

// Stored in place of the password when the secret service holds it.
const char kKeychainMarker[] = "keychain:";
// Prefix of a value encrypted with the key file; base64 of the nonce, ciphertext and tag follows
// it.
const char kCipherPrefix[] = "aes256gcm:";
const char kService[] = "Ferrox Pro";
const char kPassKey[] = "ProxyPass";
// Key, nonce and tag sizes in bytes; a key file must hold exactly kKeySize bytes.
constexpr int kKeySize = 32, kNonceSize = 12, kTagSize = 16;

// The system's text for an errno value.
QString Cause(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Reads the 32-byte key, creating it (mode 0600) when the file is missing
// and `create` is set. The file is opened without blocking (a FIFO there
// must not stop the GUI) and without following a link, and must be a
// regular file holding one key; otherwise `problem` says why.
std::optional<QByteArray> LoadOrCreateKey(const QString& path, bool create, QString& problem) {
  const QByteArray name = QFile::encodeName(path);
  const int readFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(name.constData(), readFlags);
  // Only a missing file is created, and only on request; other open errors are reported below.
  if (fd < 0 && errno == ENOENT && create) {
    unsigned char key[kKeySize];
    if (RAND_bytes(key, sizeof key) != 1) return std::nullopt;
    // O_EXCL fails instead of overwriting a key another process wrote first; 0600 keeps the key
    // private.
    fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const bool written = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key);
      const int error = errno;
      ::close(fd);
      // A partly written key is removed, so a later call creates a whole one.
      if (!written) {
        ::unlink(name.constData());
        problem = TrFill("The key file %s cannot be written:", path) + " " + Cause(error);
        return std::nullopt;
      }
      return QByteArray(reinterpret_cast<const char*>(key), sizeof key);
    }
    if (errno == EEXIST) fd = ::open(name.constData(), readFlags);  // made meanwhile by another process
  }
  if (fd < 0) {
    problem = TrFill("The key file %s cannot be read:", path) + " " + Cause(errno);
    return std::nullopt;
  }
  struct stat st {};
  // Directories, devices and files of any size but 32 bytes are refused before reading.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kKeySize) {
    ::close(fd);
    problem = TrFill("The key file %s is not a regular file holding one key.", path);
    return std::nullopt;
  }
  char key[kKeySize];
  const ssize_t n = ::read(fd, key, sizeof key);
  const int error = errno;
  ::close(fd);
  if (n != kKeySize) {
    problem = TrFill("The key file %s cannot be read:", path) + " " + Cause(n < 0 ? error : EIO);
    return std::nullopt;
  }
  return QByteArray(key, kKeySize);
}

// AES-256-GCM with a random per-user key kept in a file; each call's failure reason is kept for
// Problem().
class FileKeySecretStore : public SecretStore {
 public:
  explicit FileKeySecretStore(QString keyFile) : keyFile_(std::move(keyFile)) {
    // An empty path means proxy.key in the user's state folder.
    if (keyFile_.isEmpty()) keyFile_ = QString::fromStdString(fx::platform::UserStateFolder()) + "proxy.key";
  }

  std::optional<QString> Protect(const QString& secret) override {
    problem_.clear();
    const auto key = LoadOrCreateKey(keyFile_, true, problem_);
    if (!key) return std::nullopt;
    const QByteArray plain = secret.toUtf8();
    // Nonce, then ciphertext as long as the UTF-8 text, then tag: a 5-byte password gives 33
    // bytes, which is 44 characters in base64.
    QByteArray out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, total = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
                                 nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nonce + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                                static_cast<int>(plain.size())) == 1;
    // The final call's output follows the update's; GCM adds none, so the tag slot at plain.size()
    // is untouched.
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx, nonce + kNonceSize + total, &len) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, nonce + kNonceSize + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
      problem_ = Tr("The proxy password cannot be encrypted.");
      return std::nullopt;
    }
    return QString(kCipherPrefix) + QString::fromLatin1(out.toBase64());
  }

  // A value with the cipher prefix is decrypted with the key file, the keychain marker fails here,
  // and any other text is taken as the password itself.
  std::optional<QString> Recover(const QString& stored) override {
    problem_.clear();
    if (!stored.startsWith(kCipherPrefix)) {
      if (!stored.startsWith(kKeychainMarker)) return stored;  // clear text of an older settings file
      problem_ = Tr("The stored proxy password is kept by the desktop's secret service, which is not running.");
      return std::nullopt;
    }
    const QByteArray data = QByteArray::fromBase64(stored.mid(int(std::strlen(kCipherPrefix))).toLatin1());
    const QString unreadable = TrFill("The stored proxy password cannot be decrypted with the key file %s.", keyFile_);
    // Fewer than 28 bytes cannot hold a nonce and a tag, so the value is rejected before the key
    // file is read.
    if (data.size() < kNonceSize + kTagSize) {
      problem_ = unreadable;
      return std::nullopt;
    }
    // Reading never creates a key: a missing key file is a lost key.
    const auto key = LoadOrCreateKey(keyFile_, false, problem_);
    if (!key) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
    // The 33-byte example leaves 33 - 12 - 16 = 5 ciphertext bytes.
    const int cipherSize = static_cast<int>(data.size()) - kNonceSize - kTagSize;
    // Headroom for the final call's output; the buffer is truncated to the real length afterwards.
    QByteArray plain(cipherSize + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
                                 nonce) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, nonce + kNonceSize,
                                cipherSize) == 1;
    total = len;
    // The tag is set before the final call, which checks it: a wrong key or an altered value fails
    // there.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize,
                                   const_cast<unsigned char*>(nonce + kNonceSize + cipherSize)) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
      problem_ = unreadable;
      return std::nullopt;
    }
    plain.truncate(total + len);
    return QString::fromUtf8(plain);
  }

  QString Problem() const override { return problem_; }

 private:
  QString keyFile_;
  // Cleared at the start of each Protect or Recover, so it is empty after a success.
  QString problem_;
};

// Why a file cannot be written: the system's cause for the file, or for the
// nearest folder above it that exists.
QString WriteProblem(const QString& fileName) {
  QByteArray path = QFile::encodeName(fileName);
  // The file's own error wins unless the file is missing; a writable or missing file leads on to
  // the folders above.
  if (::access(path.constData(), W_OK) != 0 && errno != ENOENT) return Cause(errno);
  for (;;) {
    const int slash = path.lastIndexOf('/');
    // No folder is left to check, as with "/x" or a relative name, so the cause is reported as
    // permission denied.
    if (slash <= 0) return Cause(EACCES);
    path.truncate(slash);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
      // A missing folder: its parent is checked next, so /a/b/c.ini with only /a present ends up
      // checking /a.
      if (errno == ENOENT) continue;
      return Cause(errno);
    }
    if (!S_ISDIR(st.st_mode)) return Cause(ENOTDIR);
    // A writable folder gives no cause of its own, so an I/O error is reported.
    return Cause(::access(path.constData(), W_OK) == 0 ? EIO : errno);
  }
}

// Runs a QtKeychain job to its end (a local event loop: the GUI keeps
// painting meanwhile).
bool RunJob(QKeychain::Job& job) {
  // The job lives on the caller's stack, so it must not delete itself.
  job.setAutoDelete(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  return job.error() == QKeychain::NoError;
}

// Keeps the password in the desktop's secret service and stores only the marker; when the service
// fails, the key-file store takes over.
class KeychainSecretStore : public SecretStore {
 public:
  std::optional<QString> Protect(const QString& secret) override {
    problem_.clear();
    QKeychain::WritePasswordJob job(kService);
    job.setKey(kPassKey);
    job.setTextData(secret);
    if (RunJob(job)) return QString(kKeychainMarker);
    // The key-file store keeps the password instead; its problem, which is empty on success,
    // becomes this store's.
    auto kept = fallback_.Protect(secret);
    problem_ = fallback_.Problem();
    return kept;
  }

  std::optional<QString> Recover(const QString& stored) override {
    problem_.clear();
    // Encrypted and clear-text values are left to the key-file store.
    if (!stored.startsWith(kKeychainMarker)) {
      auto recovered = fallback_.Recover(stored);
      problem_ = fallback_.Problem();
      return recovered;
    }
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(kPassKey);
    if (!RunJob(job)) {
      problem_ = Tr("The stored proxy password cannot be read from the desktop's secret service:") + " " +
                 job.errorString();
      return std::nullopt;
    }
    return job.textData();
  }

  QString Problem() const override { return problem_; }

 private:
  FileKeySecretStore fallback_{QString()};
  QString problem_;
};

}  // namespace

std::unique_ptr<SecretStore> MakeFileKeySecretStore(const QString& keyFile) {
  return std::make_unique<FileKeySecretStore>(keyFile);
}

// Without a session bus address the secret service is unreachable, so only the key file is used.
std::unique_ptr<SecretStore> MakeDefaultSecretStore() {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return MakeFileKeySecretStore();
  return std::make_unique<KeychainSecretStore>();
}

// Parses the trimmed text as a base-10 integer; invalid text, or a value outside int32 or outside
// low..high, gives fallback. "  42 " gives 42, while "1.5", or "4" for a 0..3 range, gives
// fallback.
int32_t ReadNumber(const QVariant& value, int32_t fallback, int64_t low, int64_t high) {
  if (!value.isValid()) return fallback;
  bool ok = false;
  const qlonglong number = value.toString().trimmed().toLongLong(&ok, 10);
  if (!ok || number < INT32_MIN || number > INT32_MAX || number < low || number > high) return fallback;
  return static_cast<int32_t>(number);
}

SettingsStore::SettingsStore(std::unique_ptr<SecretStore> secrets, const QString& settingsFile)
    : secrets_(std::move(secrets)), file_(settingsFile) {}

// Each call opens a fresh QSettings: the user-scope INI file for this application when file_ is
// empty, otherwise file_ itself.
std::unique_ptr<QSettings> SettingsStore::OpenFile() const {
  if (file_.isEmpty())
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Tavorin", "Ferrox Pro");
  return std::make_unique<QSettings>(file_, QSettings::IniFormat);
}

QString SettingsStore::FileName() const { return OpenFile()->fileName(); }

// Missing or invalid numbers fall back to their defaults; problems_ lists why the password could
// not be recovered.
Settings SettingsStore::Load() {
  auto file = OpenFile();
  Settings s;
  // Texts are cut to the sizes the values always had.
  auto text = [&](const char* name, int size) -> std::optional<QString> {
    const QVariant v = file->value(name);
    if (!v.isValid()) return std::nullopt;
    // Keeps size - 1 characters: 520 allows 519, and 260 allows 259.
    return v.toString().left(size - 1);
  };
  // A missing output path reads as empty text, while missing proxy texts stay nullopt so Save
  // removes them.
  s.demuxOutPath = text("demuxOutPath", 520).value_or(QString());
  s.proxyServer = text("ProxyServer", 260);
  s.proxyPort = text("ProxyPort", 260);
  s.proxyUser = text("ProxyUser", 260);
  problems_.clear();
  // A failed recovery leaves proxyPass nullopt and records the store's reason.
  if (const auto stored = file->value("ProxyPass"); stored.isValid() && secrets_) {
    s.proxyPass = secrets_->Recover(stored.toString());
    if (s.proxyPass) s.proxyPass = s.proxyPass->left(259);
    else problems_ << secrets_->Problem();
  }
  s.noProxy = ReadNumber(file->value("NoProxy"), 1);
  s.proxyAuthentication = ReadNumber(file->value("ProxyAuthentication"), 0);
  s.autoUpdate = ReadNumber(file->value("AutoUpdate"), 1);
  // Out-of-range values read as the default: 3 for StartAction gives 1, and -40 for DialogueTarget
  // gives 0.
  s.startAction = ReadNumber(file->value("StartAction"), 1, 0, 2);
  s.drcMode = ReadNumber(file->value("DrcMode"), 0, 0, 3);
  s.drcCut = ReadNumber(file->value("DrcCut"), 100, 0, 100);
  s.drcBoost = ReadNumber(file->value("DrcBoost"), 100, 0, 100);
  s.dialogueTarget = ReadNumber(file->value("DialogueTarget"), 0, -31, 0);
  return s;
}

// True only when the file was written and any given password was stored.
bool SettingsStore::Save(const Settings& s) {
  problems_.clear();
  auto file = OpenFile();
  // An empty output path leaves any earlier stored path in the file.
  if (!s.demuxOutPath.isEmpty()) file->setValue("demuxOutPath", s.demuxOutPath);
  auto text = [&](const char* name, const std::optional<QString>& value) {
    if (value) file->setValue(name, *value);
    else file->remove(name);
  };
  text("ProxyServer", s.proxyServer);
  text("ProxyPort", s.proxyPort);
  text("ProxyUser", s.proxyUser);
  std::optional<QString> protectedPass;
  if (s.proxyPass && secrets_) {
    protectedPass = secrets_->Protect(*s.proxyPass);
    // The ProxyPass key is then removed below, so neither the clear text nor an older protected
    // value remains.
    if (!protectedPass) problems_ << Tr("The proxy password is not stored:") + " " + secrets_->Problem();
  }
  text("ProxyPass", protectedPass);  // never the clear text
  file->setValue("NoProxy", s.noProxy);
  file->setValue("ProxyAuthentication", s.proxyAuthentication);
  file->setValue("AutoUpdate", s.autoUpdate);
  file->setValue("StartAction", s.startAction);
  file->setValue("DrcMode", s.drcMode);
  file->setValue("DrcCut", s.drcCut);
  file->setValue("DrcBoost", s.drcBoost);
  file->setValue("DialogueTarget", s.dialogueTarget);
  // sync writes the file now, so status reports a write failure here.
  file->sync();
  if (file->status() == QSettings::NoError) return problems_.isEmpty();
  problems_ << TrFill("The settings cannot be saved in %s:", file->fileName()) + " " +
                   WriteProblem(file->fileName());
  return false;
}

}  // namespace fx::gui
