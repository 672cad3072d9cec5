// Language runtime: reads the language file, answers text look-ups in the
// current language, translates widget trees and installs Qt's translations.
#include "ferrox/parlex.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ferrox/parlex_debug.h"
#include "ferrox/platform.h"

namespace {

// The English entry always sits at index 0 of `languages`.
constexpr int32_t kEnglish = 0x409;
// TranslateField appends the field name to each prefix, as in "parlexKey_text". One property keeps
// the English key, the other the text last put into that field.
const char* const kKeyProperty = "parlexKey_";
const char* const kShownProperty = "parlexShown_";
// A combo item keeps its English key at this role and the text last shown at the next role.
constexpr int kItemKeyRole = Qt::UserRole + 0x4C41;

struct Language {
  int32_t id;
  std::string tag;
  std::string name;
};

// A single instance serves the whole process. Each exported function takes `mutex`. Every entries
// row has one slot per language as loaded, and `current` indexes `languages`, with 0 meaning
// English.
struct State {
  std::mutex mutex;
  bool initialised = false;
  std::vector<Language> languages{{kEnglish, "en", "English"}};
  // English key -> text per language index (index 0, English, unused).
  std::unordered_map<std::string, std::vector<std::string>> entries;
  size_t current = 0;
  std::set<std::string> missing;
  std::vector<std::string> errors;
  std::unique_ptr<QTranslator> qtTranslator;
};

State& S() {
  static State s;
  return s;
}

// A lone trailing backslash is kept, and an unknown escape keeps both characters, so "\q" stays
// "\q". Example: "\sHi\n" becomes " Hi" followed by a newline.
std::string Unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 's': out += ' '; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += text[i]; break;
    }
  }
  return out;
}

// Reads the language file into `s` (locked by the caller).
void Load(State& s, const std::string& path, const std::string& product) {
  // A reload starts from English alone and empties the entries and errors. The missing set and
  // `current` are left for the caller.
  s.languages.assign(1, {kEnglish, "en", "English"});
  s.entries.clear();
  s.errors.clear();
  // The file is read in binary mode, so a CRLF line keeps its '\r' until it is stripped below.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    s.errors.push_back(path + ": cannot read the language file");
    return;
  }
  auto error = [&](int line, const std::string& what) {
    s.errors.push_back(path + ":" + std::to_string(line) + ": " + what);
  };
  std::string line;
  int number = 0;
  std::string fileProduct;
  std::string key;  // English text of the entry being read, "" between entries
  std::map<std::string, std::string> lines;
  // Entries are buffered until the whole file is read. The product check needs @product wherever
  // it stands, and each row must be sized by every @lang line.
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> read;
  // An entry whose English text is empty is dropped, and its translations were already reported as
  // lacking an English line.
  auto finish = [&] {
    if (!key.empty()) read.emplace_back(key, lines);
    key.clear();
    lines.clear();
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      finish();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '@') {
      char tag[16] = {}, name[256] = {};
      unsigned id = 0;
      if (line.rfind("@product ", 0) == 0) {
        fileProduct = line.substr(9);
      } else if (std::sscanf(line.c_str(), "@lang %x %15s %255[^\n]", &id, tag, name) == 3) {
        if (id != static_cast<unsigned>(kEnglish)) s.languages.push_back({static_cast<int32_t>(id), tag, name});
        else s.languages[0].name = name;
      } else {
        error(number, "unknown directive");
      }
      continue;
    }
    const size_t colon = line.find(": ");
    // The tag must be 1 to 8 characters before ": ". For example, "ru: text" has the colon at 2.
    if (colon == std::string::npos || colon == 0 || colon > 8) {
      error(number, "expected \"<tag>: <text>\"");
      continue;
    }
    const std::string tag = line.substr(0, colon);
    const std::string text = Unescape(line.substr(colon + 2));
    // An "en:" line ends the previous entry, so blank lines between entries are optional.
    if (tag == "en") {
      finish();
      key = text;
      continue;
    }
    if (key.empty()) {
      error(number, "translation without an English line before it");
      continue;
    }
    // The second line is still taken and replaces the first.
    if (lines.count(tag)) error(number, "second \"" + tag + "\" line in one entry");
    lines[tag] = text;
  }
  finish();
  // The check runs only when the caller names a product. On a mismatch, `entries` stays empty and
  // only English remains, so every look-up returns the English text.
  if (!product.empty() && fileProduct != product) {
    s.errors.push_back(path + ": the file is for product \"" + fileProduct + "\", not \"" + product + "\"");
    s.languages.resize(1);
    return;
  }
  // Languages absent from an entry stay "", which Lookup treats as untranslated. For a repeated
  // key the first entry is kept, and an error is recorded only if the rows differ.
  for (auto& [english, texts] : read) {
    std::vector<std::string> row(s.languages.size());
    for (size_t i = 1; i < s.languages.size(); ++i) {
      auto it = texts.find(s.languages[i].tag);
      if (it != texts.end()) row[i] = it->second;
    }
    for (const auto& [tag, text] : texts) {
      if (std::none_of(s.languages.begin(), s.languages.end(),
                       [&](const Language& l) { return l.tag == tag; }))
        s.errors.push_back(path + ": \"" + english + "\": unknown language tag \"" + tag + "\"");
    }
    auto [it, added] = s.entries.emplace(english, row);
    if (!added && it->second != row)
      s.errors.push_back(path + ": \"" + english + "\" has two entries that differ");
  }
}

