// The language runtime and the shipped language file.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdlib.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "ferrox/messages.h"
#include "ferrox/parlex.h"
#include "ferrox/parlex_debug.h"
#include "gui_test.h"

namespace {

// The language file all these tests load, built by joining FX_BIN_DIR with the file name.
const char* const kFile = FX_BIN_DIR "Ferrox Pro.la";

// Reloads the shipped file with the product code it is expected to match. A different code, as in
// FileForAnotherProductOrMissingLeavesEnglishOnly, leaves only English.
void InitShipped() { _LaInit(kFile, "740301", 0, 0, 0, nullptr, nullptr); }

class ParlexTest : public ::testing::Test {
 protected:
  // Each test may load a foreign product code or a missing file, or switch language. Reloading and
  // then choosing 0x409 puts every following test back on English with all three shipped
  // languages.
  void TearDown() override {
    InitShipped();
    fx::gui::test::UseLanguage(0x409);
  }
};

// A clean load gives three languages in file order. Every key then needs non-empty Russian and
// Ukrainian text with the same placeholders.
TEST_F(ParlexTest, ShippedFileIsCompleteWithMatchingPlaceholders) {
  EXPECT_TRUE(fx::parlex::LoadErrors().empty());
  ASSERT_EQ(_LaGetLangCount(), 3);
  EXPECT_EQ(_LaGetLang(0), 0x409);
  EXPECT_EQ(_LaGetLang(1), 0x419);
  EXPECT_EQ(_LaGetLang(2), 0x422);
  char name[1024];
  _LaGetLangName(2, name);
  EXPECT_STREQ(name, "Українська");
  // Placeholders a translation loses or adds would break formatting; numbered
  // fields (%1 ... %9) may change their order.
  const std::regex marks("%(08x|[sd%1-9])");
  // Collects every placeholder and sorts them, so order does not matter: "%1 of %2" and "%2 из %1"
  // both give {"%1","%2"}. "%%" counts as a mark too, so a literal percent must survive
  // translation.
  auto Marks = [&](const std::string& text) {
    std::vector<std::string> all;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), marks); it != std::sregex_iterator(); ++it)
      all.push_back(it->str());
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto keys = fx::parlex::Keys();
  // More than 100 keys shows that the file really was read, not just that an empty list compared
  // equal.
  EXPECT_GT(keys.size(), 100u);
  for (const std::string& key : keys) {
    // English is left out because its text is the key itself.
    for (int lang : {0x419, 0x422}) {
      const std::string text = fx::parlex::Translation(key, lang);
      EXPECT_FALSE(text.empty()) << key << " has no text for " << std::hex << lang;
      EXPECT_EQ(Marks(text), Marks(key)) << key << " / " << text;
    }
  }
}

// Scans message ids 0 to 999, skipping ids without text. Requiring more than 60 texts keeps the
// test from passing on an empty scan.
TEST_F(ParlexTest, EveryEngineMessageTextHasAnEntry) {
  int texts = 0;
  for (int id = 0; id < 1000; ++id) {
    const char* text = FxMessageText(id);
    if (!text) continue;
    ++texts;
    EXPECT_FALSE(fx::parlex::Translation(text, 0x419).empty()) << id << ": " << text;
  }
  EXPECT_GT(texts, 60);
}

// Lookups: English returns the very pointer it was given. Empty and null keys give an empty
// string. An untranslated text comes back unchanged and is recorded until ClearMissingTexts.
TEST_F(ParlexTest, LookUpAndRecordingOfMissingTexts) {
  EXPECT_STREQ(_LaGetStr("Show log"), "Show log");
  const char* key = "Abort";
  EXPECT_EQ(_LaGetStr(key), key) << "English gives the key itself";
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x419));
  EXPECT_STREQ(_LaGetStr("Show log"), "Показать журнал");
  EXPECT_STREQ(_LaGetStr(""), "");
  EXPECT_STREQ(_LaGetStr(nullptr), "");
  EXPECT_STREQ(_LaGetStr("Text nobody translated"), "Text nobody translated");
  const auto missing = fx::parlex::MissingTexts();
  EXPECT_NE(std::find(missing.begin(), missing.end(), "Text nobody translated"), missing.end());
  fx::parlex::ClearMissingTexts();
  EXPECT_TRUE(fx::parlex::MissingTexts().empty());
}

