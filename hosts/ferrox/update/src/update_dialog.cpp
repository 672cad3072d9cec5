/*
 * Builds the command line and environment for the detached "refresco" updater from the proxy
 * settings, and provides the Internet update dialog that edits those settings. BuildUpdaterLaunch
 * turns a Settings value into arguments plus an optional password, and StartUpdater runs that
 * launch only when autoUpdate is 1. UpdateDialog loads the caller's Settings reference into its
 * controls and re-runs ApplyEnablingRule on each click of the proxy radios or the authentication
 * box. On OK it writes the trimmed values back, falling back to a direct connection or to no
 * authentication when a required field is empty. Cancel leaves the Settings untouched.
 */
#include "ferrox/gui/update_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/product_icon.h"
#include "ferrox/parlex.h"

namespace fx::gui {
namespace {

// Treats an engaged but empty string the same as no value, so a blank server, port, user or
// password never reaches the updater's arguments.
bool Set(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Whitespace-only text also becomes nullopt, so accept stores either a non-empty trimmed string or
// nothing.
std::optional<QString> Trimmed(const QLineEdit* edit) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

// The proxy arguments need noProxy 0 plus both server and port; for example, server "host" and
// port "8080" give "-proxy host:8080 -m verysilent". Any missing piece falls to the "-b false"
// branch instead. "-m verysilent" is appended in every case.
UpdaterLaunch BuildUpdaterLaunch(const Settings& s) {
  UpdaterLaunch launch;
  if (s.noProxy == 0 && Set(s.proxyServer) && Set(s.proxyPort)) {
    launch.arguments << "-proxy" << *s.proxyServer + ":" + *s.proxyPort;
    // Authentication is added only inside the proxy branch and only when both user and password
    // are set, so a user without a password sends no credentials at all.
    if (s.proxyAuthentication == 1 && Set(s.proxyUser) && Set(s.proxyPass)) {
      // The password goes into the launch's password field rather than the argument list, and the
      // updater is told the name of the variable to read it from.
      launch.arguments << "-puser" << *s.proxyUser << "-ppassenv" << kUpdaterPasswordVariable;
      launch.password = *s.proxyPass;
    }
  } else {
    launch.arguments << "-b" << "false";
  }
  launch.arguments << "-m" << "verysilent";
  return launch;
}

bool StartUpdater(const Settings& settings) {
  // Returns false without starting anything when automatic updates are off, the same result as a
  // failed start.
  if (settings.autoUpdate != 1) return false;
  const UpdaterLaunch launch = BuildUpdaterLaunch(settings);
  QProcess process;
  process.setProgram("refresco");
  process.setArguments(launch.arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The inherited variable is removed first, so a value already present in this process's
  // environment never reaches the updater when no password is configured.
  environment.remove(kUpdaterPasswordVariable);
  if (!launch.password.isEmpty()) environment.insert(kUpdaterPasswordVariable, launch.password);
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // The detached process uses the program, arguments, environment and null-device output set
  // above; the return value only reports whether it started.
  return process.startDetached();
}

// settings_ is a reference, and only accept writes through it, so the caller's object must outlive
// the dialog.
UpdateDialog::UpdateDialog(Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  SetControlId(this, kIdUpdate);
  setWindowTitle("Internet update");
  setWindowIcon(ProductIcon());

  autoUpdate_ = new QCheckBox("Check for available updates at start");
  SetControlId(autoUpdate_, kIdUpdateAuto);
  direct_ = new QRadioButton("Don't use proxy server (direct connection)");
  SetControlId(direct_, kIdUpdateDirect);
  useProxy_ = new QRadioButton("Use proxy");
  SetControlId(useProxy_, kIdUpdateUseProxy);

  proxyGroup_ = new QGroupBox("Proxy settings");
  SetControlId(proxyGroup_, kIdUpdateProxyGroup);
  serverLabel_ = new QLabel("Server:");
  SetControlId(serverLabel_, kIdUpdateServerLabel);
  portLabel_ = new QLabel("Port:");
  SetControlId(portLabel_, kIdUpdatePortLabel);
  userLabel_ = new QLabel("User:");
  SetControlId(userLabel_, kIdUpdateUserLabel);
  passLabel_ = new QLabel("Password:");
  SetControlId(passLabel_, kIdUpdatePassLabel);
  server_ = new QLineEdit;
  SetControlId(server_, kIdUpdateServer);
  server_->setMaxLength(259);
  port_ = new QLineEdit;
  SetControlId(port_, kIdUpdatePort);
  port_->setMaxLength(5);
  // Digits only, and the empty string is accepted; with the maximum length of 5 the largest port
  // that can be typed is 99999.
  port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), port_));
  port_->setMaximumWidth(80);
  authentication_ = new QCheckBox("Use proxy authentication");
  SetControlId(authentication_, kIdUpdateAuthentication);
  user_ = new QLineEdit;
  SetControlId(user_, kIdUpdateUser);
  user_->setMaxLength(259);
  pass_ = new QLineEdit;
  SetControlId(pass_, kIdUpdatePass);
  pass_->setMaxLength(259);
  pass_->setEchoMode(QLineEdit::Password);
  serverLabel_->setBuddy(server_);
  portLabel_->setBuddy(port_);
  userLabel_->setBuddy(user_);
  passLabel_->setBuddy(pass_);

