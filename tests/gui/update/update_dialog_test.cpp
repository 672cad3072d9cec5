// The update settings dialog driven through its widgets.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/update_dialog.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

using fx::gui::test::Find;

// Finds controls through Find's int overload, which turns each id into its object name with
// ControlName, so the tests name controls by their constants.
class UpdateDialogTest : public ::testing::Test {
 protected:
  // Clicks at the left end, where check and radio boxes have their mark.
  void Click(UpdateDialog& d, int id) {
    QWidget* w = Find<QWidget>(&d, id);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
  }
  // Clears the field and then types key by key, so the port field's digit filter acts on each
  // keystroke, as the digits-only test relies on.
  void Type(UpdateDialog& d, int id, const char* text) {
    auto* edit = Find<QLineEdit>(&d, id);
    edit->clear();
    QTest::keyClicks(edit, text);
  }
};

// Direct connection is checked at first and every proxy control is disabled; choosing the proxy
// enables server, port and authentication, and user and password follow the authentication box;
// going back to direct disables user, password and server even with authentication still checked.
TEST_F(UpdateDialogTest, EnablingRuleFollowsProxyAndAuthentication) {
  Settings s;
  UpdateDialog d(s);
  d.show();
  EXPECT_TRUE(Find<QRadioButton>(&d, kIdUpdateDirect)->isChecked());
  for (int id : {kIdUpdateProxyGroup, kIdUpdateServer, kIdUpdatePort, kIdUpdateAuthentication, kIdUpdateUser,
                 kIdUpdatePass, kIdUpdateServerLabel, kIdUpdatePassLabel})
    EXPECT_FALSE(Find<QWidget>(&d, id)->isEnabled()) << id;
  Click(d, kIdUpdateUseProxy);
  for (int id : {kIdUpdateProxyGroup, kIdUpdateServer, kIdUpdatePort, kIdUpdateAuthentication, kIdUpdateServerLabel,
                 kIdUpdatePortLabel})
    EXPECT_TRUE(Find<QWidget>(&d, id)->isEnabled()) << id;
  for (int id : {kIdUpdateUser, kIdUpdatePass, kIdUpdateUserLabel, kIdUpdatePassLabel})
    EXPECT_FALSE(Find<QWidget>(&d, id)->isEnabled()) << id;
  Click(d, kIdUpdateAuthentication);
  for (int id : {kIdUpdateUser, kIdUpdatePass, kIdUpdateUserLabel, kIdUpdatePassLabel})
    EXPECT_TRUE(Find<QWidget>(&d, id)->isEnabled()) << id;
  Click(d, kIdUpdateDirect);
  for (int id : {kIdUpdateUser, kIdUpdatePass, kIdUpdateServer}) EXPECT_FALSE(Find<QWidget>(&d, id)->isEnabled()) << id;
}

// Traced from the cases, OK sets noProxy to 0 only for a non-blank trimmed server together with a
// port, and sets authentication to 1 only when the box is checked and a user was typed.
TEST_F(UpdateDialogTest, OkAppliesTheStoringRules) {
  struct Case {
    const char* what;
    const char *server, *port, *user, *pass;
    bool auth;
    int noProxy, authentication;
  };
  const Case cases[] = {
      {"complete", " proxy.lan ", "3128", "ann", "pw", true, 0, 1},
      {"empty port", "proxy.lan", "", "ann", "pw", true, 1, 1},
      {"blank server", "   ", "3128", "ann", "pw", false, 1, 0},
      {"empty user", "proxy.lan", "8080", "", "pw", true, 0, 0},
  };
  for (const Case& c : cases) {
    Settings s;
    UpdateDialog d(s);
    d.show();
    Click(d, kIdUpdateUseProxy);
    Type(d, kIdUpdateServer, c.server);
    Type(d, kIdUpdatePort, c.port);
    if (c.auth) Click(d, kIdUpdateAuthentication);
    Type(d, kIdUpdateUser, c.user);
    Type(d, kIdUpdatePass, c.pass);
    Click(d, kIdUpdateAuto);  // AutoUpdate off
    Click(d, kIdUpdateOk);
    EXPECT_EQ(d.result(), QDialog::Accepted) << c.what;
    EXPECT_EQ(s.noProxy, c.noProxy) << c.what;
    EXPECT_EQ(s.proxyAuthentication, c.authentication) << c.what;
    EXPECT_EQ(s.autoUpdate, 0) << c.what;
    // A blank server must leave the optional empty; otherwise the trimmed text is stored.
    if (QString(c.server).trimmed().isEmpty()) EXPECT_FALSE(s.proxyServer) << c.what;
    else EXPECT_EQ(s.proxyServer, QString(c.server).trimmed()) << c.what;
    // A port is stored only when the typed text was not empty.
    EXPECT_EQ(s.proxyPort.has_value(), *c.port != 0) << c.what;
  }
}

// The digit filter turns "80a8-0" into "8080"; Cancel leaves the Settings passed in as they were,
// including noProxy 1.
TEST_F(UpdateDialogTest, PortTakesDigitsOnlyAndCancelChangesNothing) {
  Settings s;
  s.proxyServer = "keep";
  UpdateDialog d(s);
  d.show();
  Click(d, kIdUpdateUseProxy);
  Type(d, kIdUpdatePort, "80a8-0");
  EXPECT_EQ(Find<QLineEdit>(&d, kIdUpdatePort)->text(), "8080");
  Type(d, kIdUpdateServer, "other");
  Click(d, kIdUpdateCancel);
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(s.proxyServer, QString("keep"));
  EXPECT_EQ(s.noProxy, 1);
}

}  // namespace
}  // namespace fx::gui