// Only languages in the file are available; 0x407 is not. A refused switch leaves the current
// language in place, and an accepted one survives a reload.
TEST_F(ParlexTest, LanguageChoiceRulesAndMemory) {
  EXPECT_EQ(_LaIsLangAvailable(0x409), 1);
  EXPECT_EQ(_LaIsLangAvailable(0x422), 1);
  EXPECT_EQ(_LaIsLangAvailable(0x407), 0);
  ASSERT_EQ(_LaSetCurrentLang(0x422, 0), 1);
  EXPECT_EQ(_LaSetCurrentLang(0x407, 0), 0);
  EXPECT_EQ(_LaGetCurrentLang(), 0x422) << "a failed switch keeps the language";
  // A reload stands in for a restart; the chosen Ukrainian must still be current afterwards.
  InitShipped();  // the next start
  EXPECT_EQ(_LaGetCurrentLang(), 0x422);
  // Qt's own texts follow the language.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Скасувати"));
  // A switch back to English also drops the Ukrainian Qt texts.
  ASSERT_EQ(_LaSetCurrentLang(0x409, 0), 1);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

// Before the user has chosen a language, the locale's is in force (the
// first of LC_ALL, LC_MESSAGES, LANG that is set); a chosen one wins.
TEST_F(ParlexTest, LocaleGivesTheLanguageUntilOneIsChosen) {
  // Each case first removes the stored "Language" value, so only the locale variables decide.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Tavorin", "Ferrox Pro");
  // An empty variable counts as unset. With LC_MESSAGES "uk_UA.UTF-8" and LANG "ru_RU.UTF-8",
  // LC_MESSAGES wins and gives 0x422. "ru_UA.KOI8-U" gives Russian, so the language part decides,
  // not the region or charset. Unknown languages, "C" and all-empty fall back to 0x409.
  const struct {
    const char *all, *messages, *lang;
    int32_t expected;
  } cases[] = {
      {"", "", "ru_RU.UTF-8", 0x419},       {"", "", "uk_UA.UTF-8", 0x422},
      {"", "", "uk", 0x422},                {"", "uk_UA.UTF-8", "ru_RU.UTF-8", 0x422},
      {"ru_UA.KOI8-U", "", "en_US.UTF-8", 0x419}, {"", "", "en_GB.UTF-8@euro", 0x409},
      {"", "", "de_DE.UTF-8", 0x409},       {"", "", "C.UTF-8", 0x409},
      {"", "", "", 0x409},
  };
  for (const auto& c : cases) {
    settings.remove("Language");
    settings.sync();
    // setenv with "" keeps the variable present but empty, which tests the empty-means-unset rule.
    setenv("LC_ALL", c.all, 1);
    setenv("LC_MESSAGES", c.messages, 1);
    setenv("LANG", c.lang, 1);
    InitShipped();
    EXPECT_EQ(_LaGetCurrentLang(), c.expected) << c.all << " / " << c.messages << " / " << c.lang;
  }
  // A choice outlives the locale.
  ASSERT_EQ(_LaSetCurrentLang(0x409, 0), 1);
  setenv("LANG", "uk_UA.UTF-8", 1);
  InitShipped();
  EXPECT_EQ(_LaGetCurrentLang(), 0x409);
  // Leaves a neutral environment for the tests that follow; "C.UTF-8" maps to English.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C.UTF-8", 1);
}

// The check behind the Russian and Ukrainian screenshots: values in English
// form are found, the language's own forms and names that only look like
// numbers are not.
TEST_F(ParlexTest, EnglishValuesAreFoundInShownTexts) {
  // English forms use a decimal point or Latin units ("44.1 kHz", "0.00 MB"). Local forms ("44,1
  // кГц", "0,00 МБ"), times, versions and channel layouts such as "3/2 + LFE (5.1)" must not
  // count.
  const struct {
    const char* text;
    bool english;
  } cases[] = {
      {"48 KHz", true},           {"44.1 kHz", true},          {"448 KBps", true},
      {"128 kbit/s", true},       {"MP3 CBR: 128KBit/s; 44100 Hz; Стерео", true},
      {"2 s", true},              {"0.00 MB", true},           {"16 bit", true},
      {"45.50 %", true},          {"44.1 кГц", true},          {"(48 кГц, 2 channels)", true},
      {"48 кГц", false},          {"44,1 кГц", false},         {"448 кбит/с", false},
      {"45,50 %", false},         {"0,00 МБ", false},          {"1:02:05", false},
      {"3/2 + LFE (5.1)", false}, {"2/0 (2.0)", false},        {"Версия 1.2 (сборка 45)", false},
      {"ID v.2.x", false},        {"MPEG Audio Layer 1,2,3", false}, {"-20 дБ", false},
      {"Шаг 1. Выберите", false}, {"Ferrox Pro", false},      {"-27 dBFS", true},
  };
  for (const auto& c : cases) EXPECT_EQ(fx::parlex::ShowsEnglishValue(c.text), c.english) << c.text;
  // The dialog scan reports each widget as "Class: text". The label's local "48 кГц" is not
  // reported, and neither is the line edit's "0.50 s".
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* rate = new QLabel(QString::fromUtf8("48 кГц"), &dialog);
  auto* rates = new QComboBox(&dialog);
  rates->addItems({QString::fromUtf8("44100 Гц"), "48000 Hz"});
  auto* edit = new QLineEdit("0.50 s", &dialog);  // edits take a point in every language
  layout->addWidget(rate);
  layout->addWidget(rates);
  layout->addWidget(edit);
  EXPECT_EQ(fx::parlex::EnglishValuesShown(&dialog), std::vector<std::string>{"QComboBox: 48000 Hz"});
  // After the label shows an English value, two widgets are reported: the combo box and the label.
  rate->setText("0.00 MB");
  rate->setObjectName("space");
  EXPECT_EQ(fx::parlex::EnglishValuesShown(&dialog).size(), 2u);
}

// A file for another product, or no file, leaves English only. The current language drops to
// 0x409, Russian is refused and load errors are recorded.
TEST_F(ParlexTest, FileForAnotherProductOrMissingLeavesEnglishOnly) {
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x419));
  _LaInit(kFile, "123456", 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(_LaGetLangCount(), 1);
  EXPECT_EQ(_LaGetCurrentLang(), 0x409);
  EXPECT_EQ(_LaSetCurrentLang(0x419, 0), 0);
  EXPECT_FALSE(fx::parlex::LoadErrors().empty());
  _LaInit("/nonexistent/Ferrox Pro.la", "740301", 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(_LaGetLangCount(), 1);
  EXPECT_STREQ(_LaGetStr("Show log"), "Show log");
  // Clears the missing-text record so it does not reach later tests.
  fx::parlex::ClearMissingTexts();
}

// One call to _LaSetupDlg translates titles, labels, buttons, tooltips, check boxes, group titles,
// combo items, tab texts and placeholders. It leaves alone line edit contents, text that is only a
// number, and widgets marked with parlexSkip.
TEST_F(ParlexTest, SetupTranslatesEveryKindOfTextAndKeepsTheKeys) {
  QDialog dialog;
  dialog.setWindowTitle("Internet update");
  auto* label = new QLabel("Server:", &dialog);
  auto* button = new QPushButton("Abort", &dialog);
  button->setToolTip("Close");
  auto* check = new QCheckBox("Use proxy authentication", &dialog);
  auto* group = new QGroupBox("Proxy settings", &dialog);
  auto* combo = new QComboBox(&dialog);
  combo->addItems({"Show log", "Hide log", "42"});
  auto* tabs = new QTabWidget(&dialog);
  // addTab parents the page to the tab widget, which frees it with the dialog.
  tabs->addTab(new QWidget, "Log");
  auto* edit = new QLineEdit("user text", &dialog);
  edit->setPlaceholderText("User:");
  auto* skipped = new QLabel("Exit", &dialog);
  skipped->setProperty("parlexSkip", true);
  auto* number = new QLabel("100.00 %", &dialog);

  ASSERT_TRUE(fx::gui::test::UseLanguage(0x419));
  // The first translation must remember each widget's English text, since later passes start from
  // it.
  _LaSetupDlg(&dialog);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Обновление через Интернет"));
  EXPECT_EQ(label->text(), QString::fromUtf8("Сервер:"));
  EXPECT_EQ(button->text(), QString::fromUtf8("Прервать"));
  EXPECT_EQ(button->toolTip(), QString::fromUtf8("Закрыть"));
  EXPECT_EQ(check->text(), QString::fromUtf8("Использовать проверку подлинности на прокси-сервере"));
  EXPECT_EQ(group->title(), QString::fromUtf8("Настройки прокси-сервера"));
  EXPECT_EQ(combo->itemText(1), QString::fromUtf8("Скрыть журнал"));
  EXPECT_EQ(combo->itemText(2), "42");
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Журнал"));
  EXPECT_EQ(edit->text(), "user text");
  EXPECT_EQ(edit->placeholderText(), QString::fromUtf8("Пользователь:"));
  EXPECT_EQ(skipped->text(), "Exit");
  EXPECT_EQ(number->text(), "100.00 %");

  // A second language translates from the English keys again; a text the
  // program changed meanwhile is its own key.
  label->setText("Port:");
  // The button becomes Ukrainian from its English key "Abort", not from the Russian text it shows.
  // The label's new "Port:" is looked up as its own key.
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x422));
  _LaSetupDlg(&dialog);
  EXPECT_EQ(label->text(), QString::fromUtf8("Порт:"));
  EXPECT_EQ(button->text(), QString::fromUtf8("Перервати"));
  EXPECT_EQ(combo->itemText(0), QString::fromUtf8("Показати журнал"));
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Журнал"));
  ASSERT_TRUE(fx::gui::test::UseLanguage(0x409));
  // Switching back to English restores the original key texts.
  _LaSetupDlg(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Internet update");
  EXPECT_EQ(button->text(), "Abort");
  EXPECT_EQ(check->text(), "Use proxy authentication");
  EXPECT_EQ(combo->itemText(1), "Hide log");
}

}  // namespace
