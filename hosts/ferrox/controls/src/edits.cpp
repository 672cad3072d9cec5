// Number, filtered and path edits.
#include "ferrox/gui/edits.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "ferrox/gui/numbers.h"
#include "ferrox/gui/paths.h"
#include "ferrox/gui/text.h"

namespace fx::gui {

namespace {

// Runs an edit's ValidText on every change that does not come from a typed
// character (paste, drop, cut, delete, setText) and keeps the caret on the
// character it stood behind.
class ReducingValidator : public QValidator {
 public:
  // `keep` tells for each character of the input whether it survives, and
  // returns the reduced text.
  using Reducer = std::function<QString(const QString&, std::vector<bool>*)>;
  ReducingValidator(Reducer reduce, QObject* parent) : QValidator(parent), reduce_(std::move(reduce)) {}

  // Never rejects input; it only swaps in the reduced text and moves the caret. With '/' invalid,
  // "a/b" with the caret at 3 gives kept = [1,0,1], so "ab" with the caret at 2.
  State validate(QString& input, int& pos) const override {
    std::vector<bool> kept;
    QString reduced = reduce_(input, &kept);
    if (reduced != input) {
      // The caret moves to behind the last surviving character before it; a
      // sign moved to the front counts as surviving at the front.
      int before = 0;
      for (int i = 0; i < pos && i < static_cast<int>(kept.size()); ++i) before += kept[i] ? 1 : 0;
      // Reduce rebuilds the sign at the front without marking it kept. So "5-" with the caret at 2
      // gives "-5": one kept digit, plus one for the sign, puts the caret at 2.
      if (pos > 0 && reduced.startsWith(QLatin1Char('-'))) ++before;
      pos = std::clamp(before, 0, static_cast<int>(reduced.size()));
      input = reduced;
    }
    return Acceptable;
  }