int IndexOf(const State& s, int32_t id) {
  for (size_t i = 0; i < s.languages.size(); ++i)
    if (s.languages[i].id == (id & 0xFFFF)) return static_cast<int>(i);
  return -1;
}

// The text for `key` in the current language; records a miss. Locked.
const std::string* Lookup(State& s, const std::string& key) {
  auto it = s.entries.find(key);
  // Misses are recorded only after _LaInit. A key counts as missing when it has no entry or any
  // non-English slot is empty.
  if (s.initialised) {
    bool complete = it != s.entries.end();
    for (size_t i = 1; complete && i < it->second.size(); ++i) complete = !it->second[i].empty();
    if (!complete) s.missing.insert(key);
  }
  // Null for English, an unknown key or an empty translation, so the caller falls back to the
  // English text.
  if (s.current == 0 || it == s.entries.end() || it->second[s.current].empty()) return nullptr;
  return &it->second[s.current];
}

// Puts Qt's own translations for the current language in force.
void InstallQtTranslations(State& s) {
  // The previous translator is removed before any new one is installed. English, or a process
  // without a QCoreApplication, ends with none installed.
  if (s.qtTranslator) {
    QCoreApplication::removeTranslator(s.qtTranslator.get());
    s.qtTranslator.reset();
  }
  if (s.current == 0 || !QCoreApplication::instance()) return;
  auto translator = std::make_unique<QTranslator>();
  // Loads, for example, "qtbase_ru" from Qt's translations folder. If loading or installing fails,
  // the translator is destroyed and nothing stays in force.
  if (translator->load(QString::fromStdString("qtbase_" + s.languages[s.current].tag),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(translator.get()))
    s.qtTranslator = std::move(translator);
}

// The index of the language the user's locale names (LC_ALL, LC_MESSAGES,
// LANG: "uk_UA.UTF-8" is "uk"), 0 (English) when the file has none such.
size_t LocaleLanguage(const State& s) {
  std::string locale;
  // The first of these variables that is set and non-empty wins.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // The tag is the text before the first '_', '.' or '@': "ru_RU.UTF-8" gives "ru". "C" or an
  // unset locale matches nothing and gives 0.
  const std::string tag = locale.substr(0, locale.find_first_of("_.@"));
  for (size_t i = 1; i < s.languages.size(); ++i)
    if (s.languages[i].tag == tag) return i;
  return 0;
}

// Both _LaInit's read and _LaSetCurrentLang's write go through this INI store in the user scope.
QSettings UserSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "Tavorin", "Ferrox Pro");
}

