// Main menu and About driven through their widgets.
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "ferrox/corvex.h"
#include "ferrox/gui/about_dialog.h"
#include "ferrox/gui/main_menu.h"
#include "ferrox/gui/versions.h"
#include "ferrox/parlex.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

using fx::gui::test::Find;

// Restores English after each test, so that a language switch does not carry into the next one.
class MainMenuTest : public ::testing::Test {
 protected:
  void TearDown() override { fx::gui::test::UseLanguage(0x409); }
};

// Escape and close() leave the menu shown, and close() returns false; only a button hides it, and
// its id becomes the result.
TEST_F(MainMenuTest, EscapeAndCloseAreIgnoredOnlyButtonsEndIt) {
  MainMenu menu({}, nullptr);
  menu.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  QTest::keyClick(&menu, Qt::Key_Escape);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_FALSE(menu.close());
  EXPECT_TRUE(menu.isVisible());
  QTest::mouseClick(Find<QPushButton>(&menu, kIdMenuAbout), Qt::LeftButton);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(menu.result(), kIdMenuAbout);

  MainMenu again({}, nullptr);
  again.show();
  QTest::mouseClick(Find<QPushButton>(&again, kIdMenuExit), Qt::LeftButton);
  EXPECT_EQ(again.result(), kIdMenuExit);
}

// The constructor's list names the work dialogs that exist, and only their buttons are enabled.
TEST_F(MainMenuTest, WorkButtonsAreEnabledOnlyForDialogsThatExist) {
  MainMenu menu({kIdMenuDemux}, nullptr);
  EXPECT_FALSE(Find<QPushButton>(&menu, kIdMenuConvert)->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(&menu, kIdMenuDemux)->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&menu, kIdMenuCreate)->isEnabled());
  EXPECT_EQ(Find<QPushButton>(&menu, kIdMenuAbout)->text(), "About Ferrox Pro");
}

// `self` is set after construction because the callback is built before the menu exists. The
// callback must see the menu hidden and receive it as parent; once it returns, the menu is shown
// again.
TEST_F(MainMenuTest, SettingsRunsItsDialogWhileTheMenuIsHidden) {
  bool wasHidden = false;
  MainMenu* self = nullptr;
  MainMenu menu({}, [&](QWidget* parent) {
    wasHidden = !self->isVisible();
    EXPECT_EQ(parent, self);
  });
  self = &menu;
  menu.show();
  QTest::mouseClick(Find<QPushButton>(&menu, kIdMenuSettings), Qt::LeftButton);
  EXPECT_TRUE(wasHidden);
  EXPECT_TRUE(menu.isVisible());
}

// The three languages are always offered, whatever the keyboard layout or
// locale, and a choice applies at once, without a message to restart.
TEST_F(MainMenuTest, EveryLanguageIsOfferedAndAChoiceAppliesAtOnce) {
  // The test starts from English, so that choosing index 1 changes the language.
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x409));
  MainMenu menu({}, nullptr);
  menu.show();
  auto* combo = Find<QComboBox>(&menu, kIdMenuLanguage);
  ASSERT_TRUE(combo->isEnabled());
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(1), QString::fromUtf8("Русский"));
  combo->setCurrentIndex(1);
  EXPECT_EQ(menu.findChild<QMessageBox*>(), nullptr);
  EXPECT_EQ(_LaGetCurrentLang(), 0x419);
  EXPECT_EQ(Find<QLabel>(&menu, kIdMenuLanguageLabel)->text(), QString::fromUtf8("Язык интерфейса:"));
  EXPECT_EQ(Find<QPushButton>(&menu, kIdMenuExit)->text(), QString::fromUtf8("Выход"));
  EXPECT_EQ(Find<QPushButton>(&menu, kIdMenuAbout)->text(), QString::fromUtf8("О программе Ferrox Pro"));
  // A second switch translates from the English keys again.
  combo->setCurrentIndex(2);
  // Switching straight from Russian to index 2 must give the Ukrainian text, not a Russian
  // leftover.
  EXPECT_EQ(Find<QPushButton>(&menu, kIdMenuExit)->text(), QString::fromUtf8("Вихід"));
  combo->setCurrentIndex(0);
  EXPECT_EQ(Find<QPushButton>(&menu, kIdMenuExit)->text(), "Exit");
  // Index 0 brings back the English text for both the button and the label.
  EXPECT_EQ(Find<QLabel>(&menu, kIdMenuLanguageLabel)->text(), "Interface language:");
  // The choice is remembered for the next start.
  EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Tavorin", "Ferrox Pro").value("Language").toInt(),
            0x409);
}

TEST(AboutDialog, VersionLinesAndTemplatesWhenUnreadable) {
  AboutDialog about("1.2.3.45", GetCorvexVersion_DLL());
  EXPECT_EQ(Find<QLabel>(&about, kIdAboutVersion)->text(), "Version 1.2 (Build 45)");
  const auto engine = ParseVersion(GetCorvexVersion_DLL());
  ASSERT_TRUE(engine);
  EXPECT_EQ(Find<QLabel>(&about, kIdAboutEngineVersion)->text(),
            QString("Engine version %1.%2 (Build %3)").arg(engine->major).arg(engine->minor).arg(engine->build));
  EXPECT_EQ(Find<QLabel>(&about, kIdAboutProduct)->text(), "Ferrox Pro");
  EXPECT_EQ(about.windowTitle(), "About Ferrox Pro");

  AboutDialog unreadable(nullptr, "not a version");
  // Versions that cannot be read (null or plain text) leave the template with its %d fields
  // unfilled.
  EXPECT_EQ(Find<QLabel>(&unreadable, kIdAboutVersion)->text(), "Version %d.%d (Build %d)");
  EXPECT_EQ(Find<QLabel>(&unreadable, kIdAboutEngineVersion)->text(), "Engine version %d.%d (Build %d)");

  ASSERT_TRUE(fx::gui::test::UseLanguage(0x422));
  AboutDialog ukrainian("0.96", nullptr);
  // Under Ukrainian, "0.96" fills build 0, and the null engine version leaves the translated
  // template.
  EXPECT_EQ(Find<QLabel>(&ukrainian, kIdAboutVersion)->text(), QString::fromUtf8("Версія 0.96 (збірка 0)"));
  EXPECT_EQ(Find<QLabel>(&ukrainian, kIdAboutEngineVersion)->text(), QString::fromUtf8("Версія модуля перетворення %d.%d (збірка %d)"));
  // This TEST has no fixture TearDown, so it switches back to English itself.
  fx::gui::test::UseLanguage(0x409);
}

}  // namespace
}  // namespace fx::gui