 private:
  Reducer reduce_;
};

// Only '0'..'9'; other Unicode digits are neither typed nor kept.
bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A key press that inserts text (not a shortcut or an editing key).
bool IsTyping(const QKeyEvent* event) {
  if (event->text().isEmpty()) return false;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  for (QChar c : event->text()) {
    if (!c.isPrint()) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CNumericEdit

CNumericEdit::CNumericEdit(int maxWhole, int maxDecimals, QWidget* parent) : QLineEdit(parent) {
  // The limits are set before the validator exists, so SetMax* skip their setText here.
  SetMaxWhole(maxWhole);
  SetMaxDecimals(maxDecimals);
  setValidator(new ReducingValidator(
      [this](const QString& text, std::vector<bool>* kept) { return Reduce(text, kept); },
      this));
}

CNumericEdit::~CNumericEdit() = default;

void CNumericEdit::SetMaxWhole(int n) {
  // A negative count both forbids the sign and gives the digit count: -3 means three whole digits
  // and no '-'.
  allowNegative_ = n >= 0;
  maxWhole_ = std::abs(n);
  // setText is given text already cut to the new limits.
  if (validator()) setText(ValidText(text()));
}

void CNumericEdit::SetMaxDecimals(int n) {
  maxDecimals_ = std::max(0, n);
  if (validator()) setText(ValidText(text()));
}

QString CNumericEdit::ValidText(const QString& text) const { return Reduce(text, nullptr); }

// Rebuilds the text as sign, whole digits, point and decimals. A sign anywhere makes the result
// negative; extra whole digits are skipped, and the first full fraction ends the scan. With 2
// whole digits and 2 decimals, "-123.456" gives "-12.45".
QString CNumericEdit::Reduce(const QString& text, std::vector<bool>* kept) const {
  if (kept) kept->assign(text.size(), false);
  const QString localeSign = locale().negativeSign();
  bool negative = false;
  bool point = false;
  QString whole, decimals;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('-') || localeSign == QString(c)) {
      if (allowNegative_) negative = true;
    } else if (c == QLatin1Char('.')) {
      if (point) continue;
      // Without decimals the first point ends the text, so "3.7" becomes "3".
      if (maxDecimals_ <= 0) break;
      point = true;
      if (kept) (*kept)[i] = true;
    } else if (IsAsciiDigit(c)) {
      if (!point) {
        if (whole.size() >= maxWhole_) continue;
        whole += c;
      } else {
        decimals += c;
      }
      if (kept) (*kept)[i] = true;
      if (point && decimals.size() >= maxDecimals_) break;
    }
  }
  QString out;
  if (negative) out += QLatin1Char('-');
  out += whole;
  if (point) out += QLatin1Char('.') + decimals;
  return out;
}

double CNumericEdit::Value() const { return LeadingNumber(text()); }

// Keys that insert nothing, and any key on a read-only edit, keep QLineEdit's own handling. Typed
// characters are routed one by one, and the event is accepted so nothing reaches the parent.
void CNumericEdit::keyPressEvent(QKeyEvent* event) {
  if (!IsTyping(event) || isReadOnly()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const QString localeSign = locale().negativeSign();
  for (QChar c : event->text()) {
    if (IsAsciiDigit(c)) {
      TypeDigit(c);
    } else if (c == QLatin1Char('.')) {
      TypePoint();
    } else if (c == QLatin1Char('-') || localeSign == QString(c)) {
      ToggleSign();
    }
    // Anything else is refused without a sound.
  }
  event->accept();
}

// Counts the digits of the part (whole or fraction) the caret is in, never placing the caret
// before a sign. With 2 whole digits, "12.5" and the caret at 1, the part is full. A typed 9 then
// overwrites the '2', giving "19.5"; at the end of a full part the digit is dropped.
void CNumericEdit::TypeDigit(QChar digit) {
  if (hasSelectedText()) del();
  const QString t = text();
  const int sign = t.startsWith(QLatin1Char('-')) ? 1 : 0;
  const int caret = std::max(cursorPosition(), sign);
  const int point = t.indexOf(QLatin1Char('.'));
  int end, count, room;
  if (point >= 0 && caret > point) {
    end = t.size();
    count = end - point - 1;
    room = maxDecimals_;
  } else {
    end = point >= 0 ? point : t.size();
    count = end - sign;
    room = maxWhole_;
  }
  if (count < room) {
    setCursorPosition(caret);
  } else if (caret < end) {
    setSelection(caret, 1);  // full part: overwrite the digit after the caret
  } else {
    return;  // at the end of a full part
  }
  insert(QString(digit));
}

void CNumericEdit::TypePoint() {
  if (maxDecimals_ <= 0) return;
  const int point = text().indexOf(QLatin1Char('.'));
  // A point already there and outside the selection only moves the caret behind it, so a second
  // point is never inserted.
  if (point >= 0 && !(hasSelectedText() && selectionStart() <= point &&
                      point < selectionStart() + selectedText().size())) {
    deselect();
    setCursorPosition(point + 1);
    return;
  }
  if (hasSelectedText()) del();
  const int sign = text().startsWith(QLatin1Char('-')) ? 1 : 0;
  setCursorPosition(std::max(cursorPosition(), sign));
  insert(QStringLiteral("."));
}

void CNumericEdit::ToggleSign() {
  if (!allowNegative_) return;
  if (hasSelectedText()) {
    // Typed over a selection the sign replaces it, as a digit would, and the
    // number is negative: "-6" typed over a selected "0.0000" gives "-6".
    del();
    if (!text().startsWith(QLatin1Char('-'))) {
      const int caret = cursorPosition();
      setCursorPosition(0);
      insert(QStringLiteral("-"));
      setCursorPosition(caret + 1);
    }
    return;
  }
  // Without a selection the leading sign is added or removed and the caret keeps its place among
  // the digits: "12" with the caret at 2 becomes "-12" with the caret at 3.
  const int caret = cursorPosition();
  deselect();
  if (text().startsWith(QLatin1Char('-'))) {
    setSelection(0, 1);
    del();
    setCursorPosition(std::max(0, caret - 1));
  } else {
    setCursorPosition(0);
    insert(QStringLiteral("-"));
    setCursorPosition(caret + 1);
  }
}

// Trimmed, then read with a point as separator whatever the locale.
double LeadingNumber(const QString& text) { return ReadEditNumber(text.trimmed().toStdString()); }

void ClearNumberEdit(CNumericEdit* edit, int maxWhole, int maxDecimals) {
  edit->SetMaxWhole(maxWhole);
  edit->SetMaxDecimals(maxDecimals);
  // The limits come first so the zero text fits them; four decimals give "0.0000".
  edit->setText(maxDecimals <= 0 ? QStringLiteral("0")
                                 : QString::asprintf("%.*f", maxDecimals, 0.0));
}

void ShowNumber(CNumericEdit* edit, int decimals, double value) {
  // Values outside the range show as -9.9999 or 9.9999.
  value = std::clamp(value, -9.9999, 9.9999);
  // `decimals` goes to printf as the field width; any ',' becomes '.' so the text reads back with
  // ReadEditNumber.
  edit->setText(QString::asprintf("%*f", decimals, value).replace(QLatin1Char(','), QLatin1Char('.')));
}

void ShowInteger(QLineEdit* edit, int value) { edit->setText(QString::number(value)); }

// ---------------------------------------------------------------------------
// CFilteredEdit

CFilteredEdit::CFilteredEdit(int maxLength, const QString& invalidChars, QWidget* parent)
    : QLineEdit(parent), maxLength_(std::max(0, maxLength)), invalidChars_(invalidChars) {
  setValidator(new ReducingValidator(
      [this](const QString& text, std::vector<bool>* kept) { return Reduce(text, kept); },
      this));
}

CFilteredEdit::~CFilteredEdit() = default;

// The filter is applied to the current text directly rather than through setText's path.
void CFilteredEdit::SetInvalidChars(const QString& chars) {
  invalidChars_ = chars;
  setText(ValidText(text()));
}

QString CFilteredEdit::ValidText(const QString& text) const { return Reduce(text, nullptr); }

QString CFilteredEdit::Reduce(const QString& text, std::vector<bool>* kept) const {
  if (kept) kept->assign(text.size(), false);
  QString out;
  // Only the first maxLength_ characters are looked at, and invalid ones are removed after that
  // cut. With a limit of 4 and '/' invalid, "a/bcde" gives "abc". A limit of 0 means no limit.
  const int n = maxLength_ > 0 ? std::min<int>(maxLength_, text.size()) : text.size();
  for (int i = 0; i < n; ++i) {
    if (invalidChars_.contains(text[i])) continue;
    out += text[i];
    if (kept) (*kept)[i] = true;
  }
  return out;
}

void CFilteredEdit::keyPressEvent(QKeyEvent* event) {
  if (!IsTyping(event) || isReadOnly()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  for (QChar c : event->text()) {
    if (invalidChars_.contains(c)) {
      QApplication::beep();
      continue;
    }
    // At the limit with nothing selected, a typed character overwrites the one after the caret; at
    // the end of the text it is dropped.
    if (maxLength_ > 0 && !hasSelectedText() && text().size() >= maxLength_) {
      const int caret = cursorPosition();
      if (caret >= text().size()) continue;  // nothing after the caret to replace
      setSelection(caret, 1);
    }
    insert(QString(c));
  }
  event->accept();
}

// ---------------------------------------------------------------------------
// CPathEdit

CPathEdit::CPathEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

namespace {

// The one local file a drag carries, or "".
QString DraggedFile(const QMimeData* mime) {
  // Only a drag of exactly one local file counts; several URLs or a remote one give "".
  if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void CPathEdit::AcceptFileDrops(std::function<void(const QString&)> onDrop) {
  onDrop_ = std::move(onDrop);
  // An empty callback turns drops off again.
  setAcceptDrops(static_cast<bool>(onDrop_));
}

void CPathEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (onDrop_ && !DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

// Move events need the same test as enter events, or the drop cursor is refused once the drag
// moves.
void CPathEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (onDrop_ && !DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void CPathEdit::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (!onDrop_ || path.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The edit only hands the path to the callback; it does not show the path itself.
  onDrop_(path);
}

void CPathEdit::SetPath(const QString& path) {
  // The full path is kept apart from the shown text, which may be cut in the middle; the tooltip
  // shows it whole.
  path_ = path;
  setToolTip(path);
  UpdateShownText();
}

void CPathEdit::UpdateShownText() {
  QStyleOptionFrame option;
  initStyleOption(&option);
  QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  area = area.marginsRemoved(textMargins());
  // QLineEdit keeps a small margin on both sides of its text.
  const int width = std::max(0, area.width() - 4);
  // Fits the text width left inside the style's frame and text margins, keeping both ends of the
  // path. The caret goes back to 0 so the start stays in view.
  setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, width));
  setCursorPosition(0);
}

void CPathEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  UpdateShownText();
}

void CPathEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // The shown text depends on width, font and style, so it is cut again after each of them
  // changes.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) UpdateShownText();
}

// ---------------------------------------------------------------------------
// Target edits

void SetTargetPath(QLineEdit* target, const QString& path) {
  if (target == nullptr) return;
  if (auto* pathEdit = qobject_cast<CPathEdit*>(target)) {
    pathEdit->SetPath(path);
    return;
  }
  target->setText(path);
  // Placing the caret before the last character scrolls a long path toward its end.
  target->setCursorPosition(std::max<int>(0, path.size() - 1));
}

QString TargetPath(const QLineEdit* target) {
  if (target == nullptr) return QString();
  // A CPathEdit returns its full path, not the shortened text it shows.
  if (auto* pathEdit = qobject_cast<const CPathEdit*>(target)) return pathEdit->GetPath();
  return target->text();
}

void ReplaceExtension(QLineEdit* target, const QString& extension) {
  const QString path = TargetPath(target);
  const QString replaced = QString::fromStdString(
      ReplaceExtension(path.toStdString(), extension.toStdString()));
  // The target is rewritten only when the extension actually changed.
  if (replaced != path) SetTargetPath(target, replaced);
}

}  // namespace fx::gui
