// Main menu, About and update dialogs driven through their widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "ferrox/corvex.h"
#include "ferrox/gui/about_dialog.h"
#include "ferrox/gui/main_menu.h"
#include "ferrox/gui/update_dialog.h"
#include "ferrox/gui/versions.h"
#include "ferrox/parlex.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

using fx::gui::test::Find;

// Fixture that puts the current language back to 0x409 after each test, because several tests
// below switch the process-wide language and later tests compare English captions.
class MainMenuTest : public ::testing::Test {
 protected:
  void TearDown() override { fx::gui::test::UseLanguage(0x409); }
};

// Only the buttons end the menu: Escape and close() leave it on screen, while clicking 1212 hides
// it and leaves kButtonAbout as its result.
TEST_F(MainMenuTest, EscapeAndCloseAreIgnoredOnlyButtonsEndIt) {
  MainMenu menu(false, {}, nullptr);
  menu.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  QTest::keyClick(&menu, Qt::Key_Escape);
  EXPECT_TRUE(menu.isVisible());
  // close() returns false when the widget refuses the close event, so the refusal shows both in
  // the return value and in the menu staying visible.
  EXPECT_FALSE(menu.close());
  EXPECT_TRUE(menu.isVisible());
  QTest::mouseClick(Find<QPushButton>(&menu, "1212"), Qt::LeftButton);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(menu.result(), kButtonAbout);

  // A fresh menu, because the first one has already ended with its result; button 1 must end it
  // with kButtonExit.
  MainMenu again(false, {}, nullptr);
  again.show();
  QTest::mouseClick(Find<QPushButton>(&again, "1"), Qt::LeftButton);
  EXPECT_EQ(again.result(), kButtonExit);
}

// The second constructor argument names the work dialogs on offer; with only kButtonDemux listed,
// 1021 is the one work button of the three left enabled.
TEST_F(MainMenuTest, WorkButtonsAreEnabledOnlyForDialogsThatExist) {
  MainMenu menu(false, {kButtonDemux}, nullptr);
  EXPECT_FALSE(Find<QPushButton>(&menu, "1022")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(&menu, "1021")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&menu, "1020")->isEnabled());
  EXPECT_EQ(Find<QPushButton>(&menu, "1212")->text(), "About Ferrox Pro");
}

// The third constructor argument runs the Settings dialog; the menu hides itself before calling
// it, passes itself as parent, and is shown again once the call returns.
TEST_F(MainMenuTest, SettingsRunsItsDialogWhileTheMenuIsHidden) {
  bool wasHidden = false;
  MainMenu* self = nullptr;
  // The lambda reads self only when Settings is clicked, so self can be set after construction; it
  // is captured by reference.
  MainMenu menu(false, {}, [&](QWidget* parent) {
    wasHidden = !self->isVisible();
    EXPECT_EQ(parent, self);
  });
  self = &menu;
  menu.show();
  // The callback runs inside the click, so wasHidden already holds its value when mouseClick
  // returns.
  QTest::mouseClick(Find<QPushButton>(&menu, "1023"), Qt::LeftButton);
  EXPECT_TRUE(wasHidden);
  EXPECT_TRUE(menu.isVisible());
}

// With the language choice not offered (first argument false), the box 1211 is disabled and 0x409
// is put in force, even though 0x419 was current before the menu was built.
TEST_F(MainMenuTest, WithoutTheChoiceEnglishIsInForceAndTheBoxIsDisabled) {
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x419));
  MainMenu menu(false, {}, nullptr);
  auto* combo = Find<QComboBox>(&menu, "1211");
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(_LaGetCurrentLang(), 0x409);
  EXPECT_EQ(combo->currentData().toInt(), 0x409);
  EXPECT_EQ(Find<QPushButton>(&menu, "1")->text(), "Exit");
}

