// The "Internet update" dialog (240) and the start of the updater
// `refresco`.
#pragma once

#include <QDialog>
#include <QStringList>

#include "ferrox/gui/settings.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace fx::gui {

// The environment variable that carries the proxy password to the updater
// (never its command line, which every local user can read).
inline constexpr char kUpdaterPasswordVariable[] = "REFRESCO_PROXY_PASS";

struct UpdaterLaunch {
  QStringList arguments;
  QString password;  // for kUpdaterPasswordVariable; empty when not passed
};

// The updater's arguments, in this order: "-proxy server:port" when a proxy
// is used and both are set, with "-puser <user> -ppassenv <variable>" when
// authentication is on and user and password are set; otherwise "-b
// false"; then "-m verysilent".
UpdaterLaunch BuildUpdaterLaunch(const Settings& settings);

// Starts `refresco` detached when AutoUpdate is 1; a failure is ignored.
// True when it was started.
bool StartUpdater(const Settings& settings);

class UpdateDialog : public QDialog {
  Q_OBJECT
 public:
  // Shows `settings`; OK writes the dialog's values back into it.
  explicit UpdateDialog(Settings& settings, QWidget* parent = nullptr);

  void accept() override;

 private:
  void ApplyEnablingRule();

  Settings& settings_;
  QCheckBox* autoUpdate_;
  QRadioButton* direct_;
  QRadioButton* useProxy_;
  QGroupBox* proxyGroup_;
  QLabel* serverLabel_;
  QLabel* portLabel_;
  QLabel* userLabel_;
  QLabel* passLabel_;
  QLineEdit* server_;
  QLineEdit* port_;
  QCheckBox* authentication_;
  QLineEdit* user_;
  QLineEdit* pass_;
};

}  // namespace fx::gui