// "48 kHz" counts as translatable; "1:02:05" does not.
bool Translatable(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// Translates one text field of `object`, remembered under `field`: when the
// field still shows what the last call put there, the key kept then is used
// again; otherwise the field's current text is the English key.
QString TranslateField(QObject* object, const char* field, const QString& current) {
  const QByteArray keyName = QByteArray(kKeyProperty) + field;
  const QByteArray shownName = QByteArray(kShownProperty) + field;
  const QVariant shown = object->property(shownName.constData());
  QString key = current;
  // Example: a label set to "Show log" is translated and its Russian text is stored as shown. On
  // the next call the label still shows that text, so "Show log" is the key again. If the program
  // has meanwhile set new text, that new text becomes the key.
  if (shown.isValid() && shown.toString() == current) key = object->property(keyName.constData()).toString();
  // Text without a letter comes back unchanged, and no properties are stored for it.
  if (!Translatable(key)) return current;
  const QString text = QString::fromUtf8(_LaGetStr(key.toUtf8().constData()));
  object->setProperty(keyName.constData(), key);
  object->setProperty(shownName.constData(), text);
  return text;
}

void SetupWidget(QWidget* w) {
  // Returning here also leaves the widget's whole subtree untranslated.
  if (w->property("parlexSkip").toBool()) return;
  if (w->isWindow() && !w->windowTitle().isEmpty())
    w->setWindowTitle(TranslateField(w, "windowTitle", w->windowTitle()));
  if (!w->toolTip().isEmpty()) w->setToolTip(TranslateField(w, "toolTip", w->toolTip()));
  // Only the first matching kind is handled, and combo items only when the combo is not editable.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (!b->text().isEmpty()) b->setText(TranslateField(b, "text", b->text()));
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    if (!l->text().isEmpty()) l->setText(TranslateField(l, "text", l->text()));
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (!g->title().isEmpty()) g->setTitle(TranslateField(g, "title", g->title()));
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (!e->placeholderText().isEmpty())
      e->setPlaceholderText(TranslateField(e, "placeholder", e->placeholderText()));
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (!c->isEditable()) {
      for (int i = 0; i < c->count(); ++i) {
        // Items keep their key in a data role; the shown text is compared as
        // for fields.
        const QString current = c->itemText(i);
        const QVariant kept = c->itemData(i, kItemKeyRole);
        const QVariant shown = c->itemData(i, kItemKeyRole + 1);
        const QString key = shown.isValid() && shown.toString() == current ? kept.toString() : current;
        if (!Translatable(key)) continue;
        const QString text = QString::fromUtf8(_LaGetStr(key.toUtf8().constData()));
        c->setItemData(i, key, kItemKeyRole);
        c->setItemData(i, text, kItemKeyRole + 1);
        c->setItemText(i, text);
      }
    }
  } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
    for (int i = 0; i < t->count(); ++i) {
      // Tabs are keyed by position as "tab0", "tab1" and so on.
      const QByteArray field = "tab" + QByteArray::number(i);
      t->setTabText(i, TranslateField(t, field.constData(), t->tabText(i)));
    }
  }
  // Child windows (message boxes, dialogs owned by this one) are set up
  // by their own code.
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow()) SetupWidget(cw);
}

}  // namespace

extern "C" {

void _LaInit(const char* fileName, const char* productCode, int32_t, int32_t, int32_t, LaResourceHandleFn,
             LaStringLoaderFn) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string path = fileName ? fileName : "";
  // A name without a leading '/' is appended to the program folder.
  if (path.empty() || path[0] != '/') path = fx::platform::ProgramFolder() + path;
  Load(s, path, productCode ? productCode : "");
  // This is set after Load, so misses count only for the loaded file.
  s.initialised = true;
  // The language chosen last; before any choice, the locale's.
  const QVariant chosen = UserSettings().value("Language");
  // A remembered language that the newly loaded file lacks falls back to the locale's language.
  const int remembered = chosen.isValid() ? IndexOf(s, chosen.toInt()) : -1;
  s.current = remembered >= 0 ? static_cast<size_t>(remembered) : LocaleLanguage(s);
  InstallQtTranslations(s);
}

const char* _LaGetStr(const char* text) {
  // For a known translation, the result points into `entries`, which the next Load clears;
  // otherwise it is the caller's own `text`.
  if (!text) return "";
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::string* found = Lookup(s, text);
  return found ? found->c_str() : text;
}

void _LaSetupDlg(void* dialog) {
  // No lock here; each text look-up locks on its own through _LaGetStr.
  if (dialog) SetupWidget(static_cast<QWidget*>(dialog));
}

int32_t _LaGetLangCount(void) {
  std::lock_guard<std::mutex> lock(S().mutex);
  return static_cast<int32_t>(S().languages.size());
}

int32_t _LaGetCurrentLang(void) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // `languages` is never empty, so index `current` is always valid.
  return S().languages[S().current].id;
}

// An unknown id changes nothing and returns 0. Open widgets keep their texts until _LaSetupDlg
// runs on them again.
int32_t _LaSetCurrentLang(int32_t langId, int32_t) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  const int index = IndexOf(s, langId);
  if (index < 0) return 0;
  s.current = static_cast<size_t>(index);
  UserSettings().setValue("Language", s.languages[s.current].id);
  InstallQtTranslations(s);
  return 1;
}

