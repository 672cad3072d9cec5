// Numbers and units in the current language.
#include "ferrox/gui/units.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include "ferrox/gui/text.h"

namespace fx::gui {
namespace {

// Language identifiers compared with _LaGetCurrentLang(); these two languages write decimals with
// a comma.
constexpr int kRussian = 0x419, kUkrainian = 0x422;

QChar DecimalSeparator() {
  const int lang = _LaGetCurrentLang();
  return lang == kRussian || lang == kUkrainian ? QChar(',') : QChar('.');
}

// A number given in English form ("44.1"), in the current language's form.
QString LocalDigits(QString english) { return english.replace(QChar('.'), DecimalSeparator()); }

// Translates the unit pattern, then puts the number wherever it has %1, so a translation may
// reorder the two.
QString WithUnit(const char* key, const QString& number) { return Tr(key).replace(QLatin1String("%1"), number); }

// Up to `decimals` digits, without trailing zeros ("48", "44.1").
QString ShortNumber(double value, int decimals) {
  // Trailing zeros go only after a point: 44.100 becomes "44.1" and 48.000 becomes "48", but 100
  // keeps its zeros.
  QString text = QString::number(value, 'f', decimals);
  if (text.contains('.')) {
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
  }
  return LocalDigits(text);
}

}  // namespace

QString LocalNumber(double value, int decimals) { return LocalDigits(QString::number(value, 'f', decimals)); }

QString KbitPerSecond(int kbps) { return WithUnit("%1 kbit/s", QString::number(kbps)); }
// 44100 Hz gives "44.1 kHz", or "44,1" where the comma is used.
QString KiloHertz(int hz) { return WithUnit("%1 kHz", ShortNumber(hz / 1000.0, 3)); }
QString Hertz(int hz) { return WithUnit("%1 Hz", QString::number(hz)); }
QString Seconds(double seconds, int decimals) { return WithUnit("%1 s", LocalNumber(seconds, decimals)); }
QString Megabytes(double megabytes) { return WithUnit("%1 MB", LocalNumber(megabytes, 2)); }
// Percent is not translated; it always gets a space before the sign.
QString Percent(double percent, int decimals) { return LocalNumber(percent, decimals) + QStringLiteral(" %"); }

QString LocalizeUnits(const QString& english) {
  // A number or a range of numbers ("-5.0..+6.0"), then its unit; the unit
  // spellings modules have used are all read ("128KBit/s", "448 KBps",
  // "48 KHz").
  static const QRegularExpression kValue(QStringLiteral(
      "(?<![\\w.])((?:\\d+(?:\\.\\d+)?\\.\\.[+-]?)?\\d+(?:\\.\\d+)?) ?"
      "(kbit/s|KBit/s|KBps|Kbps|kbps|kHz|KHz|Hz|bit|MB|s|%|channels|channel|dBFS|dB)(?![\\w/])"));
  // Words a module's description or list item uses on their own.
  static const char* const kWords[] = {"Mono", "Stereo", "Joint Stereo", "Dual Channel"};
  // Text between matches is copied unchanged; at marks where the next copy starts.
  QString out;
  qsizetype at = 0;
  // The lookbehind skips numbers inside words or after a point, and the lookahead keeps "s" from
  // matching the start of "sec".
  for (auto it = kValue.globalMatch(english); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += english.mid(at, m.capturedStart() - at);
    // A range splits at "..": "-5.0..+6.0" localizes "5.0" and "+6.0"; the leading minus lies
    // before the match and is copied as is.
    const QStringList ends = m.captured(1).split(QStringLiteral(".."));
    const QString number = ends.size() == 2 ? LocalDigits(ends[0]) + ".." + LocalDigits(ends[1]) : LocalDigits(ends[0]);
    const QString unit = m.captured(2);
    const QString lower = unit.toLower();
    // Any letter case of kbit/s, kbps or kHz maps to one key; the other units must match exactly.
    const char* key = lower == "kbit/s" || lower == "kbps" ? "%1 kbit/s"
                      : lower == "khz"                      ? "%1 kHz"
                      : unit == "Hz"                        ? "%1 Hz"
                      : unit == "bit"                       ? "%1 bit"
                      : unit == "MB"                        ? "%1 MB"
                      : unit == "s"                         ? "%1 s"
                      : unit == "dB"                        ? "%1 dB"
                      : unit == "dBFS"                      ? "%1 dBFS"
                      : unit.startsWith("channel")          ? (m.captured(1) == "1" ? "%1 channel" : "%1 channels")
                                                            : nullptr;
    // Only "%" has no key; it gets a space before it.
    out += key ? WithUnit(key, number) : number + (unit == "%" ? QStringLiteral(" %") : unit);
    at = m.capturedEnd();
  }
  out += english.mid(at);
  // Channel-mode words between separators (", ", "; ", ": ") or alone.
  static const QRegularExpression kPieces(QStringLiteral("(^|[,;:] )([^,;:]+?)(?=$|[,;])"));
  QString result;
  at = 0;
  for (auto it = kPieces.globalMatch(out); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    for (const char* word : kWords) {
      if (m.captured(2) != QLatin1String(word)) continue;
      // "48 kHz, Joint Stereo" gives Tr("Joint Stereo"); "Stereo" alone never matches inside it.
      result += out.mid(at, m.capturedStart(2) - at) + Tr(word);
      at = m.capturedEnd(2);
      break;
    }
  }
  // Text after the last replaced word follows unchanged.
  return result + out.mid(at);
}

}  // namespace fx::gui
