// The GUI's per-user settings: QSettings (INI) of "Tavorin"/"Ferrox Pro",
// with defaults and validity rules per value, and the proxy password kept
// protected (never in clear text in the settings file).
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace fx::gui {

struct Settings {
  QString demuxOutPath;  // "" when none; written only when not empty
  std::optional<QString> proxyServer;
  std::optional<QString> proxyPort;
  std::optional<QString> proxyUser;
  std::optional<QString> proxyPass;
  int32_t noProxy = 1;
  int32_t proxyAuthentication = 0;
  int32_t autoUpdate = 1;
  int32_t startAction = 1;  // 0..2, kept for the updater
  // The Decode/Convert dialog's dynamic range choice: mode 0..3 (Off,
  // Standard, Night, Custom), Custom's cut and boost 0..100, the dialogue
  // target -31..0 (0 off).
  int32_t drcMode = 0;
  int32_t drcCut = 100;
  int32_t drcBoost = 100;
  int32_t dialogueTarget = 0;
};

// Where the proxy password goes. The settings file holds only a marker
// ("keychain:") or the encrypted value ("aes256gcm:<base64>").
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The value to put into the settings file for `secret`, or nullopt when
  // it cannot be kept protected (then nothing is stored).
  virtual std::optional<QString> Protect(const QString& secret) = 0;
  // The secret behind a settings-file value; nullopt when it cannot be
  // recovered. A value in neither protected form is an older file's clear
  // text and is returned as it is.
  virtual std::optional<QString> Recover(const QString& stored) = 0;
  // Why the last Protect or Recover gave nullopt (a shown text naming the
  // file or service and the cause); empty when it did not fail.
  virtual QString Problem() const { return {}; }
};

// Encrypts with AES-256-GCM under a random per-user key kept in
// `keyFile` (created 0600 when missing; default: the user's state folder,
// proxy.key). The key file is opened without blocking and without following
// a symbolic link, and is used only when it is a regular file of one key.
std::unique_ptr<SecretStore> MakeFileKeySecretStore(const QString& keyFile = {});

// The desktop secret service through QtKeychain when a session bus runs,
// the file key otherwise (or when the service fails).
std::unique_ptr<SecretStore> MakeDefaultSecretStore();

class SettingsStore {
 public:
  // `settingsFile` empty: the user's QSettings file of "Tavorin"/"Ferrox Pro".
  explicit SettingsStore(std::unique_ptr<SecretStore> secrets = MakeDefaultSecretStore(),
                         const QString& settingsFile = {});
  Settings Load();
  // False when the settings file could not be written (Problems() says why).
  bool Save(const Settings& settings);
  QString FileName() const;
  // What the last Load or Save could not do: one shown line each, naming the
  // file and the cause (a stored proxy password that cannot be recovered,
  // a password that cannot be stored protected, a file that cannot be
  // written). Empty when everything went well.
  const QStringList& Problems() const { return problems_; }

 private:
  std::unique_ptr<QSettings> OpenFile() const;
  std::unique_ptr<SecretStore> secrets_;
  QString file_;
  QStringList problems_;
};

// A stored number: valid only when it is a whole 32-bit value within
// [low, high]; otherwise `fallback`.
int32_t ReadNumber(const QVariant& value, int32_t fallback, int64_t low = INT32_MIN, int64_t high = INT32_MAX);

}  // namespace fx::gui