// With the choice offered the box lists three languages; picking one shows the languageMessage
// box, switches the current language at once and retranslates the menu's captions.
TEST_F(MainMenuTest, OfferedChoiceListsTheLanguagesAndSwitches) {
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x409));
  MainMenu menu(true, {}, nullptr);
  menu.show();
  auto* combo = Find<QComboBox>(&menu, "1211");
  ASSERT_TRUE(combo->isEnabled());
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(1), QString::fromUtf8("Русский"));
  // setCurrentIndex emits the change signal before returning, so the message box already exists as
  // a child of the menu on the next line.
  combo->setCurrentIndex(1);
  auto* box = menu.findChild<QMessageBox*>("languageMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Ferrox Pro");
  EXPECT_EQ(box->text(), QString::fromUtf8("Перезапустите программу, чтобы сменить язык интерфейса"));
  box->close();
  EXPECT_EQ(_LaGetCurrentLang(), 0x419);
  EXPECT_EQ(Find<QPushButton>(&menu, "1")->text(), QString::fromUtf8("Выход"));
  EXPECT_EQ(Find<QPushButton>(&menu, "1212")->text(), QString::fromUtf8("О программе Ferrox Pro"));
  // A second switch translates from the English keys again.
  combo->setCurrentIndex(2);
  // Index 2 gives the third language's caption, which shows each switch translating from the
  // English keys rather than from the texts currently shown; index 0 then returns to the English
  // captions.
  EXPECT_EQ(Find<QPushButton>(&menu, "1")->text(), QString::fromUtf8("Вихід"));
  combo->setCurrentIndex(0);
  EXPECT_EQ(Find<QPushButton>(&menu, "1")->text(), "Exit");
  EXPECT_EQ(Find<QLabel>(&menu, "1213")->text(), "Interface :");
  // The choice is remembered for the next start.
  EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Tavorin", "Ferrox Pro").value("Language").toInt(),
            0x409);
}

TEST(AboutDialog, VersionLinesAndTemplatesWhenUnreadable) {
  AboutDialog about("1.2.3.45", GetCorvexVersion_DLL());
  EXPECT_EQ(Find<QLabel>(&about, "1101")->text(), "Version 1.2 (Build 45)");
  const auto engine = ParseVersion(GetCorvexVersion_DLL());
  ASSERT_TRUE(engine);
  EXPECT_EQ(Find<QLabel>(&about, "1102")->text(),
            QString("Engine version %1.%2 (Build %3)").arg(engine->major).arg(engine->minor).arg(engine->build));
  EXPECT_EQ(Find<QLabel>(&about, "1219")->text(), "Ferrox Pro");
  EXPECT_EQ(about.windowTitle(), "About Ferrox Pro");

  // When a version can't be read, whether null or free text, the label keeps its printf-style
  // template unchanged.
  AboutDialog unreadable(nullptr, "not a version");
  EXPECT_EQ(Find<QLabel>(&unreadable, "1101")->text(), "Version %d.%d (Build %d)");
  EXPECT_EQ(Find<QLabel>(&unreadable, "1102")->text(), "Engine version %d.%d (Build %d)");

  // Under 0x422 the two-part "0.96" shows with build 0, while the null engine version leaves the
  // translated template in place.
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x422));
  AboutDialog ukrainian("0.96", nullptr);
  EXPECT_EQ(Find<QLabel>(&ukrainian, "1101")->text(), QString::fromUtf8("Версія 0.96 (збірка 0)"));
  EXPECT_EQ(Find<QLabel>(&ukrainian, "1102")->text(), QString::fromUtf8("Версія модуля перетворення %d.%d (збірка %d)"));
  // A plain TEST has no fixture TearDown, so the language is set back here by hand.
  fx::gui::test::UseLanguage(0x409);
}

// The same helpers as in update_dialog_test.cpp, except that controls are found by their
// object-name strings.
class UpdateDialogTest : public ::testing::Test {
 protected:
  // Clicks at the left end, where check and radio boxes have their mark.
  void Click(UpdateDialog& d, const char* id) {
    QWidget* w = Find<QWidget>(&d, id);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
  }
  // Clears the field first so the text replaces what was there, then types key by key so the
  // edit's input filter sees every keystroke.
  void Type(UpdateDialog& d, const char* id, const char* text) {
    auto* edit = Find<QLineEdit>(&d, id);
    edit->clear();
    QTest::keyClicks(edit, text);
  }
};