void _LaGetLangName(int32_t index, char* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(S().mutex);
  const auto& langs = S().languages;
  const std::string name = index >= 0 && static_cast<size_t>(index) < langs.size() ? langs[index].name : "";
  // At most 1023 bytes plus the terminator are written. An out-of-range index writes an empty
  // name.
  const size_t n = std::min<size_t>(name.size(), 1023);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
}

int32_t _LaGetLang(int32_t index) {
  std::lock_guard<std::mutex> lock(S().mutex);
  const auto& langs = S().languages;
  // An out-of-range index gives 0.
  return index >= 0 && static_cast<size_t>(index) < langs.size() ? langs[index].id : 0;
}

int32_t _LaIsLangAvailable(int32_t langId) {
  std::lock_guard<std::mutex> lock(S().mutex);
  return IndexOf(S(), langId) >= 0 ? 1 : 0;
}

}  // extern "C"

namespace fx::parlex {

std::vector<std::string> MissingTexts() {
  std::lock_guard<std::mutex> lock(S().mutex);
  // The set keeps the texts sorted and free of duplicates.
  return {S().missing.begin(), S().missing.end()};
}

void ClearMissingTexts() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().missing.clear();
}

std::vector<std::string> LoadErrors() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().errors;
}

std::vector<std::string> Keys() {
  std::lock_guard<std::mutex> lock(S().mutex);
  std::vector<std::string> keys;
  for (const auto& [key, row] : S().entries) keys.push_back(key);
  // `entries` is unordered, so the keys are sorted here.
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool ShowsEnglishValue(const std::string& text) {
  // The first branch is a number, optionally with a '.' or ',' fraction, then a unit, not preceded
  // by a word character, '.', '/' or ':' and not followed by a word character or '/'. This keeps
  // "1:02:05" and "3/2" unmatched. The second branch is a decimal number before '%' or a non-ASCII
  // character, as in "45.50 %".
  static const QRegularExpression kEnglish(QStringLiteral(
      "(?<![\\w./:])\\d+(?:[.,]\\d+)? ?(?:[kKM]?Hz|[kK][bB]it/s|KBps|[kK]bps|bits?|[KMG]B|ms|s|sec|dBFS|dB|"
      "channels?|h|m)(?![\\w/])|(?<![\\w./])\\d+\\.\\d+ ?(?:%|[^\\x00-\\x7F])"));
  return kEnglish.match(QString::fromStdString(text)).hasMatch();
}

std::vector<std::string> EnglishValuesShown(const QWidget* root) {
  std::vector<std::string> found;
  if (!root) return found;
  auto check = [&](const QWidget* w, const QString& text) {
    if (!text.isEmpty() && ShowsEnglishValue(text.toStdString()))
      found.push_back((w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName())
                          .toStdString() + ": " + text.toStdString());
  };
  QList<const QWidget*> widgets{root};
  // findChildren also reaches child windows, which SetupWidget leaves to their own code.
  for (const QWidget* w : root->findChildren<QWidget*>()) widgets.push_back(w);
  for (const QWidget* w : widgets) {
    if (w->isWindow()) check(w, w->windowTitle());
    check(w, w->toolTip());
    if (auto* label = qobject_cast<const QLabel*>(w)) check(w, label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) check(w, button->text());
    if (auto* group = qobject_cast<const QGroupBox*>(w)) check(w, group->title());
    if (auto* combo = qobject_cast<const QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) check(w, combo->itemText(i));
    if (auto* spin = qobject_cast<const QSpinBox*>(w)) check(w, spin->text());
    // Only the suffix is checked, as "1" + suffix, so " dB" is seen as "1 dB".
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(w)) check(w, "1" + spin->suffix());
    if (auto* tabs = qobject_cast<const QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i) check(w, tabs->tabText(i));
  }
  return found;
}

std::string Translation(const std::string& key, int langId) {
  std::lock_guard<std::mutex> lock(S().mutex);
  const int index = IndexOf(S(), langId);
  // English returns the key itself even when the file has no entry for it. An unknown language or
  // key gives an empty text.
  if (index == 0) return key;
  auto it = S().entries.find(key);
  return index < 0 || it == S().entries.end() ? std::string() : it->second[index];
}

}  // namespace fx::parlex
