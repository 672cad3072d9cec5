/*
 * Decides whether to offer a choice of interface language. LanguageChoiceOffered looks first at
 * the keyboard layouts on the "layout:" line of setxkbmap's output and then at the locale's
 * language. SessionOffersLanguageChoice gathers both from the running session and passes them on.
 */
#include "ferrox/gui/language_offer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace fx::gui {

bool LanguageChoiceOffered(const QString& xkbQuery, const QString& locale) {
  for (const QString& line : xkbQuery.split('\n')) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith("layout:")) continue;
    // mid(7) drops "layout:"; empty items such as the middle of "us,,ru" are skipped.
    for (QString layout : trimmed.mid(7).split(',', Qt::SkipEmptyParts)) {
      layout = layout.trimmed().section('(', 0, 0).toLower();  // "ru(phonetic)" -> "ru"
      if (layout == "ru" || layout == "ua") return true;
    }
  }
  // The language is the text before the first '_', '.' or '@': "uk_UA.UTF-8" gives "uk" (layouts
  // say "ua", locales "uk").
  const QString language = locale.section(QRegularExpression("[_.@]"), 0, 0).toLower();
  return language == "ru" || language == "uk";
}

bool SessionOffersLanguageChoice() {
  QString query;
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    QProcess process;
    process.start("setxkbmap", {"-query"});
    // A query still running after 2 s is killed, and then only the locale decides.
    if (process.waitForFinished(2000)) query = QString::fromLocal8Bit(process.readAllStandardOutput());
    else process.kill();
  }
  QString locale;
  // The first non-empty variable wins, in this order.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = qEnvironmentVariable(name);
    if (!locale.isEmpty()) break;
  }
  return LanguageChoiceOffered(query, locale);
}

}  // namespace fx::gui