// The direct radio 1154 starts checked with all proxy controls off; 1155 enables the server, port
// and authentication controls, but user and password wait for 1033 to be checked; going back to
// 1154 disables them again.
TEST_F(UpdateDialogTest, EnablingRuleFollowsProxyAndAuthentication) {
  Settings s;
  UpdateDialog d(s);
  d.show();
  EXPECT_TRUE(Find<QRadioButton>(&d, "1154")->isChecked());
  for (const char* id : {"1156", "1035", "1036", "1033", "1037", "1038", "1157", "1160"})
    EXPECT_FALSE(Find<QWidget>(&d, id)->isEnabled()) << id;
  Click(d, "1155");
  for (const char* id : {"1156", "1035", "1036", "1033", "1157", "1158"}) EXPECT_TRUE(Find<QWidget>(&d, id)->isEnabled()) << id;
  for (const char* id : {"1037", "1038", "1159", "1160"}) EXPECT_FALSE(Find<QWidget>(&d, id)->isEnabled()) << id;
  Click(d, "1033");
  for (const char* id : {"1037", "1038", "1159", "1160"}) EXPECT_TRUE(Find<QWidget>(&d, id)->isEnabled()) << id;
  Click(d, "1154");
  for (const char* id : {"1037", "1038", "1035"}) EXPECT_FALSE(Find<QWidget>(&d, id)->isEnabled()) << id;
}

// Expected values traced from the cases: noProxy is 0 only when the trimmed server and the port
// are both non-empty ("empty port" and "blank server" give 1), and proxyAuthentication is 1 only
// when the box is checked and the user is non-empty ("empty user" gives 0).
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
    Click(d, "1155");
    Type(d, "1035", c.server);
    Type(d, "1036", c.port);
    if (c.auth) Click(d, "1033");
    Type(d, "1037", c.user);
    Type(d, "1038", c.pass);
    Click(d, "1034");  // AutoUpdate off
    Click(d, "1");
    EXPECT_EQ(d.result(), QDialog::Accepted) << c.what;
    EXPECT_EQ(s.noProxy, c.noProxy) << c.what;
    EXPECT_EQ(s.proxyAuthentication, c.authentication) << c.what;
    EXPECT_EQ(s.autoUpdate, 0) << c.what;
    // EXPECT_FALSE on the optional checks that a blank server is left unset; a filled one is
    // stored trimmed, so " proxy.lan " is stored as "proxy.lan".
    if (QString(c.server).trimmed().isEmpty()) EXPECT_FALSE(s.proxyServer) << c.what;
    else EXPECT_EQ(s.proxyServer, QString(c.server).trimmed()) << c.what;
    // *c.port != 0 tests for an empty C string, so a port is stored only when one was typed.
    EXPECT_EQ(s.proxyPort.has_value(), *c.port != 0) << c.what;
  }
}

// The port field drops every non-digit, so "80a8-0" becomes "8080"; Cancel (2) writes nothing
// back, so proxyServer stays "keep" and noProxy stays 1 even though the proxy radio was chosen.
TEST_F(UpdateDialogTest, PortTakesDigitsOnlyAndCancelChangesNothing) {
  Settings s;
  s.proxyServer = "keep";
  UpdateDialog d(s);
  d.show();
  Click(d, "1155");
  Type(d, "1036", "80a8-0");
  EXPECT_EQ(Find<QLineEdit>(&d, "1036")->text(), "8080");
  Type(d, "1035", "other");
  Click(d, "2");
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(s.proxyServer, QString("keep"));
  EXPECT_EQ(s.noProxy, 1);
}

}  // namespace
}  // namespace fx::gui