  auto* grid = new QGridLayout(proxyGroup_);
  grid->addWidget(serverLabel_, 0, 0);
  grid->addWidget(server_, 0, 1);
  grid->addWidget(portLabel_, 0, 2);
  grid->addWidget(port_, 0, 3);
  grid->addWidget(authentication_, 1, 0, 1, 4);
  grid->addWidget(userLabel_, 2, 0);
  grid->addWidget(user_, 2, 1, 1, 3);
  grid->addWidget(passLabel_, 3, 0);
  grid->addWidget(pass_, 3, 1, 1, 3);
  grid->setColumnStretch(1, 1);

  auto* note = new QLabel(
      "You must allow internet connection for application 'refresco' in your firewall settings to access "
      "update functions.");
  note->setObjectName("note");
  note->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  SetControlId(buttons->button(QDialogButtonBox::Ok), kIdUpdateOk);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  SetControlId(buttons->button(QDialogButtonBox::Cancel), kIdUpdateCancel);
  buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &UpdateDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &UpdateDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(autoUpdate_);
  layout->addSpacing(6);
  layout->addWidget(direct_);
  layout->addWidget(useProxy_);
  layout->addWidget(proxyGroup_);
  layout->addWidget(note);
  layout->addWidget(buttons);
  setMinimumWidth(460);

  autoUpdate_->setChecked(settings_.autoUpdate == 1);
  // The two conditions are complementary, so exactly one of the two radio buttons starts checked.
  direct_->setChecked(settings_.noProxy != 0);
  useProxy_->setChecked(settings_.noProxy == 0);
  authentication_->setChecked(settings_.proxyAuthentication == 1);
  if (settings_.proxyServer) server_->setText(*settings_.proxyServer);
  if (settings_.proxyPort) port_->setText(*settings_.proxyPort);
  if (settings_.proxyUser) user_->setText(*settings_.proxyUser);
  if (settings_.proxyPass) pass_->setText(*settings_.proxyPass);
  // clicked fires only on user interaction, not on the setChecked calls above.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(direct_), static_cast<QAbstractButton*>(useProxy_),
                             static_cast<QAbstractButton*>(authentication_)})
    connect(b, &QAbstractButton::clicked, this, &UpdateDialog::ApplyEnablingRule);
  // This explicit call is needed because loading the values emitted no clicked signal, so the
  // initial enabled state would otherwise not match the loaded settings.
  ApplyEnablingRule();
  _LaSetupDlg(this);
}

void UpdateDialog::ApplyEnablingRule() {
  const bool proxy = useProxy_->isChecked();
  // Authentication fields need both the proxy radio and the authentication box, so choosing a
  // direct connection greys them out even when the box is ticked.
  const bool auth = proxy && authentication_->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(proxyGroup_), static_cast<QWidget*>(serverLabel_),
                     static_cast<QWidget*>(portLabel_), static_cast<QWidget*>(server_),
                     static_cast<QWidget*>(port_), static_cast<QWidget*>(authentication_)})
    w->setEnabled(proxy);
  for (QWidget* w : {static_cast<QWidget*>(user_), static_cast<QWidget*>(pass_),
                     static_cast<QWidget*>(userLabel_), static_cast<QWidget*>(passLabel_)})
    w->setEnabled(auth);
}

void UpdateDialog::accept() {
  // Changes are made on a copy and assigned in one step, so settings_ changes only once all the
  // fixes below have been applied.
  Settings s = settings_;
  s.autoUpdate = autoUpdate_->isChecked() ? 1 : 0;
  s.noProxy = direct_->isChecked() ? 1 : 0;
  s.proxyAuthentication = authentication_->isChecked() ? 1 : 0;
  s.proxyServer = Trimmed(server_);
  s.proxyPort = Trimmed(port_);
  s.proxyUser = Trimmed(user_);
  s.proxyPass = Trimmed(pass_);
  // Choosing "Use proxy" with an empty server or port is stored as a direct connection, so the
  // dialog reopens with the direct radio checked.
  if (!s.proxyServer || !s.proxyPort) s.noProxy = 1;
  // The password is not checked here; BuildUpdaterLaunch still skips authentication when it is
  // empty.
  if (!s.proxyUser) s.proxyAuthentication = 0;
  settings_ = s;
  QDialog::accept();
}

}  // namespace fx::gui
